// The master boot record and the chain of extended boot records.
#include "storage/PartitionTable.h"

#include "storage/partition.h"

#include <algorithm>

namespace tamrin::storage {

namespace {

const size_t TableOffset = 446;    // the partition table within a boot record
const size_t SignatureOffset = 510; // 0x55 0xAA
const size_t EntrySize = 16;
const uint8_t ProtectiveType = 0xEE; // the whole disk is a GUID table's

struct PartitionType {
    uint8_t sys_ind;
    const char* text;
};

const PartitionType primaryTypes[] = {
    {0x07, "HPFS/NTFS"},
    {0x0B, "Win95 FAT32"},
    {0x82, "Linux swap"},
    {0x83, "Linux"},
};

const PartitionType logicalTypes[] = {
    {0x06, "FAT 16"},
    {0x0B, "Win95 FAT32"},
    {0x0C, "Win95 FAT32 (LBA)"},
    {0x0E, "Win95 FAT16 (LBA)"},
    {0x16, "Hidden FAT16"},
    {0x17, "Hidden HPFS/NTFS"},
    {0x82, "Linux swap"},
    {0x83, "Linux"},
};

template <size_t Count> const char* TypeText(const PartitionType (&types)[Count], uint8_t sys_ind)
{
    for (const PartitionType& type : types)
        if (type.sys_ind == sys_ind)
            return type.text;
    return "";
}

struct Entry {
    uint8_t type;
    uint64_t start; // blocks
    uint64_t size;  // blocks
};

uint64_t Little32(const unsigned char* bytes)
{
    return uint64_t(bytes[0]) | uint64_t(bytes[1]) << 8 | uint64_t(bytes[2]) << 16 | uint64_t(bytes[3]) << 24;
}

Entry EntryAt(const std::vector<unsigned char>& record, int slot)
{
    const unsigned char* entry = record.data() + TableOffset + EntrySize * size_t(slot);
    return {entry[4], Little32(entry + 8), Little32(entry + 12)};
}

// Today's tools write type 0x05 and 0x85 as well; IDE disks follow only 0x0F.
bool IsExtended(uint8_t type, TableRules rules)
{
    return type == 0x0F || (rules == TableRules::Current && (type == 0x05 || type == 0x85));
}

// The boot record at `block` (its first 512 bytes count). The kernel reads a table only
// behind the boot signature; IDE disks are read without it, as they always were.
bool ReadRecord(BlockDevice& disk, uint64_t block, TableRules rules, std::vector<unsigned char>& record)
{
    record.assign(std::max<size_t>(disk.blockSize(), SignatureOffset + 2), 0);
    if (!disk.read(block, 1, record.data()))
        return false;
    return rules == TableRules::Ide || (record[SignatureOffset] == 0x55 && record[SignatureOffset + 1] == 0xAA);
}

bool IsProtective(const std::vector<unsigned char>& mbr)
{
    for (int slot = 0; slot < 4; ++slot)
        if (EntryAt(mbr, slot).type == ProtectiveType)
            return true;
    return false;
}

} // namespace

std::vector<FoundPartition> ReadChain(BlockDevice& disk, uint64_t first, uint64_t blocks, TableRules rules)
{
    std::vector<FoundPartition> found;
    std::vector<uint64_t> records; // read so far: a link back to one ends the chain
    std::vector<unsigned char> record;
    uint64_t at = first;
    while (int(found.size()) < MaxLogicalPartitions && ReadRecord(disk, at, rules, record)) {
        records.push_back(at);
        const Entry logical = EntryAt(record, 0);
        found.push_back({unsigned(found.size() + 5), logical.size * disk.blockSize(), logical.type,
                         TypeText(logicalTypes, logical.type)});
        // Only the link's type decides whether the chain goes on; its start is counted
        // from the extended partition's first block.
        const Entry link = EntryAt(record, 1);
        if (link.type == 0)
            break;
        at = first + link.start;
        if (at >= first + blocks || std::find(records.begin(), records.end(), at) != records.end())
            break;
    }
    return found;
}

std::vector<FoundPartition> ReadTable(BlockDevice& disk, TableRules rules)
{
    std::vector<unsigned char> mbr;
    if (!ReadRecord(disk, 0, rules, mbr))
        return {};
    if (rules == TableRules::Current && IsProtective(mbr))
        return ReadGpt(disk);
    std::vector<FoundPartition> found;
    for (int slot = 0; slot < 4; ++slot) {
        const Entry entry = EntryAt(mbr, slot);
        if (entry.type == 0)
            continue;
        if (IsExtended(entry.type, rules)) {
            const std::vector<FoundPartition> logical = ReadChain(disk, entry.start, entry.size, rules);
            found.insert(found.end(), logical.begin(), logical.end());
        } else {
            found.push_back({unsigned(slot + 1), entry.size * disk.blockSize(), entry.type,
                             TypeText(primaryTypes, entry.type)});
        }
    }
    return found;
}

} // namespace tamrin::storage
