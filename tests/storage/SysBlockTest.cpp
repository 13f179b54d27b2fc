// The disks of current kernels, from /sys/block of simulated machines: which are listed
// and in what order, beside the IDE disks of /proc/ide; what each entry says; and the
// partitions of them all in one record.
#include "Tamrin.h"
#include "faults/Fenced.h"
#include "storage/DiskImage.h"
#include "storage/IdeDrives.h"
#include "storage/Listed.h"
#include "storage/SysBlock.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using support::Listed;
using support::SysDisk;

constexpr uint64_t MiB = 1ULL << 20;
constexpr uint64_t GiB = 1ULL << 30;

// Tests first write a machine's files and images into the directory, then ask through drives() or
// partitions(). Each of these boots anew, so a test may call both, and files added before a call
// are part of that boot.
class CurrentDisks : public support::MachineTest {
protected:
    // GetInfo(INFO_STORAGE), with what the library printed.
    StorageInformation drives(std::string* printed = nullptr)
    {
        boot();
        StorageInformation record;
        // Cleared first, so that a test can tell entries the library never wrote from filled ones.
        std::memset(&record, 0, sizeof record);
        // The library may print to standard output. The capture must be ended before another
        // begins, since the test library allows one at a time.
        testing::internal::CaptureStdout();
        EXPECT_EQ(GetInfo(INFO_STORAGE, &record), 0);
        const std::string said = testing::internal::GetCapturedStdout();
        if (printed)
            *printed = said;
        return record;
    }
    std::vector<Listed> partitions(int* quantity = nullptr)
    {
        boot();
        PartitionInformation record;
        std::memset(&record, 0, sizeof record);
        testing::internal::CaptureStdout();
        EXPECT_EQ(GetInfo(INFO_PARTITION, &record), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_LE(record.quantity, 26);
        std::vector<Listed> out;
        // The expectation above does not stop the function, so the loop has its own bound and a
        // wrong quantity cannot lead past the 26 partitions.
        for (int i = 0; i < record.quantity && i < 26; ++i)
            out.push_back({record.partition[i].description, record.partition[i].size, record.partition[i].FileSystem});
        if (quantity)
            *quantity = record.quantity;
        return out;
    }
    std::string image(const std::string& name) const { return directory.path() + "/dev/" + name; }
    // The disk with an image of its size.
    void add(const SysDisk& disk, uint64_t bytes)
    {
        // The caller keeps the two sizes in step: the kernel's size file counts units of 512
        // bytes, the image plain bytes. A disk of 8 units goes with an image of 4096 bytes.
        support::addDisk(directory, disk);
        support::DiskImage(image(disk.name), bytes);
    }
};

// The ControllerNo texts of the entries listed, in order.
std::vector<std::string> names(const StorageInformation& record)
{
    std::vector<std::string> out;
    // IDE disks and the others share one array, IDE first, so the two quantities added give the
    // number of entries used. The bound of 24 guards against a wrong sum.
    for (int i = 0; i < record.quantityIDE + record.quantitySCSI && i < 24; ++i)
        out.push_back(record.driveArray[i].ControllerNo);
    return out;
}

// The tests fill this by position, so the order of the members matters; all are texts, and a swap
// would still compile.
struct Entry {
    const char *type, *size, *model, *ControllerType, *ControllerNo, *SerialNo, *FirmwareVersion;
};

void ExpectEntry(const DriveInfo& got, const Entry& want)
{
    SCOPED_TRACE(want.ControllerNo);
    EXPECT_STREQ(got.type, want.type);
    EXPECT_STREQ(got.size, want.size);
    EXPECT_STREQ(got.model, want.model);
    EXPECT_STREQ(got.ControllerType, want.ControllerType);
    EXPECT_STREQ(got.ControllerNo, want.ControllerNo);
    EXPECT_STREQ(got.SerialNo, want.SerialNo);
    EXPECT_STREQ(got.FirmwareVersion, want.FirmwareVersion);
    // These two are the same for every disk the tests check here, so they are not part of Entry.
    EXPECT_EQ(got.isRaid, 0);
    EXPECT_EQ(got.driveOrder, 0u);
}

// A SATA, an NVMe, a virtio and a USB disk, as a current server shows them.
class FourTransports : public CurrentDisks, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        // The disks are added in an order other than that of their names, so the listing order
        // checked below cannot come from creation. The model is padded with blanks that must not
        // reach the record.
        add(support::sysDisk("sda", support::ataDevice(0), 2 * GiB / 512)
                .with("device/model", "QEMU HARDDISK   \n")
                .with("device/vendor", "ATA     \n")
                .with("device/rev", "2.5+\n")
                .with("device/vpd_pg80", support::unitSerialPage("QM00001")),
            2 * GiB);
        // The size file counts 512-byte units even when the logical block is 4096: 4 GiB / 512 is
        // 8388608, and times 512 gives the 4294967296 expected below. Multiplying by the logical
        // block would give eight times that.
        add(support::nvmeDisk("nvme0n1", 0, 4 * GiB / 512)
                .with("queue/logical_block_size", "4096\n")
                .with("device/model", "Samsung SSD 980 PRO 1TB                 \n")
                .with("device/serial", "  S5GXNF0R123456A     \n")
                .with("device/firmware_rev", "5B2QGXA7\n"),
            4 * GiB);
        // Here the serial lies beside the disk's size, not below its device as with NVMe. There is
        // no model or revision, so those fields are expected empty.
        add(support::sysDisk("vda", support::virtioDevice(1), 1 * GiB / 512).with("serial", "vd-serial-1\n"), 1 * GiB);
        // Being removable does not keep a disk out of the list; that its media does not rotate
        // makes it an "ssd".
        add(support::sysDisk("sdb", support::usbDevice(0), 8 * GiB / 512)
                .with("removable", "1\n")
                .with("queue/rotational", "0\n")
                .with("device/model", "Ultra Fit       \n")
                .with("device/rev", "1.00\n")
                .with("device/vpd_pg80", support::unitSerialPage("4C530001230712345678  ")),
            8 * GiB);
        if (GetParam()) { // an IDE tree with one disk
            support::ideDrive(directory, "hda", "disk\n", "ST380011A\n", "156301488\n");
            directory.write("dev/hda", "");
        }
    }
};

TEST_P(FourTransports, ListedAfterTheIdeDisksInNameOrder)
{
    std::string printed;
    const StorageInformation record = drives(&printed);
    const bool ide = GetParam();
    // Without an IDE tree the library prints its message and still goes on to list the other
    // disks.
    EXPECT_EQ(printed, ide ? "" : "No ide devices.");
    EXPECT_EQ(record.quantityIDE, ide ? 1 : 0);
    EXPECT_EQ(record.quantitySCSI, 4);
    const std::vector<std::string> expected = ide ? std::vector<std::string>{"Primary Master", "nvme0n1", "sda", "sdb", "vda"}
                                                  : std::vector<std::string>{"nvme0n1", "sda", "sdb", "vda"};
    EXPECT_EQ(names(record), expected);
    // One IDE disk moves the others up by one entry; the same four checks then serve both cases.
    const DriveInfo* entry = record.driveArray + (ide ? 1 : 0);
    ExpectEntry(entry[0], {"ssd", "4294967296", "Samsung SSD 980 PRO 1TB", "nvme", "nvme0n1", "S5GXNF0R123456A", "5B2QGXA7"});
    ExpectEntry(entry[1], {"hdd", "2147483648", "QEMU HARDDISK", "sata", "sda", "QM00001", "2.5+"});
    ExpectEntry(entry[2], {"ssd", "8589934592", "Ultra Fit", "usb", "sdb", "4C530001230712345678", "1.00"});
    ExpectEntry(entry[3], {"hdd", "1073741824", "", "virtio", "vda", "vd-serial-1", ""});
    // Entries past the last disk must still be zero, so nothing was written beyond the quantities.
    for (int i = int(expected.size()); i < 24; ++i)
        EXPECT_TRUE(support::isZero(&record.driveArray[i], sizeof(DriveInfo))) << "entry " << i;
    if (ide) {
        // 156301488 sectors of 512 bytes.
        EXPECT_STREQ(record.driveArray[0].size, "80026361856");
    }
}

INSTANTIATE_TEST_SUITE_P(IdeTree, FourTransports, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& tree) { return tree.param ? "Present" : "Absent"; });

TEST_F(CurrentDisks, TheTransportOfAnSdDiskIsWhatItsDevicePathPassesThrough)
{
    const struct {
        std::string device;
        const char* transport;
    } cases[] = {
        {support::ataDevice(0), "sata"},     {support::usbDevice(0), "usb"},
        {support::sasDevice(0), "sas"},      {support::virtioScsiDevice(0), "scsi"},
        {"platform/host9/target9:0:0/9:0:0:0", "scsi"},
    };
    // The third letter goes up with each case, from sda to sde. As the listing is in name order,
    // entry i belongs to case i, and sdf comes last.
    char name[] = "sda";
    for (const auto& c : cases) {
        add(support::sysDisk(name, c.device, 8), 4096);
        ++name[2];
    }
    // No device link at all: a disk of the SCSI layer, nothing more known.
    directory.write("sys/block/sdf/size", "8\n");
    const StorageInformation record = drives();
    ASSERT_EQ(record.quantitySCSI, 6);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_STREQ(record.driveArray[i].ControllerType, i < 5 ? cases[i].transport : "scsi") << i;
}

TEST_F(CurrentDisks, OnlyWholeDisksWithASizeAreListed)
{
    // 16 units of 512 bytes, hence the image of 8192 bytes.
    add(support::sysDisk("sda", support::ataDevice(0), 16), 8192);
    add(support::sysDisk("sdb", support::ataDevice(1), 0), 0); // a card reader without a card
    // This kind of disk has its model in device/name and its revision in device/fwrev, unlike the
    // SCSI and NVMe disks. Its 32 units make the 16384 bytes expected below.
    add(support::sysDisk("mmcblk0", "platform/soc/7e300000.mmc/mmc_host/mmc0/mmc0:0001", 32)
            .with("queue/rotational", "0\n")
            .with("device/name", "SD32G\n")
            .with("device/serial", "0x1234abcd\n")
            .with("device/fwrev", "0x2\n"),
        16384);
    const char* const others[] = {"loop0", "ram0", "zram0", "dm-0", "md0", "md127", "sr0", "fd0", "nvme0c0n1",
                                  "mmcblk0boot0", "mmcblk0rpmb", "hda", "sd", "sda1", "nvme0n", "vd0", "xvd"};
    // Each gets a valid size, so only the name can keep it out. Among them are partitions, names
    // that lack a letter or number, such as "sd" and "nvme0n", and hda, which is not taken from
    // /sys/block.
    for (const char* other : others)
        directory.write(std::string("sys/block/") + other + "/size", "1024\n");
    // sdc and sdd have acceptable names, so they are left out for their size alone: one has none,
    // the other's is not a number.
    directory.write("sys/block/sdc/queue/rotational", "1\n"); // no size file
    directory.write("sys/block/sdd/size", "many\n");
    add(support::sysDisk("xvda", "vbd-51712", 16), 8192);
    const StorageInformation record = drives();
    EXPECT_EQ(names(record), (std::vector<std::string>{"mmcblk0", "sda", "xvda"}));
    ExpectEntry(record.driveArray[0], {"ssd", "16384", "SD32G", "mmc", "mmcblk0", "0x1234abcd", "0x2"});
    ExpectEntry(record.driveArray[2], {"hdd", "8192", "", "xen", "xvda", "", ""});
}

TEST_F(CurrentDisks, TwentyFourEntriesAtMostTheFirstByName)
{
    // The disk takes one of the 24 entries and the CD drive none, which leaves 23 for the rest.
    support::ideDrive(directory, "hda", "disk\n", "m\n", "8\n");
    support::ideDrive(directory, "hdb", "cdrom\n");
    std::vector<std::string> all;
    // With the two longer names this makes 28 disks, five more than there is room for.
    for (char c = 'a'; c <= 'z'; ++c)
        all.push_back(std::string("sd") + c);
    all.push_back("sdaa");
    all.push_back("sdab");
    for (size_t i = 0; i < all.size(); ++i)
        add(support::sysDisk(all[i], support::ataDevice(int(i)), 8), 4096);
    std::sort(all.begin(), all.end()); // byte order: sda, sdaa, sdab, sdb, ...
    const StorageInformation record = drives();
    EXPECT_EQ(record.quantityIDE, 1);
    EXPECT_EQ(record.quantitySCSI, 23);
    std::vector<std::string> expected = {"Primary Master"};
    expected.insert(expected.end(), all.begin(), all.begin() + 23);
    EXPECT_EQ(names(record), expected);
    // sda, sdaa and sdab take three of the 23 places and sdb to sdu the other twenty, so sdv to
    // sdz are dropped. Sorting by length first would have given another last name.
    EXPECT_EQ(expected.back(), "sdu");
}

TEST_F(CurrentDisks, MissingFilesLeaveTheirFieldsEmpty)
{
    // No model, no serial page, no revision, no queue: the serial from the identify data.
    SysDisk bare = support::sysDisk("sda", support::ataDevice(0), 8);
    // Without the rotational file the type stays empty instead of defaulting to one kind; the size
    // does not depend on the block size file.
    bare.files.erase("queue/rotational");
    bare.files.erase("queue/logical_block_size");
    add(bare, 4096);
    // With no serial page, the serial of an ATA disk comes from its identify data, with the
    // leading blanks removed.
    directory.write("dev/sda.identify", support::identify("     WD-WCC4E1234567"));
    // Neither serial page nor identify data; a model longer than the field.
    add(support::sysDisk("sdb", support::ataDevice(1), 8).with("device/model", std::string(80, 'M') + "\n"), 4096);
    // A serial page of another code, and a SAS disk (not ATA) without one: no serial.
    add(support::sysDisk("sdc", support::ataDevice(2), 8).with("device/vpd_pg80", std::string("\x00\x83\x00\x02XY", 6)),
        4096);
    // The page of sdc carries code 0x83 where a serial page has 0x80, so it must be passed over
    // and this serial used instead.
    directory.write("dev/sdc.identify", support::identify("IDENTIFY"));
    add(support::sysDisk("sdd", support::sasDevice(0), 8), 4096);
    // The identify data is there, but a SAS disk must not be given a serial from it; the expected
    // field is empty.
    directory.write("dev/sdd.identify", support::identify("NOT-ATA"));
    // A serial page whose length says less than the file holds, padded as drives pad.
    add(support::sysDisk("sde", support::sasDevice(1), 8)
            .with("device/vpd_pg80", std::string("\x00\x80\x00\x08  K7G1T\0\0trailing", 20)),
        4096);
    add(support::nvmeDisk("nvme0n1", 0, 8), 4096); // nothing of the controller's
    const StorageInformation record = drives();
    ASSERT_EQ(record.quantitySCSI, 6);
    ExpectEntry(record.driveArray[0], {"ssd", "4096", "", "nvme", "nvme0n1", "", ""});
    ExpectEntry(record.driveArray[1], {"", "4096", "", "sata", "sda", "WD-WCC4E1234567", ""});
    // The 80 characters are cut to 63, leaving room for the terminator. The temporary string lives
    // until the whole call ends, so the pointer kept in Entry stays valid during the comparison.
    ExpectEntry(record.driveArray[2], {"hdd", "4096", std::string(63, 'M').c_str(), "sata", "sdb", "", ""});
    ExpectEntry(record.driveArray[3], {"hdd", "4096", "", "sata", "sdc", "IDENTIFY", ""});
    ExpectEntry(record.driveArray[4], {"hdd", "4096", "", "sas", "sdd", "", ""});
    // The page's length of 8 covers two blanks, "K7G1T" and one zero byte. The blanks and the zero
    // are dropped, and the text beyond the length must not appear.
    ExpectEntry(record.driveArray[5], {"hdd", "4096", "", "sas", "sde", "K7G1T", ""});
}

TEST_F(CurrentDisks, SizesOfTwoTerabytesAndMoreInFullDecimal)
{
    // 7814037168 is more than 32 bits hold, as is the size in bytes, so a narrower number anywhere
    // on the way would give a wrong text.
    add(support::sysDisk("sda", support::ataDevice(0), 7814037168ULL), 7814037168ULL * 512); // a 4 TB disk
    const StorageInformation record = drives();
    ASSERT_EQ(record.quantitySCSI, 1);
    EXPECT_STREQ(record.driveArray[0].size, "4000787030016");
}

// IDE disks and current ones on one machine, each with partitions: the IDE disks'
// partitions first, then the others' in the disks' order.
TEST_F(CurrentDisks, PartitionsOfIdeDisksThenOfTheOthers)
{
    if (!support::installed("sfdisk") || !support::installed("fdisk"))
        GTEST_SKIP() << "sfdisk and fdisk (util-linux) are not installed";
    // The IDE capacity is also written in sectors of 512 bytes: 1 GiB is 2097152.
    support::ideDrive(directory, "hda", "disk\n", "ST380011A\n", std::to_string(GiB / 512) + "\n");
    support::DiskImage(image("hda"), GiB);
    // Makes one primary partition, an extended one, and a logical one inside it; only the first is
    // expected in the list.
    support::sfdisk(image("hda"), "label: dos\nsize=100MiB, type=83\ntype=5\nsize=10MiB, type=83\n");
    add(support::sysDisk("sda", support::ataDevice(0), GiB / 512), GiB);
    support::sfdisk(image("sda"), "label: gpt\nsize=100MiB, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n"
                                  "size=200MiB, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n");
    // The partition table of this disk counts in blocks of 4096 bytes, while the size given here
    // stays in units of 512.
    add(support::nvmeDisk("nvme0n1", 0, GiB / 512).with("queue/logical_block_size", "4096\n"), GiB);
    // The answers to fdisk's prompts: a new DOS table, a primary partition of 8 MiB, an extended
    // one over the rest, then two logical ones of 4 MiB. Empty lines accept the offered start or
    // end, so their number matters.
    support::fdisk(image("nvme0n1"), 4096, "o\nn\np\n1\n\n+8M\nn\ne\n2\n\n\nn\n\n+4M\nn\n\n+4M\nw\n");

    const StorageInformation record = drives();
    EXPECT_EQ(names(record), (std::vector<std::string>{"Primary Master", "nvme0n1", "sda"}));
    EXPECT_EQ(record.quantityIDE, 1);
    EXPECT_EQ(record.quantitySCSI, 2);

    // The IDE disk keeps its rule: its extended partition of type 0x05 is not followed.
    std::vector<Listed> expected =
        support::expectedMbr(support::sfdiskDump(image("hda")), "/dev/hda", 512, support::ideExtended);
    // Checks the expectation itself, so that an empty or misread dump cannot agree with an empty
    // answer. 100 MiB is 104857600 bytes.
    ASSERT_EQ(expected, (std::vector<Listed>{{"/dev/hda1", "104857600", "Linux"}}));
    // The prefix ends in "p" because the disk's name ends in a digit. The extended partition is
    // followed here, which gives p1, p5 and p6.
    const std::vector<Listed> nvme = support::expectedMbr(support::fdiskList(image("nvme0n1"), 4096, false),
                                                          "/dev/nvme0n1p", 4096, support::currentExtended);
    ASSERT_EQ(nvme.size(), 3u);
    EXPECT_EQ(nvme[1], (Listed{"/dev/nvme0n1p5", "4194304", "Linux"}));
    expected.insert(expected.end(), nvme.begin(), nvme.end());
    const std::vector<Listed> sda = support::expectedGpt(support::sfdiskDump(image("sda")), "/dev/sda", 512);
    expected.insert(expected.end(), sda.begin(), sda.end());
    EXPECT_EQ(partitions(), expected);
}

TEST_F(CurrentDisks, TwentySixPartitionsReachedAcrossDisks)
{
    if (!support::installed("sfdisk"))
        GTEST_SKIP() << "sfdisk (util-linux) is not installed";
    // The disks hold 40 partitions together, while the record has room for 26. The two partition
    // types differ, so entries taken from the wrong disk would also show in the file system text.
    std::string twenty = "label: gpt\n", ten = "label: gpt\n";
    for (int i = 0; i < 20; ++i)
        twenty += "size=1MiB, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n";
    for (int i = 0; i < 10; ++i)
        ten += "size=1MiB, type=0657FD6D-A4AB-43C4-84E5-0933C84B4F4F\n";
    add(support::nvmeDisk("nvme0n1", 0, 64 * MiB / 512), 64 * MiB);
    support::sfdisk(image("nvme0n1"), ten);
    add(support::sysDisk("sda", support::ataDevice(0), 64 * MiB / 512), 64 * MiB);
    support::sfdisk(image("sda"), twenty);
    add(support::sysDisk("sdb", support::ataDevice(1), 64 * MiB / 512), 64 * MiB);
    support::sfdisk(image("sdb"), ten);
    int quantity = 0;
    const std::vector<Listed> found = partitions(&quantity);
    EXPECT_EQ(quantity, 26);
    std::vector<Listed> expected = support::expectedGpt(support::sfdiskDump(image("nvme0n1")), "/dev/nvme0n1p", 512);
    const std::vector<Listed> sda = support::expectedGpt(support::sfdiskDump(image("sda")), "/dev/sda", 512);
    // nvme0n1 comes first and uses 10 places, so 16 of sda's 20 fit and none of sdb's.
    expected.insert(expected.end(), sda.begin(), sda.begin() + 16);
    EXPECT_EQ(found, expected);
}

// A table that cannot be read, or is damaged, ends that disk's list alone.
TEST_F(CurrentDisks, ADamagedTableEndsOnlyItsDisksList)
{
    if (!support::installed("sfdisk"))
        GTEST_SKIP() << "sfdisk (util-linux) is not installed";
    const std::string gpt = "label: gpt\nsize=1MiB, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n";
    for (const char* name : {"sda", "sdb", "sdc", "sdd", "sde"}) {
        // The third letter gives each disk its own ATA device, 0 for sda up to 4 for sde.
        add(support::sysDisk(name, support::ataDevice(name[2] - 'a'), 64 * MiB / 512), 64 * MiB);
        support::sfdisk(image(name), gpt);
    }
    // GPT keeps one header in block 1 and a backup in the last block. Offset 8 is just past the
    // signature, within the bytes the header's checksum covers. Both are changed because either
    // one intact would still describe the table.
    support::poke(image("sdb"), 512 + 8, "X");         // both headers damaged
    support::poke(image("sdb"), 64 * MiB - 512 + 8, "X");
    // Only blocks 0 and 1 remain, so the header is there but the partition entries from block 2 on
    // are not, nor is the backup at the end.
    std::filesystem::resize_file(image("sdc"), 2 * 512); // the image ends after the primary header
    // The kernel's files for sdd stay, so the disk is still found and only opening it fails.
    std::filesystem::remove(image("sdd"));               // no device to open
    // The intact disks stand before and after the three bad ones, so sde1 shows that reading goes
    // on past each failure.
    EXPECT_EQ(partitions(), (std::vector<Listed>{{"/dev/sda1", "1048576", "Linux filesystem"},
                                                 {"/dev/sde1", "1048576", "Linux filesystem"}}));
}

} // namespace
