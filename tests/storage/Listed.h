// Partitions as the library lists them, and what it must list for a table as util-linux
// reads it back.
#ifndef TAMRIN_TEST_LISTED_H
#define TAMRIN_TEST_LISTED_H

#include "storage/PartitionTable.h"
#include "storage/PartitionTools.h"

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace support {

struct Listed {
    std::string description, size, FileSystem;
    bool operator==(const Listed& other) const
    {
        return description == other.description && size == other.size && FileSystem == other.FileSystem;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Listed& p)
{
    return os << p.description << " " << p.size << " " << p.FileSystem;
}

// The texts of the boot-record types that are reported.
inline const std::map<unsigned, const char*>& primaryTypes()
{
    static const std::map<unsigned, const char*> types = {
        {0x07, "HPFS/NTFS"}, {0x0B, "Win95 FAT32"}, {0x82, "Linux swap"}, {0x83, "Linux"}};
    return types;
}
inline const std::map<unsigned, const char*>& logicalTypes()
{
    static const std::map<unsigned, const char*> types = {
        {0x06, "FAT 16"},       {0x0B, "Win95 FAT32"},      {0x0C, "Win95 FAT32 (LBA)"},
        {0x0E, "Win95 FAT16 (LBA)"}, {0x16, "Hidden FAT16"}, {0x17, "Hidden HPFS/NTFS"},
        {0x82, "Linux swap"},   {0x83, "Linux"}};
    return types;
}

// The extended types followed: 0x0F alone on IDE disks, 0x05 and 0x85 too on the others.
inline const std::set<unsigned> ideExtended = {0x0F};
inline const std::set<unsigned> currentExtended = {0x05, 0x0F, 0x85};

// What the library lists for a boot-record table as a tool reads it: the primary
// partitions in table order, the logical ones at the place of their extended partition,
// only the recognised types; `prefix` and the number make the description.
inline std::vector<Listed> expectedMbr(const std::vector<ToolPartition>& tool, const std::string& prefix,
                                       uint64_t blockSize, const std::set<unsigned>& extended)
{
    std::vector<Listed> primary, logical;
    size_t extendedAt = std::string::npos;
    for (const ToolPartition& p : tool) {
        const unsigned type = unsigned(std::stoul(p.type, nullptr, 16));
        if (p.number <= 4 && extended.count(type))
            extendedAt = primary.size();
        const auto& types = p.number <= 4 ? primaryTypes() : logicalTypes();
        const auto found = types.find(type);
        if (found != types.end())
            (p.number <= 4 ? primary : logical)
                .push_back({prefix + std::to_string(p.number), std::to_string(p.sectors * blockSize), found->second});
    }
    if (extendedAt != std::string::npos)
        primary.insert(primary.begin() + long(extendedAt), logical.begin(), logical.end());
    return primary;
}

// What the library lists for a GUID table as a tool reads it: every partition, named as
// util-linux names its type when the type is a common one, else by its GUID.
inline std::vector<Listed> expectedGpt(const std::vector<ToolPartition>& tool, const std::string& prefix,
                                       uint64_t blockSize)
{
    static const std::map<std::string, std::string> names = gptTypeNames();
    std::set<std::string> common;
    for (size_t i = 0; i < tamrin::storage::GptTypeNameCount; ++i)
        common.insert(tamrin::storage::GptTypeNames[i].guid);
    std::vector<Listed> expected;
    for (const ToolPartition& p : tool) {
        const auto name = names.find(p.type);
        const bool named = common.count(p.type) && name != names.end();
        expected.push_back({prefix + std::to_string(p.number), std::to_string(p.sectors * blockSize),
                            named ? name->second : p.type});
    }
    return expected;
}

} // namespace support

#endif
