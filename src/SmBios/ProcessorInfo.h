// Structure type 4: processor information. String fields hold string numbers.
#ifndef TAMRIN_SMBIOS_PROCESSOR_INFO_H
#define TAMRIN_SMBIOS_PROCESSOR_INFO_H

#include "SmBios/Header.h"

#pragma pack(push, 1)

struct ProcessorInfo {
    HEADER header;
    uint8_t designation;
    uint8_t ProcessorType;
    uint8_t Family;
    uint8_t manufacture;
    uint8_t ID[8];
    uint8_t version;
    uint8_t voltage;
    uint16_t ExteralClock; // MHz
    uint16_t MaxSpeed;     // MHz, 0 when not given
    uint16_t CurrentSpeed; // MHz, 0 when not given
    uint8_t status;        // bit 6: socket populated; bits 0-2: processor state
    uint8_t upgrade;
    uint16_t LxCacheHandle[3]; // level 1, 2, 3; 0xFFFF for none (SMBIOS 2.1 on)
    uint8_t SerialNumber;      // SMBIOS 2.3 on
    uint8_t AssetTag;
    uint8_t PartNumber;
};

#pragma pack(pop)

static_assert(sizeof(ProcessorInfo) == 35, "processor information");

#endif
