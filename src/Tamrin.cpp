// The flat interface and the state it shares for the life of the process: the SMBIOS
// table reader and the GetInfo dispatch, the BMC facade and its probe, and release. The
// other exports live beside their subsystems (IPMI/*Export.cpp, PCI/GetPciInfo.cpp,
// storage/, load/).
#include "Tamrin.h"
#include "TamrinState.h"

#include "Boundary.h"

#include "IPMI/IPMIsupport.h"
#include "platform/Platform.h"
#include "SmBios/Inventory.h"
#include "SmBios/SmBios.h"
#include "storage/partition.h"
#include "storage/storage.h"

#include <atomic>
#include <mutex>

namespace tamrin::face {

IPMIsupport* pIPMI = nullptr;
std::atomic<int> NoEnterIPMI{0};
std::atomic<int> NoEnterWatchDogTimer{0};
std::atomic<int> NoEnterGetThreshold{0};
std::atomic<int> NoEnterSetThreshold{0};
std::recursive_mutex ipmiLock;
int IPMIGetSensorInfoOK = 0;

int Supported()
{
    if (!pIPMI)
        pIPMI = new IPMIsupport;
    return pIPMI->IsInitOK() ? 1 : 0;
}

void DiscardFacade()
{
    std::lock_guard<std::recursive_mutex> hold(ipmiLock);
    delete pIPMI;
    pIPMI = nullptr;
    IPMIGetSensorInfoOK = 0;
}

} // namespace tamrin::face

using namespace tamrin::face;

namespace {

// See TamrinState.h for how the flags and locks share the work.
SmBios* bios = nullptr;            // the one table reader, created on first need
std::atomic<int> NoEntersmBIOS{0}; // set while GetInfo runs
std::recursive_mutex biosLock;     // held while bios is created, read or destroyed

// With biosLock held.
SmBios& Bios()
{
    if (!bios)
        bios = new SmBios;
    return *bios;
}

// The commands whose record comes from the SMBIOS table.
struct TableCommand {
    unsigned long command;
    void (*fill)(SmBios& reader, void* buffer);
};

const TableCommand tableCommands[] = {
    {INFO_BASEBOARD, tamrin::smbios::FillBaseBoard},
    {INFO_SYSTEM, tamrin::smbios::FillSystem},
    {INFO_PROCESSOR, tamrin::smbios::FillProcessor},
    {INFO_MEMORY, tamrin::smbios::FillMemory},
    {INFO_IO_PORT, tamrin::smbios::FillIoPort},
    {INFO_POWER_SUPPLY, tamrin::smbios::FillPowerSupply},
    {INFO_UPS, tamrin::smbios::FillUps},
    {INFO_FAN, tamrin::smbios::FillFan},
    {INFO_VOLTAGE, tamrin::smbios::FillVoltage},
    {INFO_TEMPERATURE, tamrin::smbios::FillTemperature},
};

// The commands whose record comes from another source: they never create the reader,
// and GetInfo returns 0 whatever their filler found.
struct SourceCommand {
    unsigned long command;
    void (*fill)(void* buffer);
};

const SourceCommand sourceCommands[] = {
    {INFO_PCI_DEVICE, [](void* buffer) { GetPciInfo(static_cast<DeviceInformation*>(buffer)); }},
    {INFO_STORAGE, [](void* buffer) { GetStorageInfo(static_cast<StorageInformation*>(buffer)); }},
    {INFO_PARTITION,
     [](void* buffer) { GetAllPartitionInfo(static_cast<PartitionInformation*>(buffer)); }},
};

int RunCommand(unsigned long command, void* buffer)
{
    for (const SourceCommand& entry : sourceCommands)
        if (entry.command == command) {
            entry.fill(buffer);
            return 0;
        }
    for (const TableCommand& entry : tableCommands) {
        if (entry.command != command)
            continue;
        std::lock_guard<std::recursive_mutex> hold(biosLock);
        SmBios& reader = Bios();
        if (!reader.InitOK)
            return -1;
        entry.fill(reader, buffer);
        return 0;
    }
    return 0; // not a command: nothing to fill
}

} // namespace

int IsSmBiosSupport(void)
{
    return tamrin::AtBoundary(0, [] {
        std::lock_guard<std::recursive_mutex> hold(biosLock);
        return Bios().MatchSMBIOS ? 1 : 0;
    });
}

int GetInfo(unsigned long command, void* buffer)
{
    return tamrin::AtBoundary(-1, [&] {
        if (!buffer)
            return -1;
        if (NoEntersmBIOS.exchange(1))
            return 1;
        const tamrin::FlagHold clear(NoEntersmBIOS);
        return RunCommand(command, buffer);
    });
}

int GetCpuQuantity()
{
    return tamrin::AtBoundary(0, [] {
        std::lock_guard<std::recursive_mutex> hold(biosLock);
        SmBios& reader = Bios();
        return reader.InitOK ? reader.GetProcessorQuantity() : 0;
    });
}

int IsIpmiSupport(void)
{
    return IpmiBoundary(0, [] {
        std::lock_guard<std::recursive_mutex> hold(ipmiLock);
        return Supported();
    });
}

// Each object goes once no running export uses it any more.
int release(void)
{
    {
        std::lock_guard<std::recursive_mutex> hold(biosLock);
        delete bios;
        bios = nullptr;
    }
    DiscardFacade(); // the discovery belonged to the facade destroyed
    return 0;
}

namespace {

// An agent that unloads the library (dlclose, or the end of the process, after the
// agent's own exit handlers) takes back everything the library made for the life of the
// process: the table reader, the BMC facade, the readers' indexes and the platform.
__attribute__((destructor)) void Unloaded()
{
    release();
    tamrin::smbios::ForgetIndexes();
    tamrin::platform::forget();
}

} // namespace
