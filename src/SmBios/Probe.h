// Structure types 26 and 28: voltage and temperature probes, which share one layout.
#ifndef TAMRIN_SMBIOS_PROBE_H
#define TAMRIN_SMBIOS_PROBE_H

#include "SmBios/Header.h"

#pragma pack(push, 1)

struct VoltageProbe {
    HEADER header;
    uint8_t Description;       // string number
    uint8_t LocationAndStatus; // bits 4-0: location; bits 7-5: status
    uint16_t MaximumValue;     // mV or 1/10 degree C; 0x8000 when not given
    uint16_t MinimumValue;
    uint16_t Resolution;
    uint16_t Tolerance;
    uint16_t Accuracy;
    uint32_t OEMDefined;
    uint16_t NominalValue;
};

#pragma pack(pop)

typedef VoltageProbe TemperatureProbe;

static_assert(sizeof(VoltageProbe) == 22, "voltage and temperature probes");

#endif
