// Processor load: the sampler's process-wide tables of /proc/stat counters, and the
// exports that sample them. Counters are kept in 32 bits, so differences are taken
// modulo 2^32 on every build.
#include "Tamrin.h"

#include "Boundary.h"

#include "Messages.h"
#include "load/ProcStat.h"
#include "platform/Platform.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

using namespace tamrin::load;

namespace {

// Held while the tables are sampled: a measurement keeps it across its interval, so
// that another caller's sample cannot come between its two.
std::recursive_mutex samplerLock;

const int MaxCpus = 8;

uint32_t cp_time[MaxCpus][CP_STATES]; // the last sample of each processor
uint32_t cp_old[MaxCpus][CP_STATES];  // the sample before it
uint32_t UserTime[MaxCpus];           // ticks between the last two samples
uint32_t NiceTime[MaxCpus];
uint32_t SysTime[MaxCpus];
uint32_t IdleTime[MaxCpus];

const size_t StatBytes = 1024; // only this first part of /proc/stat is searched

// Percent busy from the differences of one processor; 0 when no tick passed.
int BusyPercent(int cpu)
{
    const int64_t idle = IdleTime[cpu];
    const int64_t total = idle + int64_t(UserTime[cpu]) + NiceTime[cpu] + SysTime[cpu];
    if (total == 0)
        return 0;
    return int(100 - idle * 100 / total);
}

int Sample(int nr_cpu);

// Reads until `count` bytes or the end of the file: a read may return fewer bytes than
// asked, and a line cut there would be read as smaller counters.
ssize_t ReadUpTo(tamrin::platform::Platform& machine, int fd, char* text, size_t count)
{
    size_t got = 0;
    while (got < count) {
        const ssize_t n = machine.read(fd, text + got, count - got);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += size_t(n);
    }
    return ssize_t(got);
}

int SampleAll(int quantity)
{
    for (int cpu = 0; cpu < quantity; ++cpu)
        if (Sample(cpu) == -1)
            return -1;
    return 0;
}

} // namespace

int ExecuteFirstTime = 0;

int RetrieveCpuTime(int nr_cpu)
{
    return tamrin::AtBoundary(-1, [&] {
        std::lock_guard<std::recursive_mutex> hold(samplerLock);
        return Sample(nr_cpu);
    });
}

namespace {

// RetrieveCpuTime with samplerLock held.
int Sample(int nr_cpu)
{
    if (nr_cpu < 0 || nr_cpu >= MaxCpus)
        return -1;
    tamrin::platform::Platform& machine = tamrin::platform::current();
    const int fd = machine.open("/proc/stat", O_RDONLY);
    if (fd < 0) {
        std::fputs(tamrin::messages::FileOpenFailed, stdout);
        return -1;
    }
    char text[StatBytes + 1];
    machine.lseek(fd, 0, SEEK_SET);
    const ssize_t n = ReadUpTo(machine, fd, text, StatBytes);
    if (n < 0) {
        std::perror(tamrin::messages::ProcStat);
        machine.close(fd);
        return -1;
    }
    text[n] = '\0';
    machine.close(fd);
    unsigned long long counters[CP_STATES];
    const int converted = CpuTicks(text, nr_cpu, counters);
    if (converted < 2)
        return -1;
    for (int state = 0; state < converted; ++state) // with two or three, the rest stay
        cp_time[nr_cpu][state] = uint32_t(counters[state]);
    if (ExecuteFirstTime) {
        IdleTime[nr_cpu] = cp_time[nr_cpu][CP_IDLE] - cp_old[nr_cpu][CP_IDLE];
        UserTime[nr_cpu] = cp_time[nr_cpu][CP_USER] - cp_old[nr_cpu][CP_USER];
        NiceTime[nr_cpu] = cp_time[nr_cpu][CP_NICE] - cp_old[nr_cpu][CP_NICE];
        SysTime[nr_cpu] = cp_time[nr_cpu][CP_SYS] - cp_old[nr_cpu][CP_SYS];
    } else {
        ExecuteFirstTime = 1;
    }
    std::memcpy(cp_old[nr_cpu], cp_time[nr_cpu], sizeof cp_old[nr_cpu]);
    return 0;
}

// With samplerLock held: the two samples `interval` seconds apart, into the record.
int Measure(int interval, CpuUsageRageInformation& record)
{
    static int retrieve_all_cpus = 1;
    static int quantity = 0;
    if (retrieve_all_cpus) {
        // Counted once per process: the run of processors from 0 that have a line.
        while (quantity < MaxCpus && Sample(quantity) == 0)
            ++quantity;
        retrieve_all_cpus = 0;
    }
    if (SampleAll(quantity) == -1)
        return -1;
    // The whole interval: a wait that a signal cuts short is resumed for what is left.
    for (unsigned left = unsigned(interval); left > 0;)
        left = tamrin::platform::current().sleep(left);
    if (SampleAll(quantity) == -1)
        return -1;
    for (int cpu = 0; cpu < quantity; ++cpu)
        record.UsageRate[cpu] = BusyPercent(cpu);
    record.quantity = quantity;
    return 0;
}

} // namespace

int GetCpuUsageRate(int interval, void* buffer)
{
    if (!buffer)
        return -1;
    CpuUsageRageInformation& record = *static_cast<CpuUsageRageInformation*>(buffer);
    std::memset(&record, 0, sizeof record);
    if (interval < 0)
        return -1;
    return tamrin::AtBoundary(-1, [&] {
        std::lock_guard<std::recursive_mutex> hold(samplerLock);
        return Measure(interval, record);
    }, [&] { std::memset(&record, 0, sizeof record); });
}
