/* Processor and memory load against /proc/stat and procps' free. */
#include "check.h"

#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

/* The kernel's tick counters of each processor ("cpuN" lines of /proc/stat): user, nice
   and system as busy, idle as idle. */
#define MOST_PROCESSORS 64
typedef struct {
    int count; /* the processors the kernel counts, or -1 */
    unsigned long long busy[MOST_PROCESSORS], idle[MOST_PROCESSORS];
} Ticks;

static void kernelTicks(Ticks* ticks)
{
    static char stat[65536];
    memset(ticks, 0, sizeof *ticks);
    ticks->count = -1;
    FILE* file = fopen("/proc/stat", "r");
    if (!file)
        return;
    stat[fread(stat, 1, sizeof stat - 1, file)] = '\0';
    fclose(file);
    ticks->count = 0;
    for (const char* line = stat; *line;) {
        unsigned number;
        unsigned long long user, nice, system, idle;
        /* "cpu" and a digit: the first line, "cpu" alone, sums the processors. */
        if (strncmp(line, "cpu", 3) == 0 && line[3] >= '0' && line[3] <= '9' &&
            sscanf(line, "cpu%u %llu %llu %llu %llu", &number, &user, &nice, &system,
                   &idle) == 5) {
            ++ticks->count;
            if (number < MOST_PROCESSORS) {
                ticks->busy[number] = user + nice + system;
                ticks->idle[number] = idle;
            }
        }
        line = strchr(line, '\n') ? strchr(line, '\n') + 1 : "";
    }
}

/* The share of its ticks that processor `cpu` spent busy between two readings; -1 when
   it counted none. */
static int kernelShare(const Ticks* before, const Ticks* after, int cpu)
{
    const unsigned long long busy = after->busy[cpu] - before->busy[cpu];
    const unsigned long long all = busy + after->idle[cpu] - before->idle[cpu];
    return all ? (int)(busy * 100 / all) : -1;
}

/* One measurement over one second into `record`, first filled with garbage. */
static int measure(CpuUsageRageInformation* record)
{
    memset(record, 0x5A, sizeof *record);
    return tamrin.GetCpuUsageRate(1, record);
}

/* A child spinning on processor `cpu` alone, for at most 10 s; 0 when it cannot start. */
static pid_t spin(int cpu)
{
    fflush(NULL);
    const pid_t child = fork();
    if (child == 0) {
        cpu_set_t only;
        CPU_ZERO(&only);
        CPU_SET(cpu, &only);
        alarm(10); /* never outlives the check */
        if (sched_setaffinity(0, sizeof only, &only) != 0)
            _exit(1);
        for (;;)
            ;
    }
    return child > 0 ? child : 0;
}

/* The processors kept busy: every other one from the first, and the first beyond the
   record's 8 where there is one, which must not show in any slot of the record. */
static int spun(int cpu, int processors)
{
    return cpu < processors && (cpu < 8 ? cpu % 2 == 0 : cpu == 8);
}

/* GetCpuUsageRate: as many processors as the kernel counts (at most 8), each 0 to 100
   percent busy; with children spinning on every other processor, each slot of the record
   shows its own processor busy or idle, as the kernel's counters of that processor over
   the same time do. */
void cpuLoad(void)
{
    if (!tamrin.GetCpuUsageRate) {
        skip("the library does not export GetCpuUsageRate");
        return;
    }
    Ticks before, after;
    kernelTicks(&before);
    const int processors = before.count;
    const int measured = processors < 8 ? processors : 8;
    CpuUsageRageInformation record;
    int result = measure(&record);
    if (!expect(processors > 0, "/proc/stat shows no processor") ||
        !expect(processors <= MOST_PROCESSORS, "the kernel counts %d processors", processors) ||
        !expect(result == 0, "GetCpuUsageRate gives %d", result) ||
        !expect(record.quantity == measured, "quantity %d, the kernel counts %d processors",
                record.quantity, processors))
        return;
    for (int i = 0; i < 8; ++i)
        expect(i < measured ? record.UsageRate[i] >= 0 && record.UsageRate[i] <= 100
                            : record.UsageRate[i] == 0,
               "UsageRate[%d] is %d with %d processors", i, record.UsageRate[i], measured);

    pid_t spinners[MOST_PROCESSORS];
    int started = 0;
    for (int cpu = 0; cpu < processors; ++cpu)
        if (spun(cpu, processors) && expect((spinners[started] = spin(cpu)) != 0, "fork failed"))
            ++started;
    kernelTicks(&before);
    result = measure(&record);
    kernelTicks(&after);
    for (int i = 0; i < started; ++i) {
        kill(spinners[i], SIGKILL);
        waitpid(spinners[i], NULL, 0);
    }
    if (!expect(result == 0 && record.quantity == measured,
                "GetCpuUsageRate gives %d, quantity %d, when busy", result, record.quantity))
        return;
    for (int i = 0; i < measured; ++i) {
        const int kernel = kernelShare(&before, &after, i);
        if (spun(i, processors))
            expect(kernel >= 50 && record.UsageRate[i] >= 50 && record.UsageRate[i] <= 100,
                   "UsageRate[%d] is %d with the processor spinning (the kernel: %d%%)", i,
                   record.UsageRate[i], kernel);
        else
            expect(kernel <= 25 && record.UsageRate[i] <= 25,
                   "UsageRate[%d] is %d with the processor idle (the kernel: %d%%)", i,
                   record.UsageRate[i], kernel);
    }
}

/* The share of memory in use as procps' `free` shows it (used of total, Mem line); -1
   when free did not print it. */
static int freeUsage(void)
{
    char text[2048];
    long long total = 0, used = 0;
    if (capture("free 2>&1", text, sizeof text) != 0)
        return -1;
    const char* line = strstr(text, "\nMem:");
    if (!line || sscanf(line + 1, "Mem: %lld %lld", &total, &used) != 2 || total <= 0)
        return -1;
    return (int)(used * 100 / total);
}

/* GetMemUsageRate against free: the library's figure lies between what free shows just
   before and just after it, within a point of rounding. */
void memoryLoad(void)
{
    char version[256];
    if (!tamrin.GetMemUsageRate) {
        skip("the library does not export GetMemUsageRate");
        return;
    }
    if (!expect(capture("free -V 2>&1", version, sizeof version) == 0 &&
                    strstr(version, "procps") != NULL,
                "free is not procps' free: '%.100s'", version))
        return;
    const int before = freeUsage();
    const int rate = tamrin.GetMemUsageRate();
    const int after = freeUsage();
    const int low = before < after ? before : after, high = before < after ? after : before;
    if (!expect(low >= 0 && high <= 100, "free shows %d%% and %d%% in use", before, after))
        return;
    expect(rate >= low - 1 && rate <= high + 1,
           "GetMemUsageRate gives %d, free shows %d%% before and %d%% after", rate, before, after);
    expect(access("Memusage_dat", F_OK) != 0, "Memusage_dat was left behind");
}
