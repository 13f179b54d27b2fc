// One behaviour of the simulated BMC: the SDR repository, sensor thresholds, and what
// joins them (FRU, watchdog, LAN, users). The BMC asks its services in turn.
#ifndef TAMRIN_MACHINE_BMC_SERVICE_H
#define TAMRIN_MACHINE_BMC_SERVICE_H

#include <cstdint>
#include <vector>

namespace tamrin::platform::machine {

typedef std::vector<uint8_t> Bytes;

struct BmcRequest {
    uint8_t netFn;
    uint8_t cmd;
    Bytes data;
};

struct BmcAnswer {
    uint8_t completionCode;
    Bytes data; // the bytes after the completion code
};

// Completion codes the simulated BMC gives.
enum : uint8_t {
    CC_OK = 0x00,
    CC_RESERVATION_CANCELLED = 0xC5,
    CC_INVALID_COMMAND = 0xC1,
    CC_REQUEST_LENGTH_INVALID = 0xC7,
    CC_NOT_PRESENT = 0xCB,
    CC_CANNOT_RETURN_BYTES = 0xCA,
};

class BmcService {
public:
    virtual ~BmcService() = default;
    // False when the request is not this service's.
    virtual bool answer(const BmcRequest& request, BmcAnswer& answer) = 0;
};

} // namespace tamrin::platform::machine

#endif
