// The SMBIOS table as smbios.bin, in the form `dmidecode --dump-bin` writes: from
// physical memory where the firmware put it, or else from the kernel's copy.
#include "Capture.h"

#include <algorithm>
#include <cstring>

namespace {

void putWord(Bytes& b, size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
void putDword(Bytes& b, size_t at, uint32_t v) { putWord(b, at, v), putWord(b, at + 2, v >> 16); }

unsigned char sum(const Bytes& b, size_t from, size_t count)
{
    unsigned char total = 0;
    for (size_t i = from; i < from + count && i < b.size(); ++i)
        total = static_cast<unsigned char>(total + b[i]);
    return total;
}

// Sets the checksum byte at `at` so that the `count` bytes from `from` add up to 0.
void fixChecksum(Bytes& b, size_t at, size_t from, size_t count)
{
    b[at] = 0;
    b[at] = static_cast<unsigned char>(0x100 - sum(b, from, count));
}

// The entry point kinds: where the table's length and address are kept.
enum class Entry { None, Smbios, Legacy, Smbios3 };

Entry entryKind(const Bytes& b, size_t at)
{
    const auto anchor = [&](const char* text) {
        return b.size() >= at + std::strlen(text) && std::memcmp(&b[at], text, std::strlen(text)) == 0;
    };
    if (anchor("_SM3_") && b.size() >= at + 24 && sum(b, at, b[at + 6]) == 0)
        return Entry::Smbios3;
    if (anchor("_SM_") && b.size() >= at + 31 && b[at + 5] >= 0x1E && sum(b, at, b[at + 5]) == 0)
        return Entry::Smbios;
    if (anchor("_DMI_") && b.size() >= at + 15 && sum(b, at, 15) == 0)
        return Entry::Legacy;
    return Entry::None;
}

// The structure count and the largest structure of a table, by walking it.
void measure(const Bytes& table, unsigned& count, unsigned& largest)
{
    count = largest = 0;
    size_t at = 0;
    while (at + 4 <= table.size() && table[at + 1] >= 4) {
        size_t end = at + table[at + 1];
        while (end + 1 < table.size() && (table[end] || table[end + 1]))
            ++end;
        end = std::min(end + 2, table.size());
        ++count;
        largest = std::max(largest, unsigned(end - at));
        const bool last = table[at] == 127;
        at = end;
        if (last)
            break;
    }
}

// The dump that the simulated machine replays: the entry point at 0 naming the table at
// 32, and the table at 32. A 64-bit "_SM3_" entry point becomes the "_SM_" one of the
// same version, which is what the library looks for.
Bytes dump(Bytes entry, Entry kind, const Bytes& table)
{
    if (kind == Entry::Smbios3) {
        Bytes smbios(31, 0);
        unsigned count, largest;
        measure(table, count, largest);
        std::memcpy(&smbios[0], "_SM_", 4);
        smbios[5] = 0x1F;
        smbios[6] = entry[7];
        smbios[7] = entry[8];
        putWord(smbios, 8, std::min(largest, 0xFFFFu));
        std::memcpy(&smbios[0x10], "_DMI_", 5);
        putWord(smbios, 0x16, uint32_t(std::min<size_t>(table.size(), 0xFFFF)));
        putWord(smbios, 0x1C, std::min(count, 0xFFFFu));
        smbios[0x1E] = static_cast<unsigned char>(std::min(entry[7], (unsigned char)15) << 4 |
                                                  std::min(entry[8], (unsigned char)15));
        entry = smbios;
        kind = Entry::Smbios;
    }
    if (kind == Entry::Smbios) {
        entry.resize(std::max<size_t>(entry[5], 31));
        putDword(entry, 0x18, 32);
        fixChecksum(entry, 0x15, 0x10, 15);
        fixChecksum(entry, 0x04, 0, entry[5]);
    } else {
        entry.resize(15);
        putDword(entry, 8, 32);
        fixChecksum(entry, 5, 0, 15);
    }
    Bytes file = entry;
    file.resize(32, 0);
    file.insert(file.end(), table.begin(), table.end());
    return file;
}

size_t tableLength(const Bytes& entry, Entry kind)
{
    switch (kind) {
    case Entry::Smbios:
        return word(entry, 0x16);
    case Entry::Legacy:
        return word(entry, 6);
    default:
        return dword(entry, 12);
    }
}

// From physical memory, where the firmware put it: the entry point in 0xF0000-0xFFFFF.
bool smbiosFromMemory(Capturer& capturer, Bytes& file, std::string& why)
{
    const std::string mem = capturer.path("/dev/mem");
    Bytes area;
    int error = 0;
    if (!readAt(mem, 0xF0000, 0x10000, area, error)) {
        why = std::string("/dev/mem: ") + std::strerror(error);
        return false;
    }
    for (size_t at = 0; at + 16 <= area.size(); at += 16) {
        const Entry kind = entryKind(area, at);
        if (kind == Entry::None || kind == Entry::Smbios3)
            continue;
        const Bytes entry(area.begin() + long(at), area.begin() + long(std::min(at + 32, area.size())));
        const uint32_t address = dword(entry, kind == Entry::Smbios ? 0x18 : 8);
        Bytes table;
        if (!readAt(mem, address, tableLength(entry, kind), table, error)) {
            why = std::string("/dev/mem: the table cannot be read: ") + std::strerror(error);
            return false;
        }
        file = dump(entry, kind, table);
        return true;
    }
    why = "/dev/mem: no entry point in 0xF0000-0xFFFFF";
    return false;
}

// From the kernel's copy, on systems without /dev/mem or whose firmware publishes the
// table through EFI only.
bool smbiosFromKernel(Capturer& capturer, Bytes& file, std::string& why)
{
    const std::string tables = capturer.path("/sys/firmware/dmi/tables/");
    Bytes entry, table;
    int error = 0;
    if (!readWhole(tables + "smbios_entry_point", entry, error) ||
        !readWhole(tables + "DMI", table, error)) {
        why = "/sys/firmware/dmi/tables: " + std::string(std::strerror(error));
        return false;
    }
    const Entry kind = entryKind(entry, 0);
    if (kind == Entry::None) {
        why = "/sys/firmware/dmi/tables/smbios_entry_point: not an entry point";
        return false;
    }
    if (tableLength(entry, kind) < table.size() && kind != Entry::Smbios3)
        table.resize(tableLength(entry, kind));
    file = dump(entry, kind, table);
    return true;
}

} // namespace

void captureSmbios(Capturer& capturer)
{
    Bytes file;
    std::string memoryWhy, kernelWhy;
    if (smbiosFromMemory(capturer, file, memoryWhy)) {
        store(capturer, "smbios.bin", file, "the SMBIOS table, from /dev/mem");
    } else if (smbiosFromKernel(capturer, file, kernelWhy)) {
        store(capturer, "smbios.bin", file,
              "the SMBIOS table, from the kernel's copy (" + memoryWhy + ")");
    } else {
        capturer.fail("SMBIOS table", memoryWhy + "; " + kernelWhy,
                      "run as root on the server itself");
    }
}

