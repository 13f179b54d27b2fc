// The partition tables of current disks, read by the library's table walk: GUID tables
// and boot records on 512- and 4096-byte sectors, written by sfdisk and fdisk
// (util-linux) and checked against what they read back; damaged and hostile tables; and
// the blocks the walk reads, which alone must give the same partitions.
#include "storage/DiskImage.h"
#include "storage/Listed.h"
#include "storage/PartitionTable.h"
#include "support/MachineDirectory.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <utility>

namespace {

using support::Listed;
using tamrin::storage::Disk;

constexpr uint64_t MiB = 1ULL << 20;
constexpr uint64_t GiB = 1ULL << 30;
// The shift is done in 64 bits; a plain int could not hold it, nor the disk sizes of several TiB
// built from it.
constexpr uint64_t TiB = 1ULL << 40;

const char efi[] = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
const char linuxData[] = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
// util-linux has no name for this type, which a test below confirms, so the library must list such
// a partition by its GUID.
const char unknownType[] = "01234567-89AB-CDEF-0123-456789ABCDEF";

// One read of the walk: byte offset and length.
using Read = std::pair<uint64_t, uint64_t>;

// The tests share one path: disk() makes an empty image, sfdisk or fdisk writes a table into it,
// and listed() reads it with the library's walk. What the tool reads back from the same image
// gives the expected list, so the two readers check each other.
class CurrentTables : public support::MachineTest {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the bodies can call both tools
        // without asking again.
        if (!support::installed("sfdisk") || !support::installed("fdisk"))
            GTEST_SKIP() << "sfdisk and fdisk (util-linux) are not installed";
    }

    std::string image(const std::string& name) const { return directory.path() + "/dev/" + name; }

    // A disk `name` of `bytes` (a sparse image) with logical blocks of `blockSize`.
    Disk disk(const std::string& name, uint64_t bytes, uint32_t blockSize = 512) const
    {
        // Creating the image truncates an existing file, so a second call with the same name
        // starts from an empty disk. The object is not needed after its constructor.
        support::DiskImage(image(name), bytes);
        Disk made;
        made.name = name;
        made.path = "/dev/" + name;
        made.transport = tamrin::storage::Transport::Sata;
        // This count is in units of 512 bytes whatever the logical block size: 64 MiB gives 131072
        // sectors even on a disk with blocks of 4096 bytes.
        made.sectors = bytes / 512;
        made.blockSize = blockSize;
        return made;
    }

    // What the walk lists for `disk`, the reads it made in `reads`.
    std::vector<Listed> listed(const Disk& disk, std::vector<Read>* reads = nullptr)
    {
        // The machine is booted by the first call and used again by later ones. Tests rely on this
        // to change an image between two calls and see the change.
        if (!machine)
            boot();
        tamrin::storage::ReadObserver observe;
        if (reads)
            observe = [reads](uint64_t offset, uint64_t length) { reads->push_back({offset, length}); };
        std::vector<Listed> out;
        for (const auto& found : tamrin::storage::ReadPartitions(*machine, disk, observe))
            if (!found.type.empty())
                out.push_back({tamrin::storage::PartitionName(disk, found.number), std::to_string(found.bytes),
                               found.type});
        return out;
    }

    void poke(const std::string& name, uint64_t offset, const std::string& bytes) const
    {
        support::poke(image(name), offset, bytes);
    }
    std::string peek(const std::string& name, uint64_t offset, size_t length) const
    {
        return support::peek(image(name), offset, length);
    }
};

// A GUID table of each common type and one unknown type, in a disk of 8 GiB.
std::string commonTypesScript()
{
    std::string script = "label: gpt\n";
    for (size_t i = 0; i < tamrin::storage::GptTypeNameCount; ++i)
        script += "size=16MiB, type=" + std::string(tamrin::storage::GptTypeNames[i].guid) + "\n";
    return script + "size=16MiB, type=" + unknownType + "\n";
}

TEST_F(CurrentTables, GuidTypesAreNamedAsUtilLinuxNamesThem)
{
    const std::map<std::string, std::string> names = support::gptTypeNames();
    ASSERT_FALSE(names.empty());
    for (size_t i = 0; i < tamrin::storage::GptTypeNameCount; ++i) {
        const auto name = names.find(tamrin::storage::GptTypeNames[i].guid);
        // The next line dereferences the iterator, so a GUID that util-linux does not know must
        // end the test here.
        ASSERT_NE(name, names.end()) << tamrin::storage::GptTypeNames[i].guid;
        EXPECT_EQ(name->second, tamrin::storage::GptTypeNames[i].name);
    }
    EXPECT_EQ(names.count(unknownType), 0u);
}

TEST_F(CurrentTables, GuidTablesAgreeWithSfdisk)
{
    // Each partition of the script takes 16 MiB, so 8 GiB has room for nearly 512 of them; the
    // table needs one more than there are common types.
    const Disk sda = disk("sda", 8 * GiB);
    support::sfdisk(image("sda"), commonTypesScript());
    const std::vector<support::ToolPartition> tool = support::sfdiskDump(image("sda"));
    ASSERT_EQ(tool.size(), tamrin::storage::GptTypeNameCount + 1);
    const std::vector<Listed> expected = support::expectedGpt(tool, "/dev/sda", 512);
    EXPECT_EQ(expected.front(), (Listed{"/dev/sda1", "16777216", "EFI System"}));
    EXPECT_EQ(expected.back().FileSystem, unknownType);
    EXPECT_EQ(listed(sda), expected);
}

TEST_F(CurrentTables, OneHundredAndTwentyEightEntriesAllListed)
{
    // The name ends in a digit, so a p comes before the partition number. The disk leaves ample
    // room for 128 partitions of 1 MiB and both copies of the table.
    const Disk nvme = disk("nvme0n1", 256 * MiB);
    std::string script = "label: gpt\n";
    for (int i = 0; i < 128; ++i)
        script += "size=1MiB, type=" + std::string(i % 2 ? linuxData : unknownType) + "\n";
    support::sfdisk(image("nvme0n1"), script);
    const std::vector<support::ToolPartition> tool = support::sfdiskDump(image("nvme0n1"));
    ASSERT_EQ(tool.size(), 128u);
    const std::vector<Listed> found = listed(nvme);
    EXPECT_EQ(found, support::expectedGpt(tool, "/dev/nvme0n1p", 512));
    ASSERT_EQ(found.size(), 128u);
    EXPECT_EQ(found.back().description, "/dev/nvme0n1p128");
}

TEST_F(CurrentTables, GuidTableEntriesKeepTheirIndexAsTheirNumber)
{
    const Disk sda = disk("sda", 1 * GiB);
    // Entries 1, 2 and 4 to 6 stay empty. Numbering the used entries in turn would give sda1 and
    // sda2 where sda3 and sda7 are expected.
    support::sfdisk(image("sda"), std::string("label: gpt\n3 : start=2048, size=2048, type=") + efi +
                                      "\n7 : start=8192, size=4096, type=" + linuxData + "\n");
    EXPECT_EQ(listed(sda), (std::vector<Listed>{{"/dev/sda3", "1048576", "EFI System"},
                                                {"/dev/sda7", "2097152", "Linux filesystem"}}));
    EXPECT_EQ(listed(sda), support::expectedGpt(support::sfdiskDump(image("sda")), "/dev/sda", 512));
}

// Damage to one copy of a GUID table leaves the other in use; damage to both, nothing.
struct Damage {
    const char* what;
    bool primaryHeader, primaryArray, backupHeader, backupArray;
    bool listed; // the partitions are still listed
};

void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.what; }

class DamagedGuidTable : public CurrentTables, public testing::WithParamInterface<Damage> {};

TEST_P(DamagedGuidTable, TheSoundCopyIsRead)
{
    // On 64 MiB the last block is 131071. The backup header lies there, and its entry array of 128
    // entries of 128 bytes fills the 32 blocks just before it.
    const uint64_t bytes = 64 * MiB, lastBlock = bytes / 512 - 1;
    const Disk sda = disk("sda", bytes);
    support::sfdisk(image("sda"), std::string("label: gpt\nsize=8MiB, type=") + efi + "\ntype=" + linuxData + "\n");
    const std::vector<Listed> sound = listed(sda);
    ASSERT_EQ(sound, support::expectedGpt(support::sfdiskDump(image("sda")), "/dev/sda", 512));
    ASSERT_EQ(sound.size(), 2u);
    const Damage& damage = GetParam();
    const std::pair<bool, uint64_t> places[] = {{damage.primaryHeader, 512 + 8},      // a byte the CRC covers
                                                {damage.primaryArray, 2 * 512 + 40},  // the first entry's end
                                                {damage.backupHeader, lastBlock * 512},
                                                {damage.backupArray, (lastBlock - 32) * 512 + 40}};
    for (const auto& [damaged, offset] : places)
        if (damaged)
            poke("sda", offset, std::string(1, char(~peek("sda", offset, 1)[0])));
    EXPECT_EQ(listed(sda), damage.listed ? sound : std::vector<Listed>{});
}

// A copy is usable only if its header and its array are both sound. With the primary header and
// the backup array damaged, each copy lacks one half, and halves of different copies are not
// combined, so nothing is listed.
INSTANTIATE_TEST_SUITE_P(Copies, DamagedGuidTable, testing::Values(
    Damage{"primary header", true, false, false, false, true},
    Damage{"primary array", false, true, false, false, true},
    Damage{"backup header", false, false, true, false, true},
    Damage{"backup array", false, false, false, true, true},
    Damage{"both headers", true, false, true, false, false},
    Damage{"primary header and backup array", true, false, false, true, false},
    Damage{"both arrays", false, true, false, true, false}));

// Header fields changed in both copies, each copy signed again with a sound CRC: the
// walk must refuse what no sound table says, and read what one can.
struct HeaderChange {
    const char* what;
    size_t offset;  // in the header
    size_t width;   // bytes, little-endian
    uint64_t value; // or, for the entry array's position, added to it
    // A relative value is added to what each copy already holds, which matters where the two
    // copies differ, as in the position of their arrays.
    bool relative;
    bool listed;
};

void PrintTo(const HeaderChange& change, std::ostream* os) { *os << change.what; }

// A little-endian field of `bytes`.
uint64_t field(const std::string& bytes, size_t offset, size_t width)
{
    uint64_t value = 0;
    // The loop runs from the highest byte down to byte 0, so the bytes 80 00 00 00 in hexadecimal
    // give 128. The cast to uint8_t keeps bytes above 0x7F from being extended with their sign.
    for (size_t b = width; b-- > 0;)
        value = value << 8 | uint8_t(bytes[offset + b]);
    return value;
}

// Writes the CRC-32 of `covered` into the four bytes at `offset` of `block`.
void sign(std::string& block, size_t offset, const std::string& covered)
{
    // The sum is complete before the first byte is stored, so `covered` may be the very string
    // that is being signed, as it is for a header.
    const uint32_t crc =
        tamrin::storage::Crc32(reinterpret_cast<const unsigned char*>(covered.data()), covered.size());
    for (size_t b = 0; b < 4; ++b)
        block[offset + b] = char(crc >> (8 * b));
}

class ChangedGuidHeader : public CurrentTables, public testing::WithParamInterface<HeaderChange> {};

TEST_P(ChangedGuidHeader, OnlyABoundedArrayInsideTheDiskIsRead)
{
    const uint64_t bytes = 64 * MiB, lastBlock = bytes / 512 - 1;
    const Disk sda = disk("sda", bytes);
    support::sfdisk(image("sda"), std::string("label: gpt\nsize=8MiB, type=") + efi + "\n");
    const std::vector<Listed> sound = listed(sda);
    ASSERT_EQ(sound.size(), 1u);
    const HeaderChange& change = GetParam();
    // Both headers get the change, because an untouched copy would be read in place of the refused
    // one and hide the result.
    for (const uint64_t header : {uint64_t(1), lastBlock}) {
        // The 92 bytes are the whole header and also what its CRC covers, so the string can be
        // signed as it stands.
        std::string block = peek("sda", header * 512, 92);
        const uint64_t value = change.value + (change.relative ? field(block, change.offset, change.width) : 0);
        for (size_t b = 0; b < change.width; ++b)
            block[change.offset + b] = char(value >> (8 * b));
        // The array's CRC over what the changed header now calls its array, where the
        // image holds it, so that only the walk's bounds can refuse it.
        const uint64_t arrayAt = field(block, 72, 8) * 512, arrayBytes = field(block, 80, 4) * field(block, 84, 4);
        // An array that reaches beyond the image cannot be read back to be summed, so its old CRC
        // stays.
        if (arrayAt + arrayBytes <= bytes)
            sign(block, 88, peek("sda", arrayAt, size_t(arrayBytes)));
        // The header's CRC is computed with its own field set to zero. It must come after the
        // array's CRC, which lies at byte 88 and is itself among the bytes the header's CRC
        // covers.
        std::memset(&block[16], 0, 4);
        sign(block, 16, block);
        poke("sda", header * 512, block);
    }
    EXPECT_EQ(listed(sda), change.listed ? sound : std::vector<Listed>{});
}

// The numbers lie close to the bounds: 8193 entries of 128 bytes make 1048704 bytes, one entry
// above 1 MiB, and an array of 32 blocks starting 16 blocks before the end reaches 16 blocks over
// it. The first case changes nothing and shows that signing again does not spoil a table.
INSTANTIATE_TEST_SUITE_P(Fields, ChangedGuidHeader, testing::Values(
    HeaderChange{"nothing (signed again)", 8, 4, 0, true, true},
    HeaderChange{"the array past the end of the disk", 72, 8, 64 * MiB / 512, true, false},
    HeaderChange{"the array reaching over the end", 72, 8, 64 * MiB / 512 - 16, false, false},
    HeaderChange{"an array above 1 MiB", 80, 4, 8193, false, false},
    HeaderChange{"entries of 64 bytes", 84, 4, 64, false, false},
    HeaderChange{"a header larger than its block", 12, 4, 513, false, false},
    HeaderChange{"a header at another block", 24, 8, 5, false, false},
    HeaderChange{"usable blocks past the end", 48, 8, 64 * MiB / 512, false, false}));

TEST_F(CurrentTables, GuidTablesAndBootRecordsOnFourKilobyteSectors)
{
    const Disk gpt = disk("sdb", 64 * MiB, 4096);
    // The script answers fdisk's prompts in order, an empty line taking the default: a new GUID
    // table, a partition of 8 MiB set to type 1, then a second one over the rest.
    support::fdisk(image("sdb"), 4096, "g\nn\n1\n\n+8M\nt\n1\nn\n2\n\n\nw\n");
    const std::vector<support::ToolPartition> gptTool = support::fdiskList(image("sdb"), 4096, true);
    ASSERT_EQ(gptTool.size(), 2u);
    EXPECT_EQ(listed(gpt), support::expectedGpt(gptTool, "/dev/sdb", 4096));
    EXPECT_EQ(listed(gpt).front(), (Listed{"/dev/sdb1", "8388608", "EFI System"}));

    const Disk mbr = disk("sdc", 64 * MiB, 4096);
    support::fdisk(image("sdc"), 4096, "o\nn\np\n1\n\n+8M\nn\ne\n2\n\n\nn\n\n+4M\nn\n\n+2M\nt\n6\n7\nn\n\n\nw\n");
    const std::vector<support::ToolPartition> mbrTool = support::fdiskList(image("sdc"), 4096, false);
    ASSERT_EQ(mbrTool.size(), 5u); // 1, the extended 2 (type 0x05), 5, 6 (0x07, not a logical type), 7
    const std::vector<Listed> expected = support::expectedMbr(mbrTool, "/dev/sdc", 4096, support::currentExtended);
    // The list leaves out the extended partition itself and puts the logical ones in its place.
    // Partition 6 is missing because type 0x07 is reported for primary partitions but not for
    // logical ones.
    EXPECT_EQ(listed(mbr), expected);
    // The last partition takes whatever space is left, so its size is copied from the tool's list;
    // the line checks just its name and type.
    EXPECT_EQ(expected, (std::vector<Listed>{{"/dev/sdc1", "8388608", "Linux"},
                                             {"/dev/sdc5", "4194304", "Linux"},
                                             {"/dev/sdc7", expected.back().size, "Linux"}}));
}

TEST_F(CurrentTables, ExtendedPartitionsOfEveryKindAreFollowed)
{
    for (const char* type : {"5", "f", "85"}) {
        SCOPED_TRACE(type);
        // The image is made anew for each type, so nothing of the previous table is left in it.
        const Disk sda = disk("sda", 1 * GiB);
        support::sfdisk(image("sda"), std::string("label: dos\nsize=100MiB, type=83\ntype=") + type +
                                          "\nsize=50MiB, type=82\nsize=50MiB, type=c\nsize=20MiB, type=7\n"
                                          "size=20MiB, type=83\n");
        const std::vector<support::ToolPartition> tool = support::sfdiskDump(image("sda"));
        ASSERT_EQ(tool.size(), 6u);
        const std::vector<Listed> found = listed(sda);
        EXPECT_EQ(found, support::expectedMbr(tool, "/dev/sda", 512, support::currentExtended));
        // Of the six partitions, number 2 is the extended one and number 7 a logical one of type
        // 7, which is not reported. Numbers 1, 5, 6 and 8 remain, so the fourth keeps the number
        // 8.
        ASSERT_EQ(found.size(), 4u);
        EXPECT_EQ(found[3].description, "/dev/sda8");
    }
}

TEST_F(CurrentTables, BootRecordsWithoutTheirSignatureAreNotTables)
{
    const Disk sda = disk("sda", 1 * GiB);
    support::sfdisk(image("sda"), "label: dos\nsize=100MiB, type=83\ntype=5\nsize=50MiB, type=82\nsize=50MiB, type=83\n");
    ASSERT_EQ(listed(sda).size(), 3u);
    const std::vector<support::ToolPartition> tool = support::sfdiskDump(image("sda"));
    ASSERT_EQ(tool.size(), 4u);
    const uint64_t secondRecord = (tool[3].start - 2048) * 512; // sfdisk's, 1 MiB before its partition
    // The place was computed from the tool's list, so this makes sure a signature really is there
    // before it is wiped.
    ASSERT_EQ(peek("sda", secondRecord + 510, 2), "\x55\xAA");
    poke("sda", secondRecord + 510, std::string(2, '\0'));
    // Partition 5 is described by the first extended record, which is still whole. The chain ends
    // at the second one, and partition 6 is lost with it.
    EXPECT_EQ(listed(sda), (std::vector<Listed>{{"/dev/sda1", "104857600", "Linux"},
                                                {"/dev/sda5", "52428800", "Linux swap"}}));
    poke("sda", 510, std::string(2, '\0'));
    // Without the signature of the master boot record the walk does not even start, although the
    // first extended record is still sound.
    EXPECT_EQ(listed(sda), std::vector<Listed>{});
}

TEST_F(CurrentTables, DisksAndPartitionsOfTwoTerabytesAndMore)
{
    const Disk sda = disk("sda", 3 * TiB);
    support::sfdisk(image("sda"), std::string("label: gpt\nsize=1GiB, type=") + efi + "\ntype=" + linuxData + "\n");
    const std::vector<support::ToolPartition> tool = support::sfdiskDump(image("sda"));
    ASSERT_EQ(tool.size(), 2u);
    const std::vector<Listed> found = listed(sda);
    EXPECT_EQ(found, support::expectedGpt(tool, "/dev/sda", 512));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].size, std::to_string((tool[1].sectors) * 512));
    // 3 TiB is 6442450944 sectors of 512 bytes, more than 32 bits can count. The bound shows that
    // the second partition's size did not wrap; the 2 GiB allow for the first partition and the
    // space around the tables.
    EXPECT_GT(std::stoull(found[1].size), 3 * TiB - 2 * GiB);

    // A boot record counts 2^32 - 1 blocks at most: 16 TiB of 4096-byte blocks.
    const Disk sdb = disk("sdb", 8 * TiB, 4096);
    support::fdisk(image("sdb"), 4096, "o\nn\np\n1\n\n+5T\nw\n");
    const std::vector<support::ToolPartition> mbrTool = support::fdiskList(image("sdb"), 4096, false);
    ASSERT_EQ(mbrTool.size(), 1u);
    // 5 TiB is 1342177280 blocks of 4096 bytes, which fits the record's 32-bit field. Counting
    // those blocks as 512 bytes would list an eighth of the size.
    EXPECT_EQ(listed(sdb), (std::vector<Listed>{{"/dev/sdb1", "5497558138880", "Linux"}}));
    EXPECT_EQ(listed(sdb), support::expectedMbr(mbrTool, "/dev/sdb", 4096, support::currentExtended));
}

// The blocks the walk reads, copied alone into an empty image of the same size, give the
// same partitions: a capture that records them replays the disk.
TEST_F(CurrentTables, TheBlocksReadAloneGiveTheSamePartitions)
{
    const uint64_t bytes = 2 * GiB;
    const Disk gpt = disk("sda", bytes);
    support::sfdisk(image("sda"), std::string("label: gpt\nsize=8MiB, type=") + efi + "\ntype=" + linuxData + "\n");
    const Disk mbr = disk("sdb", bytes, 4096);
    support::fdisk(image("sdb"), 4096, "o\nn\np\n1\n\n+8M\nn\ne\n2\n\n\nn\n\n+4M\nn\n\n+4M\nn\n\n\nw\n");
    struct Case {
        Disk disk;
        std::set<uint64_t> offsets; // the reads expected, by their offset
    } cases[] = {
        {gpt, {0, 512, 1024, bytes - 512, bytes - 33 * 512}},
        {mbr, {}}, // the boot record and each extended boot record, by fdisk's list
    };
    cases[1].offsets.insert(0);
    for (const support::ToolPartition& p : support::fdiskList(image("sdb"), 4096, false))
        if (p.number > 4) // fdisk puts each extended boot record 1 MiB before its partition
            cases[1].offsets.insert((p.start - 256) * 4096);
    // The boot record and the records of the three logical partitions 5, 6 and 7.
    ASSERT_EQ(cases[1].offsets.size(), 4u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disk.name);
        std::vector<Read> reads;
        const std::vector<Listed> found = listed(c.disk, &reads);
        ASSERT_FALSE(found.empty());
        std::set<uint64_t> readAt;
        const std::string copy = c.disk.name + "-copy";
        support::DiskImage(image(copy), bytes);
        for (const auto& [offset, length] : reads) {
            // A set, so a block that is read twice counts once. Lengths are not compared here, but
            // too short a read would show in the replay below.
            readAt.insert(offset);
            poke(copy, offset, peek(c.disk.name, offset, size_t(length)));
        }
        EXPECT_EQ(readAt, c.offsets);
        Disk replayed = c.disk;
        replayed.name = copy;
        replayed.path = "/dev/" + copy;
        std::vector<Listed> again = listed(replayed);
        for (Listed& p : again)
            p.description.replace(0, replayed.path.size(), c.disk.path);
        EXPECT_EQ(again, found);
    }
}

TEST(PartitionNames, APAfterADiskNameThatEndsInADigit)
{
    const std::pair<const char*, const char*> cases[] = {
        {"sda", "/dev/sda5"}, {"nvme0n1", "/dev/nvme0n1p5"}, {"mmcblk0", "/dev/mmcblk0p5"},
        {"vdb", "/dev/vdb5"}, {"xvda", "/dev/xvda5"},         {"hda", "/dev/hda5"}};
    for (const auto& [name, device] : cases) {
        // Neither a path nor an image is needed, as the device name is derived from the disk's
        // name alone.
        Disk disk;
        disk.name = name;
        EXPECT_EQ(tamrin::storage::PartitionName(disk, 5), device);
    }
}

TEST(GuidText, FirstThreeFieldsLittleEndian)
{
    // The bytes 28 73 2A C1 read as C12A7328, lowest byte first. The last two groups keep the
    // order of their bytes, so BA 4B stays BA4B.
    const unsigned char efiBytes[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                        0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
    EXPECT_EQ(tamrin::storage::GuidText(efiBytes), efi);
}

} // namespace
