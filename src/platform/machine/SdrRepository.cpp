/*
 * Splits a dump into SDR records at construction and answers three storage commands from them;
 * other requests get false. A client walks the repository by asking for record ID 0 and then for
 * the next ID at the start of each Get SDR answer, until that is 0xFFFF. reserve and getSdr share
 * reservation_, so a new reservation cancels the one before it.
 */
#include "platform/machine/SdrRepository.h"

#include "platform/machine/Text.h"

#include <cerrno>
#include <cstring>

namespace tamrin::platform::machine {

namespace {

constexpr uint8_t SdrVersion = 0x51;
constexpr uint8_t ReserveSupported = 0x02; // operation support: Reserve SDR Repository
// Record ID (2 bytes), SDR version, record type, and at offset 4 the number of bytes that follow.
constexpr size_t HeaderBytes = 5;
constexpr uint16_t EndOfRepository = 0xFFFF;
constexpr uint8_t WholeRecord = 0xFF;

// IPMI sends the low byte first: 0x1234 goes out as 0x34, 0x12.
void little16(Bytes& out, uint16_t value)
{
    out.push_back(uint8_t(value & 0xFF));
    out.push_back(uint8_t(value >> 8));
}

} // namespace

SdrRepository::SdrRepository(const std::string& path, unsigned readMax) : readMax_(readMax) { load(path); }

void SdrRepository::load(const std::string& path)
{
    std::string dump;
    // Record IDs are 16 bits and a record at most 5 + 255 bytes: 16 MiB holds any
    // repository a BMC can address.
    if (!readFile(path, 16 * MiB, dump))
        return;
    size_t offset = 0;
    while (offset < dump.size()) {
        // A length byte of 0x2B makes a record of 5 + 43 = 48 bytes. Size 0 marks a header that
        // runs past the end; a whole record has at least 5 bytes, so the loop always moves on.
        const size_t size = offset + HeaderBytes <= dump.size() ? HeaderBytes + uint8_t(dump[offset + 4]) : 0;
        if (size == 0 || offset + size > dump.size()) {
            complain(path, 0, "the record at byte " + std::to_string(offset) +
                                  " is cut short; serving the records before it");
            return;
        }
        Record record;
        record.bytes.assign(dump.begin() + long(offset), dump.begin() + long(offset + size));
        record.id = uint16_t(record.bytes[0] | record.bytes[1] << 8);
        // Must come before push_back, while records_.size() is still the index this record will
        // get. emplace leaves the entry of an earlier record with the same ID alone.
        byId_.emplace(record.id, records_.size());
        records_.push_back(record);
        offset += size;
    }
}

bool SdrRepository::answer(const BmcRequest& request, BmcAnswer& answer)
{
    if (request.netFn != netfn::Storage)
        return false;
    switch (request.cmd) {
    case storage::GetSdrRepositoryInfo:
        answer = info();
        return true;
    case storage::ReserveSdrRepository:
        answer = reserve();
        return true;
    case storage::GetSdr:
        answer = getSdr(request.data);
        return true;
    default:
        return false;
    }
}

BmcAnswer SdrRepository::info() const
{
    BmcAnswer answer{cc::Ok, {SdrVersion}};
    little16(answer.data, uint16_t(records_.size()));
    little16(answer.data, 0xFFFF);                 // free space: unspecified
    answer.data.insert(answer.data.end(), 8, 0);   // addition and erase time stamps
    answer.data.push_back(ReserveSupported);
    return answer;
}

BmcAnswer SdrRepository::reserve()
{
    // The number after 0xFFFF is 1.
    if (++reservation_ == 0) // 0 names no reservation
        reservation_ = 1;
    BmcAnswer answer{cc::Ok, {}};
    little16(answer.data, reservation_);
    return answer;
}

// Request: reservation (2), record ID (2, 0 for the first), offset, count (0xFF: all).
BmcAnswer SdrRepository::getSdr(const Bytes& data) const
{
    if (data.size() < 6)
        return {cc::RequestLengthInvalid, {}};
    const uint16_t reservation = uint16_t(data[0] | data[1] << 8);
    const uint16_t id = uint16_t(data[2] | data[3] << 8);
    const size_t offset = data[4];
    const uint8_t count = data[5];
    // Reservation 0 is accepted for a read at any offset; another number must be the latest one
    // handed out.
    if (reservation != 0 && reservation != reservation_)
        return {cc::ReservationCancelled, {}};
    // ID 0 keeps index 0. An unknown ID gets records_.size(), so the single test below also covers
    // an empty repository.
    size_t index = 0;
    if (id != 0) {
        const auto found = byId_.find(id);
        index = found == byId_.end() ? records_.size() : found->second;
    }
    if (index >= records_.size())
        return {cc::NotPresent, {}};
    const Bytes& bytes = records_[index].bytes;
    // Guards the unsigned subtraction, which would wrap for an offset past the end.
    const size_t remaining = offset < bytes.size() ? bytes.size() - offset : 0;
    // With readMax_ at 32 and a 48-byte record, count 0xFF is refused at offset 0 (48 bytes) but
    // served at offset 16 (32 bytes).
    const size_t asked = count == WholeRecord ? remaining : count;
    if (asked > readMax_)
        return {cc::CannotReturnBytes, {}};
    BmcAnswer answer{cc::Ok, {}};
    // The next record is the next in the dump, whatever its ID.
    little16(answer.data, index + 1 < records_.size() ? records_[index + 1].id : EndOfRepository);
    const size_t served = asked < remaining ? asked : remaining;
    if (served > 0)
        answer.data.insert(answer.data.end(), bytes.begin() + long(offset),
                           bytes.begin() + long(offset + served));
    return answer;
}

} // namespace tamrin::platform::machine
