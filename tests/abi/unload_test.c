/*
 * An agent that loads and unloads the library again and again, as one that reloads its
 * plugins does: each cycle opens libTamrin.so on a simulated machine, asks it about the
 * firmware table, the BMC and the memory load, and closes it without calling release.
 * What the library made for the life of the process must go with it: the resident size
 * stays flat (and LeakSanitizer, in the sanitizer trees, finds nothing left).
 *
 * usage: unload_test LIBRARY MACHINE [leaks-only]
 *
 * leaks-only: under AddressSanitizer, whose quarantine holds freed memory, the resident
 * size says nothing; LeakSanitizer at exit is the check.
 */
#include "Tamrin.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { Cycles = 200, WarmUp = 10 };
/* Far below the ~1 MB a cycle that keeps the simulated machine costs, far above what the
   C library's own bookkeeping of 190 loads adds. */
static const long GrowthBound = 20L << 20;

static long residentBytes(void)
{
    FILE* statm = fopen("/proc/self/statm", "r");
    long size = 0, resident = 0;
    if (!statm || fscanf(statm, "%ld %ld", &size, &resident) != 2) {
        perror("/proc/self/statm");
        exit(2);
    }
    fclose(statm);
    return resident * sysconf(_SC_PAGESIZE);
}

static void* resolve(void* library, const char* name)
{
    void* symbol = dlsym(library, name);
    if (!symbol) {
        fprintf(stderr, "dlsym %s: %s\n", name, dlerror());
        exit(2);
    }
    return symbol;
}

static int cycle(const char* path)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        exit(2);
    }
    int (*isSmBiosSupport)(void);
    int (*getInfo)(unsigned long, void*);
    int (*isIpmiSupport)(void);
    int (*getIpmiInfo)(unsigned long, void*);
    int (*getMemUsageRate)(void);
    *(void**)&isSmBiosSupport = resolve(library, "IsSmBiosSupport");
    *(void**)&getInfo = resolve(library, "GetInfo");
    *(void**)&isIpmiSupport = resolve(library, "IsIpmiSupport");
    *(void**)&getIpmiInfo = resolve(library, "GetIpmiInfo");
    *(void**)&getMemUsageRate = resolve(library, "GetMemUsageRate");
    SysInformation system;
    FanInformation fans;
    memset(&system, 0, sizeof system);
    memset(&fans, 0, sizeof fans);
    const int answered = isSmBiosSupport() == 1 && getInfo(INFO_SYSTEM, &system) == 0 &&
                         isIpmiSupport() == 1 && getIpmiInfo(INFO_FAN, &fans) == 0 &&
                         fans.quantity > 0 && getMemUsageRate() >= 0;
    if (dlclose(library) != 0) {
        fprintf(stderr, "dlclose: %s\n", dlerror());
        exit(2);
    }
    return answered;
}

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 4 && strcmp(argv[3], "leaks-only") == 0)) {
        fprintf(stderr, "usage: unload_test LIBRARY MACHINE [leaks-only]\n");
        return 2;
    }
    const int sized = argc == 3;
    setenv("TAMRIN_MACHINE", argv[2], 1);
    long before = 0;
    for (int n = 1; n <= Cycles; ++n) {
        if (!cycle(argv[1])) {
            fprintf(stderr, "cycle %d: the library did not answer as the machine says\n", n);
            return 1;
        }
        if (n == WarmUp)
            before = residentBytes();
    }
    const long growth = residentBytes() - before;
    printf("resident size grew by %ld KiB over %d load and unload cycles\n", growth >> 10,
           Cycles - WarmUp);
    fflush(stdout);
    if (sized && growth >= GrowthBound) {
        fprintf(stderr, "failed: the library leaves what it made behind when it is unloaded\n");
        return 1;
    }
    return 0;
}
