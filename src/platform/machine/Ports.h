// Byte reads of I/O ports in the simulated machine, from the `ports` file: lines
// `PORT VALUE`. With a BMC (bmc/) and 0xCA3 not named, the KCS status port reads 0x00,
// an idle interface. Ports the file does not name are left to the other parts.
#ifndef TAMRIN_MACHINE_PORTS_H
#define TAMRIN_MACHINE_PORTS_H

#include "platform/machine/Component.h"

#include <map>
#include <string>

namespace tamrin::platform::machine {

class Ports final : public Component {
public:
    explicit Ports(const std::string& directory);
    bool inb(uint16_t port, uint8_t& value) override;

private:
    std::map<uint16_t, uint8_t> values_;
};

} // namespace tamrin::platform::machine

#endif
