/* SMBIOS identity against dmidecode. */
#include "check.h"
#include "info-commands.h"

#include <sched.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

struct Field {
    const char* keyword; /* dmidecode -s */
    size_t offset;
    size_t size;
};

static const struct Field boardFields[] = {
    {"baseboard-manufacturer", offsetof(BaseBoardInformation, Manufacturer), 32},
    {"baseboard-product-name", offsetof(BaseBoardInformation, ProductName), 32},
    {"baseboard-serial-number", offsetof(BaseBoardInformation, SerialNo), 16},
    {"bios-vendor", offsetof(BaseBoardInformation, RomVendor), 32},
    {"bios-version", offsetof(BaseBoardInformation, RomVersion), 32},
    {"bios-release-date", offsetof(BaseBoardInformation, RomReleaseDate), 16},
};

static const struct Field systemFields[] = {
    {"system-manufacturer", offsetof(SysInformation, manufacturer), 32},
    {"system-product-name", offsetof(SysInformation, SysProductName), 32},
    {"system-version", offsetof(SysInformation, version), 16},
};

/* Each field holds what dmidecode prints, cut to the field less its terminator. */
static void compareFields(const unsigned char* record, const struct Field* fields, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        char peer[256];
        const char* set = labSetting(fields[i].keyword);
        if (!expect(dmidecode(fields[i].keyword, peer, sizeof peer) == 0, "dmidecode -s %s failed",
                    fields[i].keyword))
            return;
        /* The peer must see what the lab set, or the comparison proves nothing. */
        if (!expect(set && strcmp(peer, set) == 0, "dmidecode -s %s gives '%s', the lab set '%s'",
                    fields[i].keyword, peer, set ? set : "(nothing)"))
            return;
        const char* field = (const char*)record + fields[i].offset;
        const size_t length = strnlen(field, fields[i].size);
        size_t wanted = strlen(peer);
        if (wanted > fields[i].size - 1)
            wanted = fields[i].size - 1;
        expect(length == wanted && memcmp(field, peer, wanted) == 0,
               "%s: the library gives '%.*s', dmidecode '%.*s'", fields[i].keyword, (int)length,
               field, (int)wanted, peer);
    }
}

/* What the kernel found at the firmware's entry point: 2 for SMBIOS 2.x ("_SM_"), 3 for
   the 64-bit entry point of SMBIOS 3 ("_SM3_"), 0 for another, -1 for none. */
static int kernelEntryPoint(void)
{
    char anchor[5] = {0};
    FILE* file = fopen("/sys/firmware/dmi/tables/smbios_entry_point", "rb");
    if (!file)
        return -1;
    const size_t length = fread(anchor, 1, sizeof anchor, file);
    fclose(file);
    if (length >= 4 && memcmp(anchor, "_SM_", 4) == 0)
        return 2;
    return length == 5 && memcmp(anchor, "_SM3_", 5) == 0 ? 3 : 0;
}

/* IsSmBiosSupport: 1 where the firmware gives an SMBIOS entry point, 2.x or 3. */
void smbiosSupport(void)
{
    const int firmware = kernelEntryPoint();
    if (!expect(firmware >= 2, "the kernel shows no SMBIOS entry point (%d)", firmware))
        return;
    expect(tamrin.IsSmBiosSupport() == 1, "IsSmBiosSupport gives 0 where the firmware has \"%s\"",
           firmware == 2 ? "_SM_" : "_SM3_");
}

void smbiosBoard(void)
{
    unsigned char* block = fenced(sizeof(BaseBoardInformation));
    BaseBoardInformation* board = (BaseBoardInformation*)(block + GUARD);
    const int result = tamrin.GetInfo(INFO_BASEBOARD, board);
    if (expect(result == 0, "GetInfo(INFO_BASEBOARD) gives %d", result)) {
        compareFields((const unsigned char*)board, boardFields,
                      sizeof boardFields / sizeof boardFields[0]);
        expect(isZero(board->AssetTag, sizeof board->AssetTag), "AssetTag was written");
        expect(isZero(board->RevisionLevel, sizeof board->RevisionLevel),
               "RevisionLevel was written");
    }
    expect(fencesIntact(block, sizeof *board), "GetInfo(INFO_BASEBOARD) wrote outside the record");
    free(block);
}

void smbiosSystem(void)
{
    unsigned char* block = fenced(sizeof(SysInformation));
    SysInformation* system = (SysInformation*)(block + GUARD);
    const int result = tamrin.GetInfo(INFO_SYSTEM, system);
    if (expect(result == 0, "GetInfo(INFO_SYSTEM) gives %d", result))
        compareFields((const unsigned char*)system, systemFields,
                      sizeof systemFields / sizeof systemFields[0]);
    expect(fencesIntact(block, sizeof *system), "GetInfo(INFO_SYSTEM) wrote outside the record");
    free(block);
}

/* After release the table is read again from physical memory, with the same answers. */
void smbiosAfterRelease(void)
{
    SysInformation before, after;
    memset(&before, 0, sizeof before);
    memset(&after, 0, sizeof after);
    expect(tamrin.GetInfo(INFO_SYSTEM, &before) == 0, "GetInfo(INFO_SYSTEM) failed before release");
    expect(tamrin.release() == 0, "release did not give 0");
    expect(tamrin.IsSmBiosSupport() == 1, "IsSmBiosSupport gives 0 after release");
    expect(tamrin.GetInfo(INFO_SYSTEM, &after) == 0, "GetInfo(INFO_SYSTEM) failed after release");
    expect(memcmp(&before, &after, sizeof before) == 0, "the system record changed across release");
}

/* Every command on the record it names, on the real machine: it stays in its record. */
void everyCommandStaysInItsRecord(void)
{
    for (size_t i = 0; i < sizeof InfoCommands / sizeof InfoCommands[0]; ++i) {
        unsigned char* block = fenced(InfoCommands[i].size);
        const int result = tamrin.GetInfo(InfoCommands[i].command, block + GUARD);
        expect(result == 0, "GetInfo(0x%08lx) gives %d on a machine with an SMBIOS table",
               InfoCommands[i].command, result);
        expect(fencesIntact(block, InfoCommands[i].size), "GetInfo(0x%08lx) wrote outside its record",
               InfoCommands[i].command);
        free(block);
    }
}

/* The structures of one SMBIOS type that dmidecode shows, as `dmidecode -t TYPE` prints
   them into `output`; their number, or -1 when dmidecode failed. */
static int dmidecodeType(int type, char* output, size_t size)
{
    char command[64], header[32];
    snprintf(command, sizeof command, "dmidecode -t %d 2>&1", type);
    if (capture(command, output, size) != 0)
        return -1;
    snprintf(header, sizeof header, ", DMI type %d,", type);
    return countLines(output, header);
}

/* One memory device of `dmidecode -t 17` as the library's test for slots sees it: no
   (0) without a bank locator string (dmidecode: "Not Specified"), yes (1) with "Bank"
   in it (or "BANK", with a module) or with "Dimm" or "DIMM" in the locator, else
   undecided (-1): the next device decides. */
static int slotVerdict(const char* bank, const char* locator, long size)
{
    if (!bank[0] || strcmp(bank, "Not Specified") == 0)
        return 0;
    if (strstr(bank, "Bank") || (strstr(bank, "BANK") && size != 0))
        return 1;
    return strstr(locator, "Dimm") || strstr(locator, "DIMM") ? 1 : -1;
}

/* The memory devices of `dmidecode -t 17` with a module, and their sizes summed in MB;
   `slots` says whether the library takes them for memory slots (the first device with
   a verdict decides). */
static int populatedDevices(const char* output, long* megabytes, int* slots)
{
    int count = 0, verdict = -1, devices = 0;
    long size = 0;
    char bank[128] = "", locator[128] = "", unit[8];
    *megabytes = 0;
    for (const char* line = output;; line = strchr(line, '\n') + 1) {
        const int end = strncmp(line, "Handle ", 7) == 0 || !strchr(line, '\n');
        if (end && devices++ > 0 && verdict < 0)
            verdict = slotVerdict(bank, locator, size);
        if (!strchr(line, '\n'))
            break;
        if (end) {
            size = 0;
            bank[0] = locator[0] = '\0';
        } else if (sscanf(line, "\tSize: %ld %7s", &size, unit) == 2 &&
                   (strcmp(unit, "MB") == 0 || strcmp(unit, "GB") == 0)) {
            ++count;
            *megabytes += strcmp(unit, "GB") == 0 ? size * 1024 : size;
        } else if (strncmp(line, "\tSize: ", 8) == 0) {
            size = 0;
        } else {
            sscanf(line, "\tLocator: %127[^\n]", locator);
            sscanf(line, "\tBank Locator: %127[^\n]", bank);
        }
    }
    *slots = verdict == 1;
    return count;
}

/* The SMBIOS sections' counts against dmidecode's: processors (type 4, at most 8), memory
   devices with a module (type 17, at most 16, where they look like slots; the lab's
   machines have no memory modules of type 6) and their total, ports (type 8, at most
   32) and power supplies (type 39, at most 8). */
void smbiosCounts(void)
{
    static char output[65536];
    ProcessorInformation processors;
    MemoryInformation memory;
    IOInformation ports;
    SystemPowerInformation power;
    memset(&processors, 0, sizeof processors);
    memset(&memory, 0, sizeof memory);
    memset(&ports, 0, sizeof ports);
    memset(&power, 0, sizeof power);
    const int results[] = {tamrin.GetInfo(INFO_PROCESSOR, &processors),
                           tamrin.GetInfo(INFO_MEMORY, &memory),
                           tamrin.GetInfo(INFO_IO_PORT, &ports),
                           tamrin.GetInfo(INFO_POWER_SUPPLY, &power)};
    for (size_t i = 0; i < sizeof results / sizeof results[0]; ++i)
        if (!expect(results[i] == 0, "GetInfo of section %zu of 4 gives %d", i + 1, results[i]))
            return;
    int peer = dmidecodeType(4, output, sizeof output);
    expect(peer > 0 && processors.quantity == (peer < 8 ? peer : 8),
           "INFO_PROCESSOR: quantity %d, dmidecode shows %d processors", processors.quantity, peer);
    long megabytes = 0;
    int slots = 0;
    peer = dmidecodeType(17, output, sizeof output) < 0
               ? -1
               : populatedDevices(output, &megabytes, &slots);
    expect(peer > 0 && memory.quantity == (!slots ? 0 : peer < 16 ? peer : 16),
           "INFO_MEMORY: quantity %d, dmidecode shows %d memory devices with a module, %s",
           memory.quantity, peer, slots ? "slots" : "not like slots");
    /* Memory devices that do not look like slots leave the record as it was. */
    expect(memory.TotalSize == (slots ? (int)(megabytes & 0xFFFF) : 0),
           "INFO_MEMORY: TotalSize %d MB, dmidecode's devices hold %ld MB, %s", memory.TotalSize,
           megabytes, slots ? "slots" : "not like slots");
    peer = dmidecodeType(8, output, sizeof output);
    expect(peer >= 0 && ports.quantity == (peer < 32 ? peer : 32),
           "INFO_IO_PORT: quantity %d, dmidecode shows %d ports", ports.quantity, peer);
    peer = dmidecodeType(39, output, sizeof output);
    expect(peer >= 0 && power.TotalNumber == (peer < 8 ? peer : 8),
           "INFO_POWER_SUPPLY: TotalNumber %d, dmidecode shows %d power supplies",
           power.TotalNumber, peer);
}

/* The check, in a child whose own mount namespace covers the kernel's copy of the table
   with an empty file system: the library reads the table where the firmware put it,
   through the EFI configuration table's address (UEFI) or by the scan of 0xF0000
   (SeaBIOS), and dmidecode, which falls back to /dev/mem in the same way, must agree
   with it. A locked-down kernel refuses /dev/mem to both: then no source remains. */
static void smbiosFromMemory(void)
{
    static const char tables[] = "/sys/firmware/dmi/tables";
    char peer[256];
    if (!expect(unshare(CLONE_NEWNS) == 0 &&
                    mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) == 0 &&
                    mount("none", tables, "tmpfs", MS_RDONLY, NULL) == 0,
                "%s cannot be covered in a mount namespace of its own", tables) ||
        !expect(kernelEntryPoint() == -1, "%s still shows the entry point", tables))
        return;
    tamrin.release(); /* the table is read again, now without the kernel's copy */
    const char* lockdown = lockdownMode();
    if (lockdown && strcmp(lockdown, "none") != 0) {
        SysInformation system;
        expect(dmidecode("system-product-name", peer, sizeof peer) != 0,
               "dmidecode reads the table under lockdown without sysfs: '%s'", peer);
        expect(tamrin.IsSmBiosSupport() == 0, "IsSmBiosSupport gives 1 without any source");
        expect(tamrin.GetInfo(INFO_SYSTEM, &system) == -1,
               "GetInfo(INFO_SYSTEM) does not give -1 without any source");
        return;
    }
    expect(tamrin.IsSmBiosSupport() == 1, "IsSmBiosSupport gives 0 from physical memory");
    smbiosBoard();
    smbiosSystem();
    smbiosCounts();
}

/* SMBIOS from physical memory: the sources that come after the kernel's copy, which
   every lab kernel offers and the library takes first. */
void smbiosMemorySources(void)
{
    int report[2];
    if (!expect(pipe(report) == 0, "no pipe for the child"))
        return;
    fflush(NULL);
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        smbiosFromMemory();
        fflush(NULL);
        const ssize_t written = write(report[1], &current, sizeof current);
        _exit(written == (ssize_t)sizeof current ? 0 : 1);
    }
    close(report[1]);
    struct Outcome outcome;
    const ssize_t got = child > 0 ? read(report[0], &outcome, sizeof outcome) : -1;
    close(report[0]);
    int status = -1;
    if (child > 0)
        waitpid(child, &status, 0);
    if (expect(child > 0 && got == (ssize_t)sizeof outcome && status == 0,
               "the child that reads without sysfs did not report (fork %d, status %d)",
               (int)child, status))
        current = outcome;
}
