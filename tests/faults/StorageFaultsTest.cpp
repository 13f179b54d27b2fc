// The storage exports with each platform call failing in turn: every failure shows as a
// drive missing from the list, a drive with one field empty, or a disk whose partitions
// end where its boot records could no longer be read; the rest of the record is what
// the machine gives without the failure, nothing is written outside the record and no
// descriptor stays open.
#include "Tamrin.h"
#include "storage/DiskImage.h"
#include "storage/FaultRuns.h"
#include "storage/IdeDrives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using support::Fault;

constexpr uint32_t Cylinder = 16065; // 255 heads of 63 sectors

// What one failing call does to one drive of the list.
enum class Effect { Unchanged, Missing, NoModel, NoSize, NoSerial };

// How a failing call of a kind shows on the drives it concerns (drivesOf).
struct TextFault {
    Fault fault;
    const char* part; // of the target
    Effect effect;
};

const TextFault textFaults[] = {
    {Fault::OpenDirectory, "/proc/ide", Effect::Missing}, // the tree, a channel or a drive
    {Fault::ListDirectory, "/sys/block", Effect::Unchanged}, // the machine has no other disks
    {Fault::Open, "/media", Effect::Missing},
    {Fault::Read, "/media", Effect::Missing},
    {Fault::Open, "/model", Effect::NoModel},
    {Fault::Read, "/model", Effect::NoModel},
    {Fault::Open, "/capacity", Effect::NoSize},
    {Fault::Read, "/capacity", Effect::NoSize},
    {Fault::Open, "/dev/hd", Effect::NoSerial},
    {Fault::Ioctl, "/dev/hd", Effect::NoSerial}, // the identify request
    // The kernel's texts are shorter than half of what is asked for.
    {Fault::ShortRead, "/media", Effect::Unchanged},
    {Fault::ShortRead, "/model", Effect::Unchanged},
    {Fault::ShortRead, "/capacity", Effect::Unchanged},
};

// The effect of failing call `target` of `fault`, from the table; false when none.
bool textEffect(Fault fault, const std::string& target, Effect& effect)
{
    for (const TextFault& row : textFaults)
        if (row.fault == fault && target.find(row.part) != std::string::npos) {
            effect = row.effect;
            return true;
        }
    return false;
}

// The drives that call `ordinal` (from 1) on `target` concerns: the drive it names, both
// drives of the tree, or, for a channel's directory (opened once for each of its two
// drives in turn), the drive it is opened for.
std::set<std::string> drivesOf(const std::string& target, int ordinal)
{
    if (target == "/proc/ide")
        return {"hda", "hdb", "hdc", "hdd"};
    const size_t at = target.find("/hd");
    if (at != std::string::npos)
        return {target.substr(at + 1, 3)};
    const size_t channel = target.rfind("/ide");
    if (channel == std::string::npos)
        return {};
    return {std::string("hd") + char('a' + 2 * (target[channel + 4] - '0') + ordinal - 1)};
}

// Which call on its target call number n of `fault` is (from 1).
int ordinalOnTarget(const support::FaultPlatform& clean, Fault fault, int n)
{
    int ordinal = 0;
    for (int i = 1; i <= n; ++i)
        ordinal += clean.target(fault, i) == clean.target(fault, n);
    return ordinal;
}

// The partitions of a disk still listed when its boot-record read number `read` (from
// 1; a seek and a read of one sector each) fails. hda: 1 Linux, 2 the extended
// partition, whose chain holds Linux (5), NTFS (6, not reported) and swap (7), then 3
// FAT32; hdb: 1 swap.
struct CutDisk {
    const char* disk;
    int read;
    const char* listed;
};

const CutDisk cutDisks[] = {
    {"hda", 1, ""},               // the master boot record: the disk ends
    {"hda", 2, "hda1 hda3"},      // the first extended boot record: the chain ends, slot 3 goes on
    {"hda", 3, "hda1 hda5 hda3"}, // the NTFS partition's record
    {"hda", 4, "hda1 hda5 hda3"}, // the swap partition's record
    {"hdb", 1, ""},
};

class StorageFaults : public support::FaultRuns, public testing::WithParamInterface<Fault> {
protected:
    void SetUp() override
    {
        support::ideDrive(directory, "hda", "disk\n", "ST380011A\n", std::to_string(10 * Cylinder) + "\n");
        support::ideDrive(directory, "hdb", "disk\n", "WDC WD800JB-00JJC0\n", std::to_string(2 * Cylinder) + "\n");
        support::ideDrive(directory, "hdc", "cdrom\n", "HL-DT-ST DVD-ROM\n");
        directory.write("dev/hda.identify", support::identify("5JVQ1ABC"));
        directory.write("dev/hdb.identify", support::identify("WD-WMAM9AB12345"));
        const support::DiskImage hda(directory.path() + "/dev/hda", 10ULL * Cylinder * 512);
        const uint32_t extended = 3 * Cylinder;
        hda.bootRecord(0, {{0x83, 63, 3 * Cylinder - 63}, {0x0F, extended, 6 * Cylinder},
                           {0x0B, 9 * Cylinder, Cylinder}});
        hda.bootRecord(extended, {{0x83, 63, Cylinder - 63}, {0x05, Cylinder, Cylinder}});
        hda.bootRecord(extended + Cylinder, {{0x07, 63, Cylinder - 63}, {0x05, 2 * Cylinder, Cylinder}});
        hda.bootRecord(extended + 2 * Cylinder, {{0x82, 63, Cylinder - 63}});
        const support::DiskImage hdb(directory.path() + "/dev/hdb", 2ULL * Cylinder * 512);
        hdb.bootRecord(0, {{0x82, 63, 2 * Cylinder - 63}});
        boot();
    }

    // Every kind of call a clean run makes is among those failed in turn.
};

const std::vector<Fault> storageKinds = {Fault::Open,  Fault::Read,          Fault::ShortRead,    Fault::LongSeek,
                                         Fault::Ioctl, Fault::OpenDirectory, Fault::ListDirectory};

// The drive of a list entry.
std::string diskOf(const DriveInfo& drive)
{
    static const char* const names[] = {"hda", "hdb", "hdc", "hdd"};
    static const char* const positions[] = {"Primary Master", "Primary Slave", "Secondry Master",
                                            "Secondry Slave"};
    for (int n = 0; n < 4; ++n)
        if (std::strcmp(drive.ControllerNo, positions[n]) == 0)
            return names[n];
    return "?";
}

// The clean list with `effect` applied to `drives`.
StorageInformation expectedDrives(const StorageInformation& clean, Effect effect, const std::set<std::string>& drives)
{
    StorageInformation expected = {};
    for (int i = 0; i < clean.quantityIDE; ++i) {
        DriveInfo drive = clean.driveArray[i];
        if (drives.count(diskOf(drive))) {
            if (effect == Effect::Missing)
                continue;
            if (effect == Effect::NoModel)
                std::memset(drive.model, 0, sizeof drive.model);
            if (effect == Effect::NoSize)
                std::memset(drive.size, 0, sizeof drive.size);
            if (effect == Effect::NoSerial)
                std::memset(drive.SerialNo, 0, sizeof drive.SerialNo);
        }
        expected.driveArray[expected.quantityIDE++] = drive;
    }
    return expected;
}

TEST_P(StorageFaults, DrivesListedAreThoseOfTheMachineWithTheFailure)
{
    support::FaultPlatform clean(*machine, Fault::Open, 0);
    const StorageInformation found = through<StorageInformation>(clean, INFO_STORAGE);
    ASSERT_EQ(found.quantityIDE, 2);
    EXPECT_STREQ(found.driveArray[1].SerialNo, "WD-WMAM9AB12345");
    support::expectEveryKindFailed(clean, storageKinds);
    const Fault fault = GetParam();
    for (int n = 1; n <= clean.calls(fault); ++n) {
        const std::string target = clean.target(fault, n);
        SCOPED_TRACE(testing::Message() << fault << " #" << n << " (" << target << ")");
        Effect effect = Effect::Unchanged;
        ASSERT_TRUE(textEffect(fault, target, effect)) << "no expectation for this call";
        support::FaultPlatform failing(*machine, fault, n);
        const StorageInformation got = through<StorageInformation>(failing, INFO_STORAGE);
        const StorageInformation expected =
            expectedDrives(found, effect, drivesOf(target, ordinalOnTarget(clean, fault, n)));
        ASSERT_EQ(got.quantityIDE, expected.quantityIDE);
        EXPECT_EQ(got.quantitySCSI, 0);
        for (int i = 0; i < got.quantityIDE; ++i) {
            const DriveInfo &a = got.driveArray[i], &b = expected.driveArray[i];
            EXPECT_STREQ(a.ControllerNo, b.ControllerNo) << "entry " << i;
            EXPECT_STREQ(a.model, b.model) << "entry " << i;
            EXPECT_STREQ(a.size, b.size) << "entry " << i;
            EXPECT_STREQ(a.SerialNo, b.SerialNo) << "entry " << i;
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "entry " << i;
        }
        // The slot after the last may hold a non-disk's media text, no more.
        for (int i = got.quantityIDE + 1; i < 24; ++i)
            EXPECT_TRUE(support::isZero(&got.driveArray[i], sizeof(DriveInfo))) << "entry " << i;
    }
}

// The partitions listed, by their descriptions, and the clean entries they must equal.
std::vector<PARTITION> expectedPartitions(const PartitionInformation& clean, const std::set<std::string>& dropped,
                                          const std::string& disk, const char* listed)
{
    std::set<std::string> kept;
    std::istringstream names(listed ? listed : "");
    for (std::string name; names >> name;)
        kept.insert("/dev/" + name);
    std::vector<PARTITION> expected;
    for (int i = 0; i < clean.quantity; ++i) {
        const std::string description = clean.partition[i].description;
        const std::string of = description.substr(5, 3);
        if (dropped.count(of))
            continue;
        if (listed && of == disk && !kept.count(description))
            continue;
        expected.push_back(clean.partition[i]);
    }
    return expected;
}

TEST_P(StorageFaults, PartitionsEndWhereTheBootRecordsCouldNotBeRead)
{
    support::FaultPlatform clean(*machine, Fault::Open, 0);
    const PartitionInformation found = through<PartitionInformation>(clean, INFO_PARTITION);
    ASSERT_EQ(found.quantity, 5);
    EXPECT_STREQ(found.partition[2].description, "/dev/hda7");
    EXPECT_STREQ(found.partition[2].FileSystem, "Linux swap");
    support::expectEveryKindFailed(clean, storageKinds);
    const Fault fault = GetParam();
    for (int n = 1; n <= clean.calls(fault); ++n) {
        const std::string target = clean.target(fault, n);
        SCOPED_TRACE(testing::Message() << fault << " #" << n << " (" << target << ")");
        std::set<std::string> dropped; // disks whose partitions are all gone
        std::string disk;             // the disk whose boot records are cut
        const char* listed = nullptr;  // what is left of it
        Effect effect = Effect::Unchanged;
        if (target.compare(0, 7, "/dev/hd") == 0 && fault != Fault::Ioctl) {
            disk = target.substr(5);
            const int ordinal = ordinalOnTarget(clean, fault, n);
            if (fault == Fault::Open)
                dropped.insert(disk);
            else {
                for (const CutDisk& row : cutDisks)
                    if (disk == row.disk && ordinal == row.read)
                        listed = row.listed;
                ASSERT_NE(listed, nullptr) << "no expectation for boot-record read " << ordinal;
            }
        } else {
            ASSERT_TRUE(textEffect(fault, target, effect)) << "no expectation for this call";
            if (effect == Effect::Missing)
                dropped = drivesOf(target, ordinalOnTarget(clean, fault, n));
        }
        support::FaultPlatform failing(*machine, fault, n);
        const PartitionInformation got = through<PartitionInformation>(failing, INFO_PARTITION);
        const std::vector<PARTITION> expected = expectedPartitions(found, dropped, disk, listed);
        ASSERT_EQ(got.quantity, int(expected.size()));
        for (int i = 0; i < got.quantity; ++i) {
            EXPECT_STREQ(got.partition[i].description, expected[size_t(i)].description) << "entry " << i;
            EXPECT_EQ(std::memcmp(&got.partition[i], &expected[size_t(i)], sizeof(PARTITION)), 0) << "entry " << i;
        }
        for (int i = got.quantity; i < 26; ++i)
            EXPECT_TRUE(support::isZero(&got.partition[i], sizeof(PARTITION))) << "entry " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, StorageFaults, testing::ValuesIn(storageKinds), support::KindName());

} // namespace
