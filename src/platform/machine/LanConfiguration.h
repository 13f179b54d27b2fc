// The simulated BMC's LAN configuration: Set LAN Configuration Parameters is accepted
// and kept per channel and selector; Get LAN Configuration Parameters reads it back.
#ifndef TAMRIN_MACHINE_LAN_CONFIGURATION_H
#define TAMRIN_MACHINE_LAN_CONFIGURATION_H

#include "platform/machine/BmcService.h"

#include <map>
#include <utility>

namespace tamrin::platform::machine {

class LanConfiguration final : public BmcService {
public:
    bool answer(const BmcRequest& request, BmcAnswer& answer) override;

private:
    std::map<std::pair<uint8_t, uint8_t>, Bytes> parameters_; // (channel, selector) -> data
};

} // namespace tamrin::platform::machine

#endif
