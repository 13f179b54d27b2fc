#include "SmBios/SmBios.h"

#include "Messages.h"
#include "SmBios/BaseBoard.h"
#include "SmBios/BiosInfo.h"
#include "SmBios/Fields.h"
#include "SmBios/SystemInfo.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t BiosArea = 0xF0000;    // where the entry point is searched for
constexpr unsigned ScanLength = 0xFFF0;    // bytes of it read
constexpr unsigned AnchorStep = 16;        // anchors lie on paragraph boundaries
constexpr uint32_t WindowSize = 0x10000;   // the table is read in windows of 64 KiB
constexpr uint32_t SmAnchor = 0x5F4D535F;  // "_SM_" read as a little-endian 32-bit value
const char DmiAnchor[] = "_DMI";

// Where the structures that the walk reaches begin, by type and in table order, and
// which of them comes first for each handle, made once per table: walking from the
// table's start on every lookup made one inventory command on a table of thousands of
// tiny structures take seconds, and a processor's caches are named by handle.
struct Reached {
    uint32_t offset;  // from the table's start
    uint32_t ordinal; // structures visited before this one
};

struct StructureIndex {
    const char* table = nullptr;
    uint16_t length = 0;
    unsigned limit = 0; // structures the walk visits at most
    std::vector<Reached> byType[256];
    std::unordered_map<uint32_t, uint32_t> firstByHandle; // type << 16 | handle: n from 1
};

// The walk from the table's start: at most `limit` structures, ending at the table's
// length or at a structure shorter than its own header (whatever follows that is not
// structures).
void Walk(StructureIndex& index, const char* table, uint16_t length, unsigned limit)
{
    index.table = table;
    index.length = length;
    index.limit = limit;
    for (auto& reached : index.byType)
        reached.clear();
    index.firstByHandle.clear();
    const char* const tableEnd = table + length;
    const char* position = table;
    for (unsigned visited = 0; visited < limit && position < tableEnd; ++visited) {
        const tamrin::smbios::Structure item(position, tableEnd);
        if (item.GetFormatedDataLength() < sizeof(HEADER))
            return;
        std::vector<Reached>& ofType = index.byType[item.GetType()];
        ofType.push_back({uint32_t(position - table), visited});
        index.firstByHandle.emplace(uint32_t(item.GetType()) << 16 | item.GetHandle(), uint32_t(ofType.size()));
        position = item.End() + 1;
    }
}

// The indexes of the readers, kept beside them so that the reader's layout stays what
// its users were built with; on the heap, for readers destroyed at exit.
std::mutex indexLock;
std::map<const SmBios*, StructureIndex>& Indexes()
{
    static auto* const indexes = new std::map<const SmBios*, StructureIndex>;
    return *indexes;
}

} // namespace

SmBios::SmBios()
    : InitOK(0), BiosData(nullptr), BiosDataLength(0), MatchSMBIOS(0), MatchDMI(0),
      SmBiosEntry(), DmiEntry()
{
    ReadTable();
}

SmBios::SmBios(char*)
    : InitOK(1), BiosData(nullptr), BiosDataLength(0), MatchSMBIOS(0), MatchDMI(0),
      SmBiosEntry(), DmiEntry()
{
}

SmBios::~SmBios()
{
    {
        const std::lock_guard<std::mutex> hold(indexLock);
        Indexes().erase(this);
    }
    delete[] BiosData;
}

void SmBios::ReadTable()
{
    tamrin::platform::Platform& os = tamrin::platform::current();
    std::unique_ptr<char[]> scan(new char[ScanLength]());

    const int device = os.open("/dev/mem", O_RDONLY);
    if (device < 0) {
        perror(tamrin::messages::OpenDevMem);
        return;
    }
    if (os.lseek(device, BiosArea, SEEK_SET) < 0) {
        perror(tamrin::messages::SeekDevMem);
        os.close(device);
        return;
    }
    os.read(device, scan.get(), ScanLength); // what is not read stays zero

    if (FindEntryPoint(scan.get(), ScanLength)) {
        const uint32_t address =
            MatchSMBIOS ? SmBiosEntry.StructureTableAddress : DmiEntry.biosStructureTableAddress;
        BiosDataLength = MatchSMBIOS ? SmBiosEntry.StructureTableLength
                                     : DmiEntry.StructureTableLength;
        if (CopyTable(device, address))
            InitOK = 1;
    }
    os.close(device);
}

// Looks for "_SM_", then, only without one, for "_DMI", at paragraph offsets where the
// whole entry point lies within what was scanned, and copies the first one found.
bool SmBios::FindEntryPoint(const char* scan, unsigned scanned)
{
    for (unsigned offset = 0; offset + sizeof SmBiosEntry <= scanned; offset += AnchorStep) {
        uint32_t anchor;
        std::memcpy(&anchor, scan + offset, sizeof anchor);
        if (anchor == SmAnchor) {
            MatchSMBIOS = 1;
            std::memcpy(&SmBiosEntry, scan + offset, sizeof SmBiosEntry);
            return true;
        }
    }
    for (unsigned offset = 0; offset + sizeof DmiEntry <= scanned; offset += AnchorStep) {
        if (std::memcmp(scan + offset, DmiAnchor, 4) == 0) {
            MatchDMI = 1;
            std::memcpy(&DmiEntry, scan + offset, sizeof DmiEntry);
            return true;
        }
    }
    return false;
}

// Reads the 64 KiB-aligned window that holds the table, as far as the table reaches,
// and keeps the table's bytes followed by two zero bytes.
bool SmBios::CopyTable(int device, uint32_t address)
{
    tamrin::platform::Platform& os = tamrin::platform::current();
    const uint32_t window = address & ~(WindowSize - 1);
    const size_t start = address - window;
    const size_t windowLength = std::max<size_t>(WindowSize, start + BiosDataLength);

    BiosData = new char[BiosDataLength + 2]();
    if (os.lseek(device, window, SEEK_SET) < 0) {
        perror(tamrin::messages::SeekDevMem);
        return false;
    }
    std::unique_ptr<char[]> bytes(new char[windowLength]());
    os.read(device, bytes.get(), windowLength); // a short read leaves zeros
    std::memcpy(BiosData, bytes.get() + start, BiosDataLength);
    return true;
}

unsigned SmBios::StructureCount() const
{
    if (MatchSMBIOS)
        return SmBiosEntry.HowManyStructures;
    if (MatchDMI)
        return DmiEntry.HowManyStructures;
    return 0;
}

namespace tamrin::smbios {

// Lookups through the reader's index, which is made on the first of them.
struct Lookup {
    // The reader's index, made again when its table changed; indexLock is held.
    static const StructureIndex& Index(SmBios& reader)
    {
        StructureIndex& index = Indexes()[&reader];
        const unsigned walked = std::max(reader.StructureCount(), 1u);
        if (index.table != reader.BiosData || index.length != reader.BiosDataLength || index.limit != walked)
            Walk(index, reader.BiosData, reader.BiosDataLength, walked);
        return index;
    }

    // The offset of the n-th structure of `type` (n from 1).
    static bool Locate(SmBios& reader, unsigned char type, unsigned char n, uint32_t& offset)
    {
        if (!reader.BiosData)
            return false;
        const unsigned count = reader.StructureCount();
        unsigned limit = count;
        if (type == SmBios::TYPE_BIOS_INFO) {
            // The BIOS structure is not always first (Dell tables open with an OEM one):
            // look for the first of its type, and look at least at the first structure.
            n = 1;
            limit = std::max(count, 1u);
        }
        if (n == 0)
            return false;
        const std::lock_guard<std::mutex> hold(indexLock);
        const std::vector<Reached>& reached = Index(reader).byType[type];
        if (n > reached.size() || reached[n - 1].ordinal >= limit)
            return false;
        offset = reached[n - 1].offset;
        return true;
    }

    // Which structure of `type` (n from 1) is the first with `handle`; 0 for none.
    static unsigned FirstWithHandle(SmBios& reader, unsigned char type, uint16_t handle)
    {
        if (!reader.BiosData)
            return 0;
        const std::lock_guard<std::mutex> hold(indexLock);
        const StructureIndex& index = Index(reader);
        const auto found = index.firstByHandle.find(uint32_t(type) << 16 | handle);
        return found == index.firstByHandle.end() ? 0 : found->second;
    }
};

Item Find(SmBios& reader, unsigned char type, int n)
{
    uint32_t offset;
    if (!Lookup::Locate(reader, type, static_cast<unsigned char>(n), offset))
        return std::nullopt;
    return Structure(reader.BiosData + offset, reader.BiosData + reader.BiosDataLength);
}

Item FindByHandle(SmBios& reader, unsigned char type, int handle, int within)
{
    if (handle < 0 || handle > 0xFFFF)
        return std::nullopt;
    const unsigned n = Lookup::FirstWithHandle(reader, type, uint16_t(handle));
    return n >= 1 && n <= unsigned(within) ? Find(reader, type, int(n)) : std::nullopt;
}

} // namespace tamrin::smbios

using tamrin::smbios::Item;

BiosDataItem* SmBios::GetItem(unsigned char type, unsigned char n)
{
    uint32_t offset;
    if (!tamrin::smbios::Lookup::Locate(*this, type, n, offset))
        return nullptr;
    return new BiosDataItem(BiosData + offset, BiosData + BiosDataLength);
}

namespace {

// The board that the identification strings describe: with several type-2 structures,
// the first that contains no other object.
Item SelectBoard(SmBios& reader)
{
    if (!tamrin::smbios::Find(reader, SmBios::TYPE_BASE_BOARD, 2))
        return tamrin::smbios::Find(reader, SmBios::TYPE_BASE_BOARD, 1);
    for (int n = 1; n <= 0xFF; ++n) {
        Item board = tamrin::smbios::Find(reader, SmBios::TYPE_BASE_BOARD, n);
        if (!board)
            return std::nullopt;
        if (board->GetFormatedDataLength() <= offsetof(BaseBoard, NumberOfContaindObject) ||
            board->Byte(offsetof(BaseBoard, NumberOfContaindObject)) == 0)
            return board;
    }
    return std::nullopt;
}

Item ItemOfType(SmBios& reader, unsigned char type)
{
    return type == SmBios::TYPE_BASE_BOARD ? SelectBoard(reader) : tamrin::smbios::Find(reader, type, 1);
}

} // namespace

int SmBios::CopyString(unsigned char type, unsigned offset, char* result, unsigned int length)
{
    if (!result)
        return -1;
    const Item item = ItemOfType(*this, type);
    return item ? tamrin::smbios::CopyItemString(*item, offset, result, length) : -1;
}

int SmBios::GetBiosVendor(char* result, unsigned int length)
{
    return CopyString(TYPE_BIOS_INFO, offsetof(BiosInfo, vendor), result, length);
}

int SmBios::GetBiosVersion(char* result, unsigned int length)
{
    return CopyString(TYPE_BIOS_INFO, offsetof(BiosInfo, BiosVersion), result, length);
}

int SmBios::GetBiosReleaseDate(char* result, unsigned int length)
{
    return CopyString(TYPE_BIOS_INFO, offsetof(BiosInfo, ReleaseDate), result, length);
}

int SmBios::GetSysManufacturer(char* result, unsigned int length)
{
    return CopyString(TYPE_SYSTEM_INFO, offsetof(SystemInfo, manufacture), result, length);
}

int SmBios::GetSysProductname(char* result, unsigned int length)
{
    return CopyString(TYPE_SYSTEM_INFO, offsetof(SystemInfo, ProductName), result, length);
}

int SmBios::GetSysVersion(char* result, unsigned int length)
{
    return CopyString(TYPE_SYSTEM_INFO, offsetof(SystemInfo, version), result, length);
}

int SmBios::GetSystemSerialNumber(char* result, unsigned int length)
{
    return CopyString(TYPE_SYSTEM_INFO, offsetof(SystemInfo, SerialNumber), result, length);
}

int SmBios::GetBoardManufacturer(char* result, unsigned int length)
{
    return CopyString(TYPE_BASE_BOARD, offsetof(BaseBoard, manufacture), result, length);
}

int SmBios::GetBoardProduct(char* result, unsigned int length)
{
    return CopyString(TYPE_BASE_BOARD, offsetof(BaseBoard, product), result, length);
}

int SmBios::GetBoardVersion(char* result, unsigned int length)
{
    return CopyString(TYPE_BASE_BOARD, offsetof(BaseBoard, version), result, length);
}

int SmBios::GetBoardSerialNo(char* result, unsigned int length)
{
    return CopyString(TYPE_BASE_BOARD, offsetof(BaseBoard, SerialNumber), result, length);
}

int SmBios::GetBoardAssetTag(char* result, unsigned int length)
{
    return CopyString(TYPE_BASE_BOARD, offsetof(BaseBoard, AssetTag), result, length);
}

void SmBios::trim(char* p)
{
    if (!p)
        return;
    char* kept = p;
    for (const char* c = p; *c; ++c)
        if (*c >= '0' && *c <= 'z')
            *kept++ = *c;
    *kept = 0;
}

char* itoa(int number, char* result, int)
{
    std::sprintf(result, "%d", number);
    return result;
}
