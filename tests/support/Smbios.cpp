#include "support/Smbios.h"

namespace support {

std::string le16(uint16_t value) { return {char(value & 0xFF), char(value >> 8)}; }

std::string le32(uint32_t value) { return le16(uint16_t(value)) + le16(uint16_t(value >> 16)); }

std::string Structure::bytes() const
{
    const int headerLength = length >= 0 ? length : int(4 + formatted.size());
    std::string out{char(type), char(headerLength)};
    out += le16(handle) + formatted;
    if (strings.empty())
        return out + std::string(2, '\0');
    for (const std::string& text : strings)
        out += text + '\0';
    return out + '\0';
}

std::string table(const std::vector<Structure>& structures)
{
    std::string out;
    for (const Structure& structure : structures)
        out += structure.bytes();
    return out;
}

namespace {

char checksum(const std::string& bytes, size_t from, size_t count)
{
    unsigned sum = 0;
    for (size_t i = from; i < from + count; ++i)
        sum += uint8_t(bytes[i]);
    return char(-sum & 0xFF);
}

} // namespace

std::string dmiEntryPoint(uint32_t tableAddress, uint16_t tableLength, uint16_t count)
{
    std::string ep = "_DMI_";
    ep += '\0'; // checksum
    ep += le16(tableLength) + le32(tableAddress) + le16(count);
    ep += char(0x24); // revision 2.4
    ep[5] = checksum(ep, 0, 15);
    return ep;
}

std::string smEntryPoint(uint32_t tableAddress, uint16_t tableLength, uint16_t count)
{
    std::string ep = "_SM_";
    ep += '\0';        // checksum
    ep += char(0x1F);  // length
    ep += char(2);     // version 2.4
    ep += char(4);
    ep += le16(0x100); // largest structure
    ep += std::string(6, '\0');
    const std::string intermediate = dmiEntryPoint(tableAddress, tableLength, count);
    ep += intermediate; // "_DMI_" and the table's place
    ep[4] = checksum(ep, 0, 31);
    return ep;
}

std::string dump(const std::string& entryPoint, const std::string& tableBytes)
{
    std::string out = entryPoint;
    out.resize(32, '\0');
    return out + tableBytes;
}

std::string smDump(const std::vector<Structure>& structures)
{
    const std::string bytes = table(structures);
    return dump(smEntryPoint(32, uint16_t(bytes.size()), uint16_t(structures.size())), bytes);
}

Structure bios(const std::string& vendor, const std::string& version, const std::string& date)
{
    // vendor, version, segment 0xE800, date, ROM size, characteristics
    Structure s{0, 0x0000, std::string("\x01\x02\x00\xE8\x03\x0F", 6) + std::string(8, '\0'),
                {vendor, version, date}};
    return s;
}

Structure system(const std::string& manufacturer, const std::string& product,
                 const std::string& version, const std::string& serial)
{
    return {1, 0x0100, std::string("\x01\x02\x03\x04", 4) + std::string(16, '\x11') + '\x06',
            {manufacturer, product, version, serial}};
}

Structure board(const std::string& manufacturer, const std::string& product,
                const std::string& version, const std::string& serial, const std::string& asset,
                uint8_t containedObjects)
{
    std::string formatted("\x01\x02\x03\x04\x05\x01\x00\x00\x03\x0A", 10);
    formatted += char(containedObjects);
    for (uint8_t i = 0; i < containedObjects; ++i)
        formatted += le16(uint16_t(0x0300 + i));
    return {2, 0x0200, formatted, {manufacturer, product, version, serial, asset}};
}

Structure oem(uint8_t type, size_t formattedLength)
{
    return {type, 0xDA00, std::string(formattedLength, '\x5A'), {"OEM"}};
}

Structure endOfTable() { return {127, 0x7F00, "", {}}; }

} // namespace support
