// The processor counters: /proc/stat as it is, and as load the ticks each processor
// added over one second.
#include "Capture.h"

#include "Terminal.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Per-processor tick counters of /proc/stat: "cpuN user nice system idle ...".
std::vector<std::vector<unsigned long long>> ticks(const Bytes& stat)
{
    std::vector<std::vector<unsigned long long>> cpus;
    const std::string text(stat.begin(), stat.end());
    size_t at = 0;
    while ((at = text.find("\ncpu", at)) != std::string::npos) {
        ++at;
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        if (line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue;
        std::vector<unsigned long long> values;
        char* cursor = const_cast<char*>(line.c_str()) + 3;
        std::strtoul(cursor, &cursor, 10);
        for (int i = 0; i < 7; ++i) {
            char* next = nullptr;
            const unsigned long long value = std::strtoull(cursor, &next, 10);
            if (next == cursor)
                break;
            values.push_back(value);
            cursor = next;
        }
        cpus.push_back(values);
    }
    return cpus;
}

} // namespace

void captureLoad(Capturer& capturer)
{
    const std::string stat = capturer.path("/proc/stat");
    Bytes before, after;
    int error = 0;
    if (!readWhole(stat, before, error)) {
        capturer.fail("/proc/stat", std::strerror(error), "the processor load needs /proc mounted");
        return;
    }
    store(capturer, "proc/stat", before, "/proc/stat");
    {
        Progress progress("measuring processor load", 1);
        sleep(1);
    }
    readWhole(stat, after, error);
    const auto first = ticks(before), second = ticks(after);
    std::string load = "# ticks each processor added in one second while captured\n";
    for (size_t cpu = 0; cpu < first.size() && cpu < second.size(); ++cpu) {
        load += "cpu" + std::to_string(cpu);
        for (size_t i = 0; i < first[cpu].size() && i < second[cpu].size(); ++i)
            load += " " + std::to_string(second[cpu][i] >= first[cpu][i]
                                             ? second[cpu][i] - first[cpu][i] : 0);
        load += "\n";
    }
    store(capturer, "load", Bytes(load.begin(), load.end()), "processor ticks per second");
}
