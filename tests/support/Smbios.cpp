/*
 * Builds raw SMBIOS bytes, from single structures up to whole dumps. Helpers such as bios() and
 * records such as Processor fill a Structure, whose bytes() adds the header and the string set;
 * table() joins the results in the order given. smDump() puts an entry point in front of that
 * table, and its overload with a version patches the finished dump. Formatted bytes refer to
 * strings by number, counted from 1, so the order of a string list must agree with the numbers
 * written beside it.
 */
#include "support/Smbios.h"

#include <cstdio>

namespace support {

std::string le16(uint16_t value) { return {char(value & 0xFF), char(value >> 8)}; }

// The low half goes first, so 0x000F0000 becomes 00 00 0F 00.
std::string le32(uint32_t value) { return le16(uint16_t(value)) + le16(uint16_t(value >> 16)); }

std::string Structure::bytes() const
{
    const int headerLength = length >= 0 ? length : int(4 + formatted.size());
    std::string out{char(type), char(headerLength)};
    out += le16(handle) + formatted;
    // A structure without strings still ends in two zero bytes. With strings, each has its own
    // terminator and one more zero closes the set: "OEM" gives 4F 45 4D 00 00.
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
    // The result brings the sum of the range to 0 modulo 256: a sum of 0x1F3 gives 0x0D. The
    // checksum byte must be zero while summing if it lies in the range.
    return char(-sum & 0xFF);
}

} // namespace

std::string dmiEntryPoint(uint32_t tableAddress, uint16_t tableLength, uint16_t count)
{
    std::string ep = "_DMI_";
    ep += '\0'; // checksum
    ep += le16(tableLength) + le32(tableAddress) + le16(count);
    ep += char(0x24); // revision 2.4
    // The 15 bytes are the whole entry point, with the checksum's place at index 5 still zero.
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
    // Covers all 31 bytes: 16 of its own and the 15 of the intermediate part. That part already
    // has its checksum and sums to 0, so it must be complete before this line.
    ep[4] = checksum(ep, 0, 31);
    return ep;
}

std::string sm3EntryPoint(uint64_t tableAddress, uint32_t maximumSize, uint8_t major, uint8_t minor)
{
    std::string ep = "_SM3_";
    ep += '\0';       // checksum
    ep += char(0x18); // length
    ep += char(major);
    ep += char(minor);
    ep += '\0';       // document revision
    ep += char(1);    // entry point revision
    ep += '\0';       // reserved
    // Low word, then high word, makes one 64-bit little-endian address.
    ep += le32(maximumSize) + le32(uint32_t(tableAddress)) + le32(uint32_t(tableAddress >> 32));
    ep[5] = checksum(ep, 0, 24);
    return ep;
}

std::string memoryRegion(uint32_t address)
{
    char name[32];
    std::snprintf(name, sizeof name, "mem/%08x.bin", address);
    return name;
}

std::string dump(const std::string& entryPoint, const std::string& tableBytes)
{
    std::string out = entryPoint;
    // Entry points are 15, 24 or 31 bytes long here; padding to 32 puts the table at the address
    // smDump() writes into its entry point.
    out.resize(32, '\0');
    return out + tableBytes;
}

std::string smDump(const std::vector<Structure>& structures)
{
    const std::string bytes = table(structures);
    // The entry point holds the table's length in 16 bits, so the structures together must stay
    // below 65536 bytes.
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
    // The explicit length 10 is needed because the bytes include zeros, at which a plain C string
    // would end.
    std::string formatted("\x01\x02\x03\x04\x05\x01\x00\x00\x03\x0A", 10);
    formatted += char(containedObjects);
    // The handles follow the count and run upwards from 0x0300: a count of 2 lists 0x0300 and
    // 0x0301.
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

namespace support {

namespace {

// The formatted bytes after the header of a layout `length` bytes long (header
// included), from the fields laid out so far.
std::string cut(std::string bytes, size_t length)
{
    // Shortens the layout or pads it with zeros. The length must be at least 4, or the subtraction
    // wraps around.
    bytes.resize(length - 4, '\0');
    return bytes;
}

} // namespace

Structure Processor::structure() const
{
    std::string f{char(1), char(3), char(family), char(2)};
    f += std::string(8, '\x11');                            // ID
    f += char(3);                                           // version
    f += char(voltage);
    f += le16(externalClock) + le16(maxSpeed) + le16(currentSpeed);
    f += char(status);
    f += char(1);                                           // upgrade
    f += le16(caches[0]) + le16(caches[1]) + le16(caches[2]);
    f += std::string{char(4), 0, 0};                        // serial, asset tag, part
    // The full layout is 31 bytes, which with the header makes the default 35. A length of 26
    // keeps 22 bytes and so ends before the cache handles; the serial string then stays in the set
    // though its number is gone.
    return {4, handle, cut(f, length), {socket, manufacturer, version, serial}};
}

Structure Cache::structure() const
{
    std::string f{char(1)};
    f += le16(0x0180) + le16(maxSize) + le16(installedSize) + le16(0x20) + le16(0x20);
    f += std::string{char(speed), char(5), char(5), char(7)};
    return {7, handle, f, {designation}};
}

Structure MemController::structure() const
{
    std::string f(10, '\0');
    f[0] = 3;
    // The count can differ from the handles that follow, to describe a table that contradicts
    // itself.
    f += char(listed >= 0 ? listed : int(modules.size()));
    for (uint16_t module : modules)
        f += le16(module);
    return {5, 0x0500, f, {}};
}

Structure MemModule::structure() const
{
    std::string f{char(1), char(0x01), char(speed)};
    f += le16(type);
    // The same size is written twice, as installed and as enabled.
    f += std::string{char(size), char(size), 0};
    return {6, handle, f, {socket}};
}

Structure MemDevice::structure() const
{
    std::string f = le16(0x1000) + le16(0xFFFE) + le16(64) + le16(64) + le16(size);
    f += std::string{char(0x09), 0, char(1), char(2), char(type)};
    f += le16(detail) + le16(speed);
    f += char(3);
    return {17, handle, f, {locator, bank, manufacturer}};
}

Structure Port::structure() const
{
    return {8, 0x0800, std::string{char(1), 0, char(2), char(0x08), char(type)}, {internal, external}};
}

Structure PowerSupply::structure() const
{
    // The zeros at the end are string numbers that refer to no string.
    std::string f{char(group), char(1), char(2), char(3), char(4), 0, 0, 0};
    f += le16(500) + le16(characteristics) + le16(0xFFFF) + le16(0xFFFF) + le16(0xFFFF);
    return {39, 0x2700, f, {location, name, manufacturer, serial}};
}

Structure CoolingDevice::structure() const
{
    std::string f = le16(0xFFFF) + std::string{char(typeAndStatus), char(1)} + le32(0) + le16(speed);
    f += char(0); // description (SMBIOS 2.7)
    // The description is the last of 15 bytes, header included, so a length of 14 drops it and 12
    // drops the speed too.
    return {27, 0x1B00, cut(f, length), {}};
}

Structure Probe::structure() const
{
    std::string f{char(1), char(locationAndStatus)};
    f += le16(maximum) + le16(minimum) + le16(10) + le16(50) + le16(100) + le32(0) + le16(nominal);
    // The handle follows the type: 26 gives 0x1A00 and 28 gives 0x1C00. A length of 20 leaves out
    // the nominal value, the last two bytes of the layout.
    return {type, uint16_t(type << 8), cut(f, length), {description}};
}

Structure onBoard(const std::vector<std::pair<uint8_t, std::string>>& devices)
{
    Structure s{10, 0x0A00, "", {}};
    for (const auto& [type, description] : devices) {
        s.strings.push_back(description);
        // The description is already in the list, so the list's size is its string number: 1 for
        // the first device.
        s.formatted += std::string{char(type), char(s.strings.size())};
    }
    return s;
}

std::string smDump(const std::vector<Structure>& structures, uint8_t major, uint8_t minor)
{
    std::string bytes = smDump(structures);
    bytes[6] = char(major);
    bytes[7] = char(minor);
    // The old checksum must be cleared first, since the new sum includes this byte. The version
    // bytes lie outside the intermediate part at 16, so its own checksum still holds.
    bytes[4] = 0;
    bytes[4] = checksum(bytes, 0, 31);
    return bytes;
}

} // namespace support
