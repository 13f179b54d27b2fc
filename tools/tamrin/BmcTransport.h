// Requests to the BMC for `capture`, one at a time, through the library's exported
// class IPMIbase (the /dev/ipmi driver, or the simulated BMC of a machine directory).
#ifndef TAMRIN_TOOL_BMC_TRANSPORT_H
#define TAMRIN_TOOL_BMC_TRANSPORT_H

#include "Library.h"

#include <cstddef>
#include <string>
#include <vector>

namespace bmc {

// The request record that IPMIbase::SendTimedImbpRequest takes, byte for byte.
struct Request {
    unsigned char cmdType;
    unsigned char rsSa;
    unsigned char busType;
    unsigned char netFn;
    unsigned char rsLun;
    unsigned char* data;
    int dataLength;
};

// Room for one IPMIbase object: the interface does not say its size, so the command
// reserves more than the class has ever needed (a test holds the class to it).
constexpr size_t ObjectRoom = 1024;

struct Answer {
    unsigned char completionCode = 0;
    std::vector<unsigned char> data; // after the completion code
};

class Transport {
public:
    explicit Transport(const Library& library) : library_(library) {}
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Makes the library's IPMIbase and opens the driver; false with the reason in `why`.
    bool open(std::string& why);
    // One request; false when the driver call failed.
    bool send(unsigned char netFn, unsigned char cmd, const std::vector<unsigned char>& data,
              Answer& answer);

private:
    const Library& library_;
    alignas(16) unsigned char object_[ObjectRoom] = {};
    bool made_ = false;
};

} // namespace bmc

#endif
