// The flat interface and the state it shares for the life of the process.
#include "Tamrin.h"

#include "SmBios/Inventory.h"
#include "SmBios/SmBios.h"

namespace {

SmBios* bios = nullptr; // the one table reader, created on first need
int NoEntersmBIOS = 0;  // set while GetInfo runs

SmBios& Bios()
{
    if (!bios)
        bios = new SmBios;
    return *bios;
}

void FillBaseBoard(SmBios& reader, void* buffer)
{
    BaseBoardInformation& board = *static_cast<BaseBoardInformation*>(buffer);
    reader.GetBoardManufacturer(board.Manufacturer, sizeof board.Manufacturer);
    reader.GetBoardProduct(board.ProductName, sizeof board.ProductName);
    reader.GetBiosReleaseDate(board.RomReleaseDate, sizeof board.RomReleaseDate);
    reader.GetBiosVendor(board.RomVendor, sizeof board.RomVendor);
    reader.GetBiosVersion(board.RomVersion, sizeof board.RomVersion);
    reader.GetBoardSerialNo(board.SerialNo, sizeof board.SerialNo);
}

void FillSystem(SmBios& reader, void* buffer)
{
    SysInformation& system = *static_cast<SysInformation*>(buffer);
    reader.GetSysManufacturer(system.manufacturer, sizeof system.manufacturer);
    reader.GetSysProductname(system.SysProductName, sizeof system.SysProductName);
    reader.GetSysVersion(system.version, sizeof system.version);
}

// The commands whose record comes from the SMBIOS table.
struct TableCommand {
    unsigned long command;
    void (*fill)(SmBios& reader, void* buffer);
};

const TableCommand tableCommands[] = {
    {INFO_BASEBOARD, FillBaseBoard},
    {INFO_SYSTEM, FillSystem},
    {INFO_PROCESSOR, tamrin::smbios::FillProcessor},
    {INFO_MEMORY, tamrin::smbios::FillMemory},
    {INFO_IO_PORT, tamrin::smbios::FillIoPort},
    {INFO_POWER_SUPPLY, tamrin::smbios::FillPowerSupply},
    {INFO_UPS, tamrin::smbios::FillUps},
    {INFO_FAN, tamrin::smbios::FillFan},
    {INFO_VOLTAGE, tamrin::smbios::FillVoltage},
    {INFO_TEMPERATURE, tamrin::smbios::FillTemperature},
};

int RunCommand(unsigned long command, void* buffer)
{
    for (const TableCommand& entry : tableCommands) {
        if (entry.command != command)
            continue;
        SmBios& reader = Bios();
        if (!reader.InitOK)
            return -1;
        entry.fill(reader, buffer);
        return 0;
    }
    return 0; // not a command: nothing to fill
}

} // namespace

int IsSmBiosSupport(void) { return Bios().MatchSMBIOS ? 1 : 0; }

int GetInfo(unsigned long command, void* buffer)
{
    if (!buffer)
        return -1;
    if (NoEntersmBIOS)
        return 1;
    NoEntersmBIOS = 1;
    const int result = RunCommand(command, buffer);
    NoEntersmBIOS = 0;
    return result;
}

int GetCpuQuantity()
{
    SmBios& reader = Bios();
    return reader.InitOK ? reader.GetProcessorQuantity() : 0;
}

int release(void)
{
    delete bios;
    bios = nullptr;
    return 0;
}
