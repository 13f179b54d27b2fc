// The SMBIOS table as the library finds it, through its own sources in their order (the
// kernel's copy, the EFI table's address, the BIOS-area scan): smbios.bin in the form
// `dmidecode --dump-bin` writes (the entry point at 0 naming the table at 32, the table at
// 32; a 64-bit "_SM3_" entry point stays one), the entry point where the source found it,
// and the kernel's files that the sources read, as the machine shows them:
// sys/firmware/dmi/tables/ and sys/firmware/efi/systab.
#include "Capture.h"

#include "SmBios/TableSource.h"
#include "platform/Platform.h"

#include <cstdio>
#include <cstring>

namespace {

using namespace tamrin::smbios;

constexpr uint32_t DumpTableAt = 32;

void putLittle(std::string& bytes, size_t at, uint64_t value, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        bytes[at + i] = char(uint8_t(value >> (8 * i)));
}

// Sets the byte at `at` so that the `count` bytes from `from` add up to 0.
void putChecksum(std::string& bytes, size_t at, size_t from, size_t count)
{
    bytes[at] = 0;
    uint8_t sum = 0;
    for (size_t i = from; i < from + count && i < bytes.size(); ++i)
        sum = uint8_t(sum + uint8_t(bytes[i]));
    bytes[at] = char(uint8_t(0x100 - sum));
}

// Where each kind of entry point keeps the table's address and its checksums.
struct Layout {
    Anchor anchor;
    size_t address, width;         // the table's address
    size_t checksum, lengthAt;     // the checksum over the length the byte at lengthAt states
    size_t intermediate;           // "_SM_": the checksum of its "_DMI_" part; 0: none
    size_t minimum;                // the bytes the dump's entry point has at least
};
const Layout layouts[] = {
    {Anchor::Smbios, 0x18, 4, 0x04, 0x05, 0x15, 31},
    {Anchor::Smbios3, 0x10, 8, 0x05, 0x06, 0, 24},
    {Anchor::Legacy, 0x08, 4, 0x05, 0, 0, 15},
};

// The dump's entry point: the one read, naming the table at 32, its checksums made right.
std::string dumpEntryPoint(const TableCopy& copy)
{
    std::string entry = copy.entryPoint;
    for (const Layout& layout : layouts) {
        if (layout.anchor != copy.anchor)
            continue;
        if (entry.size() < layout.minimum)
            entry.resize(layout.minimum, '\0');
        putLittle(entry, layout.address, DumpTableAt, layout.width);
        if (layout.intermediate)
            putChecksum(entry, layout.intermediate, 0x10, 15);
        putChecksum(entry, layout.checksum, 0, layout.lengthAt ? uint8_t(entry[layout.lengthAt]) : 15);
    }
    return entry;
}

constexpr uint64_t BiosArea = 0xF0000;       // where the scan finds the entry point
constexpr uint64_t RegionLimit = 0xFFFFFFFF; // a region of mem/ is named in 32 bits

// Where the replay's firmware keeps the entry point, so that the same source finds it
// there: the EFI table's address as a region of physical memory (mem/), the scan's find
// as its offset in the BIOS area (smbios.offset). The dump's table lies at 32.
void placeEntryPoint(Capturer& capturer, const TableSource& source, const TableCopy& copy,
                     const std::string& entry)
{
    if (&source == &efiTable && copy.address <= RegionLimit - entry.size()) {
        char name[32];
        std::snprintf(name, sizeof name, "mem/%08llx.bin", (unsigned long long)copy.address);
        store(capturer, name, Bytes(entry.begin(), entry.end()),
              "the SMBIOS entry point, where the EFI table names it");
    } else if (&source == &memoryScan && copy.address > BiosArea) {
        const std::string offset = std::to_string(copy.address - BiosArea) + "\n";
        store(capturer, "smbios.offset", Bytes(offset.begin(), offset.end()),
              "where the BIOS area holds the entry point");
    }
}

// The machine's file at `path` (absolute), as it is, when it can be read.
void copyFile(Capturer& capturer, const char* path, const std::string& what)
{
    Bytes bytes;
    int error = 0;
    if (readFile(*capturer.machine, path, bytes, error))
        store(capturer, path + 1, bytes, what);
}

// What stopped the last source.
std::string failureText(const Failure& failure)
{
    if (failure.step == Step::None)
        return "no entry point that passes its checks";
    return std::string(failure.step == Step::Open ? "/dev/mem: " : "/dev/mem: a seek: ") +
           std::strerror(failure.error);
}

} // namespace

void captureSmbios(Capturer& capturer)
{
    TableCopy copy;
    Failure failure;
    if (const TableSource* source = ReadTable(*capturer.machine, copy, failure)) {
        const std::string entry = dumpEntryPoint(copy);
        std::string dump = entry;
        dump.resize(DumpTableAt, '\0');
        dump += copy.table;
        store(capturer, "smbios.bin", Bytes(dump.begin(), dump.end()),
              std::string("the SMBIOS table, from ") + source->name);
        placeEntryPoint(capturer, *source, copy, entry);
    } else {
        capturer.fail("SMBIOS table", "no source answered (sysfs, EFI table, /dev/mem scan): " +
                                          failureText(failure),
                      "run as root on the server itself");
    }
    copyFile(capturer, "/sys/firmware/dmi/tables/smbios_entry_point",
             "the kernel's copy of the SMBIOS entry point");
    copyFile(capturer, "/sys/firmware/dmi/tables/DMI", "the kernel's copy of the SMBIOS table");
    copyFile(capturer, "/sys/firmware/efi/systab", "the EFI configuration table's addresses");
}
