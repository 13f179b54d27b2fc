// Structure type 1: system information. String fields hold string numbers.
#ifndef TAMRIN_SMBIOS_SYSTEM_INFO_H
#define TAMRIN_SMBIOS_SYSTEM_INFO_H

#include "SmBios/Header.h"

#pragma pack(push, 1)

struct SystemInfo {
    HEADER header;
    uint8_t manufacture;
    uint8_t ProductName;
    uint8_t version;
    uint8_t SerialNumber;
    uint8_t UUIDField[16];
    uint8_t WakeUpType;
};

#pragma pack(pop)

static_assert(sizeof(SystemInfo) == 25, "system information");

#endif
