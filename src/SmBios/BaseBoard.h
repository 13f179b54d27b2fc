// Structure type 2: baseboard information. String fields hold string numbers.
#ifndef TAMRIN_SMBIOS_BASE_BOARD_H
#define TAMRIN_SMBIOS_BASE_BOARD_H

#include "SmBios/Header.h"

#pragma pack(push, 1)

struct BaseBoard {
    HEADER header;
    uint8_t manufacture;
    uint8_t product;
    uint8_t version;
    uint8_t SerialNumber;
    uint8_t AssetTag;
    uint8_t FeatureFlags;
    uint8_t LocationInChassis;
    // At offset 11; without the packing, alignment would move it to 12 and shift the fields after
    // it.
    uint16_t ChassisHandle;
    uint8_t BoardType;
    uint8_t NumberOfContaindObject;
};

#pragma pack(pop)

// 4 header bytes, seven single bytes, the two-byte handle and two more bytes.
static_assert(sizeof(BaseBoard) == 15, "baseboard information");

#endif
