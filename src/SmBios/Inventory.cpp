/*
 * Fills the inventory records by calling the table reader's accessors field by field. Each filler
 * casts the untyped buffer to its record, so the caller must pass the matching type. Where a
 * record holds a list, its count is stored first and the loops run on it, turning the reader's
 * ordinals from 1 into array indexes from 0. Texts from accessors without a length pass through
 * Into, which leaves a field as it was when nothing was written; the buffer's initial content
 * therefore matters.
 */
#include "SmBios/Inventory.h"

#include "SmBios/Fields.h"
#include "SmBios/SmBios.h"
#include "types.h"

#include <algorithm>
#include <cstring>

namespace tamrin::smbios {

namespace {

// Selects the low three bits of the processor status: 0x42 gives state 2.
constexpr int StateMask = 0x07;

// Runs an accessor that takes no length on scratch space and brings its text into
// `field`, cut to the field.
template <size_t N, typename Accessor> void Into(char (&field)[N], Accessor accessor)
{
    // A fresh zeroed Scratch for each call keeps one accessor's text from showing up in another
    // field. The accessor's text must fit its 128 bytes, NUL included; only the copy into the
    // field is cut.
    Scratch scratch;
    accessor(scratch.text);
    scratch.To(field);
}

void FillCaches(SmBios& reader, int k, CPU& cpu)
{
    // The processor number k counts from 1, but the cache level counts from 0 and is also the
    // array index.
    for (int level = 0; level < 3; ++level) {
        CACHE& cache = cpu.cache[level];
        reader.GetCacheDesignation(k, level, cache.designation, sizeof cache.designation);
        Into(cache.InstalledSize, [&](char* text) { reader.GetCacheInstalledSize(k, level, text); });
        Into(cache.MaxSize, [&](char* text) { reader.GetCacheMaxSize(k, level, text); });
        Into(cache.speed, [&](char* text) { reader.GetCacheSpeed(k, level, text); });
    }
}

void FillSupplies(SmBios& reader, int mask, SystemPowerInformation& power)
{
    // TotalNumber must already be set and limited to the array, as SupplyCount does; this loop has
    // no other bound.
    for (int i = 1; i <= power.TotalNumber; ++i) {
        SYS_POWER& supply = power.PowerSupply[i - 1];
        reader.GetPSDeviceName(mask, i, supply.DeviceName, sizeof supply.DeviceName);
        reader.GetPSManufacturer(mask, i, supply.manufacturer, sizeof supply.manufacturer);
        reader.GetPSSerialNo(mask, i, supply.SerialNo, sizeof supply.SerialNo);
        Into(supply.status, [&](char* text) { reader.GetPSStatus(mask, i, text); });
    }
}

// The supplies the mask selects, no more than the record holds.
int SupplyCount(SmBios& reader, int mask, const SystemPowerInformation& power)
{
    // Derived from the array itself, so the limit follows if the record's size changes.
    const int room = int(sizeof power.PowerSupply / sizeof *power.PowerSupply);
    return std::min(reader.GetPSQuantity(mask), room);
}

} // namespace

void FillBaseBoard(SmBios& reader, void* buffer)
{
    BaseBoardInformation& board = *static_cast<BaseBoardInformation*>(buffer);
    // Each field is passed with its own sizeof, so the bound follows a change of the field's size.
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

void FillProcessor(SmBios& reader, void* buffer)
{
    ProcessorInformation& info = *static_cast<ProcessorInformation*>(buffer);
    // The stored quantity is the limited one, so a reader of the record never walks past cpu.
    info.quantity = std::min(reader.GetProcessorVirtualQuantity(), int(sizeof info.cpu / sizeof *info.cpu));
    for (int k = 1; k <= info.quantity; ++k) {
        CPU& cpu = info.cpu[k - 1];
        char status = 0;
        reader.GetProcessorStatus(k, &status);
        // The flags below are only ever set to 1, not cleared, so the buffer must come in with
        // both at 0.
        const int state = status & StateMask;
        if (state == 2 || state == 3) // disabled in setup, or after a POST error
            cpu.IsDisabled = 1;
        if (state == 0)
            cpu.IsUHT = 1;
        Into(cpu.MaxSpeed, [&](char* text) { reader.GetProcessorMaxSpeed(k, text); });
        Into(cpu.CurrentSpeed, [&](char* text) { reader.GetProcessorCurrentSpeed(k, text); });
        Into(cpu.ExternalClock, [&](char* text) { reader.GetProcessorExternalClock(k, text); });
        Into(cpu.family, [&](char* text) { reader.GetProcessorFamily(k, text); });
        reader.GetProcessorManufacturer(k, cpu.manufacturer, sizeof cpu.manufacturer);
        FillCaches(reader, k, cpu);
    }
}

// Banks whose type stayed empty are passed over; the count still includes them.
void FillMemory(SmBios& reader, void* buffer)
{
    // Built in a local summary so that a failed call leaves the caller's record untouched, its
    // total included.
    LocalMemInfo summary = {};
    if (reader.GetMemoryInformation(&summary) != 0)
        return;
    MemoryInformation& info = *static_cast<MemoryInformation*>(buffer);
    info.TotalSize = summary.TotalSize;
    info.quantity = summary.quantity;
    int copied = 0;
    // Typed banks are packed to the front: if the second of three has no type, the first and third
    // land in entries 0 and 1 while quantity stays 3.
    for (const BankInfo& bank : summary.bank) {
        if (copied == summary.quantity)
            break;
        // The two bank types are distinct but laid out alike, which LocalMemInfo.h asserts by
        // size, so the bytes can be copied across.
        if (bank.type[0])
            std::memcpy(&info.bank[copied++], &bank, sizeof bank);
    }
}

void FillIoPort(SmBios& reader, void* buffer)
{
    IOInformation& info = *static_cast<IOInformation*>(buffer);
    // Limited to the ports the record holds; further ports are left out of both the count and the
    // list.
    info.quantity = std::min(reader.GetPortQuantity(), int(sizeof info.port / sizeof *info.port));
    for (int i = 1; i <= info.quantity; ++i) {
        PORT& port = info.port[i - 1];
        Into(port.type, [&](char* text) { reader.GetPortType(i, text); });
        reader.GetPortDecription(i, port.description, sizeof port.description);
    }
}

void FillPowerSupply(SmBios& reader, void* buffer)
{
    SystemPowerInformation& info = *static_cast<SystemPowerInformation*>(buffer);
    const int every = 15;
    // Set before FillSupplies, which loops up to it. The same mask goes to the count and to the
    // fill, so that the ordinals refer to the same supplies.
    info.TotalNumber = SupplyCount(reader, every, info);
    info.RedundantNumber = reader.GetPSRedundantQuantity();
    FillSupplies(reader, every, info);
}

void FillUps(SmBios& reader, void* buffer)
{
    SystemPowerInformation& info = *static_cast<SystemPowerInformation*>(buffer);
    // Same steps as FillPowerSupply with the UPS mask, but RedundantNumber is not written and
    // keeps what the buffer held.
    info.TotalNumber = SupplyCount(reader, SmBios::PS_UPS, info);
    FillSupplies(reader, SmBios::PS_UPS, info);
}

void FillFan(SmBios& reader, void* buffer)
{
    FanInformation& info = *static_cast<FanInformation*>(buffer);
    // Limited before the loop, which uses it to index fan.
    info.quantity = std::min(reader.GetFanQuantity(), int(sizeof info.fan / sizeof *info.fan));
    for (int i = 1; i <= info.quantity; ++i)
        Into(info.fan[i - 1].speed, [&](char* text) { reader.GetFanSpeed(i, text); });
}

// Only the first entry is filled, from the first processor probe.
void FillVoltage(SmBios& reader, void* buffer)
{
    VoltageInformation& info = *static_cast<VoltageInformation*>(buffer);
    // The reader's count of probes, not the number of entries filled below.
    info.quantity = reader.GetVoltageProbeQuantity();
    VOLTAGE_PROBE& probe = info.voltage[0];
    Into(probe.CurrentVoltage, [&](char* text) { reader.GetVoltageCurrent(SmBios::TnV_PROCESSOR, text); });
    Into(probe.max, [&](char* text) { reader.GetVoltageMax(SmBios::TnV_PROCESSOR, text); });
    Into(probe.min, [&](char* text) { reader.GetVoltageMin(SmBios::TnV_PROCESSOR, text); });
}

void FillTemperature(SmBios& reader, void* buffer)
{
    TemperatureInformation& info = *static_cast<TemperatureInformation*>(buffer);
    // As for voltage, the count covers the reader's probes while only entry 0 receives a text,
    // that of the processor probe.
    info.quantity = reader.GetTemperatureProbeQuantity();
    Into(info.temperature[0].CurrentTemperature,
         [&](char* text) { reader.GetTemperatureCurrent(SmBios::TnV_PROCESSOR, text); });
}

} // namespace tamrin::smbios
