// The SMBIOS reader on firmware tables that nobody vouches for: the input is a machine's
// smbios.bin (a dmidecode dump), and every table command runs on it with fenced records,
// once for each place the table is read from: the BIOS area, the kernel's copy (the
// entry point and the table as the dump holds them) and the EFI table's address.
#include "Tamrin.h"
#include "fuzz/FuzzMachine.h"


namespace {

template <unsigned long Command, typename Record> void run()
{
    fuzz::fenced(sizeof(Record), [](void* record) { GetInfo(Command, record); });
}

void everyCommand(const fuzz::Files& files)
{
    fuzz::FuzzMachine machine(files);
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
}

constexpr size_t DumpTableOffset = 32; // dmidecode's dumps: the entry point, then the table

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string dump(reinterpret_cast<const char*>(data), size);
    everyCommand({{"smbios.bin", dump}});
    everyCommand({{"sys/firmware/dmi/tables/smbios_entry_point", dump.substr(0, DumpTableOffset)},
                  {"sys/firmware/dmi/tables/DMI", size > DumpTableOffset ? dump.substr(DumpTableOffset) : ""}});
    everyCommand({{"smbios.bin", dump}, {"sys/firmware/efi/systab", "SMBIOS3=0xf0000\nSMBIOS=0xf0000\n"}});
    return 0;
}
