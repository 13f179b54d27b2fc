// The four bytes that begin every structure of the table.
#ifndef TAMRIN_SMBIOS_HEADER_H
#define TAMRIN_SMBIOS_HEADER_H

#include <cstdint>

#pragma pack(push, 1)

struct HEADER {
    uint8_t type;
    uint8_t length; // of the formatted area, header included
    uint16_t handle;
};

#pragma pack(pop)

static_assert(sizeof(HEADER) == 4, "structure header");

#endif
