// Structure type 39: system power supply. String fields hold string numbers.
#ifndef TAMRIN_SMBIOS_SYS_POWER_SUPPLY_H
#define TAMRIN_SMBIOS_SYS_POWER_SUPPLY_H

#include "SmBios/Header.h"

#pragma pack(push, 1)

struct SysPowerSupply {
    HEADER header;
    uint8_t PowerUnitGroup; // non-zero: part of a redundant group
    uint8_t location;
    uint8_t DeviceName;
    uint8_t manufacturer;
    uint8_t SerialNumber;
    uint8_t AssetTag;
    uint8_t ModelPartNumber;
    uint8_t RevisionLevel;
    uint16_t MaxCapacity;
    uint16_t characteristics; // bits 13-10: supply type; bits 2-0: status flags
    uint16_t InputVoltageProbeHandle;
    uint16_t CollingDeviceHandle;
    uint16_t InputCurrentProbeHandle;
};

#pragma pack(pop)

static_assert(sizeof(SysPowerSupply) == 22, "system power supply");

#endif
