// Structure type 5: memory controller information, with the handles of its modules.
#ifndef TAMRIN_SMBIOS_MEM_CONTROLLER_H
#define TAMRIN_SMBIOS_MEM_CONTROLLER_H

#include "SmBios/Header.h"

#pragma pack(push, 1)

struct MemController {
    HEADER header;
    uint8_t ErrorDetectingMethod;
    uint8_t ErrorCorrectingCapability;
    uint8_t SupportedInterleave;
    uint8_t CurrentInterleave;
    uint8_t MaxMemModuleSize;
    uint16_t SupportedSpeeds;
    uint16_t SupportedMemTypes;
    uint8_t MemModuleVoltage;
    uint8_t NumberOfPopulatedSlot; // module handles that follow
    uint16_t ModuleHandles[1];     // NumberOfPopulatedSlot of them
};

#pragma pack(pop)

static_assert(sizeof(MemController) == 17, "memory controller information");

#endif
