// The SMBIOS reader on firmware tables that nobody vouches for: the input is a machine's
// smbios.bin (a dmidecode dump), and every table command runs on it with fenced records.
#include "Tamrin.h"
#include "fuzz/FuzzMachine.h"


namespace {

template <unsigned long Command, typename Record> void run()
{
    fuzz::fenced(sizeof(Record), [](void* record) { GetInfo(Command, record); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FuzzMachine machine({{"smbios.bin", std::string(reinterpret_cast<const char*>(data), size)}});
    IsSmBiosSupport();
    run<INFO_BASEBOARD, BaseBoardInformation>();
    run<INFO_SYSTEM, SysInformation>();
    run<INFO_PROCESSOR, ProcessorInformation>();
    run<INFO_MEMORY, MemoryInformation>();
    run<INFO_IO_PORT, IOInformation>();
    run<INFO_POWER_SUPPLY, SystemPowerInformation>();
    run<INFO_UPS, SystemPowerInformation>();
    run<INFO_FAN, FanInformation>();
    run<INFO_VOLTAGE, VoltageInformation>();
    run<INFO_TEMPERATURE, TemperatureInformation>();
    return 0;
}
