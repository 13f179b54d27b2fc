// The simulated machine's processor load on its clock, and the commands its shell finds.
#include "platform/machine/Machine.h"
#include "support/MachineDirectory.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using tamrin::platform::machine::Machine;

// Starts a Machine on a directory of text files and reads back what a program running on it would
// see. The files are written before the Machine is built, because faults in them are reported
// during construction. Simulated time moves through sleep, and the rates in the load file then add
// ticks to the counters that procStat reads from /proc/stat in 64-byte chunks until the end. The
// command tests pass shell text to run, with free answered from a file in the directory.
std::string procStat(Machine& machine)
{
    const int fd = machine.open("/proc/stat", O_RDONLY);
    std::string text;
    char chunk[64];
    ssize_t got;
    while (fd >= 0 && (got = machine.read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, size_t(got));
    machine.close(fd);
    return text;
}

TEST(ProcessorLoad, TicksAreAddedForTheSimulatedTime)
{
    support::MachineDirectory directory;
    directory.write("proc/stat", "cpu  100 0 50 1000 5 1 1 0 0 0\n"
                                 "cpu0 60 0 30 500 5 1 1 0 0 0\n"
                                 "cpu1 40 0 20 500 0 0 0 0 0 0\n"
                                 "intr 1 2 3\n");
    // Rates are in ticks per second. Ten seconds add 20, 10, 10 and 960 to cpu0, so its user ticks
    // go from 60 to 80 and its idle ticks from 500 to 1460. The last three numbers may be left
    // out, as for cpu0.
    directory.write("load", "cpu0 2 1 1 96\n"
                            "cpu1 1 0 0 99 3 2 1  # busy with interrupts\n");
    Machine machine(directory.path());
    EXPECT_EQ(procStat(machine), "cpu  100 0 50 1000 5 1 1 0 0 0\n"
                                 "cpu0 60 0 30 500 5 1 1 0 0 0\n"
                                 "cpu1 40 0 20 500 0 0 0 0 0 0\n"
                                 "intr 1 2 3\n");
    machine.sleep(10);
    // The total line grows by the ticks of both processors: user 100 + 20 + 10 = 130, idle 1000 +
    // 960 + 990 = 2950. The intr line passes through unchanged.
    EXPECT_EQ(procStat(machine), "cpu  130 10 60 2950 35 21 11 0 0 0\n"
                                 "cpu0 80 10 40 1460 5 1 1 0 0 0\n"
                                 "cpu1 50 0 20 1490 30 20 10 0 0 0\n"
                                 "intr 1 2 3\n");
}

TEST(ProcessorLoad, MalformedLinesAreNamedAndIgnored)
{
    support::MachineDirectory directory;
    directory.write("proc/stat", "cpu  0 0 0 0\ncpu0 0 0 0 0\n");
    // After the repeated cpu0 come a cpu without a number, too few rates, a rate that is no
    // number, a wrong name, and eight rates where seven is the limit.
    directory.write("load", "cpu0 1 0 0 99\n"
                            "cpu0 5 5 5 5\n"
                            "cpu 1 1 1 1\n"
                            "cpu1 1 1 1\n"
                            "cpu2 1 1 1 x\n"
                            "gpu3 1 1 1 1\n"
                            "cpu4 1 1 1 1 1 1 1 1\n");
    testing::internal::CaptureStderr();
    Machine machine(directory.path());
    const std::string path = "tamrin: " + directory.path() + "/load:";
    const std::string expected = ": expected 'cpuN USER NICE SYSTEM IDLE [IOWAIT IRQ SOFTIRQ]' ticks per second\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              path + "2: cpu0 is given twice; the first is kept\n" + path + "3" + expected + path + "4" +
                  expected + path + "5" + expected + path + "6" + expected + path + "7" + expected);
    machine.sleep(2);
    // Two seconds at the first line's rates: 2 × 1 user and 2 × 99 idle. The counters keep the
    // four columns the file has.
    EXPECT_EQ(procStat(machine), "cpu  2 0 0 198\ncpu0 2 0 0 198\n");
}

TEST(Commands, FreePrintsTheFileAndNothingElseReadsIt)
{
    support::MachineDirectory directory;
    // A shell that evaluated this text would create the file "made". The command below first
    // changes into the directory, so that is where the test looks for it.
    const std::string hostile = "Mem: $(touch made) `touch made`; touch made\n'\"\n";
    directory.write("commands/free", hostile);
    Machine machine(directory.path());
    std::string output;
    EXPECT_EQ(machine.run(("cd '" + directory.path() + "' && free").c_str(), output), 0);
    EXPECT_EQ(output, hostile);
    EXPECT_FALSE(std::filesystem::exists(directory.path() + "/made"));
    // free works inside a pipeline too; awk prints the first field of both lines.
    EXPECT_EQ(machine.run("free | awk '{print $1}'", output), 0);
    EXPECT_EQ(output, "Mem:\n'\"\n");
    EXPECT_EQ(machine.run("echo other commands run; exit 3", output), 3);
    EXPECT_EQ(output, "other commands run\n");
}

TEST(Commands, WithoutTheFileFreeIsNotFound)
{
    support::MachineDirectory directory;
    Machine machine(directory.path());
    std::string output = "stale";
    testing::internal::CaptureStderr();
    EXPECT_EQ(machine.run("free", output), 127);
    // The missing file does not fall back to a free program installed on this machine.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "sh: 1: free: not found\n");
    EXPECT_EQ(output, "");
}

} // namespace
