// Where the SMBIOS structure table comes from. Current kernels and firmware offer it in
// more than one place, so the reader keeps a short ordered list of sources, each a small
// table of functions, and takes the first that answers: the kernel's copy (readable under
// lockdown), the address in the EFI configuration table, and the scan of the BIOS area
// that older firmware needs. On one machine they all lead to the same table.
//
// The reader and the tamrin command's capture both read through these; nothing here
// prints. Internal to the library: none of it is exported.
#ifndef TAMRIN_SMBIOS_TABLE_SOURCE_H
#define TAMRIN_SMBIOS_TABLE_SOURCE_H

#include "platform/Platform.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tamrin::smbios {

// The kinds of entry point, by anchor.
enum class Anchor {
    None,
    Smbios,  // "_SM_", SMBIOS 2.x
    Smbios3, // "_SM3_", SMBIOS 3, 64-bit
    Legacy,  // "_DMI_", legacy DMI only
};

// What a source read.
struct TableCopy {
    Anchor anchor = Anchor::None;
    std::string entryPoint; // the entry point's bytes: the length it states, or the
                            // 31 or 15 bytes the BIOS-area scan takes
    std::string table;      // the structure table's bytes (below)
    uint64_t address = 0;   // the entry point's physical address; 0 for the kernel's copy
};

// The /dev/mem call that stopped the last source, for the reader's messages.
enum class Step { None, Open, Seek };

struct Failure {
    Step step = Step::None;
    int error = 0; // errno of that call
};

// One place the table can be read from.
struct TableSource {
    const char* name; // "sysfs", "EFI table", "/dev/mem scan"
    // Reads the entry point and the table. False when this source has none, or its entry
    // point fails the checks, or a call failed (`failure` names a /dev/mem one).
    bool (*read)(platform::Platform& os, TableCopy& copy, Failure& failure);
};

extern const TableSource sysfsTables; // /sys/firmware/dmi/tables
extern const TableSource efiTable;    // the SMBIOS3= or SMBIOS= address of the EFI systab
extern const TableSource memoryScan;  // the anchor search of 0xF0000-0xFFFFF

// The sources, in the order they are tried.
extern const std::array<const TableSource*, 3> tableSources;

// The first source that answers, with what it read into `copy`; null when none does,
// `failure` then saying what stopped the last one.
const TableSource* ReadTable(platform::Platform& os, TableCopy& copy, Failure& failure);

// --- What the sources share -------------------------------------------------------

// The reader keeps a table's length in 16 bits: no copy holds more.
constexpr uint32_t MaxTableBytes = 0xFFFF;

// The kind of the entry point at the start of `bytes` when its anchor, its lengths and
// its checksums hold (an "_SM3_" one also needs a major version of 3 or more); None
// otherwise.
Anchor CheckEntryPoint(const std::string& bytes);
// The length an entry point of `anchor` states for itself (15 for a legacy one).
size_t EntryPointLength(Anchor anchor, const std::string& entryPoint);
// The table's physical address, and its stated length (the maximum size for "_SM3_").
uint64_t TableAddress(Anchor anchor, const std::string& entryPoint);
uint32_t TableLength(Anchor anchor, const std::string& entryPoint);

// Up to `limit` bytes of a file; false when it cannot be opened.
bool ReadFile(platform::Platform& os, const char* path, size_t limit, std::string& bytes);
// One read of `count` bytes of physical memory from `address` through the open /dev/mem
// descriptor `device`: what the read gave (a failed read gives nothing). False, with
// `failure`, when the seek fails.
bool ReadPhysical(platform::Platform& os, int device, uint64_t address, size_t count,
                  std::string& bytes, Failure& failure);
// The BIOS-area scan's search of `scanned` bytes, at paragraph offsets where the whole
// entry point lies within them: the first "_SM_" anchor; only without one, the first
// "_DMI"; only without either, the first "_SM3_" entry point that passes its checks.
// Neither of the first two is checked beyond its anchor. `at` gets the offset.
Anchor FindScanAnchor(const char* scan, size_t scanned, size_t& at);
// The BIOS-area scan's copy: the 64 KiB-aligned window that holds the `length` bytes at
// `address`, read at once; `table` gets the bytes of the table that the read gave.
bool CopyThroughWindow(platform::Platform& os, int device, uint64_t address, uint32_t length,
                       std::string& table, Failure& failure);

} // namespace tamrin::smbios

#endif
