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
    if (!tamrin.GetInfo || !tamrin.IsSmBiosSupport || !tamrin.release) {
        fprintf(stderr, "an export is missing\n");
        exit(2);
    }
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
