// The search of the BIOS area, 0xF0000-0xFFFFF, through /dev/mem, where legacy firmware
// leaves its entry point; some leave only a 64-bit one there.
#include "SmBios/EntryPoint.h"
#include "SmBios/TableSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>

namespace tamrin::smbios {

namespace {

constexpr uint64_t BiosArea = 0xF0000;   // where the entry point is searched for
constexpr size_t ScanLength = 0xFFF0;    // bytes of it read
constexpr size_t AnchorStep = 16;        // anchors lie on paragraph boundaries
constexpr uint64_t WindowSize = 0x10000; // the table is read in windows of 64 KiB

bool FindAt(const char* scan, size_t scanned, const char* anchor, size_t entrySize,
            bool (*accepts)(const char* at, size_t left), size_t& at)
{
    for (size_t offset = 0; offset + entrySize <= scanned; offset += AnchorStep)
        if (std::memcmp(scan + offset, anchor, std::strlen(anchor)) == 0 &&
            accepts(scan + offset, scanned - offset)) {
            at = offset;
            return true;
        }
    return false;
}

bool AnyAnchored(const char*, size_t) { return true; }

bool ValidSmbios3(const char* at, size_t left)
{
    return CheckEntryPoint(std::string(at, std::min<size_t>(left, 0x100))) == Anchor::Smbios3;
}

bool Search(platform::Platform& os, int device, TableCopy& copy, Failure& failure)
{
    const std::unique_ptr<char[]> scan(new char[ScanLength]);
    size_t read = 0;
    if (!ReadPhysical(os, device, BiosArea, ScanLength, scan.get(), read, failure))
        return false;
    std::memset(scan.get() + read, 0, ScanLength - read); // what was not read stays zero
    size_t at = 0;
    const Anchor anchor = FindScanAnchor(scan.get(), ScanLength, at);
    if (anchor == Anchor::None)
        return false;
    // Every entry point states its length in one byte.
    const std::string found(scan.get() + at, std::min<size_t>(ScanLength - at, 0x100));
    const size_t size = anchor == Anchor::Smbios   ? sizeof(SmBiosTableEntryPoint)
                        : anchor == Anchor::Legacy ? sizeof(DMITableEntryPoint)
                                                   : EntryPointLength(anchor, found);
    copy.entryPoint = found.substr(0, size);
    copy.address = BiosArea + at;
    const uint32_t length = std::min(TableLength(anchor, copy.entryPoint), MaxTableBytes);
    if (!CopyThroughWindow(os, device, TableAddress(anchor, copy.entryPoint), length, copy.table,
                           failure))
        return false;
    // A 2.x or legacy table keeps its stated length, zeros where the read fell short.
    if (anchor != Anchor::Smbios3)
        copy.table.resize(length);
    else if (copy.table.empty())
        return false;
    copy.anchor = anchor;
    return true;
}

bool Read(platform::Platform& os, TableCopy& copy, Failure& failure)
{
    const platform::Opened device(os, os.open("/dev/mem", O_RDONLY));
    if (device.fd() < 0) {
        failure = {Step::Open, errno};
        return false;
    }
    return Search(os, device.fd(), copy, failure);
}

} // namespace

Anchor FindScanAnchor(const char* scan, size_t scanned, size_t& at)
{
    if (FindAt(scan, scanned, "_SM_", sizeof(SmBiosTableEntryPoint), AnyAnchored, at))
        return Anchor::Smbios;
    if (FindAt(scan, scanned, "_DMI", sizeof(DMITableEntryPoint), AnyAnchored, at))
        return Anchor::Legacy;
    if (FindAt(scan, scanned, "_SM3_", sizeof(Smbios3EntryPoint), ValidSmbios3, at))
        return Anchor::Smbios3;
    return Anchor::None;
}

bool CopyThroughWindow(platform::Platform& os, int device, uint64_t address, uint32_t length,
                       std::string& table, Failure& failure)
{
    const uint64_t window = address & ~(WindowSize - 1);
    const size_t start = size_t(address - window);
    const size_t windowLength = std::max<size_t>(WindowSize, start + length);
    const std::unique_ptr<char[]> bytes(new char[windowLength]);
    size_t read = 0;
    if (!ReadPhysical(os, device, window, windowLength, bytes.get(), read, failure))
        return false;
    table = start < read ? std::string(bytes.get() + start, std::min<size_t>(length, read - start))
                         : std::string();
    return true;
}

const TableSource memoryScan = {"/dev/mem scan", Read};

} // namespace tamrin::smbios
