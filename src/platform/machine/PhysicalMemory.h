// /dev/mem of the simulated machine: the SMBIOS dump placed where its entry point says,
// and raw regions from mem/. Bytes that nothing covers read as zero.
#ifndef TAMRIN_MACHINE_PHYSICAL_MEMORY_H
#define TAMRIN_MACHINE_PHYSICAL_MEMORY_H

#include "platform/machine/Device.h"

#include <string>
#include <vector>

namespace tamrin::platform::machine {

class PhysicalMemory final : public Device {
public:
    // Where the firmware's entry point is searched for.
    static constexpr uint64_t BiosArea = 0xF0000;
    static constexpr uint64_t BiosAreaSize = 0x10000;

    // Reads smbios.bin, smbios.offset and mem/ from `directory`.
    void load(const std::string& directory);

    // True when the directory holds smbios.bin or mem/, readable or not.
    bool described() const { return described_; }

    ssize_t readAt(uint64_t position, void* buffer, size_t count) override;

private:
    struct Region {
        uint64_t address;
        std::string bytes;
    };

    void loadSmbiosDump(const std::string& directory);
    uint64_t entryPointOffset(const std::string& directory);
    void loadRegions(const std::string& directory);

    std::vector<Region> regions_; // a later region wins where two overlap
    bool described_ = false;
};

} // namespace tamrin::platform::machine

#endif
