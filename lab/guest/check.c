/*
 * The library on a real machine, checked against the peer tools of the same machine.
 *
 * Runs inside a lab guest as root. Knows only the interface header: it loads
 * libTamrin.so by path and resolves the exports by name, as a management agent does,
 * and asks the machine's own tools (dmidecode, ipmitool) what the answer must be.
 *
 * usage: check LIBRARY ARCH BMC [legacy|SUBJECT,...]
 *   ARCH names the library in the results; BMC is the kind of BMC the lab gave the
 *   machine ("none", "qemu-sim", "ipmi_sim", "qemu-bt", "qemu-pci-kcs"), which selects
 *   the checks that apply. The subjects hold the library to what it must do on current
 *   machines: "firmware" (PCI beyond bus 10), "disks" (the disks of /sys/block and
 *   their partitions); "legacy", the default, to what it does where it reads only the
 *   firmware's memory, the ports and /proc/ide.
 *
 * One line per check on standard output, for the host to collect, and the number of
 * checks run at the end:
 *   @lab ok ARCH NAME
 *   @lab FAILED ARCH NAME: what was wrong
 *   @lab skip ARCH NAME: why it cannot run yet
 *   @lab ran ARCH N
 * What the library itself prints on standard output ("No ide devices.") never reaches
 * the console: the checks read it back (libraryPrinted).
 * The exit status is 1 when a check failed.
 */
#include "check.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct Exports tamrin;

const char* missingClassMember;
int currentFirmware, currentDisks;
const char* bmcKind;

static const char* arch;
static int failedChecks, ranChecks;

/* The console, for the results; standard output itself goes to a file, read back. */
static FILE* results;
static FILE* printed;
#define LIBRARY_OUTPUT "/tmp/check-library-output"

void libraryPrinted(char* text, size_t size)
{
    fflush(stdout);
    clearerr(printed);
    size_t length = fread(text, 1, size - 1, printed);
    text[length] = '\0';
    char rest[256];
    while (fread(rest, 1, sizeof rest, printed) > 0) /* the rest is past what is compared */
        ;
}

struct Outcome current;

int expect(int condition, const char* format, ...)
{
    if (condition)
        return 1;
    if (!current.failed) {
        current.failed = 1;
        va_list arguments;
        va_start(arguments, format);
        vsnprintf(current.why, sizeof current.why, format, arguments);
        va_end(arguments);
    }
    return 0;
}

void skip(const char* why)
{
    if (!current.failed && !current.skipped) {
        current.skipped = 1;
        snprintf(current.why, sizeof current.why, "%s", why);
    }
}

static void run(const char* name, void (*check)(void))
{
    char stray[256];
    memset(&current, 0, sizeof current);
    libraryPrinted(stray, sizeof stray); /* what an earlier check left unread */
    check();
    ++ranChecks;
    if (current.failed) {
        fprintf(results, "@lab FAILED %s %s: %s\n", arch, name, current.why);
        ++failedChecks;
    } else if (current.skipped) {
        fprintf(results, "@lab skip %s %s: %s\n", arch, name, current.why);
    } else {
        fprintf(results, "@lab ok %s %s\n", arch, name);
    }
    fflush(results);
}

/* The checks, and the machines they apply to. */
/* Which expectations a check belongs to: every machine's, or the disks' before and after
   the library reads /sys/block. */
enum Expecting { ANY, LEGACY_DISKS, CURRENT_DISKS };
static const struct {
    const char* name;
    const char* bmc; /* the BMC kind it needs, "bmc" for any, or NULL for every machine */
    void (*check)(void);
    enum Expecting expecting;
} checks[] = {
    {"smbios.support", NULL, smbiosSupport, ANY},
    {"smbios.board", NULL, smbiosBoard, ANY},
    {"smbios.system", NULL, smbiosSystem, ANY},
    {"smbios.release", NULL, smbiosAfterRelease, ANY},
    {"smbios.counts", NULL, smbiosCounts, ANY},
    {"smbios.memory", NULL, smbiosMemorySources, ANY},
    {"records.fenced", NULL, everyCommandStaysInItsRecord, ANY},
    {"machine.access", NULL, machineAccess, ANY},
    {"pci.machine", NULL, pciMachine, ANY},
    {"pci.lspci", NULL, pciRecord, ANY},
    {"storage.machine", NULL, storageMachine, ANY},
    {"storage.disks", NULL, storageRecords, LEGACY_DISKS},
    {"storage.lsblk", NULL, storageDrives, CURRENT_DISKS},
    {"storage.partitions", NULL, storagePartitions, CURRENT_DISKS},
    {"load.cpu", NULL, cpuLoad, ANY},
    {"load.memory", NULL, memoryLoad, ANY},
    {"no-bmc.machine", "none", noBmcMachine, ANY},
    {"no-bmc.core", "none", coreNoInterface, ANY},
    {"no-bmc.library", "none", noBmcLibrary, ANY},
    {"bmc.machine", "bmc", bmcMachine, ANY},
    {"ipmi.device-id", "bmc", coreDeviceId, ANY},
    {"ipmi_sim.peer", "ipmi_sim", ipmiSimPeer, ANY},
    {"ipmi.repository", "ipmi_sim", coreRepository, ANY},
    {"ipmi.sensors", "ipmi_sim", ipmiSensors, ANY},
    {"ipmi.thresholds", "ipmi_sim", ipmiThresholds, ANY},
    {"ipmi.fru", "ipmi_sim", ipmiFru, ANY},
    {"ipmi.set-threshold", "ipmi_sim", ipmiSetThreshold, ANY},
    {"ipmi.version", "bmc", ipmiVersion, ANY},
    /* After the IPMI core's objects, whose destructors close the facade's driver handle. */
    {"ipmi.support", "bmc", ipmiSupport, ANY},
    /* ipmi_sim answers Get Watchdog Timer with 6 data bytes: QEMU's BMC serves it. The
       watchdog needs the BMC the library finds: the ISA KCS one of the legacy machines. */
    {"ipmi.watchdog", "qemu-sim", ipmiWatchdog, ANY},
};

static void load(const char* path)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(results, "@lab FAILED %s load: %s\n", arch, dlerror());
        exit(1);
    }
    *(void**)&tamrin.GetInfo = dlsym(library, "GetInfo");
    *(void**)&tamrin.IsSmBiosSupport = dlsym(library, "IsSmBiosSupport");
    *(void**)&tamrin.release = dlsym(library, "release");
    *(void**)&tamrin.IsIpmiSupport = dlsym(library, "IsIpmiSupport");
    *(void**)&tamrin.GetIpmiInfo = dlsym(library, "GetIpmiInfo");
    *(void**)&tamrin.GetCpuUsageRate = dlsym(library, "GetCpuUsageRate");
    *(void**)&tamrin.GetMemUsageRate = dlsym(library, "GetMemUsageRate");
    *(void**)&tamrin.GetAllThresholdInfo = dlsym(library, "GetAllThresholdInfo");
    *(void**)&tamrin.GetThresholdInfo = dlsym(library, "GetThresholdInfo");
    *(void**)&tamrin.SetThresholdInfo = dlsym(library, "SetThresholdInfo");
    *(void**)&tamrin.SetWatchDogTimer = dlsym(library, "SetWatchDogTimer");
    *(void**)&tamrin.ResetWatchDogTimer = dlsym(library, "ResetWatchDogTimer");
    *(void**)&tamrin.StopWatchDogTimer = dlsym(library, "StopWatchDogTimer");
    *(void**)&tamrin.GetWatchDogTimer = dlsym(library, "GetWatchDogTimer");
    *(void**)&tamrin.GetBMCVersion = dlsym(library, "GetBMCVersion");
    if (!tamrin.GetInfo || !tamrin.IsSmBiosSupport || !tamrin.release) {
        fprintf(results, "@lab FAILED %s load: %s lacks GetInfo, IsSmBiosSupport or release\n",
                arch, path);
        exit(1);
    }
    if (classesResolve(library, &missingClassMember) == 0)
        missingClassMember = NULL;
}

/* The subjects of current machines the checks hold the library to; 0, or -1 for a word
   that is none. */
static int subjects(const char* words)
{
    char copy[64];
    snprintf(copy, sizeof copy, "%s", words);
    for (char* word = strtok(copy, ","); word; word = strtok(NULL, ",")) {
        if (strcmp(word, "firmware") == 0)
            currentFirmware = 1;
        else if (strcmp(word, "disks") == 0)
            currentDisks = 1;
        else if (strcmp(word, "legacy") != 0)
            return -1;
    }
    return 0;
}

static int applies(const char* wanted, const char* bmc, enum Expecting expecting)
{
    if (expecting != ANY && (expecting == CURRENT_DISKS) != (currentDisks != 0))
        return 0;
    if (!wanted || strcmp(wanted, bmc) == 0)
        return 1;
    return strcmp(wanted, "bmc") == 0 && strcmp(bmc, "none") != 0;
}

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5 || (argc == 5 && subjects(argv[4]) != 0)) {
        fprintf(stderr, "usage: check LIBRARY ARCH BMC [legacy|SUBJECT,...]\n");
        return 2;
    }
    arch = argv[2];
    bmcKind = argv[3];
    /* The results keep the console; standard output, which the library and the shell
       commands it runs share, goes to a file that libraryPrinted reads back. */
    results = fdopen(dup(STDOUT_FILENO), "w");
    if (!results || !freopen(LIBRARY_OUTPUT, "w", stdout) ||
        !(printed = fopen(LIBRARY_OUTPUT, "r"))) {
        fprintf(stderr, "check: %s: %s\n", LIBRARY_OUTPUT, strerror(errno));
        return 2;
    }
    load(argv[1]);
    for (size_t i = 0; i < sizeof checks / sizeof checks[0]; ++i)
        if (applies(checks[i].bmc, argv[3], checks[i].expecting))
            run(checks[i].name, checks[i].check);
    fprintf(results, "@lab ran %s %d\n", arch, ranChecks);
    fclose(results);
    return failedChecks ? 1 : 0;
}
