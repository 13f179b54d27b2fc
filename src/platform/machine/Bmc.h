// /dev/ipmi of the simulated machine: a BMC that answers each request the library sends
// through the driver (ioctl 0xC0045301).
//
// bmc/responses is searched first, one rule a line: `NETFN CMD [DATA ...] => CC
// [RESPONSE ...]`, every field a hex byte with or without 0x. A rule answers a request of
// its network function and command whose data begin with DATA; the first in file order
// wins. A rule for Get Sensor Thresholds with completion code 0 instead gives that
// sensor's initial thresholds. Then the BMC's services answer (SDR repository, sensor
// thresholds, FRU, watchdog, LAN, users); anything else gets 0xC1. With TAMRIN_TRANSCRIPT naming a file, every
// request and answer is appended to it in hex.
#ifndef TAMRIN_MACHINE_BMC_H
#define TAMRIN_MACHINE_BMC_H

#include "platform/machine/BmcService.h"
#include "platform/machine/Component.h"
#include "platform/machine/MachineConf.h"

#include <memory>
#include <string>

namespace tamrin::platform::machine {

class Bmc final : public Component {
public:
    // `clock`: the machine's simulated seconds, which the watchdog counts down in.
    Bmc(const std::string& directory, const MachineConf& conf, const uint64_t& clock);
    ~Bmc() override;

    bool open(const std::string& path, std::shared_ptr<Device>& device, int& error) override;

    class Controller;

private:
    Access access_;
    std::shared_ptr<Controller> controller_;
};

} // namespace tamrin::platform::machine

#endif
