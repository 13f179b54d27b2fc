// The order of the table sources, and the entry-point checks and reads they share.
#include "SmBios/TableSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>

namespace tamrin::smbios {

const std::array<const TableSource*, 3> tableSources = {&sysfsTables, &efiTable, &memoryScan};

const TableSource* ReadTable(platform::Platform& os, TableCopy& copy, Failure& failure)
{
    for (const TableSource* source : tableSources) {
        copy = TableCopy();
        failure = Failure();
        if (source->read(os, copy, failure))
            return source;
    }
    copy = TableCopy();
    return nullptr;
}

namespace {

uint64_t Little(const std::string& bytes, size_t offset, size_t width)
{
    uint64_t value = 0;
    for (size_t i = 0; i < width && offset + i < bytes.size(); ++i)
        value |= uint64_t(uint8_t(bytes[offset + i])) << (8 * i);
    return value;
}

bool Begins(const std::string& bytes, const char* anchor, size_t offset = 0)
{
    return offset <= bytes.size() && bytes.compare(offset, std::strlen(anchor), anchor) == 0;
}

// Whether `count` bytes from `offset` add up to 0, modulo 256.
bool SumsToZero(const std::string& bytes, size_t offset, size_t count)
{
    uint8_t sum = 0;
    for (size_t i = offset; i < offset + count; ++i)
        sum = uint8_t(sum + uint8_t(bytes[i]));
    return sum == 0;
}

constexpr size_t SmbiosLengthAt = 5;  // "_SM_": the entry point's own length
constexpr size_t Smbios3LengthAt = 6; // "_SM3_"
constexpr size_t Smbios3MajorAt = 7;
constexpr size_t IntermediateAt = 0x10; // "_SM_": the "_DMI_" part that follows
constexpr size_t IntermediateLength = 15;
constexpr size_t LegacyLength = 15;
constexpr size_t SmbiosMinimum = 0x1E;  // 2.1 firmware states 0x1E for its 0x1F bytes
constexpr size_t Smbios3Minimum = 24;

// The kernel keeps as many bytes as the entry point states: a 0x1E one lacks the last
// byte of its intermediate part, which counts as 0.
bool ValidSmbios(const std::string& bytes)
{
    const size_t length = uint8_t(bytes[SmbiosLengthAt]);
    std::string b = bytes;
    b.resize(std::max(b.size(), IntermediateAt + IntermediateLength));
    return length >= SmbiosMinimum && length <= bytes.size() && SumsToZero(b, 0, length) &&
           Begins(b, "_DMI_", IntermediateAt) && SumsToZero(b, IntermediateAt, IntermediateLength);
}

bool ValidSmbios3(const std::string& b)
{
    const size_t length = uint8_t(b[Smbios3LengthAt]);
    return length >= Smbios3Minimum && length <= b.size() && SumsToZero(b, 0, length) &&
           uint8_t(b[Smbios3MajorAt]) >= 3;
}

} // namespace

Anchor CheckEntryPoint(const std::string& bytes)
{
    if (bytes.size() < LegacyLength)
        return Anchor::None;
    if (Begins(bytes, "_SM3_"))
        return ValidSmbios3(bytes) ? Anchor::Smbios3 : Anchor::None;
    if (Begins(bytes, "_SM_"))
        return ValidSmbios(bytes) ? Anchor::Smbios : Anchor::None;
    if (Begins(bytes, "_DMI_"))
        return SumsToZero(bytes, 0, LegacyLength) ? Anchor::Legacy : Anchor::None;
    return Anchor::None;
}

namespace {

// Where each kind keeps its own length and the table's address and length.
struct Layout {
    Anchor anchor;
    size_t lengthAt; // of the entry point; none in a legacy one, which is always 15 bytes
    size_t addressAt, addressWidth;
    size_t tableLengthAt, tableLengthWidth; // "_SM3_": the maximum size
};

const Layout layouts[] = {
    {Anchor::Smbios, SmbiosLengthAt, 0x18, 4, 0x16, 2},
    {Anchor::Smbios3, Smbios3LengthAt, 0x10, 8, 0x0C, 4},
    {Anchor::Legacy, 0, 0x08, 4, 0x06, 2},
};

const Layout* LayoutOf(Anchor anchor)
{
    for (const Layout& layout : layouts)
        if (layout.anchor == anchor)
            return &layout;
    return nullptr;
}

} // namespace

size_t EntryPointLength(Anchor anchor, const std::string& entryPoint)
{
    if (anchor == Anchor::Legacy)
        return LegacyLength;
    const Layout* layout = LayoutOf(anchor);
    return layout ? size_t(Little(entryPoint, layout->lengthAt, 1)) : 0;
}

uint64_t TableAddress(Anchor anchor, const std::string& entryPoint)
{
    const Layout* layout = LayoutOf(anchor);
    return layout ? Little(entryPoint, layout->addressAt, layout->addressWidth) : 0;
}

uint32_t TableLength(Anchor anchor, const std::string& entryPoint)
{
    const Layout* layout = LayoutOf(anchor);
    return layout ? uint32_t(Little(entryPoint, layout->tableLengthAt, layout->tableLengthWidth)) : 0;
}

// sysfs hands out at most a page per read, so the file is read until it ends.
bool ReadFile(platform::Platform& os, const char* path, size_t limit, std::string& bytes)
{
    bytes.clear();
    const platform::Opened file(os, os.open(path, O_RDONLY));
    const int fd = file.fd();
    if (fd < 0)
        return false;
    bytes.resize(limit);
    size_t got = 0;
    while (got < limit) {
        const ssize_t n = os.read(fd, &bytes[got], limit - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    bytes.resize(got);
    return true;
}

bool ReadPhysical(platform::Platform& os, int device, uint64_t address, size_t count, char* into,
                  size_t& got, Failure& failure)
{
    got = 0;
    if (address > uint64_t(INT64_MAX) || os.lseek(device, int64_t(address), SEEK_SET) < 0) {
        failure = {Step::Seek, address > uint64_t(INT64_MAX) ? EINVAL : errno};
        return false;
    }
    const ssize_t n = count ? os.read(device, into, count) : 0;
    got = n > 0 ? std::min(size_t(n), count) : 0;
    return true;
}

bool ReadPhysical(platform::Platform& os, int device, uint64_t address, size_t count,
                  std::string& bytes, Failure& failure)
{
    const std::unique_ptr<char[]> buffer(new char[count ? count : 1]);
    size_t got = 0;
    const bool sought = ReadPhysical(os, device, address, count, buffer.get(), got, failure);
    bytes.assign(buffer.get(), got);
    return sought;
}

} // namespace tamrin::smbios
