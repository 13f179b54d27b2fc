/*
 * The library as a management agent compiled elsewhere sees it: a C program that knows
 * only the interface header loads libTamrin.so by path, resolves the exports by name,
 * and calls them on zero-filled records fenced by guard bytes.
 *
 * usage: abi_test LIBRARY DEMO-MACHINE NO-DEVMEM-MACHINE LEGACY-DMI-MACHINE
 */
#include "Tamrin.h"
#include "../support/fenced.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

typedef int (*GetInfoFunction)(unsigned long, void*);
typedef int (*VoidFunction)(void);

static struct {
    GetInfoFunction GetInfo;
    VoidFunction IsSmBiosSupport;
    VoidFunction release;
    int (*GetCpuUsageRate)(int, void*);
    VoidFunction GetMemUsageRate;
} tamrin;

static int failures;

#define CHECK(condition)                                                         \
    do {                                                                         \
        if (!(condition)) {                                                      \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                          \
        }                                                                        \
    } while (0)

static void load(const char* path)
{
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
    if (!tamrin.GetInfo || !tamrin.IsSmBiosSupport || !tamrin.release || !tamrin.GetCpuUsageRate ||
        !tamrin.GetMemUsageRate) {
        fprintf(stderr, "an export is missing\n");
        exit(2);
    }
    /* The sensor tables are exported data, named by code. */
    const char* const* units = dlsym(library, "SensorsUnit");
    const char* const* types = dlsym(library, "SensorsType");
    const char* const* entities = dlsym(library, "SensorsEntityID");
    CHECK(units && strcmp(units[18], "RPM") == 0 && strcmp(units[90], "uncorrectable error") == 0);
    CHECK(types && strcmp(types[4], "Fan") == 0);
    CHECK(entities && strcmp(entities[29], "fan/cooling device") == 0);
}

/* Every command on the record it names: whatever it returns, it stays in its record. */
static void everyCommandStaysInItsRecord(void)
{
    static const struct {
        unsigned long command;
        size_t size;
    } commands[] = {
        {INFO_BASEBOARD, sizeof(BaseBoardInformation)},
        {INFO_PROCESSOR, sizeof(ProcessorInformation)},
        {INFO_MEMORY, sizeof(MemoryInformation)},
        {INFO_IO_PORT, sizeof(IOInformation)},
        {INFO_PCI_DEVICE, sizeof(DeviceInformation)},
        {INFO_STORAGE, sizeof(StorageInformation)},
        {INFO_PARTITION, sizeof(PartitionInformation)},
        {INFO_POWER_SUPPLY, sizeof(SystemPowerInformation)},
        {INFO_UPS, sizeof(SystemPowerInformation)},
        {INFO_FAN, sizeof(FanInformation)},
        {INFO_VOLTAGE, sizeof(VoltageInformation)},
        {INFO_TEMPERATURE, sizeof(TemperatureInformation)},
        {INFO_SYSTEM, sizeof(SysInformation)},
    };
    for (size_t i = 0; i < sizeof commands / sizeof commands[0]; ++i) {
        unsigned char* block = fenced(commands[i].size);
        const int result = tamrin.GetInfo(commands[i].command, block + GUARD);
        CHECK(result == 0 || result == -1);
        CHECK(fencesIntact(block, commands[i].size));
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
    CHECK(pci->quantity == 24); /* the uncore on buses 0xFE and 0xFF is beyond the scan */
    CHECK(strcmp(pci->dev[16].desc, "bus:1, dev:0, func:0") == 0);
    CHECK(strcmp(pci->dev[16].type, "Ethernet controller") == 0);
    CHECK(tamrin.GetInfo(INFO_STORAGE, storage) == 0);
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
    CHECK(isZero((unsigned char*)board->AssetTag, sizeof board->AssetTag));
    CHECK(isZero((unsigned char*)board->RevisionLevel, sizeof board->RevisionLevel));
    CHECK(fencesIntact(block, sizeof *board));
    free(block);

    SysInformation system;
    memset(&system, 0, sizeof system);
    CHECK(tamrin.release() == 0);
    CHECK(tamrin.GetInfo(INFO_SYSTEM, &system) == 0);
    CHECK(strcmp(system.SysProductName, "TS-2200") == 0);
    CHECK(strcmp(system.manufacturer, "Tamrin Systems") == 0);
    CHECK(strcmp(system.version, "Rev 1.2") == 0);
    everyCommandStaysInItsRecord();
    devicesAndLoadOfTheDemoServer();
}

static void withoutPhysicalMemory(void)
{
    unsigned char* block = fenced(sizeof(BaseBoardInformation));
    CHECK(tamrin.IsSmBiosSupport() == 0);
    CHECK(tamrin.GetInfo(INFO_BASEBOARD, block + GUARD) == -1);
    CHECK(isZero(block + GUARD, sizeof(BaseBoardInformation)));
    CHECK(fencesIntact(block, sizeof(BaseBoardInformation)));
    free(block);
    everyCommandStaysInItsRecord();
}

static void onLegacyDmiFirmware(void)
{
    SysInformation system;
    memset(&system, 0, sizeof system);
    CHECK(tamrin.IsSmBiosSupport() == 0);
    CHECK(tamrin.GetInfo(INFO_SYSTEM, &system) == 0);
    CHECK(strcmp(system.SysProductName, "LW-440") == 0);
    everyCommandStaysInItsRecord();
}

/* Runs one scenario in a process of its own, since a process chooses its machine once. */
static int scenario(const char* name, const char* library, const char* machine, void (*run)(void))
{
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        setenv("TAMRIN_MACHINE", machine, 1);
        load(library);
        run();
        exit(failures ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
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
    passed += scenario("no physical memory", argv[1], argv[3], withoutPhysicalMemory);
    passed += scenario("legacy DMI firmware", argv[1], argv[4], onLegacyDmiFirmware);
    printf("%d passed, %d failed\n", passed, 3 - passed);
    return passed == 3 ? 0 : 1;
}
