// The partitions of the IDE disks, from the boot records of disk images: tables written
// by sfdisk (util-linux) and checked against what `sfdisk --dump` reads back, and tables
// laid out byte by byte for the cases no tool writes.
#include "Tamrin.h"
#include "storage/DiskImage.h"
#include "storage/IdeDrives.h"
#include "storage/Listed.h"
#include "storage/partition.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr uint64_t GiB = 1ULL << 30;
constexpr uint32_t Cylinder = 16065; // 255 heads of 63 sectors

using support::Listed;

// What the library should list for the IDE disk `disk` (such as hda), by `sfdisk --dump`
// of its image.
std::vector<Listed> sfdiskSays(const std::string& image, const std::string& disk)
{
    return support::expectedMbr(support::sfdiskDump(image), "/dev/" + disk, 512, support::ideExtended);
}

class Partitions : public support::MachineTest {
protected:
    std::string image(const std::string& disk) const { return directory.path() + "/dev/" + disk; }

    // An IDE disk `disk` whose image of `bytes` sfdisk partitions with `script`.
    void sfdiskDisk(const std::string& disk, uint64_t bytes, const std::string& script)
    {
        support::ideDrive(directory, disk, "disk\n", "sfdisk disk\n", std::to_string(bytes / 512) + "\n");
        support::DiskImage(image(disk), bytes);
        support::sfdisk(image(disk), "label: dos\n" + script);
    }
    support::DiskImage disk(const std::string& name, uint64_t bytes)
    {
        support::ideDrive(directory, name, "disk\n", "disk\n", std::to_string(bytes / 512) + "\n");
        return support::DiskImage(image(name), bytes);
    }

    std::vector<Listed> listed(int* quantity = nullptr)
    {
        boot();
        PartitionInformation record;
        std::memset(&record, 0, sizeof record);
        EXPECT_EQ(GetInfo(INFO_PARTITION, &record), 0);
        EXPECT_LE(record.quantity, 26);
        std::vector<Listed> out;
        for (int i = 0; i < record.quantity && i < 26; ++i)
            out.push_back({record.partition[i].description, record.partition[i].size,
                           record.partition[i].FileSystem});
        if (quantity)
            *quantity = record.quantity;
        return out;
    }
};

// Current tools: every partition and boot record on 1 MiB boundaries.
const char alignedScript[] = "size=1GiB, type=83\nsize=2GiB, type=82\ntype=f\n"
                             "size=3GiB, type=83\nsize=1GiB, type=7\nsize=2GiB, type=b\nsize=1GiB, type=c\n"
                             "size=512MiB, type=6\ntype=e\n";
// Old tools: partitions on 16065-sector cylinders.
const char cylinderScript[] = "start=63, size=32067, type=83\nstart=32130, size=160650, type=f\n"
                              "start=32193, size=16002, type=83\nstart=48258, size=32067, type=6\n"
                              "start=80388, size=112392, type=82\nstart=192780, size=1606500, type=7\n";

TEST_F(Partitions, AlignedTablesAgreeWithSfdisk)
{
    if (!support::installed("sfdisk"))
        GTEST_SKIP() << "sfdisk (util-linux) is not installed";
    sfdiskDisk("hda", 40 * GiB, alignedScript);
    const std::vector<Listed> expected = sfdiskSays(image("hda"), "hda");
    ASSERT_EQ(expected.size(), 7u); // the logical 0x07 is not reported
    EXPECT_EQ(expected[0], (Listed{"/dev/hda1", "1073741824", "Linux"}));
    EXPECT_EQ(listed(), expected);
}

TEST_F(Partitions, CylinderTablesOfTwoDisksAgreeWithSfdisk)
{
    if (!support::installed("sfdisk"))
        GTEST_SKIP() << "sfdisk (util-linux) is not installed";
    sfdiskDisk("hda", 40 * GiB, cylinderScript);
    sfdiskDisk("hdb", 20 * GiB, alignedScript);
    std::vector<Listed> expected = sfdiskSays(image("hda"), "hda");
    ASSERT_EQ(expected.size(), 5u); // the last partition lies beyond the extended one: hda3
    EXPECT_EQ(expected[2], (Listed{"/dev/hda6", "16418304", "FAT 16"}));
    const std::vector<Listed> second = sfdiskSays(image("hdb"), "hdb");
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(listed(), expected);
}

// The layout of old partitioning tools: each extended boot record on a cylinder
// boundary, its logical partition one track later, ending at the next cylinder.
TEST_F(Partitions, ClassicCylinderChain)
{
    const support::DiskImage hda = disk("hda", 10 * GiB);
    const uint32_t ext = 2 * Cylinder;
    hda.bootRecord(0, {{0x83, 63, 2 * Cylinder - 63}, {0x0F, ext, 6 * Cylinder}, {0x06, 8 * Cylinder, Cylinder}});
    hda.bootRecord(ext, {{0x83, 63, Cylinder - 63}, {0x05, Cylinder, 2 * Cylinder}});
    hda.bootRecord(ext + Cylinder, {{0x07, 63, 2 * Cylinder - 63}, {0x05, 3 * Cylinder, 3 * Cylinder}});
    hda.bootRecord(ext + 3 * Cylinder, {{0x0B, 63, 3 * Cylinder - 63}});
    const std::vector<Listed> expected = {{"/dev/hda1", "16418304", "Linux"},
                                          {"/dev/hda5", "8193024", "Linux"},
                                          {"/dev/hda7", "24643584", "Win95 FAT32"}};
    EXPECT_EQ(listed(), expected);
    if (support::installed("sfdisk")) {
        EXPECT_EQ(sfdiskSays(image("hda"), "hda"), expected);
    }
}

TEST_F(Partitions, TypesAndSizes)
{
    const support::DiskImage hda = disk("hda", 4 * GiB);
    // An extended partition at 2048: its first record is not the master boot record.
    hda.bootRecord(0, {{0x0F, 2048, 4194304}, {0x06, 4196352, 2048}, {0x07, 4198400, 0xFFFFFFFF}, {0x05, 100, 10}});
    hda.bootRecord(2048, {{0x06, 2048, 2097152}, {0x05, 2099200, 4096}});
    hda.bootRecord(2048 + 2099200, {{0x17, 2048, 2048}});
    hda.bootRecord(100, {{0x83, 1, 8}}); // behind the 0x05 extended partition: not read
    EXPECT_EQ(listed(), (std::vector<Listed>{{"/dev/hda5", "1073741824", "FAT 16"},
                                             {"/dev/hda6", "1048576", "Hidden HPFS/NTFS"},
                                             {"/dev/hda3", "2199023255040", "HPFS/NTFS"}}));
}

TEST_F(Partitions, ChainsEndAtLoopsAtTheEdgeAndAtTheEndOfTheImage)
{
    const support::DiskImage hda = disk("hda", 1 * GiB);
    hda.bootRecord(0, {{0x0F, 2048, 100000}});
    hda.bootRecord(2048, {{0x83, 1, 10}, {0x05, 500, 20}});
    hda.bootRecord(2548, {{0x82, 1, 10}, {0x05, 0, 20}}); // back to the first record
    const support::DiskImage hdb = disk("hdb", 1 * GiB);
    hdb.bootRecord(0, {{0x0F, 2048, 1000}, {0x0F, 8192, 1000}});
    hdb.bootRecord(2048, {{0x83, 1, 10}, {0x05, 1000, 20}}); // outside the extended partition
    hdb.bootRecord(3048, {{0x83, 1, 10}});
    hdb.bootRecord(8192, {{0x0B, 1, 10}, {0x05, 500, 20}});
    const support::DiskImage hdc = disk("hdc", 0); // resized below: the image ends early
    hdc.bootRecord(0, {{0x83, 63, 10}, {0x0F, 2048, 100000}, {0x82, 200000, 10}});
    hdc.bootRecord(2048, {{0x83, 1, 10}, {0x05, 4000, 20}}); // the next record is past the end
    std::filesystem::resize_file(image("hdc"), 2049 * 512);
    EXPECT_EQ(listed(), (std::vector<Listed>{{"/dev/hda5", "5120", "Linux"},
                                             {"/dev/hda6", "5120", "Linux swap"},
                                             {"/dev/hdb5", "5120", "Linux"},
                                             {"/dev/hdb5", "5120", "Win95 FAT32"},
                                             {"/dev/hdc1", "5120", "Linux"},
                                             {"/dev/hdc5", "5120", "Linux"},
                                             {"/dev/hdc3", "5120", "Linux swap"}}));
}

TEST_F(Partitions, AtMostSixtyFourLogicalAndTwentySixListed)
{
    const support::DiskImage hda = disk("hda", 1 * GiB);
    hda.bootRecord(0, {{0x0F, 2048, 200000}});
    for (uint32_t k = 0; k < 70; ++k) // a chain longer than the reader follows
        hda.bootRecord(2048 + 100 * k, {{0x83, 1, 50}, {0x05, 100 * (k + 1), 100}});
    int quantity = 0;
    const std::vector<Listed> partitions = listed(&quantity);
    EXPECT_EQ(quantity, 26);
    ASSERT_EQ(partitions.size(), 26u);
    EXPECT_EQ(partitions.back().description, "/dev/hda30");

    const int fd = machine->open("/dev/hda", O_RDONLY);
    partition ext = {};
    ext.sys_ind = 0x0F;
    ext.start4[1] = 0x08; // 2048
    ext.size4[2] = 0x03;  // 196608 sectors
    part_info notes[MaxLogicalPartitions] = {};
    PartitionInformation record;
    std::memset(&record, 0, sizeof record);
    int next = 0;
    char dev[] = "/dev/hda";
    EXPECT_EQ(get_logic_info_from_ext(fd, ext, notes, &record, &next, dev), 64);
    EXPECT_EQ(next, 26);
    EXPECT_EQ(notes[63].filesys, 0x83);
    EXPECT_EQ(notes[63].size, 50u * 512);
    machine->close(fd);
}

// Fails every open of one device.
class UnopenableDisk : public support::ForwardingPlatform {
public:
    using ForwardingPlatform::ForwardingPlatform;
    int open(const char* path, int flags) override
    {
        if (std::strcmp(path, "/dev/hda") == 0) {
            errno = EACCES;
            return -1;
        }
        return ForwardingPlatform::open(path, flags);
    }
};

TEST_F(Partitions, ADiskThatCannotBeOpenedIsSkipped)
{
    disk("hda", GiB).bootRecord(0, {{0x83, 63, 10}});
    disk("hdb", GiB).bootRecord(0, {{0x82, 63, 10}});
    UnopenableDisk failing(boot());
    use(failing);
    PartitionInformation record;
    std::memset(&record, 0, sizeof record);
    GetAllPartitionInfo(&record);
    ASSERT_EQ(record.quantity, 1);
    EXPECT_STREQ(record.partition[0].description, "/dev/hdb1");
}

TEST(PartitionHelpers, ValueOfArrayIsLittleEndianAndUnsigned)
{
    unsigned char bytes[4] = {0x01, 0x02, 0x03, 0xF4};
    unsigned long long value = 0;
    valueofarray(bytes, &value);
    EXPECT_EQ(value, 0xF4030201ULL);
}

} // namespace
