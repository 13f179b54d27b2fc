// Structure type 0: BIOS information. String fields hold string numbers.
#ifndef TAMRIN_SMBIOS_BIOS_INFO_H
#define TAMRIN_SMBIOS_BIOS_INFO_H

#include "SmBios/Header.h"

#pragma pack(push, 1)

struct BiosInfo {
    HEADER header;
    uint8_t vendor;
    uint8_t BiosVersion;
    uint16_t StartingAddrSegment;
    uint8_t ReleaseDate;
    uint8_t BiosRomSize;
    uint8_t BiosCharacter[8];
};

#pragma pack(pop)

static_assert(sizeof(BiosInfo) == 18, "BIOS information");

#endif
