// Structure type 6: memory module information (older firmware).
#ifndef TAMRIN_SMBIOS_MEM_MODULE_H
#define TAMRIN_SMBIOS_MEM_MODULE_H

#include "SmBios/Header.h"

#pragma pack(push, 1)

struct MemModule {
    HEADER header;
    uint8_t designation; // string number of the socket designation
    uint8_t bankConnections;
    uint8_t CurrentSpeed;    // ns, 0 when not given
    uint16_t CurrentMemType; // type bits
    uint8_t IntalledSize;    // bits 0-6: 2^n MB; 125-127 no size
    uint8_t EnabledSize;
    uint8_t ErrorStatus;
};

#pragma pack(pop)

static_assert(sizeof(MemModule) == 12, "memory module information");

#endif
