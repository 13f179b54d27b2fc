#include "load/ProcStat.h"

#include <cstdio>
#include <cstring>

namespace tamrin::load {

namespace {

// The line of processor `cpu` in `text`: its name at the start of a line, followed by a
// blank.
const char* FindCpuLine(const char* text, int cpu)
{
    char key[16];
    std::snprintf(key, sizeof key, "cpu%d ", cpu);
    for (const char* line = text; line; line = std::strchr(line, '\n')) {
        if (*line == '\n')
            ++line;
        if (std::strncmp(line, key, std::strlen(key)) == 0)
            return line;
    }
    return nullptr;
}

} // namespace

int CpuTicks(const char* text, int cpu, unsigned long long (&ticks)[CP_STATES])
{
    const char* line = FindCpuLine(text, cpu);
    if (!line)
        return 0;
    const int converted =
        std::sscanf(std::strchr(line, ' '), " %llu %llu %llu %llu", &ticks[0], &ticks[1], &ticks[2], &ticks[3]);
    return converted > 0 ? converted : 0;
}

} // namespace tamrin::load
