// Building SMBIOS tables and entry points in tests.
#ifndef TAMRIN_TEST_SMBIOS_H
#define TAMRIN_TEST_SMBIOS_H

#include <cstdint>
#include <string>
#include <vector>

namespace support {

// One structure: its header fields, the formatted bytes after the header, its strings.
struct Structure {
    uint8_t type = 0;
    uint16_t handle = 0;
    std::string formatted; // bytes after the 4-byte header
    std::vector<std::string> strings;
    int length = -1; // the header's length byte; -1: 4 + formatted.size()

    std::string bytes() const;
};

std::string table(const std::vector<Structure>& structures);

// Entry points with valid checksums.
std::string smEntryPoint(uint32_t tableAddress, uint16_t tableLength, uint16_t count);
std::string dmiEntryPoint(uint32_t tableAddress, uint16_t tableLength, uint16_t count);
// The 24-byte SMBIOS 3 entry point: a 64-bit table address and the table's maximum size.
std::string sm3EntryPoint(uint64_t tableAddress, uint32_t maximumSize, uint8_t major = 3,
                          uint8_t minor = 0);

// The machine directory's file of physical memory from `address`: "mem/000f0000.bin".
std::string memoryRegion(uint32_t address);

// A dmidecode dump: the entry point at 0, the table at 32.
std::string dump(const std::string& entryPoint, const std::string& table);
// A dump of `structures` with an SMBIOS entry point naming address 32.
std::string smDump(const std::vector<Structure>& structures);

// Structures of the identification types; string numbers follow the argument order.
Structure bios(const std::string& vendor, const std::string& version, const std::string& date);
Structure system(const std::string& manufacturer, const std::string& product,
                 const std::string& version, const std::string& serial);
Structure board(const std::string& manufacturer, const std::string& product,
                const std::string& version, const std::string& serial, const std::string& asset,
                uint8_t containedObjects);
Structure oem(uint8_t type, size_t formattedLength);
Structure endOfTable();

// The inventory structures, with believable defaults that a test changes field by field;
// structure() builds the bytes. String numbers follow the order of the string members.
struct Processor { // type 4, strings: socket, manufacturer, version, serial
    uint16_t handle = 0x0400;
    uint8_t family = 0xB3;
    uint8_t voltage = 0x02;
    uint16_t externalClock = 100, maxSpeed = 3600, currentSpeed = 2400;
    uint8_t status = 0x41; // populated, enabled
    uint16_t caches[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    std::string socket = "CPU1", manufacturer = "Intel", version = "Xeon", serial = "SN-CPU";
    size_t length = 35; // of the formatted area; 26 for SMBIOS 2.0
    Structure structure() const;
};

struct Cache { // type 7
    uint16_t handle = 0x0700;
    std::string designation = "L1 Cache";
    uint16_t maxSize = 32, installedSize = 32;
    uint8_t speed = 0;
    Structure structure() const;
};

struct MemController { // type 5
    std::vector<uint16_t> modules;
    int listed = -1; // the count byte; -1: modules.size()
    Structure structure() const;
};

struct MemModule { // type 6, strings: socket designation
    uint16_t handle = 0x0020;
    std::string socket = "DIMM 1";
    uint8_t speed = 60;
    uint16_t type = 1 << 8; // DIMM
    uint8_t size = 7;       // 2^7 MB
    Structure structure() const;
};

struct MemDevice { // type 17, strings: device locator, bank locator, manufacturer
    uint16_t handle = 0x1100;
    uint16_t size = 512;
    std::string locator = "DIMM_A1", bank = "BANK 0", manufacturer = "Samsung";
    uint8_t type = 0x12;      // DDR
    uint16_t detail = 0x0080; // synchronous
    uint16_t speed = 400;
    Structure structure() const;
};

struct Port { // type 8, strings: internal, external designator
    std::string internal = "J1", external = "COM 1";
    uint8_t type = 0x09;
    Structure structure() const;
};

struct PowerSupply { // type 39, strings: location, name, manufacturer, serial
    uint8_t group = 0;
    std::string location = "Bay 1", name = "PSU 1", manufacturer = "Delta", serial = "PS-1";
    uint16_t characteristics = (4 << 10) | 0x02; // switching, present
    Structure structure() const;
};

struct CoolingDevice { // type 27
    uint8_t typeAndStatus = 0x63; // OK, fan
    uint16_t speed = 3000;
    size_t length = 15;
    Structure structure() const;
};

struct Probe { // types 26 and 28, strings: description
    uint8_t type = 26;
    std::string description = "Probe";
    uint8_t locationAndStatus = 0x63; // OK, processor
    uint16_t maximum = 2000, minimum = 1000, nominal = 1500;
    size_t length = 22;
    Structure structure() const;
};

// Type 10: (device type byte, description) per entry.
Structure onBoard(const std::vector<std::pair<uint8_t, std::string>>& devices);

// A dump with an SMBIOS entry point of the given version.
std::string smDump(const std::vector<Structure>& structures, uint8_t major, uint8_t minor);

// A little-endian value as bytes.
std::string le16(uint16_t value);
std::string le32(uint32_t value);

} // namespace support

#endif
