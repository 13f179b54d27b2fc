// Structure type 17: memory device. String fields hold string numbers.
#ifndef TAMRIN_SMBIOS_MEM_DEVICE_H
#define TAMRIN_SMBIOS_MEM_DEVICE_H

#include "SmBios/Header.h"

#pragma pack(push, 1)

struct MemDevice {
    HEADER header;
    uint16_t PhysicalMemoryArrayHandle;
    uint16_t ErrorInformationHandle;
    uint16_t TotalWidth;
    uint16_t DataWidth;
    uint16_t size; // bits 0-14 the amount, bit 15 the unit (0: MB, 1: KB); 0 none, 0xFFFF unknown
    uint8_t FormFactor;
    uint8_t DeviceSet;
    uint8_t DeviceLocator;
    uint8_t BankLocator;
    uint8_t MemoryType;
    uint16_t TypeDetail;
    uint16_t Speed; // MHz, 0 when not given
    uint8_t manufacture;
};

#pragma pack(pop)

static_assert(sizeof(MemDevice) == 24, "memory device");

#endif
