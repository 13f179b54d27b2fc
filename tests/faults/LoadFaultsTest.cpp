// The load exports with each platform call failing in turn. The processor sampler counts
// the processors once per process, so each failure of a first call runs as a test of
// its own (ctest gives each its process); failures of later calls run in one.
#include "Tamrin.h"
#include "faults/FaultPlatform.h"
#include "faults/Fenced.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using support::Fault;

constexpr int Cpus = 8;
// The processors of the machine are busy 2, 12, ... 72 percent: cpuN spends 10N + 1
// ticks a second in user mode, 1 in system mode and the rest of 100 idle.
int busy(int cpu) { return 10 * cpu + 2; }

// Calls of the first measurement of the process: eight samples count the processors (no
// more are counted), then eight before the wait and eight after it, each opening,
// positioning and reading /proc/stat once.
constexpr int FirstCallSamples = 3 * Cpus;

class LoadFaults : public support::MachineTest {
protected:
    void SetUp() override
    {
        if (ExecuteFirstTime)
            GTEST_SKIP() << "the sampler has run in this process; run each test alone (ctest does)";
        // Counters of a server up for months, so that the line of cpu7 crosses byte 512.
        std::string stat = "cpu  1467265432 2524 428908123 70712080234 17688 0 7344 0 0 0\n";
        std::string load;
        for (int cpu = 0; cpu < Cpus; ++cpu) {
            stat += "cpu" + std::to_string(cpu) + " 18342100" + std::to_string(cpu) +
                    " 312 52210431 8843210987 22110034 0 918 0 0 0\n";
            load += "cpu" + std::to_string(cpu) + " " + std::to_string(10 * cpu + 1) + " 0 1 " +
                    std::to_string(98 - 10 * cpu) + "\n";
        }
        // As on a real machine, the interrupt counts make the file longer than what is read.
        stat += "intr 48211873";
        for (int irq = 0; irq < 512; ++irq)
            stat += " " + std::to_string(irq % 7);
        stat += "\nctxt 93127710\nbtime 1647244800\n";
        const size_t line7 = stat.find("cpu7 ");
        ASSERT_TRUE(line7 < 512 && stat.find('\n', line7) > 512) << "the fixture lost its point";
        directory.write("proc/stat", stat);
        directory.write("load", load);
        boot();
    }
    // GetCpuUsageRate over 2 seconds on a fenced record through `platform`.
    int measure(support::FaultPlatform& platform, CpuUsageRageInformation& record)
    {
        use(platform);
        support::Fenced<CpuUsageRageInformation> fenced;
        std::memset(&fenced.record, 0x5A, sizeof fenced.record); // the call clears it
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result = GetCpuUsageRate(2, &fenced.record);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        use(*machine);
        EXPECT_TRUE(fenced.intact()) << "written outside the record";
        EXPECT_EQ(machine->openDescriptors(), 0u);
        record = fenced.record;
        return result;
    }
};

// The record of a measurement of the first `quantity` processors, or of none.
void expectMeasured(const CpuUsageRageInformation& record, int quantity)
{
    EXPECT_EQ(record.quantity, quantity);
    for (int cpu = 0; cpu < 8; ++cpu)
        EXPECT_EQ(record.UsageRate[cpu], cpu < quantity ? busy(cpu) : 0) << "cpu" << cpu;
}

void expectZeroed(const CpuUsageRageInformation& record)
{
    EXPECT_TRUE(support::isZero(&record, sizeof record));
}

const std::vector<Fault> sampleKinds = {Fault::Open, Fault::Read, Fault::ShortRead, Fault::Seek};

TEST_F(LoadFaults, TheFirstMeasurementMakesTheCallsCounted)
{
    support::FaultPlatform clean(*machine, Fault::Open, 0);
    CpuUsageRageInformation record;
    ASSERT_EQ(measure(clean, record), 0);
    expectMeasured(record, Cpus);
    for (Fault fault : sampleKinds)
        EXPECT_EQ(clean.calls(fault), FirstCallSamples) << fault;
    EXPECT_EQ(clean.calls(Fault::Sleep), 1);
    support::expectEveryKindFailed(clean, {Fault::Open, Fault::Read, Fault::Seek, Fault::Sleep});
}

struct FirstCallFault {
    Fault fault;
    int n;
};

void PrintTo(const FirstCallFault& c, std::ostream* os) { *os << c.fault << " #" << c.n; }

class FirstMeasurement : public LoadFaults, public testing::WithParamInterface<FirstCallFault> {};

// An open or a read failing while the processors are counted ends the count there, for
// the life of the process; failing in either sample, it fails the call with a zeroed
// record. A seek to the start of a file just opened changes nothing, a read cut short is
// read on to the end, and a wait cut short is resumed for the seconds left.
TEST_P(FirstMeasurement, GivesTheCountOrTheFailureOfThatCall)
{
    const auto [fault, n] = GetParam();
    support::FaultPlatform failing(*machine, fault, n);
    CpuUsageRageInformation record;
    const int result = measure(failing, record);
    const bool breaks = fault == Fault::Open || fault == Fault::Read;
    if (fault == Fault::Sleep) { // resumed for the seconds left: the whole interval
        EXPECT_EQ(result, 0);
        expectMeasured(record, Cpus);
        EXPECT_EQ(failing.calls(Fault::Sleep), 2);
    } else if (breaks && n <= Cpus) {
        EXPECT_EQ(result, 0);
        expectMeasured(record, n - 1);
    } else if (breaks) {
        EXPECT_EQ(result, -1);
        expectZeroed(record);
    } else {
        EXPECT_EQ(result, 0);
        expectMeasured(record, Cpus);
    }
}

std::vector<FirstCallFault> firstCallFaults()
{
    std::vector<FirstCallFault> faults;
    for (Fault fault : sampleKinds)
        for (int n = 1; n <= FirstCallSamples; ++n)
            faults.push_back({fault, n});
    faults.push_back({Fault::Sleep, 1});
    return faults;
}

INSTANTIATE_TEST_SUITE_P(Calls, FirstMeasurement, testing::ValuesIn(firstCallFaults()),
                         [](const testing::TestParamInfo<FirstCallFault>& call) {
                             return support::KindName()(testing::TestParamInfo<Fault>(call.param.fault, 0)) +
                                    std::to_string(call.param.n);
                         });

// After the count, each sample failing fails the call.
TEST_F(LoadFaults, LaterMeasurementsFailWithTheirSample)
{
    support::FaultPlatform first(*machine, Fault::Open, 0);
    CpuUsageRageInformation record;
    ASSERT_EQ(measure(first, record), 0);
    support::FaultPlatform clean(*machine, Fault::Open, 0);
    ASSERT_EQ(measure(clean, record), 0);
    expectMeasured(record, Cpus);
    ASSERT_EQ(clean.calls(Fault::Open), 2 * Cpus);
    for (Fault fault : {Fault::Open, Fault::Read, Fault::ShortRead, Fault::Seek, Fault::Sleep})
        for (int n = 1; n <= clean.calls(fault); ++n) {
            SCOPED_TRACE(testing::Message() << fault << " #" << n);
            support::FaultPlatform failing(*machine, fault, n);
            const int result = measure(failing, record);
            if (fault == Fault::Open || fault == Fault::Read) {
                EXPECT_EQ(result, -1);
                expectZeroed(record);
            } else if (fault == Fault::Sleep) {
                EXPECT_EQ(result, 0);
                expectMeasured(record, Cpus);
                EXPECT_EQ(failing.calls(Fault::Sleep), 2);
            } else {
                EXPECT_EQ(result, 0);
                expectMeasured(record, Cpus);
            }
        }
}

// Answers the command with the first `keep` bytes of its output.
class CuttingPlatform : public support::ForwardingPlatform {
public:
    CuttingPlatform(tamrin::platform::Platform& inner, size_t keep) : ForwardingPlatform(inner), keep_(keep) {}
    int run(const char* command, std::string& output) override
    {
        const int status = ForwardingPlatform::run(command, output);
        output.resize(std::min(output.size(), keep_));
        return status;
    }

private:
    size_t keep_;
};

// The memory rate from a command that fails, or whose output is cut anywhere: no
// figure but that of both lines whole.
TEST(MemUsageFaults, AFailedOrCutCommandGivesNoRate)
{
    support::MachineDirectory directory;
    directory.write("commands/free", "               total        used        free\n"
                                     "Mem:        2000000     1500000      500000\n");
    tamrin::platform::machine::Machine machine(directory.path());
    tamrin::platform::install(&machine);
    support::FaultPlatform clean(machine, Fault::Run, 0);
    tamrin::platform::install(&clean);
    EXPECT_EQ(GetMemUsageRate(), 75);
    EXPECT_EQ(clean.calls(Fault::Run), 1);
    support::expectEveryKindFailed(clean, {Fault::Run});
    for (Fault fault : {Fault::Run, Fault::ShortOutput}) {
        support::FaultPlatform failing(machine, fault, 1);
        tamrin::platform::install(&failing);
        EXPECT_EQ(GetMemUsageRate(), -1) << fault;
    }
    const size_t whole = std::string("2000000\n1500000\n").size();
    for (size_t keep = 0; keep < whole; ++keep) {
        CuttingPlatform cutting(machine, keep);
        tamrin::platform::install(&cutting);
        EXPECT_EQ(GetMemUsageRate(), -1) << "output cut to " << keep << " bytes";
    }
    EXPECT_EQ(machine.openDescriptors(), 0u);
    tamrin::platform::install(nullptr);
}

} // namespace
