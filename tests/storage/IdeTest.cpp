// The IDE disks on the first two channels, from /proc/ide and each drive's identify data.
#include "Tamrin.h"
#include "storage/IdeDrives.h"
#include "storage/storage.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

// Tests first write the drives they want under the machine directory and then call inventory(),
// which boots that machine and asks for the storage record through the public GetInfo.
class IdeDrives : public support::MachineTest {
protected:
    StorageInformation inventory()
    {
        boot();
        StorageInformation record;
        // The record starts zeroed, so a text the library does not fill reads as empty and a count
        // it does not raise reads as 0.
        std::memset(&record, 0, sizeof record);
        EXPECT_EQ(GetInfo(INFO_STORAGE, &record), 0);
        return record;
    }
};

struct Layout {
    std::map<std::string, std::string> media; // drive name -> media text
    std::vector<std::string> found;           // ControllerNo of the disks, in order
};

void PrintTo(const Layout& layout, std::ostream* os)
{
    // Only the first line of the media text is printed, to keep test names readable. Without a
    // newline find gives npos, and substr then takes the whole text.
    for (const auto& [name, media] : layout.media)
        *os << name << "=" << media.substr(0, media.find('\n')) << " ";
}


class IdeLayout : public IdeDrives, public testing::WithParamInterface<Layout> {};

TEST_P(IdeLayout, ListsTheDisksInPositionOrder)
{
    for (const auto& [name, media] : GetParam().media)
        support::ideDrive(directory, name, media, "model of " + name + "\n", "1000\n");
    const StorageInformation record = inventory();
    // A wrong count ends the test here, before the loop compares entries that were not filled.
    ASSERT_EQ(record.quantityIDE, int(GetParam().found.size()));
    for (size_t i = 0; i < GetParam().found.size(); ++i) {
        // The text comes from the drive's letter and not from its place in the array: with a lone
        // disk at hdd, entry 0 reads "Secondry Slave".
        EXPECT_STREQ(record.driveArray[i].ControllerNo, GetParam().found[i].c_str());
        EXPECT_STREQ(record.driveArray[i].type, "hdd");
        EXPECT_STREQ(record.driveArray[i].ControllerType, "ide");
    }
}

// The media text must be exactly "disk", with or without its newline: "disks" is no disk, and
// drives of other media take no entry in the array.
INSTANTIATE_TEST_SUITE_P(Positions, IdeLayout, testing::Values(
    Layout{{{"hda", "disk\n"}, {"hdc", "cdrom\n"}}, {"Primary Master"}},
    Layout{{{"hda", "cdrom\n"}, {"hdb", "disk\n"}}, {"Primary Slave"}},
    // A longer media text before a disk: the disk's shorter text is read into a clean field.
    Layout{{{"hda", "floppy\n"}, {"hdb", "disk\n"}}, {"Primary Slave"}},
    Layout{{{"hda", "disk\n"}, {"hdb", "disk\n"}, {"hdc", "disk\n"}, {"hdd", "disk\n"}},
           {"Primary Master", "Primary Slave", "Secondry Master", "Secondry Slave"}},
    Layout{{{"hdc", "cdrom\n"}, {"hdd", "disk"}}, {"Secondry Slave"}},
    Layout{{{"hda", "disks\n"}, {"hdb", "tape\n"}}, {}}));

TEST_F(IdeDrives, DiskFieldsFromTheKernelAndTheIdentifyData)
{
    // The capacity is in sectors of 512 bytes and the record holds bytes: 78165360 * 512 =
    // 40020664320.
    support::ideDrive(directory, "hda", "disk\n", "Maxtor 6Y080L0\n", "78165360\n");
    directory.write("dev/hda", "");
    directory.write("dev/hda.identify", support::identify("Y2JT4MWE"));
    // A capacity with the 0x prefix is read as hexadecimal, so 0x10 is 16 sectors or 8192 bytes.
    // The model is longer than its field, which keeps 63 characters and the terminator.
    support::ideDrive(directory, "hdb", "disk\n", std::string(100, 'M') + "\n", "0x10\n");
    directory.write("dev/hdb", ""); // no identify data: the request fails
    support::ideDrive(directory, "hdc", "disk\n"); // no model or capacity file
    const StorageInformation record = inventory();
    ASSERT_EQ(record.quantityIDE, 3);
    const DriveInfo& first = record.driveArray[0];
    EXPECT_STREQ(first.model, "Maxtor 6Y080L0");
    EXPECT_STREQ(first.size, "40020664320");
    EXPECT_STREQ(first.SerialNo, "Y2JT4MWE");
    EXPECT_EQ(first.isRaid, 0);
    EXPECT_EQ(first.FirmwareVersion[0], 0);
    EXPECT_EQ(std::string(record.driveArray[1].model), std::string(63, 'M')); // bounded by the field
    EXPECT_STREQ(record.driveArray[1].size, "8192");
    EXPECT_STREQ(record.driveArray[1].SerialNo, "");
    EXPECT_STREQ(record.driveArray[2].model, "");
    EXPECT_STREQ(record.driveArray[2].size, "");
    EXPECT_STREQ(record.driveArray[2].SerialNo, "");
    EXPECT_EQ(record.quantitySCSI, 0);
}

TEST_F(IdeDrives, TwentyCharacterSerialAndAStaleSlot)
{
    // The CD-ROM drive takes no entry, so the disk at hdb lands in entry 0, the one whose serial
    // number is filled with stale text below.
    support::ideDrive(directory, "hda", "cdrom\n");
    support::ideDrive(directory, "hdb", "disk\n", "m\n", "1\n");
    directory.write("dev/hdb", "");
    // The serial number fills its 20 bytes with no zero behind it, and other text follows at once.
    // The reader has to stop after T by itself and write its own terminator over the stale x
    // characters.
    directory.write("dev/hdb.identify", support::identify("ABCDEFGHIJKLMNOPQRST+beyond"));
    boot();
    StorageInformation record;
    std::memset(&record, 0, sizeof record);
    std::memset(record.driveArray[0].SerialNo, 'x', sizeof record.driveArray[0].SerialNo);
    GetStorageInfo(&record);
    ASSERT_EQ(record.quantityIDE, 1);
    EXPECT_STREQ(record.driveArray[0].SerialNo, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(record.driveArray[0].size, "512");
}

TEST_F(IdeDrives, WithoutTheIdeTreeThereAreNoDrives)
{
    testing::internal::CaptureStdout();
    StorageInformation record;
    std::memset(&record, 0, sizeof record);
    // The count is preset so that the 0 expected below shows it was written, even though there was
    // no tree to read.
    record.quantityIDE = 7;
    boot();
    EXPECT_EQ(GetInfo(INFO_STORAGE, &record), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No ide devices.");
    EXPECT_EQ(record.quantityIDE, 0);
}

TEST(StorageText, StripretRemovesOneNewline)
{
    // At most one newline goes, and only from the end; a carriage return before it stays. The
    // empty text checks that nothing ahead of the buffer is taken for its last character.
    const std::pair<const char*, const char*> cases[] = {
        {"disk\n", "disk"}, {"disk", "disk"}, {"", ""}, {"disk\n\n", "disk\n"}, {"disk\r\n", "disk\r"}, {"\n", ""}};
    for (const auto& [in, out] : cases) {
        char text[16];
        std::strcpy(text, in);
        stripret(text);
        EXPECT_STREQ(text, out) << in;
    }
}

TEST(StorageText, LltostrWritesDecimalWithinThirteenBytes)
{
    const std::pair<unsigned long long, const char*> cases[] = {
        {0, ""},
        {7, "7"},
        {100, "100"},
        {999999999999ULL, "999999999999"},
        {1000000000000ULL, ""}, // outside its twelve places: no text rather than a wrong one
        {18446744073709551615ULL, ""},
    };
    for (const auto& [value, text] : cases) {
        // Thirteen bytes hold twelve digits and the terminator. The eight # characters behind them
        // show any write beyond that.
        char out[13 + 8];
        std::memset(out, '#', sizeof out);
        lltostr(out, value);
        EXPECT_STREQ(out, text) << value;
        EXPECT_EQ(std::string(out + 13, 8), std::string(8, '#')) << value;
    }
}

TEST(StorageText, FieldsGetEveryDigitWithinTheField)
{
    const struct {
        unsigned long long value;
        size_t size;
        const char* text;
    } cases[] = {
        {0, 64, ""},
        {2199023255040ULL, 64, "2199023255040"}, // the largest boot-record partition, 2^32 - 1 sectors
        {18446744073709551615ULL, 64, "18446744073709551615"},
        {123456, 4, "123"},
        {5, 1, ""},
    };
    for (const auto& c : cases) {
        // One byte more than the largest size, so that even a field of 64 has a # behind it to
        // check.
        char out[64 + 1];
        std::memset(out, '#', sizeof out);
        DecimalText(out, c.size, c.value);
        EXPECT_STREQ(out, c.text) << c.value;
        EXPECT_EQ(out[c.size], '#') << c.value;
    }
}

} // namespace
