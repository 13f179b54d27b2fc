#include "SmBios/SmBios.h"

#include "Messages.h"
#include "SmBios/BaseBoard.h"
#include "SmBios/BiosInfo.h"
#include "SmBios/Fields.h"
#include "SmBios/SystemInfo.h"
#include "SmBios/TableSource.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

namespace smbios = tamrin::smbios;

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

// Visits the structures from the table's start: at most `limit`, ending at the table's
// length or at a structure shorter than its own header (whatever follows that is not
// structures), or when `visit` returns false.
template <typename Visit>
void EachStructure(const char* table, uint16_t length, unsigned limit, Visit visit)
{
    const char* const tableEnd = table + length;
    const char* position = table;
    for (unsigned visited = 0; visited < limit && position < tableEnd; ++visited) {
        const smbios::Structure item(position, tableEnd);
        if (item.GetFormatedDataLength() < sizeof(HEADER) || !visit(item, uint32_t(position - table)))
            return;
        position = item.End() + 1;
    }
}

// The index names its table only once the walk is complete: a walk cut short by a
// refused allocation is walked again by the next lookup.
void Walk(StructureIndex& index, const char* table, uint16_t length, unsigned limit)
{
    index.table = nullptr;
    for (auto& reached : index.byType)
        reached.clear();
    index.firstByHandle.clear();
    uint32_t visited = 0;
    EachStructure(table, length, limit, [&](const smbios::Structure& item, uint32_t offset) {
        std::vector<Reached>& ofType = index.byType[item.GetType()];
        ofType.push_back({offset, visited++});
        index.firstByHandle.emplace(uint32_t(item.GetType()) << 16 | item.GetHandle(), uint32_t(ofType.size()));
        return true;
    });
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

// The messages of the BIOS-area scan, printed only when no source answered.
void Report(const smbios::Failure& failure)
{
    errno = failure.error;
    if (failure.step == smbios::Step::Open)
        perror(tamrin::messages::OpenDevMem);
    else if (failure.step == smbios::Step::Seek)
        perror(tamrin::messages::SeekDevMem);
}

// A 64-bit entry point has no record of its own and no structure count: the 2.x record
// carries its version, the table's length and the count through the end-of-table
// structure, which is where the walk stops.
void KeepSmbios3(SmBios& reader, const std::string& entryPoint)
{
    Smbios3EntryPoint entry = {};
    std::memcpy(&entry, entryPoint.data(), std::min(entryPoint.size(), sizeof entry));
    reader.MatchSMBIOS = 1;
    reader.SmBiosEntry.MajorVersion = entry.MajorVersion;
    reader.SmBiosEntry.MinorVersion = entry.MinorVersion;
    reader.SmBiosEntry.StructureTableLength = reader.BiosDataLength;
    if (entry.StructureTableAddress <= UINT32_MAX)
        reader.SmBiosEntry.StructureTableAddress = uint32_t(entry.StructureTableAddress);
    unsigned count = 0;
    EachStructure(reader.BiosData, reader.BiosDataLength, ~0u, [&](const smbios::Structure& item, uint32_t) {
        ++count;
        return item.GetType() != SmBios::TYPE_END_OF_TABLE;
    });
    reader.SmBiosEntry.HowManyStructures = uint16_t(count);
}

} // namespace

void SmBios::ReadTable()
{
    smbios::TableCopy copy;
    smbios::Failure failure;
    if (!smbios::ReadTable(tamrin::platform::current(), copy, failure)) {
        Report(failure);
        return;
    }
    // Padded: a 2.1 entry point may state 0x1E bytes for its 31. Made before BiosData
    // holds the table, so that a refused allocation leaves no table to a constructor that
    // does not finish.
    std::string entry = copy.entryPoint;
    entry.resize(std::max(entry.size(), sizeof SmBiosEntry));
    BiosDataLength = uint16_t(copy.table.size());
    BiosData = new char[BiosDataLength + 2]();
    std::memcpy(BiosData, copy.table.data(), BiosDataLength);
    if (copy.anchor == smbios::Anchor::Smbios3)
        KeepSmbios3(*this, copy.entryPoint);
    else
        FindEntryPoint(entry.data(), unsigned(entry.size()));
    InitOK = 1;
}

// Keeps the entry point that the BIOS-area search finds in `scan`, in its own record.
bool SmBios::FindEntryPoint(const char* scan, unsigned scanned)
{
    size_t at = 0;
    switch (smbios::FindScanAnchor(scan, scanned, at)) {
    case smbios::Anchor::Smbios:
        MatchSMBIOS = 1;
        std::memcpy(&SmBiosEntry, scan + at, sizeof SmBiosEntry);
        return true;
    case smbios::Anchor::Legacy:
        MatchDMI = 1;
        std::memcpy(&DmiEntry, scan + at, sizeof DmiEntry);
        return true;
    case smbios::Anchor::Smbios3:
    case smbios::Anchor::None:
        break;
    }
    return false;
}

// Copies BiosDataLength bytes of table from `address` through the open /dev/mem
// `device`, as the BIOS-area scan does, followed by two zero bytes. The reader reads
// through its sources; this stays among the members the library exports.
bool SmBios::CopyTable(int device, uint32_t address)
{
    std::string table;
    smbios::Failure failure;
    if (!smbios::CopyThroughWindow(tamrin::platform::current(), device, address, BiosDataLength,
                                   table, failure))
        return false;
    char* const copied = new char[BiosDataLength + 2](); // before the old copy goes
    std::memcpy(copied, table.data(), table.size());
    delete[] BiosData;
    BiosData = copied;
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
