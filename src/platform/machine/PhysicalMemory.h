// /dev/mem of the simulated machine: the SMBIOS dump placed where its entry point says,
// and raw regions from mem/. Bytes that nothing covers read as zero.
#ifndef TAMRIN_MACHINE_PHYSICAL_MEMORY_H
#define TAMRIN_MACHINE_PHYSICAL_MEMORY_H

#include "platform/machine/Component.h"
#include "platform/machine/MachineConf.h"

#include <string>
#include <vector>

namespace tamrin::platform::machine {

class PhysicalMemory final : public Component {
public:
    // Where the firmware's entry point is searched for.
    static constexpr uint64_t BiosArea = 0xF0000;
    static constexpr uint64_t BiosAreaSize = 0x10000;

    // Reads smbios.bin, smbios.offset and mem/ from `directory`.
    PhysicalMemory(const std::string& directory, const MachineConf& conf);

    bool open(const std::string& path, std::shared_ptr<Device>& device, int& error) override;

private:
    struct Region {
        uint64_t address;
        std::string bytes;
    };
    // What a descriptor of /dev/mem reads.
    class Memory final : public Device {
    public:
        ssize_t readAt(uint64_t position, void* buffer, size_t count) override;
        std::vector<Region> regions; // a later region wins where two overlap
    };

    // False when the directory has no smbios.bin that could be read.
    bool loadSmbiosDump(const std::string& directory);
    uint64_t entryPointOffset(const std::string& directory);
    // False when the directory has no mem/ folder.
    bool loadRegions(const std::string& directory);

    Access access_;
    std::shared_ptr<Memory> memory_;
};

} // namespace tamrin::platform::machine

#endif
