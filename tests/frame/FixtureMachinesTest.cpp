// Whole machine directories, as a user would hand them to the library.
#include "Tamrin.h"
#include "platform/machine/Machine.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// One row per machine directory. The two status codes are independent: legacy-dmi expects 0 for
// SMBIOS support and still 0, success, from the table commands.
struct MachineCase {
    const char* directory; // from the source tree
    int smbios;            // IsSmBiosSupport
    int table;             // GetInfo on a table command
    const char* boardProduct;
    const char* biosVendor;
    const char* systemProduct;
};

// Google Test finds this overload by argument type, so a failing case shows its directory instead
// of the raw bytes of the struct.
void PrintTo(const MachineCase& c, std::ostream* os) { *os << c.directory; }

class FixtureMachine : public ::testing::TestWithParam<MachineCase> {
protected:
    void SetUp() override
    {
        machine = std::make_unique<tamrin::platform::machine::Machine>(
            std::string(TAMRIN_SOURCE_DIR) + "/" + GetParam().directory);
        // Installed as a raw pointer, so the fixture must keep ownership until TearDown installs
        // null.
        tamrin::platform::install(machine.get());
    }
    void TearDown() override
    {
        // The library keeps its reader between calls; without the release the next case could be
        // answered from this machine's table.
        release();
        tamrin::platform::install(nullptr);
    }
    std::unique_ptr<tamrin::platform::machine::Machine> machine;
};

TEST_P(FixtureMachine, ShowsItsIdentity)
{
    const MachineCase& c = GetParam();
    testing::internal::CaptureStderr();
    EXPECT_EQ(IsSmBiosSupport(), c.smbios);
    testing::internal::GetCapturedStderr();
    // Both records start zeroed because the no-devmem row expects empty strings after GetInfo has
    // failed with -1.
    BaseBoardInformation board = {};
    SysInformation system = {};
    EXPECT_EQ(GetInfo(INFO_BASEBOARD, &board), c.table);
    EXPECT_EQ(GetInfo(INFO_SYSTEM, &system), c.table);
    EXPECT_STREQ(board.ProductName, c.boardProduct);
    EXPECT_STREQ(board.RomVendor, c.biosVendor);
    EXPECT_STREQ(system.SysProductName, c.systemProduct);
}

INSTANTIATE_TEST_SUITE_P(Directories, FixtureMachine, ::testing::Values(
    MachineCase{"machines/demo", 1, 0, "TS-2200 Mainboard", "Tamrin Systems", "TS-2200"},
    MachineCase{"tests/fixtures/machines/legacy-dmi", 0, 0, "LW-440 Board", "Award Software, Inc.", "LW-440"},
    // The BIOS structure behind an OEM one, and the main board behind a riser.
    MachineCase{"tests/fixtures/machines/oem-first", 1, 0, "PowerEdge 1850 Board", "Dell Computer Corporation",
                "PowerEdge 1850"},
    MachineCase{"tests/fixtures/machines/no-devmem", 0, -1, "", "", ""}));

} // namespace
