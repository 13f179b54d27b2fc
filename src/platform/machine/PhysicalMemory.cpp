#include "platform/machine/PhysicalMemory.h"

#include "platform/machine/Text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace tamrin::platform::machine {

namespace {

// dmidecode --dump-bin keeps the entry point at 0 and the table at 32.
constexpr size_t DumpTableOffset = 32;
// A 2.x table is at most 64 KiB; the 3.x entry point allows 4 GiB, but firmware keeps
// its tables to a few hundred KiB. 4 MiB is far above any real dump.
constexpr size_t SmbiosDumpLimit = 4 * MiB;
// A region of physical memory: the legacy BIOS area, a table, the first megabyte.
constexpr size_t RegionLimit = 16 * MiB;

uint64_t little(const std::string& bytes, size_t offset, size_t width)
{
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= uint64_t(uint8_t(bytes[offset + i])) << (8 * i);
    return value;
}

struct EntryPointKind {
    const char* anchor;
    size_t size;           // bytes of the entry point
    size_t addressOffset;  // where it names the table
    size_t addressWidth;
};

const EntryPointKind entryPointKinds[] = {
    {"_SM3_", 24, 0x10, 8}, // SMBIOS 3, 64-bit
    {"_SM_", 31, 0x18, 4},  // SMBIOS 2
    {"_DMI_", 15, 0x08, 4}, // legacy DMI
};

const EntryPointKind* entryPointKind(const std::string& dump)
{
    for (const auto& kind : entryPointKinds)
        if (dump.compare(0, std::strlen(kind.anchor), kind.anchor) == 0)
            return &kind;
    return nullptr;
}

bool isRegionName(const std::string& name)
{
    if (name.size() != 12 || name.compare(8, 4, ".bin") != 0)
        return false;
    return std::all_of(name.begin(), name.begin() + 8, [](char c) { return std::isxdigit(uint8_t(c)); });
}

} // namespace

PhysicalMemory::PhysicalMemory(const std::string& directory, const MachineConf& conf)
    : access_(conf.devmem), memory_(std::make_shared<Memory>())
{
    const bool dump = loadSmbiosDump(directory);
    const bool folder = loadRegions(directory);
    // A dump that was not read (a FIFO, a device, a file too large) is as good as none.
    if (access_ == Access::Default)
        access_ = dump || folder ? Access::Present : Access::Absent;
}

bool PhysicalMemory::open(const std::string& path, std::shared_ptr<Device>& device, int& error)
{
    if (path != "/dev/mem")
        return false;
    if (access_ == Access::Present)
        device = memory_;
    else
        error = access_ == Access::Denied ? EACCES : ENOENT;
    return true;
}

uint64_t PhysicalMemory::entryPointOffset(const std::string& directory)
{
    const std::string path = directory + "/smbios.offset";
    std::string contents;
    if (!readFile(path, KiB, contents)) // one number
        return 0;
    const std::vector<Line> lines = meaningfulLines(contents);
    uint64_t offset = 0;
    if (lines.size() != 1 || !parseNumber(lines[0].text, offset) || offset % 16 != 0 ||
        offset >= BiosAreaSize) {
        complain(path, lines.empty() ? 0 : lines[0].number,
                 "expected one 16-byte-aligned offset below 0x10000; using 0");
        return 0;
    }
    return offset;
}

bool PhysicalMemory::loadSmbiosDump(const std::string& directory)
{
    const std::string path = directory + "/smbios.bin";
    std::string dump;
    if (!readFile(path, SmbiosDumpLimit, dump))
        return false;
    const EntryPointKind* kind = entryPointKind(dump);
    if (dump.size() < DumpTableOffset || !kind) {
        complain(path, 0, "not a dmidecode dump: no _SM_, _SM3_ or _DMI_ entry point at "
                          "offset 0 with the table at offset 32");
        return true;
    }
    const uint64_t table = little(dump, kind->addressOffset, kind->addressWidth);
    memory_->regions.push_back({BiosArea + entryPointOffset(directory), dump.substr(0, kind->size)});
    dump.erase(0, DumpTableOffset); // the table stays where it was read, not copied
    memory_->regions.push_back({table, std::move(dump)});
    return true;
}

bool PhysicalMemory::loadRegions(const std::string& directory)
{
    const std::string folder = directory + "/mem";
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return false;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        uint64_t address = 0;
        std::string bytes;
        if (!isRegionName(name) || !parseNumber("0x" + name.substr(0, 8), address)) {
            complain(path, 0, "ignored: a region is named by its address in eight hex digits "
                              "and .bin, such as 000f0000.bin");
            continue;
        }
        if (readFile(path, RegionLimit, bytes))
            memory_->regions.push_back({address, std::move(bytes)});
    }
    return true;
}

ssize_t PhysicalMemory::Memory::readAt(uint64_t position, void* buffer, size_t count)
{
    char* out = static_cast<char*>(buffer);
    std::memset(out, 0, count);
    const uint64_t end = position + count;
    for (const Region& region : regions) {
        const uint64_t regionEnd = region.address + region.bytes.size();
        const uint64_t from = std::max(position, region.address);
        const uint64_t to = std::min(end, regionEnd);
        if (from < to)
            std::memcpy(out + (from - position), region.bytes.data() + (from - region.address),
                        size_t(to - from));
    }
    return ssize_t(count);
}

} // namespace tamrin::platform::machine
