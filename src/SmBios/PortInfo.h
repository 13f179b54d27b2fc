// Structure type 8: port connector information.
#ifndef TAMRIN_SMBIOS_PORT_INFO_H
#define TAMRIN_SMBIOS_PORT_INFO_H

#include "SmBios/Header.h"

#pragma pack(push, 1)

struct PortInfo {
    HEADER header;
    uint8_t InternalDesignator; // string number
    uint8_t InternalConnectorType;
    uint8_t ExternalDesignator; // string number
    uint8_t ExternalConnectorType;
    uint8_t PortType;
};

#pragma pack(pop)

static_assert(sizeof(PortInfo) == 9, "port connector information");

#endif
