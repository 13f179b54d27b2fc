// How GetInfo fills its SMBIOS inventory records from the table reader.
#ifndef TAMRIN_SMBIOS_INVENTORY_H
#define TAMRIN_SMBIOS_INVENTORY_H

class SmBios;

namespace tamrin::smbios {

void FillBaseBoard(SmBios& reader, void* buffer);   // BaseBoardInformation
void FillSystem(SmBios& reader, void* buffer);      // SysInformation
void FillProcessor(SmBios& reader, void* buffer);   // ProcessorInformation
void FillMemory(SmBios& reader, void* buffer);      // MemoryInformation
void FillIoPort(SmBios& reader, void* buffer);      // IOInformation
void FillPowerSupply(SmBios& reader, void* buffer); // SystemPowerInformation
void FillUps(SmBios& reader, void* buffer);         // laid out as SystemPowerInformation
void FillFan(SmBios& reader, void* buffer);         // FanInformation
void FillVoltage(SmBios& reader, void* buffer);     // VoltageInformation
void FillTemperature(SmBios& reader, void* buffer); // TemperatureInformation

} // namespace tamrin::smbios

#endif
