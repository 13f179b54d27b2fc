// Structure type 7: cache information.
#ifndef TAMRIN_SMBIOS_CACHE_INFO_H
#define TAMRIN_SMBIOS_CACHE_INFO_H

#include "SmBios/Header.h"

#pragma pack(push, 1)

struct CacheInfo {
    HEADER header;
    uint8_t designation; // string number
    uint16_t CacheConfiguration;
    uint16_t MaxSize;       // bits 0-14 the amount; bit 15 the unit, 0: 1 KB, 1: 64 KB
    uint16_t InstalledSize; // the same coding
    uint16_t SupportedSRAMType;
    uint16_t CurrentSRAMType;
    uint8_t CacheSpeed; // ns, 0 when not given
    uint8_t ErrorCorrectionType;
    uint8_t SystemCacheType;
    uint8_t Associativity;
};

#pragma pack(pop)

static_assert(sizeof(CacheInfo) == 19, "cache information");

#endif
