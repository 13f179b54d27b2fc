// The SMBIOS reader on firmware tables that nobody vouches for: the input is a machine's
// smbios.bin (a dmidecode dump), and every table command runs on it with fenced records.
#include "Tamrin.h"
#include "fuzz/FuzzMachine.h"

#include <cstdlib>
#include <cstring>

namespace {

// Runs one command on a record fenced by guard bytes; a write outside it aborts.
void fenced(unsigned long command, size_t size)
{
    constexpr size_t guard = 32;
    unsigned char* block = static_cast<unsigned char*>(std::malloc(size + 2 * guard));
    std::memset(block, 0xA5, size + 2 * guard);
    std::memset(block + guard, 0, size);
    GetInfo(command, block + guard);
    for (size_t i = 0; i < guard; ++i)
        if (block[i] != 0xA5 || block[guard + size + i] != 0xA5)
            std::abort();
    std::free(block);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FuzzMachine machine({{"smbios.bin", std::string(reinterpret_cast<const char*>(data), size)}});
    IsSmBiosSupport();
    fenced(INFO_BASEBOARD, sizeof(BaseBoardInformation));
    fenced(INFO_SYSTEM, sizeof(SysInformation));
    fenced(INFO_PROCESSOR, sizeof(ProcessorInformation));
    fenced(INFO_MEMORY, sizeof(MemoryInformation));
    fenced(INFO_IO_PORT, sizeof(IOInformation));
    fenced(INFO_POWER_SUPPLY, sizeof(SystemPowerInformation));
    fenced(INFO_UPS, sizeof(SystemPowerInformation));
    fenced(INFO_FAN, sizeof(FanInformation));
    fenced(INFO_VOLTAGE, sizeof(VoltageInformation));
    fenced(INFO_TEMPERATURE, sizeof(TemperatureInformation));
    return 0;
}
