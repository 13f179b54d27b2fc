// The firmware's entry points, as they lie in physical memory (little-endian).
#ifndef TAMRIN_SMBIOS_ENTRY_POINT_H
#define TAMRIN_SMBIOS_ENTRY_POINT_H

#include <cstdint>

#pragma pack(push, 1)

// SMBIOS 2.x, anchored by "_SM_".
struct SmBiosTableEntryPoint {
    uint32_t anchor; // "_SM_" as one 32-bit value
    uint8_t checksum;
    uint8_t length;
    uint8_t MajorVersion;
    uint8_t MinorVersion;
    uint16_t MaxStructureSize;
    uint8_t revission;
    uint8_t NoneSense[5];
    uint8_t IntermediateAnchorString[5]; // "_DMI_"
    uint8_t IntermediateCheckSum;
    uint16_t StructureTableLength;
    uint32_t StructureTableAddress;
    uint16_t HowManyStructures;
    uint8_t BCD;
};

// Legacy DMI, anchored by "_DMI_".
struct DMITableEntryPoint {
    uint8_t anchor[5];
    uint8_t checksum;
    uint16_t StructureTableLength;
    uint32_t biosStructureTableAddress;
    uint16_t HowManyStructures;
    uint8_t dmiBiosRevision;
};

// SMBIOS 3, anchored by "_SM3_": a 64-bit table address and the table's maximum size,
// but no structure count (the table ends with its end-of-table structure).
struct Smbios3EntryPoint {
    uint8_t anchor[5];
    uint8_t checksum;
    uint8_t length;
    uint8_t MajorVersion;
    uint8_t MinorVersion;
    uint8_t DocRevision;
    uint8_t revision;
    uint8_t reserved;
    uint32_t MaxStructureTableSize;
    uint64_t StructureTableAddress;
};

#pragma pack(pop)

static_assert(sizeof(SmBiosTableEntryPoint) == 31, "SMBIOS entry point");
static_assert(sizeof(DMITableEntryPoint) == 15, "DMI entry point");
static_assert(sizeof(Smbios3EntryPoint) == 24, "SMBIOS 3 entry point");

#endif
