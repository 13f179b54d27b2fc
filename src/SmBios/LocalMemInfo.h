// The memory summary that GetMemoryInformation fills; laid out as MemoryInformation.
#ifndef TAMRIN_SMBIOS_LOCAL_MEM_INFO_H
#define TAMRIN_SMBIOS_LOCAL_MEM_INFO_H

#include "types.h"

#pragma pack(push, 4)

struct BankInfo {
    char size[16];
    char speed[16];
    char type[24];
    char TypeDetail[32];
    char manufacturer[32];
    int SlotNumber; // from the locator; 0 when none is derived
};

struct LocalMemInfo {
    int TotalSize; // MB
    int quantity;  // banks recorded
    BankInfo bank[16];
};

#pragma pack(pop)

static_assert(sizeof(BankInfo) == sizeof(BANK), "a bank is laid out as BANK");
static_assert(sizeof(LocalMemInfo) == sizeof(MemoryInformation) && sizeof(LocalMemInfo) == 1992,
              "the summary is laid out as MemoryInformation");

#endif
