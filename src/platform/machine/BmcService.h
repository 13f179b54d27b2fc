// One behaviour of the simulated BMC: the SDR repository, sensor thresholds, and what
// joins them (FRU, watchdog, LAN, users). The BMC asks its services in turn.
#ifndef TAMRIN_MACHINE_BMC_SERVICE_H
#define TAMRIN_MACHINE_BMC_SERVICE_H

#include "platform/IpmiNumbers.h"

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

// The numbers the services answer by (platform/IpmiNumbers.h).
namespace netfn = tamrin::ipmi::netfn;
namespace cc = tamrin::ipmi::cc;
namespace app = tamrin::ipmi::app;
namespace sensor = tamrin::ipmi::sensor;
namespace storage = tamrin::ipmi::storage;
namespace transport = tamrin::ipmi::transport;

class BmcService {
public:
    virtual ~BmcService() = default;
    // False when the request is not this service's.
    virtual bool answer(const BmcRequest& request, BmcAnswer& answer) = 0;
};

} // namespace tamrin::platform::machine

#endif
