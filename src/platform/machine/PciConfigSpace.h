// PCI configuration space of the simulated machine, from pci.txt in the format that
// `lspci -x` (-xxx, -xxxx) prints, reached through configuration mechanism #1: a 32-bit
// write of an address to port 0xCF8, then a 32-bit read of the dword from port 0xCFC.
// The indented detail lines of `lspci -v` may stand between, as in `lspci -vvxxx`.
// Mechanism #1 reaches domain 0 only; the kernel's sysfs view that the machine derives
// from the same file holds every domain.
#ifndef TAMRIN_MACHINE_PCI_CONFIG_SPACE_H
#define TAMRIN_MACHINE_PCI_CONFIG_SPACE_H

#include "platform/machine/Component.h"

#include <map>
#include <string>
#include <vector>

namespace tamrin::platform::machine {

class PciConfigSpace final : public Component {
public:
    static constexpr uint16_t AddressPort = 0xCF8;
    static constexpr uint16_t DataPort = 0xCFC;

    explicit PciConfigSpace(const std::string& directory);

    bool inl(uint16_t port, uint32_t& value) override;
    bool outl(uint32_t value, uint16_t port) override;

    // Every function listed, in every domain, as the kernel's sysfs shows it:
    // "/sys/bus/pci/devices/DDDD:BB:DD.F/config" and the bytes given, up to the last one
    // (a gap between reads as 0xFF, as unreadable registers do).
    std::map<std::string, std::string> sysfsFiles() const;

private:
    // Configuration bytes of one function as the dump gives them, up to the last one,
    // and which of them it gives: a register with a byte not given reads as none.
    struct Space {
        std::vector<uint8_t> bytes; // 0xFF where not given
        std::vector<uint8_t> given; // 1 for each byte given
    };

    void load(const std::string& path, const std::string& contents);
    uint32_t dword(uint32_t address) const;

    // By domain << 16 | bus << 8 | device << 3 | function.
    std::map<uint64_t, Space> functions_;
    uint32_t address_ = 0;                // the last address written to port 0xCF8
};

} // namespace tamrin::platform::machine

#endif
