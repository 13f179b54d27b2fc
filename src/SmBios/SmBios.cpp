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
#include <vector>

namespace {

constexpr uint32_t BiosArea = 0xF0000;    // where the entry point is searched for
constexpr unsigned ScanLength = 0xFFF0;    // bytes of it read
constexpr unsigned AnchorStep = 16;        // anchors lie on paragraph boundaries
constexpr uint32_t WindowSize = 0x10000;   // the table is read in windows of 64 KiB
constexpr uint32_t SmAnchor = 0x5F4D535F;  // "_SM_" read as a little-endian 32-bit value
const char DmiAnchor[] = "_DMI";

// Where the structures that the walk reaches begin, by type and in table order, made
// once per table: walking from the table's start on every lookup made one inventory
// command on a table of thousands of tiny structures take seconds.
struct Reached {
    uint32_t offset;  // from the table's start
    uint32_t ordinal; // structures visited before this one
};

struct StructureIndex {
    const char* table = nullptr;
    uint16_t length = 0;
    unsigned limit = 0; // structures the walk visits at most
    std::vector<Reached> byType[256];
};

// The walk from the table's start: at most `limit` structures, ending at the table's
// length or at a structure shorter than its own header (whatever follows that is not
// structures).
void WalkStructures(StructureIndex& index, char* table, uint16_t length, unsigned limit)
{
    char* const tableEnd = table + length;
    char* position = table;
    for (unsigned visited = 0; visited < limit && position < tableEnd; ++visited) {
        const BiosDataItem item(position, tableEnd);
        if (item.GetFormatedDataLength() < sizeof(HEADER))
            return;
        index.byType[item.GetType()].push_back({uint32_t(position - table), visited});
        position = item.GetEndAddress() + 1;
    }
}

// The index names its table only once the walk is complete: a walk cut short by a
// refused allocation is walked again by the next lookup.
void Walk(StructureIndex& index, char* table, uint16_t length, unsigned limit)
{
    index.table = nullptr;
    for (auto& reached : index.byType)
        reached.clear();
    WalkStructures(index, table, length, limit);
    index.table = table;
    index.length = length;
    index.limit = limit;
}

// The indexes of the readers, kept beside them so that the reader's layout stays what
// its users were built with; on the heap, for readers destroyed at exit, and freed at
// the library's unload once no reader is left.
std::mutex indexLock;
std::map<const SmBios*, StructureIndex>* indexes = nullptr;

std::map<const SmBios*, StructureIndex>& Indexes()
{
    if (!indexes)
        indexes = new std::map<const SmBios*, StructureIndex>;
    return *indexes;
}

} // namespace

namespace tamrin::smbios {

void ForgetIndexes()
{
    const std::lock_guard<std::mutex> hold(indexLock);
    if (indexes && indexes->empty()) {
        delete indexes;
        indexes = nullptr;
    }
}

} // namespace tamrin::smbios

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

namespace {

// Closes a descriptor of the platform however the read that holds it ends.
class Descriptor {
public:
    Descriptor(tamrin::platform::Platform& os, int fd) : os_(os), fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            os_.close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return fd_; }

private:
    tamrin::platform::Platform& os_;
    int fd_;
};

} // namespace

void SmBios::ReadTable()
{
    tamrin::platform::Platform& os = tamrin::platform::current();
    std::unique_ptr<char[]> scan(new char[ScanLength]());

    const Descriptor device(os, os.open("/dev/mem", O_RDONLY));
    if (device.fd() < 0) {
        perror(tamrin::messages::OpenDevMem);
        return;
    }
    if (os.lseek(device.fd(), BiosArea, SEEK_SET) < 0) {
        perror(tamrin::messages::SeekDevMem);
        return;
    }
    os.read(device.fd(), scan.get(), ScanLength); // what is not read stays zero

    if (FindEntryPoint(scan.get(), ScanLength)) {
        const uint32_t address =
            MatchSMBIOS ? SmBiosEntry.StructureTableAddress : DmiEntry.biosStructureTableAddress;
        BiosDataLength = MatchSMBIOS ? SmBiosEntry.StructureTableLength
                                     : DmiEntry.StructureTableLength;
        if (CopyTable(device.fd(), address))
            InitOK = 1;
    }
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

    // Both copies are made before BiosData holds one: a refused allocation leaves no
    // half-made table to a constructor that does not finish.
    std::unique_ptr<char[]> table(new char[BiosDataLength + 2]());
    std::unique_ptr<char[]> bytes;
    if (os.lseek(device, window, SEEK_SET) >= 0)
        bytes.reset(new char[windowLength]());
    BiosData = table.release();
    if (!bytes) {
        perror(tamrin::messages::SeekDevMem);
        return false;
    }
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

BiosDataItem* SmBios::GetItem(unsigned char type, unsigned char n)
{
    if (!BiosData)
        return nullptr;
    const unsigned count = StructureCount();
    unsigned limit = count;
    if (type == TYPE_BIOS_INFO) {
        // The BIOS structure is not always first (Dell tables open with an OEM one):
        // look for the first of its type, and look at least at the first structure.
        n = 1;
        limit = std::max(count, 1u);
    }
    if (n == 0)
        return nullptr;
    uint32_t offset;
    {
        const std::lock_guard<std::mutex> hold(indexLock);
        StructureIndex& index = Indexes()[this];
        const unsigned walked = std::max(count, 1u);
        if (index.table != BiosData || index.length != BiosDataLength || index.limit != walked)
            Walk(index, BiosData, BiosDataLength, walked);
        const std::vector<Reached>& reached = index.byType[type];
        if (n > reached.size() || reached[n - 1].ordinal >= limit)
            return nullptr;
        offset = reached[n - 1].offset;
    }
    return new BiosDataItem(BiosData + offset, BiosData + BiosDataLength);
}

// The board that the identification strings describe: with several type-2 structures,
// the first that contains no other object.
BiosDataItem* SmBios::SelectBoard()
{
    BiosDataItem* second = GetItem(TYPE_BASE_BOARD, 2);
    if (!second)
        return GetItem(TYPE_BASE_BOARD, 1);
    delete second;
    for (unsigned n = 1; n <= 0xFF; ++n) {
        BiosDataItem* board = GetItem(TYPE_BASE_BOARD, static_cast<unsigned char>(n));
        if (!board)
            return nullptr;
        const unsigned char contained =
            uint8_t(board->GetFormatedData()[offsetof(BaseBoard, NumberOfContaindObject)]);
        if (board->GetFormatedDataLength() <= offsetof(BaseBoard, NumberOfContaindObject) ||
            contained == 0)
            return board;
        delete board;
    }
    return nullptr;
}

BiosDataItem* SmBios::ItemOfType(unsigned char type)
{
    return type == TYPE_BASE_BOARD ? SelectBoard() : GetItem(type, 1);
}

int SmBios::CopyString(unsigned char type, unsigned offset, char* result, unsigned int length)
{
    if (!result)
        return -1;
    const tamrin::smbios::Item item(ItemOfType(type));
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
