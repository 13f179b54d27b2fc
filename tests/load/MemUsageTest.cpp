// Memory in use, from the memory line of `free`, read through a pipe.
#include "Tamrin.h"
#include "support/MachineDirectory.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// procps-ng 3.3 and later.
const char currentFree[] =
    "               total        used        free      shared  buff/cache   available\n"
    "Mem:        24680652      864872    23055740       13624     1024664    23815780\n"
    "Swap:              0           0           0\n";
// procps 3.2 (the used figure counts buffers and cache).
const char oldFree[] =
    "             total       used       free     shared    buffers     cached\n"
    "Mem:       1031804     515902     515902          0      41236     312224\n"
    "-/+ buffers/cache:     162442     869362\n"
    "Swap:      2096472          0    2096472\n";

// A heading and a memory line as `free` prints them. The figures are passed as text so that cases
// can hold negative or oversized ones.
std::string memLine(const std::string& total, const std::string& used)
{
    return "              total        used        free\nMem:   " + total + "   " + used + "   0\n";
}

// What `free` prints and the rate expected from it; -1 stands for an output that gives no usable
// rate.
struct FreeCase {
    std::string output;
    int percent;
};

// GoogleTest finds this function by its name and uses it to show the parameter, which keeps the
// whole output of `free` out of test listings.
void PrintTo(const FreeCase& c, std::ostream* os) { *os << c.percent << " percent"; }

class MemUsage : public support::MachineTest, public testing::WithParamInterface<FreeCase> {};

TEST_P(MemUsage, PercentOfTheMemoryLine)
{
    // The simulated machine answers the command `free` with the contents of this file.
    directory.write("commands/free", GetParam().output);
    boot();
    EXPECT_EQ(GetMemUsageRate(), GetParam().percent);
}

// Percentages are truncated: 864872 of 24680652 is 3.5 and gives 3, two of three give 66. The
// exception is 499999999 of 1000000000, which single precision rounds to one half, so 50 comes out
// where exact arithmetic gives 49. A total of zero must yield -1 before any division, and so must
// a line with fewer than two figures.
INSTANTIATE_TEST_SUITE_P(FreeOutputs, MemUsage, testing::Values(
    FreeCase{currentFree, 3},
    FreeCase{oldFree, 50},
    FreeCase{memLine("3", "1"), 33},
    FreeCase{memLine("3", "2"), 66},
    FreeCase{memLine("1000000000", "499999999"), 50}, // 49.9999999 in single precision
    FreeCase{memLine("0", "0"), -1},
    FreeCase{"Mem:\n", -1},
    FreeCase{"Mem: 1024\n", -1},
    FreeCase{"total used\nSwap: 10 5\n", -1},
    FreeCase{"", -1},
    // Figures that are no memory: more used than there is, less than nothing.
    FreeCase{memLine("1", "3125960000"), -1},
    FreeCase{memLine("100", "-5"), -1},
    FreeCase{memLine("-100", "-50"), -1}));

TEST(MemUsageCommand, WithoutFreeTheRateIsUnknown)
{
    // The directory stays empty, so this machine has no `free` to run.
    support::MachineDirectory directory;
    tamrin::platform::machine::Machine machine(directory.path());
    tamrin::platform::install(&machine);
    EXPECT_EQ(GetMemUsageRate(), -1);
    // The platform holds a pointer to the local machine, so it must be uninstalled before that
    // goes out of scope. The check above is an EXPECT for this reason: an ASSERT would return
    // early and skip this line.
    tamrin::platform::install(nullptr);
}

TEST(MemUsageCommand, NothingIsLeftInTheWorkingDirectory)
{
    // Two directories, because the machine's own holds commands/free and could not be expected to
    // be empty.
    support::MachineDirectory directory, working;
    directory.write("commands/free", oldFree);
    tamrin::platform::machine::Machine machine(directory.path());
    tamrin::platform::install(&machine);
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(working.path());
    EXPECT_EQ(GetMemUsageRate(), 50);
    EXPECT_TRUE(std::filesystem::is_empty(working.path()));
    // The working directory belongs to the whole process; without this, later tests would run
    // inside the temporary one.
    std::filesystem::current_path(before);
    tamrin::platform::install(nullptr);
}

TEST(MemUsageCommand, ThisMachineAgreesWithFree)
{
    if (std::getenv("TAMRIN_MACHINE"))
        GTEST_SKIP() << "TAMRIN_MACHINE replaces this machine";
    // Runs the real command independently of the library, to have a figure to compare with.
    FILE* pipe = popen("free 2>/dev/null", "r");
    long long total = 0, used = 0;
    char line[512];
    // Ends at the first memory line with two figures. If the pipe could not be opened or no such
    // line comes, total stays 0 and the test is skipped below.
    while (pipe && fgets(line, sizeof line, pipe))
        if (std::sscanf(line, "Mem: %lld %lld", &total, &used) == 2)
            break;
    if (pipe)
        pclose(pipe);
    if (total <= 0)
        GTEST_SKIP() << "free (procps) is not installed";
    const int rate = GetMemUsageRate();
    // Multiplies before dividing, in 64 bits: used / total alone would be 0 in whole numbers.
    const int expected = int(used * 100 / total);
    EXPECT_GE(rate, 0);
    EXPECT_NEAR(rate, expected, 5); // memory moves a little between the two runs
}

} // namespace
