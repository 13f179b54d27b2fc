/*
 * The library as a management agent compiled elsewhere sees it: a C program that knows
 * only the interface header loads libTamrin.so by path, resolves the exports by name,
 * and calls them on zero-filled records fenced by guard bytes.
 *
 * usage: abi_test LIBRARY DEMO-MACHINE NO-DEVMEM-MACHINE LEGACY-DMI-MACHINE
 */
#include "Tamrin.h"
#include "../support/fenced.h"
#include "../support/info-commands.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

/* GetInfo and GetIpmiInfo share this shape: a command number and an untyped record. The compiler
   cannot tell whether the record fits the command, so every call below has to pair the two itself. */
typedef int (*GetInfoFunction)(unsigned long, void*);
typedef int (*VoidFunction)(void);

/* Filled by load() in each scenario's child process and only read after that. The parent never
   calls load(), so its own copy stays all null. */
static struct {
    GetInfoFunction GetInfo;
    VoidFunction IsSmBiosSupport;
    VoidFunction release;
    int (*GetCpuUsageRate)(int, void*);
    VoidFunction GetMemUsageRate;
    VoidFunction IsIpmiSupport;
    GetInfoFunction GetIpmiInfo;
    int (*GetAllThresholdInfo)(void*);
    int (*GetThresholdInfo)(int, int, void*);
    int (*SetThresholdInfo)(int, int, int, double);
    int (*SetWatchDogTimer)(unsigned char, int);
    VoidFunction ResetWatchDogTimer;
    VoidFunction StopWatchDogTimer;
    int (*GetWatchDogTimer)(unsigned char*, int*, int*);
    int (*GetBMCVersion)(unsigned char*, unsigned char*);
} tamrin;

/* Each child counts in its own copy, which starts at zero because the parent runs no CHECK before
   it forks. scenario() turns the count into the child's exit status. */
static int failures;

/* Reports a failed condition and carries on, so one run can show several failures. The condition
   is evaluated exactly once, which lets the tests put calls with side effects, and even an
   assignment, inside it. */
#define CHECK(condition)                                                         \
    do {                                                                         \
        if (!(condition)) {                                                      \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                          \
        }                                                                        \
    } while (0)

/* Exits with 2 when the library or an export is missing, which scenario() reports as FAILED like
   any other nonzero status. The handle is never closed, because the resolved pointers must stay
   valid until the process ends. */
static void load(const char* path)
{
    /* RTLD_NOW makes an unresolved function fail here instead of in the middle of a scenario.
       RTLD_LOCAL keeps the library's names out of the global scope, so they are reached through
       this handle. */
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        exit(2);
    }
    *(void**)&tamrin.GetInfo = dlsym(library, "GetInfo");
    *(void**)&tamrin.IsSmBiosSupport = dlsym(library, "IsSmBiosSupport");
    *(void**)&tamrin.release = dlsym(library, "release");
    *(void**)&tamrin.GetCpuUsageRate = dlsym(library, "GetCpuUsageRate");
    *(void**)&tamrin.GetMemUsageRate = dlsym(library, "GetMemUsageRate");
    *(void**)&tamrin.IsIpmiSupport = dlsym(library, "IsIpmiSupport");
    *(void**)&tamrin.GetIpmiInfo = dlsym(library, "GetIpmiInfo");
    *(void**)&tamrin.GetAllThresholdInfo = dlsym(library, "GetAllThresholdInfo");
    *(void**)&tamrin.GetThresholdInfo = dlsym(library, "GetThresholdInfo");
    *(void**)&tamrin.SetThresholdInfo = dlsym(library, "SetThresholdInfo");
    *(void**)&tamrin.SetWatchDogTimer = dlsym(library, "SetWatchDogTimer");
    *(void**)&tamrin.ResetWatchDogTimer = dlsym(library, "ResetWatchDogTimer");
    *(void**)&tamrin.StopWatchDogTimer = dlsym(library, "StopWatchDogTimer");
    *(void**)&tamrin.GetWatchDogTimer = dlsym(library, "GetWatchDogTimer");
    *(void**)&tamrin.GetBMCVersion = dlsym(library, "GetBMCVersion");
    /* All lookups are judged together before anything is called, since a call through a null
       pointer would crash without saying that an export is missing. */
    if (!tamrin.GetInfo || !tamrin.IsSmBiosSupport || !tamrin.release || !tamrin.GetCpuUsageRate ||
        !tamrin.GetMemUsageRate || !tamrin.IsIpmiSupport || !tamrin.GetIpmiInfo || !tamrin.GetAllThresholdInfo ||
        !tamrin.GetThresholdInfo || !tamrin.SetThresholdInfo || !tamrin.SetWatchDogTimer ||
        !tamrin.ResetWatchDogTimer || !tamrin.StopWatchDogTimer || !tamrin.GetWatchDogTimer || !tamrin.GetBMCVersion) {
        fprintf(stderr, "an export is missing\n");
        exit(2);
    }
    /* The sensor tables are exported data, named by code. */
    const char* const* units = dlsym(library, "SensorsUnit");
    /* For exported data dlsym gives the address of the array itself, so the result can be indexed
       at once, without another dereference. */
    const char* const* types = dlsym(library, "SensorsType");
    const char* const* entities = dlsym(library, "SensorsEntityID");
    /* The null test comes first in each condition, so a missing table counts as a failure and
       strcmp is not reached. The codes 4 and 29 checked below are the same ones the threshold
       calls use for the fans. */
    CHECK(units && strcmp(units[18], "RPM") == 0 && strcmp(units[90], "uncorrectable error") == 0);
    CHECK(types && strcmp(types[4], "Fan") == 0);
    CHECK(entities && strcmp(entities[29], "fan/cooling device") == 0);
}

/* Every command on the record it names: whatever it returns, it stays in its record. */
static void everyCommandStaysInItsRecord(void)
{
    /* The table pairs each command with the size of its record, so a record whose size changes has
       to agree with its entry there. */
    for (size_t i = 0; i < sizeof InfoCommands / sizeof InfoCommands[0]; ++i) {
        unsigned char* block = fenced(InfoCommands[i].size);
        const int result = tamrin.GetInfo(InfoCommands[i].command, block + GUARD);
        /* Both results are accepted because this runs on every machine, including those that
           cannot answer some commands. What is tested is the set of allowed results and the
           fences, not the content. */
        CHECK(result == 0 || result == -1);
        CHECK(fencesIntact(block, InfoCommands[i].size));
        /* The pointer to free is the start of the block, not the record, which begins GUARD bytes
           into it. */
        free(block);
    }
    CHECK(tamrin.GetInfo(INFO_BASEBOARD, NULL) == -1);
}

static void devicesAndLoadOfTheDemoServer(void)
{
    DeviceInformation* pci = calloc(1, sizeof *pci);
    StorageInformation* storage = calloc(1, sizeof *storage);
    PartitionInformation* partitions = calloc(1, sizeof *partitions);
    CpuUsageRageInformation cpu;
    CHECK(tamrin.GetInfo(INFO_PCI_DEVICE, pci) == 0);
    /* The exact figures in this function describe the demo machine, so a change to that machine's
       data has to be matched here. */
    CHECK(pci->quantity == 50); /* the uncore on buses 0xFE and 0xFF included */
    /* With 50 devices the last index is 49. The description writes the bus in decimal, so bus 0xFF
       appears as 255. */
    CHECK(strcmp(pci->dev[49].desc, "bus:255, dev:5, func:4") == 0);
    CHECK(strcmp(pci->dev[16].desc, "bus:1, dev:0, func:0") == 0);
    CHECK(strcmp(pci->dev[16].type, "Ethernet controller") == 0);
    CHECK(tamrin.GetInfo(INFO_STORAGE, storage) == 0);
    /* Two drives were counted, so driveArray[1] below is the last one filled. In the same way
       partition[7] is the last of eight. */
    CHECK(storage->quantityIDE == 2);
    CHECK(strcmp(storage->driveArray[1].SerialNo, "WD-WMAL91234567") == 0);
    CHECK(tamrin.GetInfo(INFO_PARTITION, partitions) == 0);
    CHECK(partitions->quantity == 8);
    CHECK(strcmp(partitions->partition[0].description, "/dev/hda5") == 0);
    CHECK(strcmp(partitions->partition[7].FileSystem, "HPFS/NTFS") == 0);
    CHECK(tamrin.GetCpuUsageRate(1, &cpu) == 0);
    CHECK(cpu.quantity == 8 && cpu.UsageRate[0] == 29 && cpu.UsageRate[5] == 3);
    CHECK(tamrin.GetMemUsageRate() == 31);
    free(pci);
    free(storage);
    free(partitions);
}

static void onTheDemoServer(void)
{
    unsigned char* block = fenced(sizeof(BaseBoardInformation));
    BaseBoardInformation* board = (BaseBoardInformation*)(block + GUARD);
    CHECK(tamrin.IsSmBiosSupport() == 1);
    CHECK(tamrin.GetInfo(INFO_BASEBOARD, board) == 0);
    CHECK(strcmp(board->Manufacturer, "Tamrin Systems") == 0);
    CHECK(strcmp(board->ProductName, "TS-2200 Mainboard") == 0);
    CHECK(strcmp(board->SerialNo, "MB22A0317F05") == 0);
    CHECK(strcmp(board->RomVendor, "Tamrin Systems") == 0);
    CHECK(strcmp(board->RomVersion, "2.14.1") == 0);
    CHECK(strcmp(board->RomReleaseDate, "03/14/2022") == 0);
    /* The whole field is compared with zero, not just its first character, so stray bytes behind
       an empty string would be noticed too. */
    CHECK(isZero((unsigned char*)board->AssetTag, sizeof board->AssetTag));
    CHECK(isZero((unsigned char*)board->RevisionLevel, sizeof board->RevisionLevel));
    CHECK(fencesIntact(block, sizeof *board));
    free(block);

    SysInformation system;
    memset(&system, 0, sizeof system);
    /* Calling release in mid-run must not end the library's use: the next GetInfo has to answer
       with no other call in between. */
    CHECK(tamrin.release() == 0);
    CHECK(tamrin.GetInfo(INFO_SYSTEM, &system) == 0);
    CHECK(strcmp(system.SysProductName, "TS-2200") == 0);
    CHECK(strcmp(system.manufacturer, "Tamrin Systems") == 0);
    CHECK(strcmp(system.version, "Rev 1.2") == 0);
    everyCommandStaysInItsRecord();
    devicesAndLoadOfTheDemoServer();
}

/* The demo server's BMC through the IPMI exports, each record between its fences. */
static void theBmcOfTheDemoServer(void)
{
    CHECK(tamrin.IsIpmiSupport() == 1);

    unsigned char* block = fenced(sizeof(TemperatureInformation));
    TemperatureInformation* temperatures = (TemperatureInformation*)(block + GUARD);
    CHECK(tamrin.GetIpmiInfo(INFO_TEMPERATURE, temperatures) == 0);
    /* Three probes fill indexes 0 to 2. The check on temperature[3] further down shows that the
       first unused entry was left zero. */
    CHECK(temperatures->quantity == 3);
    CHECK(strcmp(temperatures->temperature[0].IdString, "CPU1 Temp") == 0);
    /* The current reading is text with two decimals and its unit, while the thresholds are
       numbers. 90.0 is exactly representable as a double, so comparing with == is sound as long as
       the library arrives at exactly that value. */
    CHECK(strcmp(temperatures->temperature[0].CurrentTemperature, "45.00degree C") == 0);
    CHECK(temperatures->temperature[0].DeviceID == 3 && temperatures->temperature[0].SensorType == 1);
    CHECK(temperatures->temperature[0].sti.UpperCriticalThresholdValue == 90.0);
    CHECK(isZero((unsigned char*)&temperatures->temperature[3], sizeof(TEMPERATURE_PROBE)));
    CHECK(fencesIntact(block, sizeof *temperatures));
    free(block);

    block = fenced(sizeof(VoltageInformation));
    VoltageInformation* voltages = (VoltageInformation*)(block + GUARD);
    CHECK(tamrin.GetIpmiInfo(INFO_VOLTAGE, voltages) == 0);
    CHECK(voltages->quantity == 3);
    CHECK(strcmp(voltages->voltage[1].IdString, "12V") == 0);
    CHECK(strcmp(voltages->voltage[1].CurrentVoltage, "12.00V") == 0);
    CHECK(fencesIntact(block, sizeof *voltages));
    free(block);

    block = fenced(sizeof(FanInformation));
    FanInformation* fans = (FanInformation*)(block + GUARD);
    CHECK(tamrin.GetIpmiInfo(INFO_FAN, fans) == 0);
    CHECK(fans->quantity == 4);
    CHECK(strcmp(fans->fan[0].speed, "4800RPM") == 0);
    CHECK(fans->fan[0].sti.LowerNonCriticalThreshold == 1800.0);
    /* The last of the four fans. DeviceID 29 is the entity code that load() looked up as
       "fan/cooling device". */
    CHECK(fans->fan[3].sensorNumber == 0x23 && fans->fan[3].DeviceID == 29);
    CHECK(fencesIntact(block, sizeof *fans));
    free(block);
    CHECK(tamrin.GetIpmiInfo(INFO_FAN, NULL) == -1);

    block = fenced(sizeof(SensorThresholdInformation));
    SensorThresholdInformation* thresholds = (SensorThresholdInformation*)(block + GUARD);
    CHECK(tamrin.GetAllThresholdInfo(thresholds) == 0);
    CHECK(thresholds->quantity == 11); /* one position per repository record */
    /* 29 is the entity and 4 the sensor type, "Fan". The record still holds the 11 entries of the
       call before, so the count must be set afresh: it has to read 4, not 15 or 11. */
    CHECK(tamrin.GetThresholdInfo(29, 4, thresholds) == 0);
    CHECK(thresholds->quantity == 4);
    CHECK(thresholds->SensorThreshold[2].LowerCriticalThreshold == 1500.0);
    CHECK(fencesIntact(block, sizeof *thresholds));
    free(block);
    /* Comes after the check that expects 1800.0 for this same threshold, so that check does not
       depend on whether the new value is kept. */
    CHECK(tamrin.SetThresholdInfo(29, 4, 0 /* lower non-critical */, 2100.0) == 0);

    /* action starts at 9, a value no check expects, so neither the 1 nor the 0 below can pass
       unless the call really wrote it. */
    unsigned char major = 0, minor = 0, action = 9;
    int initial = 0, present = 0;
    CHECK(tamrin.GetBMCVersion(&major, &minor) == 0 && major == 1 && minor == 4);
    CHECK(tamrin.SetWatchDogTimer(1, 60000) == 0);
    /* The timer has to be set before it can be reset. After the reset the present count is
       expected to be back at the full 60000. */
    CHECK(tamrin.ResetWatchDogTimer() == 0);
    CHECK(tamrin.GetWatchDogTimer(&action, &initial, &present) == 0);
    CHECK(action == 1 && initial == 60000 && present == 60000);
    CHECK(tamrin.StopWatchDogTimer() == 0);
    CHECK(tamrin.GetWatchDogTimer(&action, &initial, &present) == 0);
    /* Stopping does not leave the earlier 60000 in place: the initial count then reads 180000. The
       present count is not checked here. */
    CHECK(action == 0 && initial == 180000);
    CHECK(tamrin.GetWatchDogTimer(NULL, &initial, &present) == -1);
    CHECK(tamrin.GetBMCVersion(&major, NULL) == -1);
    CHECK(tamrin.release() == 0);
    /* fans still points into a block freed above, so it gets a new zeroed record before use. The
       count is read only if the call returned 0, and it shows that the BMC answers again after
       release. */
    CHECK(tamrin.GetIpmiInfo(INFO_FAN, fans = calloc(1, sizeof *fans)) == 0 && fans->quantity == 4);
    free(fans);
}

static void withoutPhysicalMemory(void)
{
    unsigned char* block = fenced(sizeof(BaseBoardInformation));
    CHECK(tamrin.IsSmBiosSupport() == 0);
    CHECK(tamrin.GetInfo(INFO_BASEBOARD, block + GUARD) == -1);
    /* A failed call must leave the caller's record as it was, so the zeros it came with are still
       there. */
    CHECK(isZero(block + GUARD, sizeof(BaseBoardInformation)));
    CHECK(fencesIntact(block, sizeof(BaseBoardInformation)));
    free(block);
    everyCommandStaysInItsRecord();
    /* No BMC on this machine either. */
    FanInformation fans;
    memset(&fans, 0, sizeof fans);
    CHECK(tamrin.IsIpmiSupport() == 0);
    /* The failure has to show in both places: the result is -1 and the count stays at zero, so a
       caller that looks only at the count finds no fans. */
    CHECK(tamrin.GetIpmiInfo(INFO_FAN, &fans) == -1 && fans.quantity == 0);
    CHECK(tamrin.StopWatchDogTimer() == -1);
}

static void onLegacyDmiFirmware(void)
{
    SysInformation system;
    memset(&system, 0, sizeof system);
    /* A 0 here does not mean that GetInfo fails: on this machine the system record is still
       answered. In withoutPhysicalMemory the same 0 goes with a GetInfo that returns -1. */
    CHECK(tamrin.IsSmBiosSupport() == 0);
    CHECK(tamrin.GetInfo(INFO_SYSTEM, &system) == 0);
    CHECK(strcmp(system.SysProductName, "LW-440") == 0);
    everyCommandStaysInItsRecord();
}

/* Runs one scenario in a process of its own, since a process chooses its machine once. */
static int scenario(const char* name, const char* library, const char* machine, void (*run)(void))
{
    /* Text still buffered at the fork would be copied into the child and printed a second time
       when the child's exit() flushes it. */
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        /* The machine is chosen through the environment, so the variable must be set before the
           library is loaded and first called. */
        setenv("TAMRIN_MACHINE", machine, 1);
        load(library);
        run();
        /* The count is reduced to 0 or 1 because an exit status keeps only its low 8 bits: 256
           failures would otherwise read as success. */
        exit(failures ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    /* A child killed by a signal has not exited normally, so a crash inside the library counts as
       a failed scenario and the remaining ones still run. */
    const int passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    printf("%s %s\n", passed ? "ok" : "FAILED", name);
    return passed;
}

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: abi_test LIBRARY DEMO-MACHINE NO-DEVMEM-MACHINE LEGACY-DMI-MACHINE\n");
        return 2;
    }
    int passed = 0;
    passed += scenario("demo server", argv[1], argv[2], onTheDemoServer);
    /* Uses the same machine as the scenario before but a new process, so threshold and timer
       changes stay out of the other checks. */
    passed += scenario("demo server's BMC", argv[1], argv[2], theBmcOfTheDemoServer);
    passed += scenario("no physical memory", argv[1], argv[3], withoutPhysicalMemory);
    passed += scenario("legacy DMI firmware", argv[1], argv[4], onLegacyDmiFirmware);
    /* The 4 here and in the return line is the number of scenario() calls above, and both must
       change when one is added. With three passing, this prints "3 passed, 1 failed" and the exit
       status is 1. */
    printf("%d passed, %d failed\n", passed, 4 - passed);
    return passed == 4 ? 0 : 1;
}
