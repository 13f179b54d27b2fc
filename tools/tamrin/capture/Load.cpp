// The processor counters: /proc/stat as it is, and as load the ticks each processor
// added over one second of the machine's clock, for the processors and counters the
// library's reading of /proc/stat finds.
#include "Capture.h"

#include "Terminal.h"
#include "load/ProcStat.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstring>

namespace {

using tamrin::load::CP_STATES;
using tamrin::load::CpuTicks;

// The load lines: for processors 0, 1, ... while both texts name them, the counters
// that both give, each as the second's minus the first's.
std::string ticksAdded(const std::string& before, const std::string& after)
{
    std::string load;
    for (int cpu = 0;; ++cpu) {
        unsigned long long first[CP_STATES], second[CP_STATES];
        const int counters = std::min(CpuTicks(before.c_str(), cpu, first),
                                      CpuTicks(after.c_str(), cpu, second));
        if (counters == 0)
            return load;
        load += "cpu" + std::to_string(cpu);
        for (int i = 0; i < counters; ++i)
            load += " " + std::to_string(second[i] >= first[i] ? second[i] - first[i] : 0);
        load += "\n";
    }
}

} // namespace

void captureLoad(Capturer& capturer)
{
    tamrin::platform::Platform& machine = *capturer.machine;
    Bytes before, after;
    int error = 0;
    if (!readFile(machine, "/proc/stat", before, error)) {
        capturer.fail("/proc/stat", std::strerror(error), "the processor load needs /proc mounted");
        return;
    }
    store(capturer, "proc/stat", before, "/proc/stat");
    {
        Progress progress("measuring processor load", 1);
        machine.sleep(1);
    }
    readFile(machine, "/proc/stat", after, error);
    const std::string load = "# ticks each processor added in one second while captured\n" +
                             ticksAdded(std::string(before.begin(), before.end()),
                                        std::string(after.begin(), after.end()));
    store(capturer, "load", Bytes(load.begin(), load.end()), "processor ticks per second");
}
