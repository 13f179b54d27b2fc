// Every platform call of the SMBIOS exports failing in turn: each export still returns
// what a machine with that failure gives, and leaves no descriptor open.
#include "Tamrin.h"
#include "faults/FaultPlatform.h"
#include "support/Smbios.h"

#include <gtest/gtest.h>

namespace {

using support::Fault;

class SmbiosFaults : public support::MachineTest {
protected:
    void SetUp() override
    {
        directory.write("smbios.bin", support::smDump({support::bios("Vendor", "1.0", "01/02/2003"),
                                                       support::system("Maker", "Model", "v1", "S1")}));
        directory.write("smbios.offset", "0x8000"); // beyond the first half of the scan
        boot();
    }
    // GetInfo(INFO_SYSTEM) with the n-th call of `fault` failing; the platform's counts.
    int systemWith(Fault fault, int n, SysInformation& system, support::FaultPlatform** used = nullptr)
    {
        platforms.push_back(std::make_unique<support::FaultPlatform>(*machine, fault, n));
        use(*platforms.back());
        if (used)
            *used = platforms.back().get();
        testing::internal::CaptureStderr();
        const int result = GetInfo(INFO_SYSTEM, &system);
        testing::internal::GetCapturedStderr();
        release();
        return result;
    }
    std::vector<std::unique_ptr<support::FaultPlatform>> platforms;
};

struct Outcome {
    Fault fault;
    int n;
    int result;
    const char* product; // what the record then holds
};

void PrintTo(const Outcome& o, std::ostream* os) { *os << o.fault << " #" << o.n; }

class SmbiosFault : public SmbiosFaults, public ::testing::WithParamInterface<Outcome> {};

TEST_P(SmbiosFault, GivesWhatThatMachineGives)
{
    SysInformation system = {};
    EXPECT_EQ(systemWith(GetParam().fault, GetParam().n, system), GetParam().result);
    EXPECT_STREQ(system.SysProductName, GetParam().product);
    EXPECT_EQ(machine->openDescriptors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Calls, SmbiosFault, ::testing::Values(
    Outcome{Fault::Open, 1, -1, ""},
    Outcome{Fault::Seek, 1, -1, ""},          // to the BIOS area
    Outcome{Fault::Seek, 2, -1, ""},          // to the table
    Outcome{Fault::Read, 1, -1, ""},          // the scan finds no anchor
    Outcome{Fault::Read, 2, 0, ""},           // the table reads as zeros: no structures
    Outcome{Fault::ShortRead, 1, -1, ""},     // the entry point lies in the half not read
    Outcome{Fault::ShortRead, 2, 0, "Model"})); // the table lies in the half read

// Every call an export makes, failed in turn: counted on a clean run first.
TEST_F(SmbiosFaults, NoFailureLeavesADescriptorOpen)
{
    support::FaultPlatform* clean = nullptr;
    SysInformation system = {};
    ASSERT_EQ(systemWith(Fault::Open, 0, system, &clean), 0);
    for (Fault fault : {Fault::Open, Fault::Read, Fault::ShortRead, Fault::Seek})
        for (int n = 1; n <= clean->calls(fault); ++n) {
            SCOPED_TRACE(testing::Message() << fault << " #" << n);
            SysInformation record = {};
            const int result = systemWith(fault, n, record);
            EXPECT_TRUE(result == 0 || result == -1);
            EXPECT_EQ(machine->openDescriptors(), 0u);
        }
}

} // namespace
