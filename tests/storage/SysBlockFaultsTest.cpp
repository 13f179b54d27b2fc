// The disks of /sys/block with each platform call failing in turn: a kernel file that
// cannot be read empties its field alone (the disk's size: the disk is not listed), the
// listing of /sys/block takes all of them, a device link that does not resolve leaves an
// sd* disk a SCSI disk, and a disk whose blocks cannot be read loses partitions of its own
// only; nothing is written outside the records and no descriptor stays open.
#include "Tamrin.h"
#include "storage/DiskImage.h"
#include "storage/FaultRuns.h"
#include "storage/PartitionTools.h"
#include "storage/SysBlock.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <map>

namespace {

using support::Fault;

constexpr uint64_t MiB = 1ULL << 20;

// What a failing call on a kernel file does to the entry of its disk.
enum class Effect { Unchanged, Missing, NoType, NoModel, NoSerial, NoFirmware, Scsi };

struct FileFault {
    const char* suffix; // of the path
    Effect effect;
};

const FileFault fileFaults[] = {
    {"/size", Effect::Missing},
    {"/queue/rotational", Effect::NoType},
    {"/queue/logical_block_size", Effect::Unchanged}, // 512, as the disks have
    {"/device/model", Effect::NoModel},
    {"/device/vpd_pg80", Effect::NoSerial},
    {"/device/serial", Effect::NoSerial},
    {"/device/rev", Effect::NoFirmware},
    {"/device/firmware_rev", Effect::NoFirmware},
    {"/device", Effect::Scsi}, // its resolution
};

// The size test has to come first: for a text shorter than the suffix, text.size() - length would
// wrap to a huge position and compare would throw std::out_of_range.
bool EndsWith(const std::string& text, const char* suffix)
{
    const size_t length = std::strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// The disk of a /sys/block path, or the empty text.
std::string DiskOf(const std::string& path)
{
    // For "/sys/block/sda/device/model" the prefix is 11 characters and the next slash is at 14,
    // so the name is the 3 characters "sda". Without a later slash, find gives npos and substr
    // stops at the end of the text. The bare "/sys/block" does not match the prefix and gives the
    // empty text.
    const std::string prefix = "/sys/block/";
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size())
        return std::string();
    return path.substr(prefix.size(), path.find('/', prefix.size()) - prefix.size());
}

Effect EffectOf(const std::string& path)
{
    // The first matching row wins, but no suffix here ends another, so the rows may stand in any
    // order. "/device" matches only the link itself, not the files below it.
    for (const FileFault& row : fileFaults)
        if (EndsWith(path, row.suffix))
            return row.effect;
    return Effect::Unchanged;
}

void Apply(Effect effect, DriveInfo& drive)
{
    // Indexed by the value of Effect, so the order must follow the enum: NoType is 2, NoFirmware
    // 5. Scsi lies past the end and is handled before the lookup. A field is cleared over 64
    // bytes, not just at its first one, because the records are compared byte by byte.
    char* const fields[] = {nullptr, nullptr, drive.type, drive.model, drive.SerialNo, drive.FirmwareVersion};
    if (effect == Effect::Scsi)
        std::strcpy(drive.ControllerType, "scsi");
    else if (effect != Effect::Unchanged && effect != Effect::Missing)
        std::memset(fields[int(effect)], 0, 64);
}

bool IsSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole)
{
    // Taking the earliest match for each item is enough. With part {p1, p6} and whole {p1, p5, p6,
    // p7}, at goes 1, 1, 2, 2 and equals the size of part. An empty part is accepted.
    size_t at = 0;
    for (const std::string& item : whole)
        if (at < part.size() && part[at] == item)
            ++at;
    return at == part.size();
}

class SysBlockFaults : public support::FaultRuns, public testing::WithParamInterface<Fault> {
protected:
    // Skipping here also keeps the test body from running. Both images get their partition tables
    // before boot(), so the tests start from complete disks.
    void SetUp() override
    {
        if (!support::installed("sfdisk"))
            GTEST_SKIP() << "sfdisk (util-linux) is not installed";
        support::addDisk(directory, support::sysDisk("sda", support::ataDevice(0), 64 * MiB / 512)
                                        .with("device/model", "QEMU HARDDISK\n")
                                        .with("device/rev", "2.5+\n")
                                        .with("device/vpd_pg80", support::unitSerialPage("QM00001")));
        support::DiskImage(image("sda"), 64 * MiB);
        support::sfdisk(image("sda"), "label: gpt\nsize=1MiB, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n"
                                      "size=2MiB, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n");
        support::addDisk(directory, support::nvmeDisk("nvme0n1", 0, 64 * MiB / 512)
                                        .with("device/model", "NVMe disk\n")
                                        .with("device/serial", "NV123\n")
                                        .with("device/firmware_rev", "1.0\n"));
        support::DiskImage(image("nvme0n1"), 64 * MiB);
        // Type 5 makes the second partition an extended one; the last three become logical
        // partitions, numbered from 5. Each has its own table block, so finding them takes several
        // reads that can fail separately.
        support::sfdisk(image("nvme0n1"), "label: dos\nsize=1MiB, type=83\ntype=5\nsize=1MiB, type=82\n"
                                          "size=1MiB, type=83\nsize=1MiB, type=b\n");
        boot();
    }
    std::string image(const std::string& name) const { return directory.path() + "/dev/" + name; }

};

// The list supplies the test parameters and is also what the clean run is checked against in the
// first test.
const std::vector<Fault> sysBlockKinds = {Fault::Open,  Fault::Read,          Fault::ShortRead,     Fault::LongSeek,
                                          Fault::Ioctl, Fault::OpenDirectory, Fault::ListDirectory, Fault::ResolvePath};

TEST_P(SysBlockFaults, AFailureTakesOneFieldOrTheDiskItConcerns)
{
    // Calls are counted from 1, so number 0 lets every call through. This run gives the reference
    // record and the path of each call; the later runs rely on reaching call n by the same
    // sequence.
    support::FaultPlatform clean(*machine, Fault::Open, 0);
    const StorageInformation found = through<StorageInformation>(clean, INFO_STORAGE);
    ASSERT_EQ(found.quantitySCSI, 2);
    // nvme0n1 sorts before sda, so sda is entry 1.
    EXPECT_STREQ(found.driveArray[1].SerialNo, "QM00001");
    support::expectEveryKindFailed(clean, sysBlockKinds);
    const Fault fault = GetParam();
    for (int n = 1; n <= clean.calls(fault); ++n) {
        const std::string target = clean.target(fault, n);
        SCOPED_TRACE(testing::Message() << fault << " #" << n << " (" << target << ")");
        // Starts as zeros because all 24 entries are compared below, the unused ones too.
        StorageInformation expected = {};
        const bool everyDisk = fault == Fault::ListDirectory && target == "/sys/block";
        for (int i = 0; i < found.quantitySCSI && !everyDisk; ++i) {
            DriveInfo drive = found.driveArray[i];
            // A short read is expected to change nothing: the rest of the file must still be
            // fetched. A path outside /sys/block gives an empty name, which matches neither disk.
            const bool concerned = DiskOf(target) == drive.ControllerNo && fault != Fault::ShortRead;
            const Effect effect = concerned ? EffectOf(target) : Effect::Unchanged;
            // Later disks move up. If the size of nvme0n1 fails, sda goes from entry 1 to entry 0
            // and the quantity is 1.
            if (effect == Effect::Missing)
                continue;
            Apply(effect, drive);
            expected.driveArray[expected.quantitySCSI++] = drive;
        }
        support::FaultPlatform failing(*machine, fault, n);
        const StorageInformation got = through<StorageInformation>(failing, INFO_STORAGE);
        ASSERT_EQ(got.quantitySCSI, expected.quantitySCSI);
        // Whole entries are compared, so bytes left behind after a text's terminator count as a
        // difference.
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(std::memcmp(&got.driveArray[i], &expected.driveArray[i], sizeof(DriveInfo)), 0)
                << "entry " << i << ": " << got.driveArray[i].ControllerNo;
    }
}

const char* const diskNames[] = {"sda", "nvme0n1"};

// The partitions of each disk, by description.
std::map<std::string, std::vector<std::string>> ByDisk(const PartitionInformation& record)
{
    std::map<std::string, std::vector<std::string>> disks;
    // "/dev/" is 5 characters, so "/dev/sda1" is matched on its first 8. A disk without partitions
    // gets no key, which is why the caller looks disks up with find.
    for (int i = 0; i < record.quantity; ++i) {
        const std::string description = record.partition[i].description;
        for (const std::string name : diskNames)
            if (description.compare(0, 5 + name.size(), "/dev/" + name) == 0)
                disks[name].push_back(description);
    }
    return disks;
}

TEST_P(SysBlockFaults, AFailureTakesPartitionsOfItsDiskAlone)
{
    support::FaultPlatform clean(*machine, Fault::Open, 0);
    const PartitionInformation found = through<PartitionInformation>(clean, INFO_PARTITION);
    ASSERT_EQ(found.quantity, 6); // nvme0n1p1 p5 p6 p7, sda1 sda2
    const auto cleanDisks = ByDisk(found);
    ASSERT_EQ(cleanDisks.size(), 2u);
    const Fault fault = GetParam();
    for (int n = 1; n <= clean.calls(fault); ++n) {
        const std::string target = clean.target(fault, n);
        SCOPED_TRACE(testing::Message() << fault << " #" << n << " (" << target << ")");
        support::FaultPlatform failing(*machine, fault, n);
        const PartitionInformation got = through<PartitionInformation>(failing, INFO_PARTITION);
        const auto gotDisks = ByDisk(got);
        for (const auto& [disk, partitions] : cleanDisks) {
            const auto left = gotDisks.find(disk);
            const std::vector<std::string> kept = left == gotDisks.end() ? std::vector<std::string>{} : left->second;
            // Three kinds of path concern a disk: the common listing, its own kernel files, and
            // its device node. Unlike in the test above, a short read is not excepted.
            const bool concerned = target == "/sys/block" || DiskOf(target) == disk || target == "/dev/" + disk;
            // A disk that is concerned may lose partitions but not gain or reorder them; the other
            // must keep its full list.
            if (concerned)
                EXPECT_TRUE(IsSubsequence(kept, partitions)) << disk;
            else
                EXPECT_EQ(kept, partitions) << disk;
        }
        // The lists above hold descriptions only. This compares whole records, so a failure that
        // leaves a partition listed with a changed size or file system is caught too.
        for (int i = 0; i < got.quantity; ++i) {
            const auto same = std::find_if(found.partition, found.partition + found.quantity, [&](const PARTITION& p) {
                return std::memcmp(&p, &got.partition[i], sizeof p) == 0;
            });
            EXPECT_NE(same, found.partition + found.quantity) << got.partition[i].description;
        }
    }
}

// Both tests run once for each of the eight kinds, and each run goes through all the calls of its
// kind.
INSTANTIATE_TEST_SUITE_P(Calls, SysBlockFaults, testing::ValuesIn(sysBlockKinds), support::KindName());

} // namespace
