// The GUID partition table: a header at block 1 and its backup at the end of the disk,
// each with its own copy of the entry array, both guarded by CRC-32s.
#include "storage/PartitionTable.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace tamrin::storage {

const GptTypeName GptTypeNames[] = {
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI System"},
    {"024DEE41-33E7-11D3-9D69-0008C781F39F", "MBR partition scheme"},
    {"D3BFE2DE-3DAF-11DF-BA40-E3A556D89593", "Intel Fast Flash"},
    {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
    {"9E1A2D38-C612-4316-AA26-8B49521E5A8B", "PowerPC PReP boot"},
    {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
    {"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "Microsoft LDM metadata"},
    {"AF9B60A0-1431-4F62-BC68-3311714A69AD", "Microsoft LDM data"},
    {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery environment"},
    {"E75CAF8F-F680-4CEE-AFA3-B001E56EFC2D", "Microsoft Storage Spaces"},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
    {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
    {"3B8F8425-20E0-4F3B-907F-1A25A76F98E8", "Linux server data"},
    {"44479540-F297-41B2-9AF7-D131D5F0458A", "Linux root (x86)"},
    {"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "Linux root (x86-64)"},
    {"B921B045-1DF0-41C3-AF44-4C6F280D3FAE", "Linux root (ARM-64)"},
    {"8DA63339-0007-60C0-C436-083AC8230908", "Linux reserved"},
    {"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "Linux home"},
    {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
    {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
    {"4D21B016-B534-45C2-A9FB-5C16E091FD2D", "Linux variable data"},
    {"7EC6F557-3BC5-4ACA-B293-16EF5DF639D1", "Linux temporary data"},
    {"75250D76-8CC6-458E-BD66-BD47CC81A812", "Linux /usr (x86)"},
    {"8484680C-9521-48C6-9C11-B0720656F69E", "Linux /usr (x86-64)"},
    {"BC13C2FF-59E6-4262-A352-B275FD6F7172", "Linux extended boot"},
    {"773F91EF-66D4-49B5-BD83-D683BF40AD16", "Linux user's home"},
    {"516E7CB4-6ECF-11D6-8FF8-00022D09712B", "FreeBSD data"},
    {"83BD6B9D-7F41-11DC-BE0B-001560B84F0F", "FreeBSD boot"},
    {"516E7CB5-6ECF-11D6-8FF8-00022D09712B", "FreeBSD swap"},
    {"516E7CB6-6ECF-11D6-8FF8-00022D09712B", "FreeBSD UFS"},
    {"516E7CBA-6ECF-11D6-8FF8-00022D09712B", "FreeBSD ZFS"},
    {"516E7CB8-6ECF-11D6-8FF8-00022D09712B", "FreeBSD Vinum"},
    {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS/HFS+"},
    {"7C3457EF-0000-11AA-AA11-00306543ECAC", "Apple APFS"},
    {"6A85CF4D-1DD2-11B2-99A6-080020736631", "Solaris root"},
    {"4FBD7E29-9D25-41B8-AFD0-062C0CEFF05D", "Ceph OSD"},
    {"AA31E02A-400F-11DB-9590-000C2911D1B8", "VMware VMFS"},
    {"9D275380-40AD-11DB-BF97-000C2911D1B8", "VMware Diagnostic"},
};
const size_t GptTypeNameCount = sizeof GptTypeNames / sizeof GptTypeNames[0];

namespace {

const char Signature[] = "EFI PART";
const uint32_t MinHeaderSize = 92;      // the fields up to the array's CRC
const uint32_t MinEntrySize = 128;
const uint64_t MaxArrayBytes = 1 << 20; // far beyond the 16 KiB of a standard array

// Header fields, by offset.
const size_t HeaderSizeAt = 12, HeaderCrcAt = 16, MyLbaAt = 24, AlternateLbaAt = 32, FirstUsableAt = 40,
             LastUsableAt = 48, EntriesLbaAt = 72, EntryCountAt = 80, EntrySizeAt = 84, ArrayCrcAt = 88;
// Entry fields, by offset.
const size_t TypeGuidAt = 0, FirstLbaAt = 32, LastLbaAt = 40;

uint64_t Little(const unsigned char* bytes, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

uint32_t Little32(const unsigned char* bytes) { return uint32_t(Little(bytes, 4)); }
uint64_t Little64(const unsigned char* bytes) { return Little(bytes, 8); }

constexpr std::array<uint32_t, 256> CrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

struct Header {
    uint64_t myLba, alternateLba, firstUsable, lastUsable, entriesLba;
    uint32_t entryCount, entrySize, arrayCrc;

    uint64_t arrayBytes() const { return uint64_t(entryCount) * entrySize; }
};

uint64_t BlocksFor(uint64_t bytes, uint32_t blockSize) { return (bytes + blockSize - 1) / blockSize; }

// The last block of the disk, or the largest one when its size is not known.
uint64_t LastBlock(const BlockDevice& disk) { return disk.blocks() ? disk.blocks() - 1 : UINT64_MAX; }

// The fields of a header block whose signature, size and CRC are sound.
bool ParseHeader(std::vector<unsigned char>& block, Header& header)
{
    if (std::memcmp(block.data(), Signature, 8) != 0)
        return false;
    const uint32_t size = Little32(&block[HeaderSizeAt]);
    if (size < MinHeaderSize || size > block.size())
        return false;
    const uint32_t crc = Little32(&block[HeaderCrcAt]);
    std::memset(&block[HeaderCrcAt], 0, 4); // the CRC covers the header with its own field zero
    if (Crc32(block.data(), size) != crc)
        return false;
    header = {Little64(&block[MyLbaAt]),        Little64(&block[AlternateLbaAt]), Little64(&block[FirstUsableAt]),
              Little64(&block[LastUsableAt]),   Little64(&block[EntriesLbaAt]),   Little32(&block[EntryCountAt]),
              Little32(&block[EntrySizeAt]),    Little32(&block[ArrayCrcAt])};
    return true;
}

// A header that describes itself at `lba`, a usable range and an array inside the disk.
bool Consistent(const Header& header, uint64_t lba, const BlockDevice& disk)
{
    const uint64_t last = LastBlock(disk);
    if (header.myLba != lba || header.firstUsable > header.lastUsable || header.lastUsable > last)
        return false;
    if (header.entrySize < MinEntrySize || header.arrayBytes() > MaxArrayBytes)
        return false;
    const uint64_t arrayBlocks = BlocksFor(header.arrayBytes(), disk.blockSize());
    return header.entriesLba <= last && (arrayBlocks == 0 || arrayBlocks - 1 <= last - header.entriesLba);
}

// The header at `lba` and the array it describes, when both are sound.
bool ReadCopy(BlockDevice& disk, uint64_t lba, Header& header, std::vector<unsigned char>& array)
{
    std::vector<unsigned char> block(disk.blockSize());
    if (lba > LastBlock(disk) || !disk.read(lba, 1, block.data()) || !ParseHeader(block, header) ||
        !Consistent(header, lba, disk))
        return false;
    const uint64_t blocks = BlocksFor(header.arrayBytes(), disk.blockSize());
    array.assign(size_t(blocks * disk.blockSize()), 0);
    if (blocks && !disk.read(header.entriesLba, uint32_t(blocks), array.data()))
        return false;
    return Crc32(array.data(), size_t(header.arrayBytes())) == header.arrayCrc;
}

const char* TypeName(const std::string& guid)
{
    for (size_t i = 0; i < GptTypeNameCount; ++i)
        if (guid == GptTypeNames[i].guid)
            return GptTypeNames[i].name;
    return nullptr;
}

// The used entries of a sound array, numbered by their index from 1 as the kernel
// numbers them. An entry outside the disk or ending before it begins is passed over,
// as the kernel passes it over.
std::vector<FoundPartition> Entries(const Header& header, const std::vector<unsigned char>& array,
                                    const BlockDevice& disk)
{
    static const unsigned char unused[16] = {};
    std::vector<FoundPartition> found;
    for (uint32_t i = 0; i < header.entryCount; ++i) {
        const unsigned char* entry = &array[size_t(i) * header.entrySize];
        if (std::memcmp(entry + TypeGuidAt, unused, sizeof unused) == 0)
            continue;
        const uint64_t first = Little64(entry + FirstLbaAt), last = Little64(entry + LastLbaAt);
        if (first > last || last > LastBlock(disk) || last - first >= UINT64_MAX / disk.blockSize())
            continue;
        const std::string guid = GuidText(entry + TypeGuidAt);
        const char* name = TypeName(guid);
        found.push_back({i + 1, (last - first + 1) * disk.blockSize(), 0, name ? name : guid});
    }
    return found;
}

} // namespace

uint32_t Crc32(const unsigned char* bytes, size_t length)
{
    static constexpr std::array<uint32_t, 256> table = CrcTable();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::string GuidText(const unsigned char* guid)
{
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", unsigned(Little32(guid)),
                  unsigned(Little(guid + 4, 2)), unsigned(Little(guid + 6, 2)), guid[8], guid[9], guid[10],
                  guid[11], guid[12], guid[13], guid[14], guid[15]);
    return text;
}

// Both copies are read, as the kernel reads them, so whoever watches the reads sees the
// backup even when the primary is sound; the backup is used only when the primary is not.
std::vector<FoundPartition> ReadGpt(BlockDevice& disk)
{
    Header primary{}, backup{};
    std::vector<unsigned char> primaryArray, backupArray;
    const bool primarySound = ReadCopy(disk, 1, primary, primaryArray);
    const uint64_t backupLba = primarySound ? primary.alternateLba : LastBlock(disk);
    const bool backupSound = backupLba != 1 && ReadCopy(disk, backupLba, backup, backupArray);
    if (primarySound)
        return Entries(primary, primaryArray, disk);
    if (backupSound)
        return Entries(backup, backupArray, disk);
    return {};
}

} // namespace tamrin::storage
