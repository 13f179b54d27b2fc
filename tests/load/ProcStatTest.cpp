// The tick counters of one processor from the text of /proc/stat: which line is that
// processor's, and how many counters it gives.
#include "load/ProcStat.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using tamrin::load::CP_STATES;
using tamrin::load::CpuTicks;

struct Case {
    const char* name;
    const char* text;
    int cpu;
    int converted;
    std::vector<unsigned long long> ticks; // the first `converted` counters
};

const Case cases[] = {
    {"the processor's own line", "cpu  9 9 9 9\ncpu0 1 2 3 4 5 6\ncpu1 10 20 30 40\n", 1, 4, {10, 20, 30, 40}},
    {"cpu1 is not the start of cpu10", "cpu10 7 7 7 7\ncpu1 1 2 3 4\n", 1, 4, {1, 2, 3, 4}},
    {"no line of its own", "cpu  1 2 3 4\ncpu10 7 7 7 7\n", 1, 0, {}},
    {"the name must start a line", "intr 5 cpu2 1 2 3 4\n", 2, 0, {}},
    {"two counters only", "cpu0 11 12\nintr 1\n", 0, 2, {11, 12}},
    {"the line ends the text", "cpu3 5 6 7", 3, 3, {5, 6, 7}},
    {"no counter after the name", "cpu0 \n", 0, 0, {}},
    {"wider than 32 bits", "cpu0 4294967296 1 2 3\n", 0, 4, {4294967296ULL, 1, 2, 3}},
};

TEST(ProcStat, CountersOfOneProcessorLine)
{
    for (const Case& c : cases) {
        unsigned long long ticks[CP_STATES] = {};
        EXPECT_EQ(CpuTicks(c.text, c.cpu, ticks), c.converted) << c.name;
        for (size_t i = 0; i < c.ticks.size(); ++i)
            EXPECT_EQ(ticks[i], c.ticks[i]) << c.name << ", counter " << i;
    }
}

} // namespace
