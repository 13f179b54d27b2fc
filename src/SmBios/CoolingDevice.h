// Structure type 27: cooling device.
#ifndef TAMRIN_SMBIOS_COOLING_DEVICE_H
#define TAMRIN_SMBIOS_COOLING_DEVICE_H

#include "SmBios/Header.h"

#pragma pack(push, 1)

struct CoolingDevice {
    HEADER header;
    uint16_t TemperatureProbeHandle;
    uint8_t TypeAndStatus; // bits 4-0: device type; bits 7-5: status
    uint8_t CoolingUnitGroup;
    uint32_t OEMDefined;
    uint16_t NominalSpeed; // rpm; 0x8000 when not given
};

#pragma pack(pop)

static_assert(sizeof(CoolingDevice) == 14, "cooling device");

#endif
