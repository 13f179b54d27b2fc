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

// A little-endian value as bytes.
std::string le16(uint16_t value);
std::string le32(uint32_t value);

} // namespace support

#endif
