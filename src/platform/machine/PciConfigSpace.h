// PCI configuration space of the simulated machine, from pci.txt in the format that
// `lspci -x` (-xxx, -xxxx) prints, reached through configuration mechanism #1: a 32-bit
// write of an address to port 0xCF8, then a 32-bit read of the dword from port 0xCFC.
// The indented detail lines of `lspci -v` may stand between, as in `lspci -vvxxx`.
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

private:
    // Configuration bytes of one function; -1 where the dump gives none.
    using Space = std::vector<int>;

    void load(const std::string& path, const std::string& contents);
    uint32_t dword(uint32_t address) const;

    std::map<uint32_t, Space> functions_; // by bus << 8 | device << 3 | function
    uint32_t address_ = 0;                // the last address written to port 0xCF8
};

} // namespace tamrin::platform::machine

#endif
