// The inventory entry point: commands, the re-entry guard, the reader's life.
#include "Tamrin.h"
#include "support/MachineDirectory.h"
#include "support/Smbios.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Several strings are longer than the record fields they go to, so the same table also exercises
// truncation.
const std::vector<support::Structure> server{
    support::bios("American Megatrends Inc.", "F.22 (long version text here)", "2019-06-30 build"),
    support::system("Tamrin Systems", "TS-2200", "Rev 1.2 with a long suffix", "SN1"),
    support::board("Tamrin Systems", "TS-2200 Mainboard", "A03", "MB22A0317F05XYZW", "tag", 0)};

class Inventory : public support::MachineTest {
protected:
    void bootWith(const std::vector<support::Structure>& structures)
    {
        // The dump has to be in the directory before boot, since the tests query the booted
        // machine straight afterwards.
        directory.write("smbios.bin", support::smDump(structures));
        boot();
    }
    // Compares whole objects byte by byte, which also catches a write to a field that the test
    // does not name. The reference is cleared with memset so that its padding bytes are zero too.
    template <typename Record> static bool untouched(const Record& record)
    {
        Record zero;
        std::memset(&zero, 0, sizeof zero);
        return std::memcmp(&record, &zero, sizeof record) == 0;
    }
};

TEST_F(Inventory, FillsTheBoardRecordWithinEachField)
{
    bootWith(server);
    BaseBoardInformation board = {};
    ASSERT_EQ(GetInfo(INFO_BASEBOARD, &board), 0);
    EXPECT_STREQ(board.Manufacturer, "Tamrin Systems");
    EXPECT_STREQ(board.ProductName, "TS-2200 Mainboard");
    EXPECT_STREQ(board.RomVendor, "American Megatrends Inc.");
    EXPECT_STREQ(board.RomVersion, "F.22 (long version text here)");
    // The source has 16 characters, so the final d gives way to the terminator. The 16-character
    // serial number below loses its W the same way.
    EXPECT_STREQ(board.RomReleaseDate, "2019-06-30 buil"); // 15 of 16
    EXPECT_STREQ(board.SerialNo, "MB22A0317F05XYZ");
    // The structure was built with "tag" and "A03", yet GetInfo leaves these two fields empty.
    EXPECT_EQ(board.AssetTag[0], 0);
    EXPECT_EQ(board.RevisionLevel[0], 0);
}

TEST_F(Inventory, FillsTheSystemRecord)
{
    bootWith(server);
    SysInformation system = {};
    ASSERT_EQ(GetInfo(INFO_SYSTEM, &system), 0);
    EXPECT_STREQ(system.manufacturer, "Tamrin Systems");
    EXPECT_STREQ(system.SysProductName, "TS-2200");
    // The cut falls after 15 characters, which keeps the trailing space.
    EXPECT_STREQ(system.version, "Rev 1.2 with a ");
}

TEST_F(Inventory, CommandsOutsideTheTableTouchNothing)
{
    bootWith(server);
    // An unknown command returns 0 like a successful one, so a caller cannot tell from the result
    // alone that the record was filled.
    for (unsigned long command : {0x0UL, 0x00030000UL, 0x20000000UL, 0xFFFFFFFFUL}) {
        BaseBoardInformation board = {};
        EXPECT_EQ(GetInfo(command, &board), 0) << std::hex << command;
        EXPECT_TRUE(untouched(board)) << std::hex << command;
    }
}

TEST_F(Inventory, NullRecordIsRefused)
{
    bootWith(server);
    EXPECT_EQ(GetInfo(INFO_BASEBOARD, nullptr), -1);
    EXPECT_EQ(GetInfo(INFO_SYSTEM, nullptr), -1);
    SysInformation system = {};
    // The refusal path has to clear the re-entry guard as well; otherwise this valid call would be
    // turned away as a nested one.
    EXPECT_EQ(GetInfo(INFO_SYSTEM, &system), 0); // the guard was not left set
}

TEST_F(Inventory, WithoutPhysicalMemoryTheTableCommandsFail)
{
    directory.write("machine.conf", "devmem = absent\n");
    boot();
    testing::internal::CaptureStderr();
    EXPECT_EQ(IsSmBiosSupport(), 0);
    testing::internal::GetCapturedStderr();
    BaseBoardInformation board = {};
    EXPECT_EQ(GetInfo(INFO_BASEBOARD, &board), -1);
    EXPECT_TRUE(untouched(board));
    SysInformation system = {};
    EXPECT_EQ(GetInfo(INFO_SYSTEM, &system), -1);
}

TEST_F(Inventory, DmiOnlyMachineIsNotSmbiosButStillAnswers)
{
    const std::string bytes = support::table(server);
    // The last argument matches the three structures in server, and the table length is narrowed
    // to the 16 bits the entry point takes.
    directory.write("smbios.bin", support::dump(support::dmiEntryPoint(32, uint16_t(bytes.size()), 3), bytes));
    boot();
    EXPECT_EQ(IsSmBiosSupport(), 0);
    SysInformation system = {};
    ASSERT_EQ(GetInfo(INFO_SYSTEM, &system), 0);
    EXPECT_STREQ(system.SysProductName, "TS-2200");
}

TEST_F(Inventory, MissingStringLeavesTheFieldAsPassed)
{
    support::Structure board = support::board("Co", "Product", "v", "s", "a", 0);
    // String number 0 means "no string" in an SMBIOS structure. This byte holds the product name's
    // number, so only that name goes missing and the manufacturer is still found.
    board.formatted[1] = 0;
    bootWith({support::bios("v", "1", "d"), board});
    BaseBoardInformation record = {};
    // A preset text tells a skipped field apart from one overwritten with an empty string.
    std::strcpy(record.ProductName, "caller's");
    ASSERT_EQ(GetInfo(INFO_BASEBOARD, &record), 0);
    EXPECT_STREQ(record.ProductName, "caller's");
    EXPECT_STREQ(record.Manufacturer, "Co");
}

// Calls GetInfo again from inside the table read, as a second caller would.
class ReentrantRead : public support::ForwardingPlatform {
public:
    using ForwardingPlatform::ForwardingPlatform;
    // Makes the nested call before forwarding, so it runs on the same thread while the outer
    // GetInfo is still waiting for its bytes. The results are kept for the test to check
    // afterwards.
    ssize_t read(int fd, void* buffer, size_t count) override
    {
        SysInformation system = {};
        nested.push_back(GetInfo(INFO_SYSTEM, &system));
        return ForwardingPlatform::read(fd, buffer, count);
    }
    std::vector<int> nested;
};

TEST_F(Inventory, CallDuringACallIsRefused)
{
    directory.write("smbios.bin", support::smDump(server));
    ReentrantRead reentrant(boot());
    use(reentrant);
    SysInformation system = {};
    ASSERT_EQ(GetInfo(INFO_SYSTEM, &system), 0);
    // The outer call reads twice, and each nested call gets 1, which differs from both success (0)
    // and failure (-1).
    EXPECT_EQ(reentrant.nested, (std::vector<int>{1, 1}));
    EXPECT_STREQ(system.SysProductName, "TS-2200");
    // The outer call cleared the guard.
    SysInformation again = {};
    EXPECT_EQ(GetInfo(INFO_SYSTEM, &again), 0);
    EXPECT_STREQ(again.SysProductName, "TS-2200");
}

// Counts the opens of /dev/mem.
class CountingOpens : public support::ForwardingPlatform {
public:
    using ForwardingPlatform::ForwardingPlatform;
    // Counts before forwarding, so an open that fails is counted too.
    int open(const char* path, int flags) override
    {
        ++opens;
        return ForwardingPlatform::open(path, flags);
    }
    int opens = 0;
};

TEST_F(Inventory, TableIsReadOnceUntilRelease)
{
    directory.write("smbios.bin", support::smDump(server));
    CountingOpens counting(boot());
    use(counting);
    EXPECT_EQ(release(), 0); // nothing made yet
    EXPECT_EQ(IsSmBiosSupport(), 1);
    SysInformation system = {};
    GetInfo(INFO_SYSTEM, &system);
    // Both queries share one reader: the first opens the memory device and the second uses what
    // was kept.
    EXPECT_EQ(counting.opens, 1);
    EXPECT_EQ(release(), 0);
    EXPECT_EQ(IsSmBiosSupport(), 1);
    EXPECT_EQ(counting.opens, 2);
}

TEST_F(Inventory, FailedReadIsNotRetriedUntilRelease)
{
    directory.write("machine.conf", "devmem = denied\n");
    CountingOpens counting(boot());
    use(counting);
    BaseBoardInformation board = {};
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetInfo(INFO_BASEBOARD, &board), -1);
    EXPECT_EQ(GetInfo(INFO_BASEBOARD, &board), -1);
    EXPECT_EQ(IsSmBiosSupport(), 0);
    // Three calls after a denied open still give one attempt, because the failure is remembered
    // just like a table. Only release allows another try, which brings the count to 2.
    EXPECT_EQ(counting.opens, 1);
    release();
    EXPECT_EQ(IsSmBiosSupport(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(counting.opens, 2);
}

TEST_F(Inventory, ChangedTableIsSeenOnlyAfterRelease)
{
    bootWith(server);
    SysInformation first = {};
    GetInfo(INFO_SYSTEM, &first);

    support::MachineDirectory other;
    other.write("smbios.bin", support::smDump({support::system("Other", "Box", "2", "x")}));
    tamrin::platform::machine::Machine changed(other.path());
    // Swapping the platform does not drop the kept table, so the next query still answers TS-2200
    // although the installed machine now describes Box.
    tamrin::platform::install(&changed);
    SysInformation kept = {};
    GetInfo(INFO_SYSTEM, &kept);
    EXPECT_STREQ(kept.SysProductName, "TS-2200");

    release();
    SysInformation reread = {};
    GetInfo(INFO_SYSTEM, &reread);
    EXPECT_STREQ(reread.SysProductName, "Box");
    // Drops the reader made from the second machine while that local object still exists.
    release();
}

} // namespace
