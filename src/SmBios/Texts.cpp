#include "SmBios/Texts.h"

#include <cstring>

namespace tamrin::smbios {

namespace {

const char Unknown[] = "Unknown";

struct CodeText {
    unsigned code;
    const char* text;
};

template <size_t N> const char* Find(const CodeText (&table)[N], unsigned code, const char* otherwise)
{
    for (const CodeText& entry : table)
        if (entry.code == code)
            return entry.text;
    return otherwise;
}

template <size_t N> const char* At(const char* const (&table)[N], unsigned code, const char* otherwise)
{
    return code < N && table[code] ? table[code] : otherwise;
}

// Processor families (type 4, offset 6); the table has gaps, so each entry names its code.
const CodeText families[] = {
    {0x01, "Other"},
    {0x03, "8086"},
    {0x04, "80286"},
    {0x05, "Intel386 processor"},
    {0x06, "Intel486 processor"},
    {0x07, "8087"},
    {0x08, "80287"},
    {0x09, "80387"},
    {0x0A, "80487"},
    {0x0B, "Pentium processor Family"},
    {0x0C, "Pentium Pro processor"},
    {0x0D, "Pentium II processor"},
    {0x0E, "Pentium processor with MMX technology"},
    {0x0F, "Celeron processor"},
    {0x10, "Pentium II Xeon processor"},
    {0x11, "Pentium III processor"},
    {0x12, "M1 Family"},
    {0x13, "M2 Family"},
    {0x18, "AMD Duron Processor Family"},
    {0x19, "K5 Family"},
    {0x1A, "K6 Family"},
    {0x1B, "K6-2"},
    {0x1C, "K6-3"},
    {0x1D, "AMD Athlon Processor Family"},
    {0x1E, "AMD2900 Family"},
    {0x1F, "K6-2+"},
    {0x20, "Power PC Family"},
    {0x21, "Power PC 601"},
    {0x22, "Power PC 603"},
    {0x23, "Power PC 603+"},
    {0x24, "Power PC 604"},
    {0x25, "Power PC 620"},
    {0x26, "Power PC x704"},
    {0x27, "Power PC 750"},
    {0x30, "Alpha Family3"},
    {0x31, "Alpha 21064"},
    {0x32, "Alpha 21066"},
    {0x33, "Alpha 21164"},
    {0x34, "Alpha 21164PC"},
    {0x35, "Alpha 21164a"},
    {0x36, "Alpha 21264"},
    {0x37, "Alpha 21364"},
    {0xB0, "Pentium III Xeoprocessor"},
    {0xB1, "Pentium III Processor with Intel SpeedStep Technology"},
    {0xB2, "Pentium 4 Processor"},
    {0xB3, "Intel Xeon"},
    {0xB4, "AS400 Family"},
    {0xB5, "Intel Xeon processor MP"},
    {0xB6, "AMD AthlonXP Processor Family"},
    {0xB7, "AMD AthlonMP Processor Family"},
    {0xC8, "IBM390 Family"},
    {0xC9, "G4"},
    {0xCA, "G5"},
};

// Supported voltages (type 4, offset 17, bits 3-0), a set of bits.
const char* const voltages[] = {
    /* 0x0 */ nullptr,
    /* 0x1 */ "5V",
    /* 0x2 */ "3.3V",
    /* 0x3 */ "5V or 3.3V",
    /* 0x4 */ "2.9V",
    /* 0x5 */ nullptr,
    /* 0x6 */ "2.9V or 3.3V",
};

// Port types (type 8, offset 8).
const char* const portTypes[] = {
    /* 0x00 */ "None",
    /* 0x01 */ "Parallel Port XT/AT Compatible",
    /* 0x02 */ "Parallel Port PS/2",
    /* 0x03 */ "Parallel Port ECP",
    /* 0x04 */ "Parallel Port EPP",
    /* 0x05 */ "Parallel Port ECP/EPP",
    /* 0x06 */ "Serial Port XT/AT Compatible",
    /* 0x07 */ "Serial Port 16450 Compatible",
    /* 0x08 */ "Serial Port 16550 Compatible",
    /* 0x09 */ "Serial Port 16550A Compatible",
    /* 0x0A */ "SCSI Port",
    /* 0x0B */ "MIDI Port",
    /* 0x0C */ "Joy Stick Port",
    /* 0x0D */ "Keyboard Port",
    /* 0x0E */ "Mouse Port",
    /* 0x0F */ "SSA SCSI",
    /* 0x10 */ "USB",
    /* 0x11 */ "FireWire (IEEE P1394)",
    /* 0x12 */ "PCMCIA Type II", // the firmware's PCMCIA Type I has no word of its own
    /* 0x13 */ "PCMCIA Type II",
    /* 0x14 */ "PCMCIA Type III",
    /* 0x15 */ "Cardbus",
    /* 0x16 */ "Access Bus Port",
    /* 0x17 */ "SCSI II",
    /* 0x18 */ "SCSI Wide",
    /* 0x19 */ "PC-98",
    /* 0x1A */ "PC-98-Hireso",
    /* 0x1B */ "PC-H98",
    /* 0x1C */ "Video Port",
    /* 0x1D */ "Audio Port",
    /* 0x1E */ "Modem Port",
    /* 0x1F */ "Network Port",
};

const CodeText portTypesAbove[] = {
    {0xA0, "8251 Compatible"},
    {0xA1, "8251 FIFO Compatible"},
    {0xFF, "Other"},
};

// Module types (type 6, offset 7), one word per bit; the highest set bit wins.
const char* const moduleTypes[] = {
    /* bit 0 */ "other",
    /* bit 1 */ "Unknown",
    /* bit 2 */ "Standard",
    /* bit 3 */ "Fast Page Mode",
    /* bit 4 */ "EDO",
    /* bit 5 */ "Parity",
    /* bit 6 */ "ECC",
    /* bit 7 */ "SIMM",
    /* bit 8 */ "DIMM",
    /* bit 9 */ " Burst EDO",
    /* bit 10 */ " SDRAM",
};

// Memory device types (type 17, offset 18).
const char* const deviceTypes[] = {
    /* 0x00 */ nullptr,
    /* 0x01 */ "Other",
    /* 0x02 */ nullptr,
    /* 0x03 */ "DRAM",
    /* 0x04 */ "EDRAM",
    /* 0x05 */ "VRAM",
    /* 0x06 */ "SRAM",
    /* 0x07 */ "RAM",
    /* 0x08 */ "ROM",
    /* 0x09 */ "FLASH",
    /* 0x0A */ "EEPROM",
    /* 0x0B */ "FEPROM",
    /* 0x0C */ "EPROM",
    /* 0x0D */ "CDRAM",
    /* 0x0E */ "3DRAM",
    /* 0x0F */ "SDRAM",
    /* 0x10 */ "SGRAM",
    /* 0x11 */ "RDRAM",
    /* 0x12 */ "DDR",
};

// Memory device type details (type 17, offset 19), one word per bit.
const char* const typeDetails[] = {
    /* bit 0 */ nullptr,
    /* bit 1 */ "other",
    /* bit 2 */ "Unknown",
    /* bit 3 */ "Fast-paged",
    /* bit 4 */ "Static column",
    /* bit 5 */ "Pseudo-static",
    /* bit 6 */ "RAMBUS",
    /* bit 7 */ "Synchronous",
    /* bit 8 */ "CMOS",
    /* bit 9 */ "EDO",
    /* bit 10 */ "Window DRAM",
    /* bit 11 */ "Cache DRAM",
    /* bit 12 */ "Non-volatile",
};

// Cooling device types (type 27, offset 6, bits 4-0).
const char* const coolingTypes[] = {
    /* 0x00 */ nullptr,
    /* 0x01 */ "Other",
    /* 0x02 */ "Unknown",
    /* 0x03 */ "FAN",
    /* 0x04 */ "Centrifugal Blower",
    /* 0x05 */ "Chip Fan",
    /* 0x06 */ "Cabinet Fan",
    /* 0x07 */ "Power Supply Fan",
    /* 0x08 */ "Heat Pipe",
    /* 0x09 */ "Integrated Refrigeration",
    /* 0x0A */ nullptr,
    /* 0x0B */ nullptr,
    /* 0x0C */ nullptr,
    /* 0x0D */ nullptr,
    /* 0x0E */ nullptr,
    /* 0x0F */ nullptr,
    /* 0x10 */ "Active Cooling",
    /* 0x11 */ "Passive Cooling",
};

// Status of probes and cooling devices (bits 7-5).
const char* const statuses[] = {
    /* 0 */ nullptr,
    /* 1 */ "Other",
    /* 2 */ "Unknown",
    /* 3 */ "OK",
    /* 4 */ "Non-critical",
    /* 5 */ "Critical",
    /* 6 */ "Non-recoverable",
};

// On-board device types (type 10, entry byte bits 6-0).
const char* const onBoardTypes[] = {
    /* 0x00 */ nullptr,
    /* 0x01 */ "Other",
    /* 0x02 */ "Unknown",
    /* 0x03 */ "Video",
    /* 0x04 */ "SCSI Controller",
    /* 0x05 */ "EtherNet",
    /* 0x06 */ "Token Ring",
    /* 0x07 */ "Sound",
};

// Power supply status flags (type 39, offset 14, bits 2-0), only one of them set.
const char* const supplyStatuses[] = {
    /* 0 */ nullptr,
    /* 1 */ "hot replaceable",
    /* 2 */ "present",
    /* 3 */ nullptr,
    /* 4 */ "unplugged from the wall",
};

} // namespace

const char* ProcessorFamilyText(unsigned code) { return Find(families, code, Unknown); }

const char* ProcessorVoltageText(unsigned code) { return At(voltages, code & 0x0F, Unknown); }

const char* PortTypeText(unsigned code)
{
    return code < 0x20 ? portTypes[code] : Find(portTypesAbove, code, Unknown);
}

const char* ModuleTypeText(unsigned bits)
{
    const char* text = nullptr;
    for (unsigned bit = 0; bit < sizeof moduleTypes / sizeof *moduleTypes; ++bit)
        if (bits & (1u << bit))
            text = moduleTypes[bit];
    return text;
}

const char* DeviceTypeText(unsigned code) { return At(deviceTypes, code, Unknown); }

void AppendTypeDetailText(unsigned bits, char* result)
{
    for (unsigned bit = 0; bit < sizeof typeDetails / sizeof *typeDetails; ++bit)
        if ((bits & (1u << bit)) && typeDetails[bit])
            std::strcat(result, typeDetails[bit]);
}

const char* CoolingTypeText(unsigned code) { return At(coolingTypes, code, "error"); }

const char* StatusText(unsigned code) { return At(statuses, code, "error"); }

const char* OnBoardTypeText(unsigned code) { return At(onBoardTypes, code, Unknown); }

const char* SupplyStatusText(unsigned code) { return At(supplyStatuses, code, "Other"); }

} // namespace tamrin::smbios
