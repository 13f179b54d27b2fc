// The code tables of the sensor model: unit texts, sensor types and entity names.
#include "IPMI/Sensor.h"

// These three tables turn numeric codes into display texts, with the code itself as the index.
// Nothing here checks a range, so whoever indexes a table must first test the code against its
// declared size. Here the codes run from 0 to 90, and the number before each row is the code of
// its first entry: the row marked 15 starts at "PSI", so code 18 is "RPM". A new text must keep
// its position, because an insertion shifts each later code.
const char* SensorsUnit[91] = {
    /* 0 */ "unspecified", "degree C", "degree F", "degree K", "V",
    /* 5 */ "Amps", "Watts", "Joules", "Coulombs", "VA",
    /* 10 */ "Nits", "lumen", "lux", "Candela", "kPa",
    /* 15 */ "PSI", "Newton", "CFM", "RPM", "Hz",
    /* 20 */ "microsecond", "millisecond", "second", "minute", "hour",
    /* 25 */ "day", "week", "mil", "inches", "feet",
    /* 30 */ "cu in", "cu feet", "mm", "cm", "m",
    /* 35 */ "cu cm", "cu m", "liters", "fluid ounce", "radians",
    /* 40 */ "steradians", "revolutions", "cycles", "gravities", "ounce",
    /* 45 */ "pound", "ft-lb", "oz-in", "gauss", "gilberts",
    /* 50 */ "henry", "millihenry", "farad", "microfarad", "ohms",
    /* 55 */ "siements", "mole", "becquerel", "PPM", "reserved",
    /* 60 */ "Decibels", "DbA", "DbC", "gray", "sievert",
    /* 65 */ "color temp deg K", "bit", "kliobit", "megabit", "gigabit",
    /* 70 */ "byte", "kilobyte", "megabyte", "gigabyte", "word",
    /* 75 */ "dword", "qword", "line", "hit", "miss",
    /* 80 */ "retry", "reset", "overrun/overflow", "underrun", "collision",
    /* 85 */ "packets", "messages", "characters", "error", "correctable error",
    /* 90 */ "uncorrectable error",
};

// Indexed by the sensor type byte, 0x00 to 0x29, four to a row: 0x23 is the fourth entry of the
// row marked 0x20, "Watchdog2". A type byte can hold larger values, which have no entry here.
const char* SensorsType[42] = {
    /* 0x00 */ "reserved", "Temperature", "Voltage", "Current",
    /* 0x04 */ "Fan", "Physical Security", "Platform Security Violation Attempt", "Processor",
    /* 0x08 */ "Power Supply", "Power Unit", "Cooling Device", "other Units-based Sensor",
    /* 0x0C */ "Memory", "Drive Slot", "POST Memory Resize", "System Firmware Progress",
    /* 0x10 */ "Event Logging Disabled", "Watchdog1", "System Event", "Critical Interrupt",
    /* 0x14 */ "Button", "Module/Board", "Microcontroller/Coprocessor", "Add-in Card",
    /* 0x18 */ "Chassis", "Chip Set", "Other FRU", "Cable/Interconnect",
    /* 0x1C */ "Terminator", "System Boot Initiated", "Boot Error", "OS Boot",
    /* 0x20 */ "OS Critical Stop", "Slot/Connector", "System ACPI Power State", "Watchdog2",
    /* 0x24 */ "Platform Alert", "Entity Presence", "Monitor ASIC/IC", "LAN",
    /* 0x28 */ "Management Subsystem Health", "Battery",
};

// Covers entity IDs 0x00 to 0x28 in rows of uneven length, so count from the row's own mark: 0x1D
// is the third entry after 0x1B, "fan/cooling device". Sensor::Describe stores entity 0xFF as 0,
// which reads "unspecified" here, but keeps other IDs above 0x28 as they are.
const char* SensorsEntityID[41] = {
    /* 0x00 */ "unspecified", "other", "Unknown", "processor",
    /* 0x04 */ "disk/disk bay", "periphereral bay", "system management module", "system board",
    /* 0x08 */ "memory module", "processor module", "power supply", "add-in card",
    /* 0x0C */ "front panel board", "back panel board", "power system board", "drive backplane",
    /* 0x10 */ "system internal expansion board", "other system board", "processor board",
    /* 0x13 */ "power unit/power domain", "power module/DC-to-DC converter",
    /* 0x15 */ "power management/power distribution board", "chassis back panel board",
    /* 0x17 */ "system chassis", "sub-chassis", "other chassis board", "Disk Drive Bay",
    /* 0x1B */ "Peripheral Bay", "Device Bay", "fan/cooling device", "cooling unit",
    /* 0x1F */ "cable/interconnect", "memory device", "System Management Software", "BIOS",
    /* 0x23 */ "Operating System", "system bus", "Group", "Remote Management Communication Device",
    /* 0x27 */ "External Environment", "battery",
};
