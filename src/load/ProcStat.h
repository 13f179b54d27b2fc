// The processor tick counters of the kernel's /proc/stat text.
#ifndef TAMRIN_LOAD_PROC_STAT_H
#define TAMRIN_LOAD_PROC_STAT_H

namespace tamrin::load {

// The counters of one processor's line, in the order the line gives them.
enum { CP_USER, CP_NICE, CP_SYS, CP_IDLE, CP_STATES };

// The counters of processor `cpu` from `text` (NUL-terminated): its line is the one that
// starts with "cpuN " (so that cpu1 is not found in the line of cpu10). How many of the
// four leading counters the line gives, each into `ticks` in order; 0 when no line names
// the processor.
int CpuTicks(const char* text, int cpu, unsigned long long (&ticks)[CP_STATES]);

} // namespace tamrin::load

#endif
