#include "IPMI/FruReading.h"

#include "platform/IpmiNumbers.h"

#include <cstring>

namespace tamrin::ipmi::fru {

namespace {

constexpr unsigned char Device = 0;
constexpr int AreaInfoBytes = 3; // the size, little-endian, and the access mode

int Smaller(int a, int b) { return a < b ? a : b; }

} // namespace

int ReadAreaInfo(Link& bmc, AreaInfo& info)
{
    const unsigned char data[1] = {Device};
    const unsigned char* response = nullptr;
    int length = 0;
    const int completionCode = bmc.transact(storage::GetFruInventoryAreaInfo, data, 1, response, length);
    if (completionCode != 0)
        return completionCode;
    unsigned char answer[AreaInfoBytes] = {};
    const int carried = Smaller(length, AreaInfoBytes);
    if (carried > 0)
        std::memcpy(answer, response, size_t(carried));
    info.size = static_cast<unsigned short>(answer[0] | answer[1] << 8);
    info.byWords = (answer[2] & 0x01) != 0;
    return 0;
}

int ReadData(Link& bmc, int offset, int count, unsigned char* into, int& got)
{
    got = 0;
    const unsigned char data[4] = {Device, static_cast<unsigned char>(offset & 0xFF),
                                   static_cast<unsigned char>((offset >> 8) & 0xFF),
                                   static_cast<unsigned char>(count & 0xFF)};
    const unsigned char* response = nullptr;
    int length = 0;
    const int completionCode = bmc.transact(storage::ReadFruData, data, 4, response, length);
    if (completionCode != 0)
        return completionCode;
    // The bytes after the count byte, and never more than were asked for: the count byte
    // itself is not trusted over the answer's length.
    got = Smaller(length > 1 ? length - 1 : 0, count & 0xFF);
    if (got > 0)
        std::memcpy(into, response + 1, size_t(got));
    return 0;
}

int ReadInPieces(Link& bmc, int offset, int count, unsigned char* into, int& got)
{
    got = 0;
    while (got < count) {
        int piece = 0;
        const int completionCode = ReadData(bmc, offset + got, Smaller(PieceBytes, count - got), into + got, piece);
        if (completionCode != 0)
            return completionCode;
        if (piece == 0)
            return -1; // nothing more comes
        got += piece;
    }
    return 0;
}

// Many BMCs answer Read FRU Data with a few dozen bytes at most (OpenIPMI's ipmi_sim
// refuses more than 34 with 0xC8).
int ReadBytes(Link& bmc, int offset, int count, unsigned char* into, int& got)
{
    if (ReadData(bmc, offset, count, into, got) == 0 && got >= count)
        return 0;
    if (got > 0)
        std::memset(into, 0, size_t(got)); // what a short answer left is read again
    return ReadInPieces(bmc, offset, count, into, got) == 0 || got > 0 ? 0 : -1;
}

} // namespace tamrin::ipmi::fru
