// Reading the BMC's SDR repository: a reservation, a piece of a record, and one record,
// whole or in parts. The library's sensor model and the command's capture both read
// records with it, each through its own link to the BMC.
#ifndef TAMRIN_IPMI_SDR_READING_H
#define TAMRIN_IPMI_SDR_READING_H

#include "platform/IpmiDriver.h"

#include <cstdint>

namespace tamrin::ipmi::sdr {

constexpr int WholeRecord = 0xFF;   // a Get SDR count asking for the whole record
constexpr int HeaderBytes = 5;      // record ID, version, type, length
constexpr int RecordSpace = int(IPMI_RESPONSE_AREA_SIZE) - 2; // record bytes one answer carries

// The way to the BMC.
class Link {
public:
    virtual ~Link() = default;
    // One request of the storage network function: the completion code (or any other
    // non-zero number when no answer came), with the answer's bytes after the completion
    // code in `response`, `responseLength` of them.
    virtual int transact(uint8_t cmd, const unsigned char* data, int length,
                         const unsigned char*& response, int& responseLength) = 0;
};

// What reading took, for a caller that records the BMC: the most record bytes one answer
// carried, and whether the BMC refused an answer as too long.
struct Reads {
    int largest = 0;
    bool refused = false;
};

// A reservation of the repository: 0, or -1.
int Reserve(Link& bmc, unsigned short& reservation);

// One Get SDR for `count` bytes at `offset`; the completion code. On 0, `got` record
// bytes (never more than `count`) are in `into` and `next` is the next record's ID.
int ReadPart(Link& bmc, unsigned short reservation, int id, int offset, int count,
             unsigned char* into, int& got, unsigned short& next, Reads* reads = nullptr);

// Record `id`: `length` bytes asked for (WholeRecord: all of it) under `reservation`; a
// whole record that the BMC refuses (0xCA, or 0xFF) is read again in parts. 0 with `got`
// bytes (at most `length` and RecordSpace) in `into` and the next record's ID in `next`;
// else the completion code that ended it, or -1.
int ReadRecord(Link& bmc, unsigned short reservation, int id, int length, unsigned char* into,
               int& got, unsigned short& next, Reads* reads = nullptr);

// Record `id` in parts under reservations of its own: the header, then the rest in
// pieces, smaller again when the BMC still refuses; a cancelled reservation starts the
// record again. As ReadRecord.
int ReadRecordInParts(Link& bmc, int id, int length, unsigned char* into, int& got,
                      unsigned short& next, Reads* reads = nullptr);

} // namespace tamrin::ipmi::sdr

#endif
