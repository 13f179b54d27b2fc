// Structure type 10: on-board devices, (length - 4) / 2 entries after the header.
#ifndef TAMRIN_SMBIOS_ON_BOARD_DEVICE_H
#define TAMRIN_SMBIOS_ON_BOARD_DEVICE_H

#include "SmBios/Header.h"

#pragma pack(push, 1)

struct OnBoardDevice {
    uint8_t type;        // bit 7: enabled; bits 6-0: device type
    uint8_t Description; // string number
};

struct OnBoardDeviceInfo {
    HEADER header;
    OnBoardDevice device[1]; // as many as the length holds
};

#pragma pack(pop)

static_assert(sizeof(OnBoardDeviceInfo) == 6, "on-board devices information");

#endif
