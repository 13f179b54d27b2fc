/*
 * Fetches SDR records from a BMC through the caller's Link and copes with controllers that refuse
 * long answers. ReadRecord first asks for everything in one request and, if a whole-record request
 * is refused, hands over to ReadRecordInParts, which takes its own reservation, reads the header
 * to learn the length, then collects the rest piece by piece. Both go through ReadPart, which
 * separates the next record's ID from the record bytes. Data is gathered in a local buffer and
 * reaches the caller only on success.
 */
#include "IPMI/SdrReading.h"

#include "platform/IpmiNumbers.h"

#include <cstring>

namespace tamrin::ipmi::sdr {

namespace {

// A Get SDR count travels as one byte, so a single request yields at most 255 record bytes.
constexpr int RecordBufferSize = 256;
constexpr int PartBytes = 16;          // what BMCs that refuse whole records still serve
constexpr int ReservationAttempts = 4; // starts of one record after cancelled reservations

unsigned short Little16(const unsigned char* bytes) { return static_cast<unsigned short>(bytes[0] | bytes[1] << 8); }

void Served(Reads* reads, int bytes)
{
    if (reads && bytes > reads->largest)
        reads->largest = bytes;
}

void Refused(Reads* reads)
{
    if (reads)
        reads->refused = true;
}

} // namespace

int Reserve(Link& bmc, unsigned short& reservation)
{
    const unsigned char* response = nullptr;
    int length = 0;
    if (bmc.transact(storage::ReserveSdrRepository, nullptr, 0, response, length) != 0 || length < 2)
        return -1; // a reservation is two bytes
    reservation = Little16(response);
    return 0;
}

int ReadPart(Link& bmc, unsigned short reservation, int id, int offset, int count,
             unsigned char* into, int& got, unsigned short& next, Reads* reads)
{
    // Multi-byte fields go low byte first: record ID 0x0123 is sent as 0x23, 0x01.
    const unsigned char data[6] = {
        static_cast<unsigned char>(reservation & 0xFF), static_cast<unsigned char>(reservation >> 8),
        static_cast<unsigned char>(id & 0xFF), static_cast<unsigned char>((id >> 8) & 0xFF),
        static_cast<unsigned char>(offset), static_cast<unsigned char>(count),
    };
    const unsigned char* response = nullptr;
    int length = 0;
    const int completionCode = bmc.transact(storage::GetSdr, data, 6, response, length);
    if (completionCode != 0)
        return completionCode;
    // The answer starts with the two-byte ID of the next record, so 18 bytes carry 16 of the
    // record.
    got = length > 2 ? length - 2 : 0;
    if (got > count)
        got = count;
    std::memcpy(into, response + 2, size_t(got));
    next = Little16(response);
    Served(reads, got);
    return 0;
}

int ReadRecord(Link& bmc, unsigned short reservation, int id, int length, unsigned char* into,
               int& got, unsigned short& next, Reads* reads)
{
    const int space = length < RecordSpace ? length : RecordSpace;
    unsigned char record[RecordBufferSize];
    int read = 0;
    const int completionCode = ReadPart(bmc, reservation, id, 0, length & 0xFF, record, read, next, reads);
    // Only a whole-record request falls back to parts; a refused shorter request returns its code
    // to the caller.
    if ((completionCode == cc::CannotReturnBytes || completionCode == cc::Unspecified) &&
        (length & 0xFF) == WholeRecord) {
        Refused(reads);
        return ReadRecordInParts(bmc, id, length, into, got, next, reads);
    }
    if (completionCode != 0)
        return completionCode;
    got = read > space ? space : read;
    std::memcpy(into, record, size_t(got));
    return 0;
}

// Many BMCs cannot return a whole record in one answer (ipmi_sim serves 33 bytes, many
// boards 16).
int ReadRecordInParts(Link& bmc, int id, int length, unsigned char* into, int& got,
                      unsigned short& next, Reads* reads)
{
    const int space = length < RecordSpace ? length : RecordSpace;
    unsigned char record[RecordBufferSize] = {};
    for (int attempt = 0; attempt < ReservationAttempts; ++attempt) {
        unsigned short reservation = 0;
        if (Reserve(bmc, reservation) != 0)
            return -1;
        int offset = 0;
        int end = HeaderBytes < space ? HeaderBytes : space;
        int piece = PartBytes;
        int completionCode = 0;
        while (offset < end) {
            const int count = end - offset < piece ? end - offset : piece;
            int part = 0;
            completionCode = ReadPart(bmc, reservation, id, offset, count, record + offset, part, next, reads);
            // The same offset is asked for again with half the size: 16, 8, 4, 2, 1. A refusal at
            // one byte ends the read.
            if (completionCode == cc::CannotReturnBytes && piece > 1) {
                Refused(reads);
                piece /= 2;
                continue;
            }
            if (completionCode != 0)
                break;
            // Without this exit an empty answer would leave the offset unchanged and repeat the
            // request forever.
            if (part == 0)
                return -1; // nothing more comes: the record is shorter than it says
            offset += part;
            // Byte 4 counts the bytes after the header, so 48 there moves the end from 5 to 53,
            // clipped to the space.
            if (offset >= HeaderBytes && end == HeaderBytes) {
                const int whole = HeaderBytes + record[4];
                end = whole < space ? whole : space;
            }
        }
        // Bytes read under a cancelled reservation are dropped, since the repository may have
        // changed; the next attempt begins at offset 0.
        if (completionCode == cc::ReservationCancelled)
            continue;
        if (completionCode != 0)
            return completionCode;
        std::memcpy(into, record, size_t(end));
        got = end;
        return 0;
    }
    return -1;
}

} // namespace tamrin::ipmi::sdr
