// The machine directory's text files, which a user may edit by hand: the input is split
// at the first NUL into machine.conf and smbios.offset.
#include "Tamrin.h"
#include "fuzz/FuzzMachine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    fuzz::FuzzMachine machine({{"machine.conf", input.substr(0, split)},
                               {"smbios.offset", split == std::string::npos ? "" : input.substr(split + 1)},
                               {"smbios.bin", fuzz::demoSmbios()}});
    SysInformation system = {};
    GetInfo(INFO_SYSTEM, &system);
    return 0;
}
