// Structure type 20: memory device mapped address.
#ifndef TAMRIN_SMBIOS_MEM_DEV_MAPPED_ADDR_H
#define TAMRIN_SMBIOS_MEM_DEV_MAPPED_ADDR_H

#include "SmBios/Header.h"

#pragma pack(push, 1)

struct MemDevMappedAddr {
    HEADER header;
    uint32_t StartingAddress; // KB
    uint32_t EndingAddress;   // KB
    uint16_t DeviceHandle;
};

#pragma pack(pop)

static_assert(sizeof(MemDevMappedAddr) == 14, "memory device mapped address");

#endif
