// Processor load over an interval, from /proc/stat sampled around a wait: exact
// percentages on the simulated clock, and plausible ones on this machine.
//
// The sampler counts the processors once per process, so each test needs a process of
// its own, as ctest runs them; a test started after another sampled skips.
#include "Tamrin.h"
#include "support/MachineDirectory.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Tests write proc/stat and load into the machine's directory, boot it and call GetCpuUsageRate,
// whose wait moves the simulated clock and lets the counters grow by the load per second. The
// sampler's state is global to the process, so fixtures cannot isolate tests from one another.
class CpuUsage : public support::MachineTest {
protected:
    void SetUp() override
    {
        // Nonzero once a sample was taken. From then on the processor count is fixed, and a test
        // with another number of processors would measure with the old one.
        if (ExecuteFirstTime)
            GTEST_SKIP() << "the sampler has run in this process; run each test alone (ctest does)";
    }
    // proc/stat with `cpus` processor lines of `start` ticks each, and their load.
    void machineWith(int cpus, const std::string& load, const std::string& start = "1000 0 500 9000")
    {
        // Both files must be in place before boot().
        directory.write("proc/stat", stat(cpus, start));
        directory.write("load", load);
        boot();
    }
    // Text of proc/stat with the summary line first, as on Linux. `start` fills the first four
    // columns, and the fixed 7 and 3 after it are ticks outside those four. `skip` leaves out one
    // processor, as when it goes offline; -1 matches none. The closing lines check that counting
    // stops where processor lines end.
    static std::string stat(int cpus, const std::string& start, int skip = -1)
    {
        std::string text = "cpu  " + start + " 0 0 0 0 0 0\n";
        for (int cpu = 0; cpu < cpus; ++cpu)
            if (cpu != skip)
                text += "cpu" + std::to_string(cpu) + " " + start + " 7 0 3 0 0 0\n";
        return text + "intr 12345 0 0\nctxt 99\nbtime 1700000000\n";
    }
    static CpuUsageRageInformation zeroed()
    {
        CpuUsageRageInformation record;
        // Fills the record with 0xAB in spite of the name, so a zero found later was written by
        // the call and not left from here.
        std::memset(&record, 0xAB, sizeof record);
        return record;
    }
};

TEST_F(CpuUsage, ExactPercentagesOfTwoProcessors)
{
    // cpu0 idles 97 of 100 ticks a second; cpu1 995 of 1000; I/O wait and interrupts
    // count as neither busy nor idle.
    machineWith(2, "cpu0 2 0 1 97 50 10 5\ncpu1 3 1 1 995\n");
    CpuUsageRageInformation record = zeroed();
    // cpu0 is busy for 2 + 0 + 1 of 100 ticks, so 3 percent; counting the other 65 ticks in the
    // total would give 1. For cpu1 the idle share of 99.5 is truncated to 99 before it is taken
    // from 100, hence 1 and not 0.
    ASSERT_EQ(GetCpuUsageRate(1, &record), 0);
    EXPECT_EQ(record.quantity, 2);
    EXPECT_EQ(record.UsageRate[0], 3);
    EXPECT_EQ(record.UsageRate[1], 1); // 100 - 99.5, truncated
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(record.UsageRate[i], 0);
    // The clock counts the seconds waited. The interval of 4 below brings it to 5 and leaves the
    // percentage unchanged, as busy and total ticks grow alike.
    EXPECT_EQ(machine->clock(), 1u);
    ASSERT_EQ(GetCpuUsageRate(4, &record), 0);
    EXPECT_EQ(record.UsageRate[0], 3);
    EXPECT_EQ(machine->clock(), 5u);
}

TEST_F(CpuUsage, AtMostEightOfTwelveProcessors)
{
    std::string load;
    // Processor n is busy n ticks of 100, so its rate equals its index and a mix-up between
    // processors would show.
    for (int cpu = 0; cpu < 12; ++cpu)
        load += "cpu" + std::to_string(cpu) + " " + std::to_string(cpu) + " 0 0 " + std::to_string(100 - cpu) + "\n";
    machineWith(12, load);
    CpuUsageRageInformation record = zeroed();
    ASSERT_EQ(GetCpuUsageRate(2, &record), 0);
    // The record has room for eight rates, so the other four processors are left out without an
    // error.
    EXPECT_EQ(record.quantity, 8);
    for (int cpu = 0; cpu < 8; ++cpu)
        EXPECT_EQ(record.UsageRate[cpu], cpu) << cpu;
}

TEST_F(CpuUsage, AProcessorGoingOfflineFailsTheNextCall)
{
    machineWith(2, "cpu0 1 0 0 99\ncpu1 1 0 0 99\n");
    CpuUsageRageInformation record = zeroed();
    ASSERT_EQ(GetCpuUsageRate(1, &record), 0);
    ASSERT_EQ(record.quantity, 2);
    // Takes cpu1 away after the first call has counted two processors. The count is not renewed,
    // so the next call still looks for cpu1 and fails.
    directory.write("proc/stat", stat(2, "1000 0 500 9000", 1));
    record = zeroed();
    EXPECT_EQ(GetCpuUsageRate(1, &record), -1);
    // A failed call also clears the record, even the rate of cpu0, which could still be read.
    EXPECT_EQ(record.quantity, 0);
    for (int rate : record.UsageRate)
        EXPECT_EQ(rate, 0);
}

TEST_F(CpuUsage, AnOfflineProcessorIsNotReadFromTheLineOfAnother)
{
    // Twelve processors are needed so that the names cpu10 and cpu11, which begin with cpu1,
    // exist.
    machineWith(12, "cpu0 1 0 0 99\n");
    CpuUsageRageInformation record = zeroed();
    ASSERT_EQ(GetCpuUsageRate(1, &record), 0);
    directory.write("proc/stat", stat(12, "1000 0 500 9000", 1)); // cpu10 and cpu11 remain
    EXPECT_EQ(GetCpuUsageRate(1, &record), -1);
}

TEST_F(CpuUsage, NoTicksReadZeroAndNegativeIntervalsMeasureNothing)
{
    machineWith(1, "cpu0 50 0 0 50\n");
    CpuUsageRageInformation record = zeroed();
    // The arguments are checked before sampling: the clock stays at 0 and ExecuteFirstTime stays
    // unset, so the valid call below is still the first.
    EXPECT_EQ(GetCpuUsageRate(-1, &record), -1);
    EXPECT_EQ(record.quantity, 0);
    EXPECT_EQ(ExecuteFirstTime, 0); // nothing was sampled
    EXPECT_EQ(GetCpuUsageRate(1, nullptr), -1);
    EXPECT_EQ(machine->clock(), 0u);
    record = zeroed();
    // Without a wait both samples are equal and the total difference is 0; the rate must then be 0
    // rather than the result of a division by zero.
    ASSERT_EQ(GetCpuUsageRate(0, &record), 0);
    EXPECT_EQ(record.quantity, 1);
    EXPECT_EQ(record.UsageRate[0], 0);
    EXPECT_EQ(ExecuteFirstTime, 1);
}

TEST_F(CpuUsage, CountersWrapModuloTwoToTheThirtyTwo)
{
    // In three seconds user time grows by 9 from 4294967290 and wraps to 3, idle by 21 from
    // 4294967294 and wraps to 19. Differences taken modulo 2^32 are still 9 and 21, so the rate is
    // 9 of 30, or 30 percent.
    machineWith(1, "cpu0 3 0 0 7\n", "4294967290 0 0 4294967294");
    CpuUsageRageInformation record = zeroed();
    ASSERT_EQ(GetCpuUsageRate(3, &record), 0);
    EXPECT_EQ(record.UsageRate[0], 30);
}

TEST_F(CpuUsage, WithoutProcStatNoProcessorIsCounted)
{
    boot();
    CpuUsageRageInformation record = zeroed();
    // The sampler reports the missing file on standard output, so that is captured. The call still
    // returns 0, with no processor counted.
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetCpuUsageRate(1, &record), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "File open failed!\n");
    EXPECT_EQ(record.quantity, 0);
    EXPECT_EQ(RetrieveCpuTime(8), -1); // beyond the tables
}

TEST_F(CpuUsage, ALineOfFewerThanTwoNumbersCannotBeRead)
{
    directory.write("proc/stat", "cpu  1 2 3 4\ncpu0 17\n");
    boot();
    EXPECT_EQ(RetrieveCpuTime(0), -1);
    // No second boot is needed, as the file is read afresh by each RetrieveCpuTime call.
    directory.write("proc/stat", "cpu  1 2 3 4\ncpu0 17 4\n");
    EXPECT_EQ(RetrieveCpuTime(0), 0); // two numbers are enough
}

TEST_F(CpuUsage, ThisMachineIsPlausible)
{
    if (std::getenv("TAMRIN_MACHINE"))
        GTEST_SKIP() << "TAMRIN_MACHINE replaces this machine";
    std::ifstream file("/proc/stat");
    std::string line;
    // Counts processor lines numbered from 0 without a gap. The blank after the number keeps cpu10
    // from passing for cpu1, and the summary line does not match since it has no number.
    int lines = 0;
    while (std::getline(file, line) && line.compare(0, 3, "cpu") == 0)
        if (line.compare(0, 3 + std::to_string(lines).size() + 1, "cpu" + std::to_string(lines) + " ") == 0)
            ++lines;
    CpuUsageRageInformation record = zeroed();
    ASSERT_EQ(GetCpuUsageRate(1, &record), 0);
    EXPECT_EQ(record.quantity, std::min(lines, 8));
    for (int cpu = 0; cpu < 8; ++cpu) {
        // The true load is unknown here, so just the range is checked; entries beyond the quantity
        // are 0 and pass as well.
        EXPECT_GE(record.UsageRate[cpu], 0);
        EXPECT_LE(record.UsageRate[cpu], 100);
    }
}

} // namespace
