// Finding the entry point in physical memory and copying the structure table.
#include "SmBios/SmBios.h"
#include "support/MachineDirectory.h"
#include "support/Smbios.h"

#include <gtest/gtest.h>

namespace {

using support::Structure;

// Two structures, of type 0 and type 1, make up the table, so an entry point that counts 2 covers
// both and one that counts 1 hides the second.
const std::vector<Structure> identity{support::bios("Vendor", "1.0", "01/02/2003"),
                                      support::system("Maker", "Product", "v1", "S1")};

class Discovery : public support::MachineTest {
protected:
    // Places raw bytes in physical memory at `address`.
    void place(uint32_t address, const std::string& bytes) { directory.write(support::memoryRegion(address), bytes); }

    // The BIOS area with entry points at given offsets, the table at `tableAddress`.
    void placeTable(uint32_t tableAddress)
    {
        // Callers take the length for their entry point from tableBytes, so this must run before
        // the entry point is built.
        tableBytes = support::table(identity);
        place(tableAddress, tableBytes);
    }
    std::string tableBytes;
};

// Shows the whole path: the constructor finds the anchor, follows its address and length, and
// copies the table with two zero bytes behind it.
TEST_F(Discovery, CopiesTheTableAnEntryPointNames)
{
    // The table lies below 0xF0000, so it can only be reached through the address in the entry
    // point.
    placeTable(0x000E0020);
    place(0xF0000 + 0x440, support::smEntryPoint(0xE0020, uint16_t(tableBytes.size()), 2));
    boot();
    SmBios reader;
    EXPECT_EQ(reader.InitOK, 1);
    EXPECT_EQ(reader.MatchSMBIOS, 1);
    EXPECT_EQ(reader.MatchDMI, 0);
    EXPECT_EQ(reader.BiosDataLength, tableBytes.size());
    EXPECT_EQ(std::string(reader.BiosData, reader.BiosDataLength), tableBytes);
    // These two reads go past the reported length but stay inside the copy, where two zero bytes
    // close a string set that the table itself leaves open.
    EXPECT_EQ(reader.BiosData[reader.BiosDataLength], 0);
    EXPECT_EQ(reader.BiosData[reader.BiosDataLength + 1], 0);
    EXPECT_EQ(int(reader.SmBiosEntry.HowManyStructures), 2);
    // The reader still exists here, so the descriptor must have been closed during construction
    // and not by a destructor.
    EXPECT_EQ(machine->openDescriptors(), 0u);
}

TEST_F(Discovery, DmiOnlyTableIsReadAndWalkedByItsOwnCount)
{
    placeTable(0x000F8000);
    // The count is 1 although the table holds two structures, which makes the count, not the end
    // of the data, stop the walk.
    place(0xF0000, support::dmiEntryPoint(0xF8000, uint16_t(tableBytes.size()), 1));
    boot();
    SmBios reader;
    EXPECT_EQ(reader.InitOK, 1);
    EXPECT_EQ(reader.MatchSMBIOS, 0);
    EXPECT_EQ(reader.MatchDMI, 1);
    EXPECT_EQ(int(reader.SmBiosEntry.MajorVersion), 0);
    std::unique_ptr<BiosDataItem> bios(reader.GetItem(0, 1));
    ASSERT_NE(bios, nullptr);
    EXPECT_EQ(reader.GetItem(1, 1), nullptr); // the count of 1 ends the walk before it
}

TEST_F(Discovery, SmbiosEntryPointWinsOverALowerDmiOne)
{
    placeTable(0x000E0000);
    const std::string sm = support::smEntryPoint(0xE0000, uint16_t(tableBytes.size()), 2);
    // A legacy entry point takes 15 bytes, so one zero fills its paragraph and 0xF0 more put the
    // SMBIOS one at 0xF0100, again on a 16-byte boundary.
    place(0xF0000, support::dmiEntryPoint(0xE0000, uint16_t(tableBytes.size()), 1) + std::string(1, '\0') +
                       std::string(0x100 - 16, '\0') + sm);
    boot();
    SmBios reader;
    EXPECT_EQ(reader.MatchSMBIOS, 1);
    EXPECT_EQ(reader.MatchDMI, 0);
    // A zero count here shows that the DMI entry point, though it comes first in memory, left
    // nothing behind in the reader.
    EXPECT_EQ(int(reader.DmiEntry.HowManyStructures), 0);
    EXPECT_EQ(int(reader.SmBiosEntry.HowManyStructures), 2);
}

struct AnchorCase {
    const char* kind; // "sm" or "dmi"
    uint32_t offset;  // from 0xF0000
    int found;
};

void PrintTo(const AnchorCase& c, std::ostream* os) { *os << c.kind << " at 0x" << std::hex << c.offset; }

// Takes the table helpers from Discovery and only the parameter from WithParamInterface, because
// deriving from TestWithParam as well would bring in a second Test base.
class AnchorPlacement : public Discovery, public ::testing::WithParamInterface<AnchorCase> {};

TEST_P(AnchorPlacement, IsFoundOnlyWhereTheWholeEntryPointWasRead)
{
    const AnchorCase& c = GetParam();
    // The table sits well outside the BIOS area, so only the anchor's offset differs between
    // cases.
    placeTable(0x00080000);
    const uint16_t length = uint16_t(tableBytes.size());
    place(0xF0000 + c.offset, std::string(c.kind) == "sm" ? support::smEntryPoint(0x80000, length, 2)
                                                          : support::dmiEntryPoint(0x80000, length, 2));
    boot();
    SmBios reader;
    EXPECT_EQ(reader.InitOK, c.found);
    // The sum is 1 when exactly one kind of entry point matched, and 0 when neither did.
    EXPECT_EQ(reader.MatchSMBIOS + reader.MatchDMI, c.found);
}

// The legacy entry point is the shorter one, so it is still found at 0xFFE0, where the SMBIOS one
// is already out of reach.
INSTANTIATE_TEST_SUITE_P(Offsets, AnchorPlacement, ::testing::Values(
    AnchorCase{"sm", 0x0000, 1}, AnchorCase{"sm", 0xFFD0, 1}, AnchorCase{"sm", 0xFFE0, 0},
    AnchorCase{"sm", 0x0008, 0}, // off the paragraph grid
    AnchorCase{"dmi", 0xFFE0, 1}, AnchorCase{"dmi", 0xFFF0, 0}));

TEST_F(Discovery, TableBeyondTwoGibibytesAndAcrossAWindowIsCopied)
{
    // 0x10 bytes before a 64 KiB boundary: the copy reaches into the next window.
    const uint32_t address = 0xBFF8FFF0;
    // 0xBFF8FFF0 is above 0x7FFFFFFF, so an offset kept in a signed 32-bit integer would turn
    // negative before the seek.
    placeTable(address);
    place(0xF0000, support::smEntryPoint(address, uint16_t(tableBytes.size()), 2));
    boot();
    SmBios reader;
    ASSERT_EQ(reader.InitOK, 1);
    EXPECT_EQ(std::string(reader.BiosData, reader.BiosDataLength), tableBytes);
}

TEST_F(Discovery, NoAnchorLeavesTheReaderUninitialised)
{
    // Table bytes at the very start of the BIOS area give the scan data to pass over, but no
    // anchor.
    placeTable(0xF0000);
    boot();
    testing::internal::CaptureStderr();
    SmBios reader;
    // A missing anchor is no error: nothing is printed, and only InitOK tells the caller.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(reader.InitOK, 0);
    EXPECT_EQ(reader.BiosData, nullptr);
    EXPECT_EQ(reader.GetItem(0, 1), nullptr);
    EXPECT_EQ(machine->openDescriptors(), 0u);
}

struct DeviceCase {
    const char* conf;
    // The complete text expected on stderr, including the newline between the device name and the
    // reason.
    const char* message;
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.conf; }

class MissingMemory : public Discovery, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(MissingMemory, IsReportedAndLeavesTheReaderUninitialised)
{
    // A valid dump is present, so the device setting in machine.conf is the only reason for the
    // failure.
    directory.write("smbios.bin", support::smDump(identity));
    directory.write("machine.conf", GetParam().conf);
    boot();
    testing::internal::CaptureStderr();
    SmBios reader;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().message);
    EXPECT_EQ(reader.InitOK, 0);
    EXPECT_EQ(reader.MatchSMBIOS, 0);
}

INSTANTIATE_TEST_SUITE_P(Devices, MissingMemory, ::testing::Values(
    DeviceCase{"devmem = absent\n", "open /dev/mem\n: No such file or directory\n"},
    DeviceCase{"devmem = denied\n", "open /dev/mem\n: Permission denied\n"}));

// Fails the n-th seek.
class FailingSeek : public support::ForwardingPlatform {
public:
    FailingSeek(tamrin::platform::Platform& inner, int failing) : ForwardingPlatform(inner), failing_(failing) {}
    int64_t lseek(int fd, int64_t offset, int whence) override
    {
        // The counter goes up before the comparison, so `failing` counts from 1; calls before and
        // after the chosen one are forwarded as usual.
        if (++seeks_ == failing_) {
            // The caller reports errno, and EINVAL is what produces the "Invalid argument" the
            // test expects.
            errno = EINVAL;
            return -1;
        }
        return ForwardingPlatform::lseek(fd, offset, whence);
    }

private:
    int failing_;
    int seeks_ = 0;
};

class SeekFailure : public Discovery, public ::testing::WithParamInterface<int> {};

TEST_P(SeekFailure, IsReportedClosesTheDeviceAndReadsNoTable)
{
    directory.write("smbios.bin", support::smDump(identity));
    FailingSeek failing(boot(), GetParam());
    // The wrapper has to be in place before the reader is built, since the constructor does the
    // seeking.
    use(failing);
    testing::internal::CaptureStderr();
    SmBios reader;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "lseek /dev/mem\n: Invalid argument\n");
    EXPECT_EQ(reader.InitOK, 0);
    // The failed seek must not leak the device: it is closed although construction gave up
    // halfway.
    EXPECT_EQ(machine->openDescriptors(), 0u);
}

// The first seek goes to the BIOS area, the second to the table.
INSTANTIATE_TEST_SUITE_P(Seeks, SeekFailure, ::testing::Values(1, 2));

// Built from a name, the reader reports InitOK as 1 with no table loaded, so InitOK alone does not
// prove that there is data; lookups must still fail cleanly.
TEST_F(Discovery, ReaderWithoutATableFindsNothing)
{
    char name[] = "ignored";
    SmBios reader(name);
    char result[8] = {};
    EXPECT_EQ(reader.InitOK, 1);
    EXPECT_EQ(reader.MatchSMBIOS + reader.MatchDMI, 0);
    EXPECT_EQ(reader.GetItem(0, 1), nullptr);
    EXPECT_EQ(reader.GetBiosVendor(result, sizeof result), -1);
}

} // namespace
