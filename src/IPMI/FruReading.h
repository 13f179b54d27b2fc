// Reading FRU device 0 of the BMC: its inventory area information, and its bytes in
// Read FRU Data requests, whole or in pieces. The library's FRU reader and the command's
// capture both read the inventory with it, each through its own link to the BMC.
#ifndef TAMRIN_IPMI_FRU_READING_H
#define TAMRIN_IPMI_FRU_READING_H

#include "IPMI/SdrReading.h"

namespace tamrin::ipmi::fru {

// The FRU commands are of the storage network function, as the SDR repository's: one
// link to the BMC serves both.
using Link = sdr::Link;

constexpr int PieceBytes = 16; // what every BMC answers in one Read FRU Data

struct AreaInfo {
    unsigned short size = 0; // bytes of the inventory area
    bool byWords = false;    // the device is read by 16-bit words
};

// Get FRU Inventory Area Info: the completion code (or any other non-zero number when no
// answer came). Bytes that the answer does not carry read as 0.
int ReadAreaInfo(Link& bmc, AreaInfo& info);

// One Read FRU Data for `count` bytes (0 to 255) at `offset`: the completion code. On 0,
// `got` bytes are in `into`: what the answer carried, never more than asked for.
int ReadData(Link& bmc, int offset, int count, unsigned char* into, int& got);

// `count` bytes at `offset` in pieces of PieceBytes. 0 when all arrived; else the
// completion code that ended it, or -1 when an answer carried nothing, with the `got`
// bytes that did arrive in `into`.
int ReadInPieces(Link& bmc, int offset, int count, unsigned char* into, int& got);

// `count` bytes (0 to 255) at `offset` in one request; refused, or cut short, they are
// read again in pieces, so a BMC that answers them whole sees exactly the one request.
// 0 with `got` bytes in `into` (fewer than `count` when the pieces stopped early, the
// rest of them 0); -1 when the pieces stopped before any byte arrived.
int ReadBytes(Link& bmc, int offset, int count, unsigned char* into, int& got);

} // namespace tamrin::ipmi::fru

#endif
