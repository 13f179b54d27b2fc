// The kernel's own copy of the entry point and the table, which it keeps readable where
// /dev/mem is not (lockdown, Secure Boot) and on firmware that publishes the table
// through EFI only.
#include "SmBios/TableSource.h"

#include <algorithm>

namespace tamrin::smbios {

namespace {

constexpr char Tables[] = "/sys/firmware/dmi/tables";
constexpr char EntryPointFile[] = "/sys/firmware/dmi/tables/smbios_entry_point";
constexpr char TableFile[] = "/sys/firmware/dmi/tables/DMI";
constexpr size_t EntryPointLimit = 0x100; // an entry point states its length in one byte

bool Read(platform::Platform& os, TableCopy& copy, Failure&)
{
    if (os.openDirectory(Tables) != 0)
        return false;
    std::string entry;
    if (!ReadFile(os, EntryPointFile, EntryPointLimit, entry))
        return false;
    const Anchor anchor = CheckEntryPoint(entry);
    if (anchor == Anchor::None)
        return false;
    // The file is often shorter than an "_SM3_" maximum size: it ends where the table does.
    const uint32_t length = std::min(TableLength(anchor, entry), MaxTableBytes);
    if (!ReadFile(os, TableFile, length, copy.table) || copy.table.empty())
        return false;
    copy.anchor = anchor;
    copy.entryPoint = entry.substr(0, EntryPointLength(anchor, entry));
    return true;
}

} // namespace

const TableSource sysfsTables = {"sysfs", Read};

} // namespace tamrin::smbios
