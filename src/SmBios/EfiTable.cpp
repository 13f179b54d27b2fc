// The entry point whose address the EFI configuration table gives, as the kernel lists it
// in the systab, read through /dev/mem. UEFI firmware puts no anchor in the BIOS area.
#include "SmBios/TableSource.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <vector>

namespace tamrin::smbios {

namespace {

constexpr char Efi[] = "/sys/firmware/efi";
constexpr char Systab[] = "/sys/firmware/efi/systab";
constexpr size_t SystabLimit = 0x1000;
constexpr size_t EntryPointRead = 0x20; // the longest entry point the kernel maps
// The 64-bit entry point first, as the kernel takes them.
const char* const addressNames[] = {"SMBIOS3=", "SMBIOS="};

// The addresses the systab names, in the order of addressNames.
std::vector<uint64_t> Addresses(const std::string& systab)
{
    std::vector<uint64_t> addresses;
    for (const char* name : addressNames) {
        std::istringstream lines(systab);
        for (std::string line; std::getline(lines, line);) {
            if (line.compare(0, std::strlen(name), name) != 0)
                continue;
            const char* value = line.c_str() + std::strlen(name);
            char* end = nullptr;
            errno = 0;
            const unsigned long long address = std::strtoull(value, &end, 0);
            if (end != value && errno == 0 && *value != '-')
                addresses.push_back(address);
            break;
        }
    }
    return addresses;
}

// The entry point at `address` and the table it names, read exactly: the pages around
// them may be RAM, which /dev/mem refuses.
bool ReadAt(platform::Platform& os, int device, uint64_t address, TableCopy& copy,
            Failure& failure)
{
    std::string entry;
    if (!ReadPhysical(os, device, address, EntryPointRead, entry, failure))
        return false;
    const Anchor anchor = CheckEntryPoint(entry);
    if (anchor == Anchor::None)
        return false;
    const uint32_t length = std::min(TableLength(anchor, entry), MaxTableBytes);
    if (!ReadPhysical(os, device, TableAddress(anchor, entry), length, copy.table, failure) ||
        copy.table.empty())
        return false;
    copy.anchor = anchor;
    copy.entryPoint = entry.substr(0, EntryPointLength(anchor, entry));
    copy.address = address;
    return true;
}

bool Read(platform::Platform& os, TableCopy& copy, Failure& failure)
{
    if (os.openDirectory(Efi) != 0)
        return false;
    std::string systab;
    if (!ReadFile(os, Systab, SystabLimit, systab))
        return false;
    const std::vector<uint64_t> addresses = Addresses(systab);
    if (addresses.empty())
        return false;
    const platform::Opened device(os, os.open("/dev/mem", O_RDONLY));
    if (device.fd() < 0) {
        failure = {Step::Open, errno};
        return false;
    }
    for (uint64_t address : addresses)
        if (ReadAt(os, device.fd(), address, copy, failure))
            return true;
    return false;
}

} // namespace

const TableSource efiTable = {"EFI table", Read};

} // namespace tamrin::smbios
