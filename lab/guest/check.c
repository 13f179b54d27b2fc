/*
 * The library on a real machine, checked against the peer tools of the same machine.
 *
 * Runs inside a lab guest as root. Knows only the interface header: it loads
 * libTamrin.so by path and resolves the exports by name, as a management agent does,
 * and asks the machine's own tools (dmidecode, ipmitool) what the answer must be.
 *
 * usage: check LIBRARY ARCH BMC
 *   ARCH names the library in the results; BMC is the kind of BMC the lab gave the
 *   machine ("none", "qemu-sim", "ipmi_sim"), which selects the checks that apply.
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
#include "Tamrin.h"
#include "classes.h"
#include "fenced.h"
#include "info-commands.h"

#include <dlfcn.h>
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <sys/wait.h>
#include <unistd.h>

typedef int (*GetInfoFunction)(unsigned long, void*);
typedef int (*VoidFunction)(void);
typedef int (*UsageFunction)(int, void*);

/* The exports, resolved by name; the later ones stay null until the library has them. */
static struct {
    GetInfoFunction GetInfo;
    VoidFunction IsSmBiosSupport;
    VoidFunction release;
    VoidFunction IsIpmiSupport;
    GetInfoFunction GetIpmiInfo;
    UsageFunction GetCpuUsageRate;
    VoidFunction GetMemUsageRate;
    int (*GetAllThresholdInfo)(void*);
    int (*GetThresholdInfo)(int, int, void*);
    int (*SetThresholdInfo)(int, int, int, double);
    int (*SetWatchDogTimer)(unsigned char, int);
    VoidFunction ResetWatchDogTimer;
    VoidFunction StopWatchDogTimer;
    int (*GetWatchDogTimer)(unsigned char*, int*, int*);
    int (*GetBMCVersion)(unsigned char*, unsigned char*);
} tamrin;

/* Whether the IPMI core's classes were found (classes.cpp), else the name missing. */
static const char* missingClassMember;

static const char* arch;
static int failedChecks, ranChecks;

/* The console, for the results; standard output itself goes to a file, read back. */
static FILE* results;
static FILE* printed;
#define LIBRARY_OUTPUT "/tmp/check-library-output"

/* What the library printed on standard output since the last call, cut to `size` - 1. */
static void libraryPrinted(char* text, size_t size)
{
    fflush(stdout);
    clearerr(printed);
    size_t length = fread(text, 1, size - 1, printed);
    text[length] = '\0';
    char rest[256];
    while (fread(rest, 1, sizeof rest, printed) > 0) /* the rest is past what is compared */
        ;
}

/* The check being run: its first failure, or why it was skipped. */
static struct {
    int failed;
    int skipped;
    char why[512];
} current;

/* Records a failure of the running check unless `condition` holds; the first one is
   the one reported. */
static int __attribute__((format(printf, 2, 3))) expect(int condition, const char* format, ...)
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

/* Marks the running check as one that cannot run yet, and says why. */
static void skip(const char* why)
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

/* ---- the peers ---- */

/* What a command of the machine prints on standard output (cut to `size` - 1 bytes);
   0 when it ran and succeeded, else -1. The commands are the lab's own, fixed texts. */
static int capture(const char* command, char* text, size_t size)
{
    FILE* pipe = popen(command, "r");
    if (!pipe)
        return -1;
    const size_t length = fread(text, 1, size - 1, pipe);
    text[length] = '\0';
    while (fread(text + length, 1, 1, pipe) == 1) /* drain, so the peer never blocks */
        ;
    text[length] = '\0';
    return pclose(pipe) == 0 ? 0 : -1;
}

/* What `dmidecode -s KEYWORD` prints, without its line end; 0, or -1 when it failed. */
static int dmidecode(const char* keyword, char* text, size_t size)
{
    char command[128];
    snprintf(command, sizeof command, "dmidecode -s %s 2>/dev/null", keyword);
    const int status = capture(command, text, size);
    text[strcspn(text, "\n")] = '\0';
    return status;
}

/* What the lab built the machine with: the lines "KIND=VALUE" of an expect file. */
struct Settings {
    int count;
    char line[64][256];
};

static const struct Settings* settings(const char* path)
{
    static struct {
        const char* path;
        struct Settings settings;
    } files[4]; /* one per expect file the lab writes */
    for (size_t i = 0; i < sizeof files / sizeof files[0]; ++i) {
        if (files[i].path && strcmp(files[i].path, path) == 0)
            return &files[i].settings;
        if (files[i].path)
            continue;
        files[i].path = path;
        struct Settings* read = &files[i].settings;
        FILE* file = fopen(path, "r");
        while (file && read->count < 64 && fgets(read->line[read->count], 256, file)) {
            read->line[read->count][strcspn(read->line[read->count], "\n")] = '\0';
            ++read->count;
        }
        if (file)
            fclose(file);
        return read;
    }
    fprintf(stderr, "check: more expect files than places for them; %s is not read\n", path);
    return NULL;
}

/* The strings the lab gave the machine's firmware, by dmidecode keyword. */
static const char* labSetting(const char* keyword)
{
    const struct Settings* lab = settings("/lab/smbios.expect");
    const size_t length = strlen(keyword);
    for (int i = 0; lab && i < lab->count; ++i)
        if (strncmp(lab->line[i], keyword, length) == 0 && lab->line[i][length] == '=')
            return lab->line[i] + length + 1;
    return NULL;
}

/* Splits `text` in place at each `separator` into at most `most` fields, the last taking
   the rest, each trimmed of spaces; returns the number of fields. */
static int split(char* text, char separator, char** fields, int most)
{
    int count = 0;
    while (count < most) {
        char* end = count + 1 < most ? strchr(text, separator) : NULL;
        if (end)
            *end = '\0';
        while (*text == ' ')
            ++text;
        size_t length = strlen(text);
        while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\r'))
            text[--length] = '\0';
        fields[count++] = text;
        if (!end)
            break;
        text = end + 1;
    }
    return count;
}

/* ---- SMBIOS identity against dmidecode ---- */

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

/* What the kernel found at the firmware's entry point: "_SM_" for SMBIOS 2.x. */
static int kernelSeesSmAnchor(void)
{
    char anchor[4] = {0};
    FILE* file = fopen("/sys/firmware/dmi/tables/smbios_entry_point", "rb");
    if (!file)
        return -1;
    const size_t length = fread(anchor, 1, sizeof anchor, file);
    fclose(file);
    return length == 4 && memcmp(anchor, "_SM_", 4) == 0;
}

static void smbiosSupport(void)
{
    const int firmware = kernelSeesSmAnchor();
    if (!expect(firmware == 1, "the kernel does not show an SMBIOS 2.x entry point (%d)", firmware))
        return;
    expect(tamrin.IsSmBiosSupport() == 1,
           "IsSmBiosSupport gives 0 where the firmware has \"_SM_\"");
}

static void smbiosBoard(void)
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

static void smbiosSystem(void)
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
static void smbiosAfterRelease(void)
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
static void everyCommandStaysInItsRecord(void)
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

/* ---- PCI configuration space ---- */

/* Configuration mechanism #1: the vendor and device register of one function. */
static uint32_t configurationId(unsigned bus, unsigned device, unsigned function)
{
    outl(0x80000000u | bus << 16 | device << 11 | function << 8, 0xCF8);
    return inl(0xCFC);
}

/* Ports 0xCF8 and 0xCFC read the real configuration: every function lspci lists has the
   vendor and device there that lspci shows. */
static void pciMachine(void)
{
    static char listing[16384];
    if (!expect(capture("lspci -n 2>&1", listing, sizeof listing) == 0, "lspci -n failed: %.200s",
                listing) ||
        !expect(iopl(3) == 0, "iopl(3) failed"))
        return;
    int functions = 0;
    for (const char* line = listing; *line; ++functions) {
        unsigned bus, device, function, vendor, product;
        if (!expect(sscanf(line, "%x:%x.%x %*x: %x:%x", &bus, &device, &function, &vendor,
                           &product) == 5,
                    "lspci -n printed '%.60s'", line))
            break;
        const uint32_t id = configurationId(bus, device, function);
        expect(id == (product << 16 | vendor),
               "%02x:%02x.%x: the ports read %04x:%04x, lspci shows %04x:%04x", bus, device,
               function, (unsigned)(id & 0xFFFF), (unsigned)(id >> 16), vendor, product);
        line = strchr(line, '\n') ? strchr(line, '\n') + 1 : "";
    }
    iopl(0);
    expect(functions > 0, "lspci -n lists no function");
}

/* The words the library must give the classes of the lab's machines: QEMU's pc machine
   without default devices. A class not listed fails, so that a new device is looked at. */
static const struct {
    unsigned char base, sub;
    const char* model;
    const char* type;
} pciWords[] = {
    {0x01, 0x01, "Mass storage controller", "IDE controller"},
    {0x06, 0x00, "Bridge device", "Host bridge"},
    {0x06, 0x01, "Bridge device", "ISA bridge"},
    {0x06, 0x80, "Bridge device", "Other bridge device"},
};

/* The first 64 bytes of a function's configuration space, as the kernel shows them. */
static int configurationSpace(unsigned bus, unsigned device, unsigned function,
                              unsigned char* header)
{
    char path[96];
    snprintf(path, sizeof path, "/sys/bus/pci/devices/0000:%02x:%02x.%x/config", bus, device,
             function);
    FILE* file = fopen(path, "rb");
    if (!file)
        return -1;
    const size_t length = fread(header, 1, 64, file);
    fclose(file);
    return length == 64 ? 0 : -1;
}

static uint32_t little32(const unsigned char* bytes)
{
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

/* One function of `lspci -n` against its entry of the record. */
static void comparePciEntry(const DEV* entry, unsigned bus, unsigned device, unsigned function,
                            unsigned class, unsigned revision)
{
    char position[32];
    unsigned char header[64];
    snprintf(position, sizeof position, "bus:%u, dev:%u, func:%u", bus, device, function);
    if (!expect(strncmp(entry->desc, position, sizeof entry->desc) == 0,
                "entry '%.32s' where lspci shows %02x:%02x.%x", entry->desc, bus, device,
                function))
        return;
    expect(entry->revision == (int)revision, "%s: revision %d, lspci shows %02x", position,
           entry->revision, revision);
    size_t words = 0;
    while (words < sizeof pciWords / sizeof pciWords[0] &&
           (pciWords[words].base != class >> 8 || pciWords[words].sub != (class & 0xFF)))
        ++words;
    if (expect(words < sizeof pciWords / sizeof pciWords[0],
               "%s: lspci shows class %04x, which the lab has no words for", position, class)) {
        expect(strncmp(entry->model, pciWords[words].model, sizeof entry->model) == 0 &&
                   strncmp(entry->type, pciWords[words].type, sizeof entry->type) == 0,
               "%s (class %04x): '%.64s' / '%.64s', not '%s' / '%s'", position, class,
               entry->model, entry->type, pciWords[words].model, pciWords[words].type);
    }
    if (!expect(configurationSpace(bus, device, function, header) == 0,
                "%s: the kernel shows no configuration space", position))
        return;
    const int line = header[0x3C] == 0xFF ? 0 : header[0x3C];
    expect(entry->IRQ == line, "%s: IRQ %d, the interrupt line register holds %d", position,
           entry->IRQ, header[0x3C]);
    expect((uint32_t)entry->IOBase == little32(header + 0x10),
           "%s: IOBase 0x%08x, the first base address register holds 0x%08x", position,
           (unsigned)entry->IOBase, (unsigned)little32(header + 0x10));
    /* The status register has words unless it holds nothing but the unnamed timing. */
    const unsigned status = header[6] | header[7] << 8;
    expect((entry->status[0] != '\0') == ((status & 0xFFB8) != 0x0600),
           "%s: status text '%.60s' for the status register 0x%04x", position, entry->status,
           status);
}

/* GetInfo(INFO_PCI_DEVICE): one entry per function lspci lists on buses 0 to 10, in
   lspci's order, each with its position, class words, revision, interrupt line and
   first base address. */
static void pciRecord(void)
{
    static char listing[16384];
    unsigned char* block = fenced(sizeof(DeviceInformation));
    DeviceInformation* record = (DeviceInformation*)(block + GUARD);
    const int result = tamrin.GetInfo(INFO_PCI_DEVICE, record);
    if (!expect(result == 0, "GetInfo(INFO_PCI_DEVICE) gives %d", result) ||
        !expect(capture("lspci -n 2>&1", listing, sizeof listing) == 0, "lspci -n failed: %.200s",
                listing)) {
        free(block);
        return;
    }
    int functions = 0;
    for (const char* line = listing; *line;) {
        unsigned bus, device, function, class, vendor, product, revision = 0;
        int end = 0;
        if (!expect(sscanf(line, "%x:%x.%x %x: %x:%x%n", &bus, &device, &function, &class,
                           &vendor, &product, &end) == 6,
                    "lspci -n printed '%.60s'", line))
            break;
        sscanf(line + end, " (rev %x)", &revision);
        if (bus <= 10 && expect(functions < record->quantity && functions < 64,
                                "the record has %d entries; lspci shows more", record->quantity))
            comparePciEntry(&record->dev[functions++], bus, device, function, class, revision);
        line = strchr(line, '\n') ? strchr(line, '\n') + 1 : "";
    }
    expect(functions > 0, "lspci -n lists no function");
    expect(record->quantity == functions, "the record has %d entries, lspci shows %d",
           record->quantity, functions);
    expect(fencesIntact(block, sizeof *record), "GetInfo(INFO_PCI_DEVICE) wrote outside the record");
    free(block);
}

/* ---- the disk ---- */

/* The number in a sysfs attribute file, or -1. */
static long long sysfsNumber(const char* path)
{
    long long number = -1;
    FILE* file = fopen(path, "r");
    if (file) {
        if (fscanf(file, "%lld", &number) != 1)
            number = -1;
        fclose(file);
    }
    return number;
}

/* The kernel has no /proc/ide and shows the lab's IDE disk as a SCSI disk with the lab's
   partitions, the primary, the extended and the logical one. */
static void storageMachine(void)
{
    const struct Settings* lab = settings("/lab/disk.expect");
    expect(access("/proc/ide", F_OK) != 0, "/proc/ide exists");
    if (!expect(lab && lab->count > 0, "/lab/disk.expect is missing") ||
        !expect(access("/dev/sda", F_OK) == 0, "/dev/sda is missing"))
        return;
    for (int i = 0; i < lab->count; ++i) {
        char name[32], path[96];
        long long first = 0, sectors = 0;
        if (!expect(sscanf(lab->line[i], "%31[^=]=%lld+%lld", name, &first, &sectors) == 3,
                    "/lab/disk.expect: '%s'", lab->line[i]))
            return;
        snprintf(path, sizeof path, "/sys/block/sda/%s/start", name);
        const long long start = sysfsNumber(path);
        snprintf(path, sizeof path, "/sys/block/sda/%s/size", name);
        const long long size = sysfsNumber(path);
        expect(start == first && size == sectors,
               "%s: the kernel shows %lld+%lld, the lab wrote %lld+%lld", name, start, size,
               first, sectors);
    }
}

/* On these kernels the library finds no IDE disk: it says "No ide devices." and lists
   nothing, for the drives and for the partitions, though the disk is there as /dev/sda
   with the lab's partitions (storage.machine). */
static void storageRecords(void)
{
    char said[128];
    if (!expect(access("/proc/ide", F_OK) != 0, "/proc/ide exists") ||
        !expect(access("/dev/sda", F_OK) == 0, "/dev/sda is missing"))
        return;
    unsigned char* block = fenced(sizeof(StorageInformation));
    StorageInformation* drives = (StorageInformation*)(block + GUARD);
    drives->quantityIDE = 7;
    int result = tamrin.GetInfo(INFO_STORAGE, drives);
    libraryPrinted(said, sizeof said);
    expect(result == 0, "GetInfo(INFO_STORAGE) gives %d", result);
    expect(strcmp(said, "No ide devices.") == 0, "GetInfo(INFO_STORAGE) printed '%s'", said);
    expect(drives->quantityIDE == 0, "quantityIDE is %d", drives->quantityIDE);
    expect(isZero(&drives->quantitySCSI, sizeof *drives - offsetof(StorageInformation, quantitySCSI)),
           "GetInfo(INFO_STORAGE) wrote a drive");
    expect(fencesIntact(block, sizeof *drives), "GetInfo(INFO_STORAGE) wrote outside the record");
    free(block);

    block = fenced(sizeof(PartitionInformation));
    PartitionInformation* partitions = (PartitionInformation*)(block + GUARD);
    partitions->quantity = 9;
    result = tamrin.GetInfo(INFO_PARTITION, partitions);
    libraryPrinted(said, sizeof said);
    expect(result == 0, "GetInfo(INFO_PARTITION) gives %d", result);
    expect(strcmp(said, "No ide devices.") == 0, "GetInfo(INFO_PARTITION) printed '%s'", said);
    expect(partitions->quantity == 0, "the partition quantity is %d", partitions->quantity);
    expect(isZero(partitions->partition, sizeof partitions->partition),
           "GetInfo(INFO_PARTITION) wrote a partition");
    expect(fencesIntact(block, sizeof *partitions),
           "GetInfo(INFO_PARTITION) wrote outside the record");
    free(block);
}

/* ---- processor and memory load ---- */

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
static void cpuLoad(void)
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
static void memoryLoad(void)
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

/* ---- the BMC, or its absence ---- */

static const char* const ipmiDevices[] = {
    "/dev/ipmi",      /* the vendor driver's device */
    "/dev/ipmi0",     /* the standard driver's, and its other names */
    "/dev/ipmi/0",
    "/dev/ipmidev/0",
};

/* The KCS status port reads `kcs` and the SMIC port floats, as the library will probe
   them. */
static void expectPorts(unsigned kcs)
{
    if (!expect(iopl(3) == 0, "iopl(3) failed"))
        return;
    const unsigned status = inb(0xCA3), smic = inb(0xCAA);
    iopl(0);
    expect(status == kcs, "the KCS status port 0xCA3 reads 0x%02X", status);
    expect(smic == 0xFF, "the SMIC port 0xCAA reads 0x%02X", smic);
}

/* The machine itself: no interface answers and the kernel offers no IPMI device. */
static void noBmcMachine(void)
{
    expectPorts(0xFF);
    for (size_t i = 0; i < sizeof ipmiDevices / sizeof ipmiDevices[0]; ++i)
        expect(access(ipmiDevices[i], F_OK) != 0, "%s exists", ipmiDevices[i]);
}

/* A KCS BMC: its idle status port reads 0, the kernel's driver found it and offers the
   standard device (no vendor /dev/ipmi), and ipmitool gets its Device ID through it. */
static void kcsBmcMachine(void)
{
    static char answer[4096];
    expectPorts(0x00);
    expect(access("/dev/ipmi0", F_OK) == 0, "/dev/ipmi0 is missing");
    expect(access("/dev/ipmi", F_OK) != 0, "/dev/ipmi exists");
    expect(capture("ipmitool -I open mc info 2>&1", answer, sizeof answer) == 0 &&
               strstr(answer, "Firmware Revision") != NULL,
           "ipmitool mc info failed: %.200s", answer);
}

/* The line of `output` whose first field (up to `separator`, trimmed) is `name`, split. */
static int findRow(const char* output, const char* name, char separator, char* row, size_t size,
                   char** fields, int most)
{
    for (const char* line = output; *line;) {
        const size_t length = strcspn(line, "\n");
        if (length < size) {
            memcpy(row, line, length);
            row[length] = '\0';
            const int count = split(row, separator, fields, most);
            if (count > 0 && strcmp(fields[0], name) == 0)
                return count;
        }
        line += length + (line[length] == '\n');
    }
    return 0;
}

/* ipmi_sim gives ipmitool the lab's sensors, readings, thresholds and FRU fields, so
   that the library's answers can be held against ipmitool's on this machine. */
static void ipmiSimPeer(void)
{
    static char sensors[16384], fru[8192];
    const struct Settings* lab = settings("/lab/ipmi.expect");
    if (!expect(lab && lab->count > 0, "/lab/ipmi.expect is missing") ||
        !expect(capture("ipmitool -I open sensor 2>&1", sensors, sizeof sensors) == 0,
                "ipmitool sensor failed: %.200s", sensors) ||
        !expect(capture("ipmitool -I open fru print 0 2>&1", fru, sizeof fru) == 0,
                "ipmitool fru print 0 failed: %.200s", fru))
        return;
    for (int i = 0; i < lab->count; ++i) {
        char wanted[256], row[512];
        char* want[12];
        char* got[12];
        snprintf(wanted, sizeof wanted, "%s", lab->line[i]);
        if (strncmp(wanted, "sensor=", 7) == 0) {
            /* name|reading|unit|LNR|LC|LNC|UNC|UC|UNR against name|reading|unit|status|... */
            const int parts = split(wanted + 7, '|', want, 12);
            const int count = findRow(sensors, want[0], '|', row, sizeof row, got, 12);
            if (!expect(parts == 9 && count >= 10, "ipmitool sensor has no row '%s'", want[0]))
                continue;
            for (int field = 1; field < 9; ++field)
                expect(strcmp(want[field], got[field < 3 ? field : field + 1]) == 0,
                       "sensor '%s' field %d: ipmitool '%s', the lab set '%s'", want[0], field,
                       got[field < 3 ? field : field + 1], want[field]);
        } else if (strncmp(wanted, "fru=", 4) == 0) {
            const int parts = split(wanted + 4, '|', want, 2);
            const int count = findRow(fru, want[0], ':', row, sizeof row, got, 2);
            expect(parts == 2 && count == 2 && strcmp(got[1], want[1]) == 0,
                   "FRU '%s': ipmitool '%s', the lab set '%s'", want[0], count == 2 ? got[1] : "",
                   parts == 2 ? want[1] : "");
        }
    }
}

/* ---- the IPMI core's classes (classes.cpp) ---- */

static int classesFound(void)
{
    return expect(missingClassMember == NULL, "the library does not export %s",
                  missingClassMember ? missingClassMember : "");
}

/* The value of the line "NAME : VALUE" of a peer's output, or NULL; `row` holds it. */
static const char* peerValue(const char* output, const char* name, char* row, size_t size)
{
    char* fields[2];
    return findRow(output, name, ':', row, size, fields, 2) == 2 ? fields[1] : NULL;
}

/* Get Device ID sent by an IPMIbase through "/dev/ipmi", which these kernels offer only as
   their standard device: the answer is the one ipmitool shows. */
static void coreDeviceId(void)
{
    static char info[4096];
    struct CoreRequest request = {.netFn = 0x06, .cmd = 0x01};
    if (!classesFound())
        return;
    classesRequest(&request);
    if (!expect(request.init == 0 && request.initOK == 1, "InitIpmiBase gives %d, IsInitOK %d",
                request.init, request.initOK) ||
        !expect(request.result == 0, "SendTimedImbpRequest gives %d", request.result) ||
        !expect(request.completion == 0 && request.length >= 11,
                "Get Device ID: completion code 0x%02x, %d bytes", request.completion,
                request.length) ||
        !expect(capture("ipmitool -I open mc info 2>&1", info, sizeof info) == 0,
                "ipmitool mc info failed: %.200s", info))
        return;
    const unsigned char* id = request.response;
    struct {
        const char* name; /* as ipmitool mc info prints it */
        char value[32];
    } fields[] = {{"Device ID", ""}, {"Device Revision", ""}, {"Firmware Revision", ""},
                  {"IPMI Version", ""}, {"Manufacturer ID", ""}};
    snprintf(fields[0].value, sizeof fields[0].value, "%u", id[0]);
    snprintf(fields[1].value, sizeof fields[1].value, "%u", id[1] & 0x0Fu);
    snprintf(fields[2].value, sizeof fields[2].value, "%u.%02x", id[2] & 0x7Fu, id[3]);
    snprintf(fields[3].value, sizeof fields[3].value, "%x.%x", id[4] & 0x0Fu, id[4] >> 4);
    snprintf(fields[4].value, sizeof fields[4].value, "%lu",
             (unsigned long)(id[6] | id[7] << 8 | (id[8] & 0x0F) << 16));
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
        char row[256];
        const char* peer = peerValue(info, fields[i].name, row, sizeof row);
        expect(peer && strcmp(peer, fields[i].value) == 0,
               "%s: the library's answer gives %s, ipmitool mc info %s", fields[i].name,
               fields[i].value, peer ? peer : "nothing");
    }
}

static const struct WalkedSensor* walkedSensor(const struct Walk* walk, const char* name)
{
    for (int i = 0; i < walk->count; ++i)
        if (strcmp(walk->sensors[i].name, name) == 0)
            return &walk->sensors[i];
    return NULL;
}

/* Sensor::GetSensorNumbers walks ipmi_sim's repository: the record count ipmitool shows,
   and each of the lab's sensors with its number and entity as ipmitool lists them and
   the type the lab gave it, sorted into the temperature, voltage and fan tables. */
static void coreRepository(void)
{
    static char info[4096], list[8192];
    const struct Settings* lab = settings("/lab/ipmi.expect");
    struct Walk walk;
    char row[256];
    if (!classesFound() ||
        !expect(capture("ipmitool -I open sdr info 2>&1", info, sizeof info) == 0,
                "ipmitool sdr info failed: %.200s", info) ||
        !expect(capture("ipmitool -I open sdr elist full 2>&1", list, sizeof list) == 0,
                "ipmitool sdr elist failed: %.200s", list))
        return;
    classesWalk(&walk);
    const char* count = peerValue(info, "Record Count", row, sizeof row);
    if (!expect(walk.initOK == 1 && walk.info == 0 && walk.walk == 0,
                "IsInitOK %d, GetSDRRepositoryInfo %d, GetSensorNumbers %d", walk.initOK,
                walk.info, walk.walk) ||
        !expect(count && walk.records == atoi(count),
                "GetSDRRepositoryInfo counts %d records, ipmitool sdr info %s", walk.records,
                count ? count : "nothing"))
        return;
    int sensors = 0, temperatures = 0, voltages = 0, fans = 0;
    for (int i = 0; lab && i < lab->count; ++i) {
        char wanted[256];
        char* want[4];
        char* got[5];
        snprintf(wanted, sizeof wanted, "%s", lab->line[i]);
        if (strncmp(wanted, "sdr=", 4) != 0 || split(wanted + 4, '|', want, 4) != 4)
            continue;
        ++sensors;
        const int type = atoi(want[2]);
        temperatures += type == 1;
        voltages += type == 2;
        fans += type == 4;
        const struct WalkedSensor* found = walkedSensor(&walk, want[0]);
        const int listed = findRow(list, want[0], '|', row, sizeof row, got, 5);
        if (!expect(found != NULL, "the walk does not find the sensor '%s'", want[0]) ||
            !expect(listed == 5, "ipmitool sdr elist does not list '%s'", want[0]))
            continue;
        expect(found->number == strtoul(got[1], NULL, 16) && found->number == atoi(want[1]),
               "'%s': number %u, ipmitool %s, the lab set %s", want[0], found->number, got[1],
               want[1]);
        expect(found->entity == atoi(got[3]) && found->entity == atoi(want[3]),
               "'%s': entity %u, ipmitool %s, the lab set %s", want[0], found->entity, got[3],
               want[3]);
        expect(found->type == type, "'%s': type %u, the lab set %d", want[0], found->type, type);
    }
    expect(sensors > 0 && walk.count == sensors, "the walk describes %d sensors, the lab has %d",
           walk.count, sensors);
    expect(walk.temperatures == temperatures && walk.voltages == voltages && walk.fans == fans,
           "the tables hold %d temperature, %d voltage and %d fan sensors; the lab has %d, %d, %d",
           walk.temperatures, walk.voltages, walk.fans, temperatures, voltages, fans);
}

/* Without a BMC the IPMI core finds no driver and sends nothing. */
static void coreNoInterface(void)
{
    struct CoreRequest request = {.netFn = 0x06, .cmd = 0x01};
    struct Walk walk;
    if (!classesFound())
        return;
    classesRequest(&request);
    expect(request.init == -1 && request.initOK == 0, "InitIpmiBase gives %d, IsInitOK %d",
           request.init, request.initOK);
    expect(request.result == -1 && request.length == -5 && request.completion == 0x77,
           "SendTimedImbpRequest gives %d, length %d, completion code 0x%02x", request.result,
           request.length, request.completion);
    classesWalk(&walk);
    expect(walk.initOK == 0 && walk.info == -1 && walk.count == 0,
           "a Sensor: IsInitOK %d, GetSDRRepositoryInfo %d, %d sensors", walk.initOK, walk.info,
           walk.count);
}

/* Every IPMI export the library must offer, resolved by name. */
static int ipmiExportsFound(void)
{
    return expect(tamrin.IsIpmiSupport && tamrin.GetIpmiInfo && tamrin.GetAllThresholdInfo &&
                      tamrin.GetThresholdInfo && tamrin.SetThresholdInfo &&
                      tamrin.SetWatchDogTimer && tamrin.ResetWatchDogTimer &&
                      tamrin.StopWatchDogTimer && tamrin.GetWatchDogTimer && tamrin.GetBMCVersion,
                  "the library lacks one of the IPMI exports");
}

/* Without a BMC every IPMI export fails (-1, never the 1 of a refusal, twice in a row)
   and leaves what it was given as it was. */
static void noBmcLibrary(void)
{
    static const unsigned long commands[] = {INFO_TEMPERATURE, INFO_VOLTAGE, INFO_FAN};
    if (!ipmiExportsFound())
        return;
    expect(tamrin.IsIpmiSupport() == 0, "IsIpmiSupport gives non-zero without a BMC");
    for (size_t i = 0; i < sizeof commands / sizeof commands[0]; ++i)
        for (int round = 0; round < 2; ++round) {
            unsigned char* block = fenced(sizeof(TemperatureInformation));
            const int result = tamrin.GetIpmiInfo(commands[i], block + GUARD);
            expect(result == -1, "GetIpmiInfo(0x%08lx) gives %d without a BMC (call %d)",
                   commands[i], result, round + 1);
            expect(isZero(block + GUARD, sizeof(TemperatureInformation)) &&
                       fencesIntact(block, sizeof(TemperatureInformation)),
                   "GetIpmiInfo(0x%08lx) touched the record without a BMC", commands[i]);
            free(block);
        }
    unsigned char* block = fenced(sizeof(SensorThresholdInformation));
    expect(tamrin.GetAllThresholdInfo(block + GUARD) == -1 &&
               tamrin.GetThresholdInfo(7, 1, block + GUARD) == -1,
           "a threshold listing does not give -1 without a BMC");
    expect(fencesIntact(block, sizeof(SensorThresholdInformation)),
           "a threshold listing wrote outside its record");
    free(block);
    expect(tamrin.SetThresholdInfo(7, 1, 3, 65.0) == -1,
           "SetThresholdInfo does not give -1 without a BMC");
    unsigned char action = 0xEE, major = 0xEE, minor = 0xEE;
    int initial = -7, present = -7;
    expect(tamrin.SetWatchDogTimer(0, 100000) == -1 && tamrin.ResetWatchDogTimer() == -1 &&
               tamrin.StopWatchDogTimer() == -1,
           "a watchdog export does not give -1 without a BMC");
    expect(tamrin.GetWatchDogTimer(&action, &initial, &present) == -1 && action == 0xEE &&
               initial == -7 && present == -7,
           "GetWatchDogTimer does not give -1, or wrote its outputs, without a BMC");
    expect(tamrin.GetBMCVersion(&major, &minor) == -1 && major == 0xEE && minor == 0xEE,
           "GetBMCVersion does not give -1, or wrote its outputs, without a BMC");
}

/* ---- the library's IPMI exports against ipmitool ---- */

/* One of the lab's sensors: its identity (the lab's sdr line, which ipmi.repository holds
   against ipmitool) and what `ipmitool sensor` shows of it now. */
struct PeerSensor {
    char name[64];
    int number, type, entity;
    double reading;
    char unit[32];
    double thresholds[6]; /* LNR, LC, LNC, UNC, UC, UNR */
};

/* The lab's sensors with ipmitool's readings, units and thresholds; their number, or -1
   (with the reason recorded) when ipmitool does not show one of them whole. */
static int peerSensors(struct PeerSensor* sensors, int most)
{
    static char listing[16384];
    const struct Settings* lab = settings("/lab/ipmi.expect");
    if (!expect(lab && lab->count > 0, "/lab/ipmi.expect is missing") ||
        !expect(capture("ipmitool -I open sensor 2>&1", listing, sizeof listing) == 0,
                "ipmitool sensor failed: %.200s", listing))
        return -1;
    int count = 0;
    for (int i = 0; i < lab->count && count < most; ++i) {
        char wanted[256], row[512];
        char* want[4];
        char* got[12];
        snprintf(wanted, sizeof wanted, "%s", lab->line[i]);
        if (strncmp(wanted, "sdr=", 4) != 0 || split(wanted + 4, '|', want, 4) != 4)
            continue;
        struct PeerSensor* sensor = &sensors[count++];
        snprintf(sensor->name, sizeof sensor->name, "%s", want[0]);
        sensor->number = atoi(want[1]);
        sensor->type = atoi(want[2]);
        sensor->entity = atoi(want[3]);
        if (!expect(findRow(listing, sensor->name, '|', row, sizeof row, got, 12) >= 10,
                    "ipmitool sensor has no row '%s'", sensor->name))
            return -1;
        char* end;
        sensor->reading = strtod(got[1], &end);
        int whole = *end == '\0';
        snprintf(sensor->unit, sizeof sensor->unit, "%s", got[2]);
        for (int t = 0; t < 6; ++t) {
            sensor->thresholds[t] = strtod(got[4 + t], &end);
            whole &= *end == '\0' && end != got[4 + t];
        }
        if (!expect(whole, "ipmitool sensor shows '%s' without numbers", sensor->name))
            return -1;
    }
    expect(count > 0, "/lab/ipmi.expect names no sensor");
    return count > 0 ? count : -1;
}

/* The unit texts of the library's readings, by the text ipmitool gives the same unit. */
static const struct {
    const char* ipmitool;
    const char* library;
} unitTexts[] = {
    {"degrees C", "degree C"}, /* unit 1 */
    {"Volts", "V"},            /* unit 4 */
    {"RPM", "RPM"},            /* unit 18 */
};

static const char* libraryUnit(const char* ipmitool)
{
    for (size_t i = 0; i < sizeof unitTexts / sizeof unitTexts[0]; ++i)
        if (strcmp(unitTexts[i].ipmitool, ipmitool) == 0)
            return unitTexts[i].library;
    return NULL;
}

/* A value the library holds as a double against ipmitool's three decimals. */
static int sameValue(double library, double peer)
{
    return library - peer < 0.0006 && peer - library < 0.0006;
}

/* The six thresholds of an exported record against ipmitool's, in the order LNR, LC, LNC,
   UNC, UC, UNR; the first one that differs is reported. */
static void compareThresholds(const SensorThresholdInfo* sti, const struct PeerSensor* peer,
                              const char* where)
{
    static const char* const names[6] = {"LNR", "LC", "LNC", "UNC", "UC", "UNR"};
    const double got[6] = {sti->LowerNonRecoverThreshold, sti->LowerCriticalThreshold,
                           sti->LowerNonCriticalThreshold, sti->UpperNonCriticalThresholdValue,
                           sti->UpperCriticalThresholdValue, sti->UpperNonRecoverThresholdValue};
    for (int t = 0; t < 6; ++t)
        if (!expect(sameValue(got[t], peer->thresholds[t]),
                    "%s '%s': %s %.4f, ipmitool %.3f", where, peer->name, names[t], got[t],
                    peer->thresholds[t]))
            return;
    expect(sti->MaxThreshold == 0.0 && sti->MinThreshold == 0.0,
           "%s '%s': MaxThreshold %.3f, MinThreshold %.3f", where, peer->name, sti->MaxThreshold,
           sti->MinThreshold);
}

/* The three sensor records of GetIpmiInfo; their elements share one layout (types.h). */
static const struct {
    unsigned long command;
    const char* name;
    int type; /* IPMI sensor type */
    size_t size;
    int capacity;
} categories[] = {
    {INFO_TEMPERATURE, "INFO_TEMPERATURE", 1, sizeof(TemperatureInformation), 32},
    {INFO_VOLTAGE, "INFO_VOLTAGE", 2, sizeof(VoltageInformation), 32},
    {INFO_FAN, "INFO_FAN", 4, sizeof(FanInformation), 16},
};

/* One element of GetIpmiInfo against ipmitool: number, entity and type, the reading
   within the two decimals the library prints (a fan's, truncated to whole units), the
   unit, the empty state text of a threshold sensor, and the thresholds. */
static void compareSensorElement(const FAN_DEVICE* element, const struct PeerSensor* peer,
                                 int fan)
{
    expect(element->sensorNumber == peer->number && element->DeviceID == peer->entity &&
               element->SensorType == peer->type,
           "'%s': number %u, entity %d, type %d; the lab set %d, %d, %d", peer->name,
           element->sensorNumber, element->DeviceID, element->SensorType, peer->number,
           peer->entity, peer->type);
    char reading[sizeof element->speed + 1];
    memcpy(reading, element->speed, sizeof element->speed);
    reading[sizeof element->speed] = '\0';
    char* unit;
    const double value = strtod(reading, &unit);
    const double apart = value > peer->reading ? value - peer->reading : peer->reading - value;
    const char* wanted = libraryUnit(peer->unit);
    expect(unit != reading && (fan ? apart < 1.0 : apart <= 0.0051),
           "'%s': the library reads '%s', ipmitool %.3f %s", peer->name, reading, peer->reading,
           peer->unit);
    expect(wanted && strcmp(unit, wanted) == 0, "'%s': unit '%s' where ipmitool shows '%s'",
           peer->name, unit, peer->unit);
    expect(element->desc[0] == '\0', "'%s': state text '%.64s' of a threshold sensor",
           peer->name, element->desc);
    expect(element->status == 0, "'%s': status was written", peer->name);
    compareThresholds(&element->sti, peer, "GetIpmiInfo");
    expect(element->sti.DeviceID == peer->entity && element->sti.SensorType == peer->type,
           "'%s': the thresholds carry entity %d, type %d", peer->name, element->sti.DeviceID,
           element->sti.SensorType);
}

/* GetIpmiInfo fills each category with the lab's sensors of that type as ipmitool shows
   them, and stays inside its record. */
static void ipmiSensors(void)
{
    struct PeerSensor peers[16];
    if (!ipmiExportsFound())
        return;
    const int count = peerSensors(peers, 16);
    if (count < 0 || !expect(tamrin.IsIpmiSupport() == 1, "IsIpmiSupport gives 0 with a BMC"))
        return;
    for (size_t c = 0; c < sizeof categories / sizeof categories[0]; ++c) {
        unsigned char* block = fenced(categories[c].size);
        const int result = tamrin.GetIpmiInfo(categories[c].command, block + GUARD);
        const int quantity = *(const int*)(block + GUARD);
        const FAN_DEVICE* elements = (const FAN_DEVICE*)(block + GUARD + offsetof(FanInformation, fan));
        int wanted = 0;
        for (int p = 0; p < count; ++p)
            wanted += peers[p].type == categories[c].type;
        if (expect(result == 0, "GetIpmiInfo(%s) gives %d", categories[c].name, result) &&
            expect(quantity == wanted, "GetIpmiInfo(%s): quantity %d, the lab has %d",
                   categories[c].name, quantity, wanted)) {
            for (int i = 0; i < quantity && i < categories[c].capacity; ++i) {
                const FAN_DEVICE* element = &elements[i];
                const struct PeerSensor* peer = NULL;
                for (int p = 0; p < count && !peer; ++p)
                    if (peers[p].type == categories[c].type &&
                        strncmp(peers[p].name, element->IdString, sizeof element->IdString) == 0)
                        peer = &peers[p];
                if (expect(peer != NULL, "GetIpmiInfo(%s): element %d is '%.16s', no lab sensor",
                           categories[c].name, i, element->IdString))
                    compareSensorElement(element, peer, categories[c].type == 4);
            }
        }
        expect(fencesIntact(block, categories[c].size), "GetIpmiInfo(%s) wrote outside the record",
               categories[c].name);
        free(block);
    }
}

/* GetAllThresholdInfo lists one element per repository record (ipmitool's record count,
   at most 64): the lab's sensors in repository order with ipmitool's thresholds, zeros
   after them. GetThresholdInfo lists each sensor by its entity and type, and clears its
   record and gives -1 for a pair no sensor has. */
static void ipmiThresholds(void)
{
    static char info[4096];
    struct PeerSensor peers[16];
    char row[256];
    if (!ipmiExportsFound())
        return;
    const int count = peerSensors(peers, 16);
    const char* records = NULL;
    if (count < 0 ||
        !expect(capture("ipmitool -I open sdr info 2>&1", info, sizeof info) == 0 &&
                    (records = peerValue(info, "Record Count", row, sizeof row)) != NULL,
                "ipmitool sdr info failed: %.200s", info))
        return;
    const int elements = atoi(records) < 64 ? atoi(records) : 64;
    unsigned char* block = fenced(sizeof(SensorThresholdInformation));
    SensorThresholdInformation* all = (SensorThresholdInformation*)(block + GUARD);
    int result = tamrin.GetAllThresholdInfo(all);
    if (expect(result == 0, "GetAllThresholdInfo gives %d", result) &&
        expect(all->quantity == elements && elements >= count,
               "GetAllThresholdInfo: quantity %d, ipmitool counts %s records", all->quantity,
               records)) {
        for (int i = 0; i < count; ++i) {
            const SensorThresholdInfo* sti = &all->SensorThreshold[i];
            expect(sti->DeviceID == peers[i].entity && sti->SensorType == peers[i].type,
                   "GetAllThresholdInfo element %d: entity %d, type %d; '%s' has %d, %d", i,
                   sti->DeviceID, sti->SensorType, peers[i].name, peers[i].entity, peers[i].type);
            compareThresholds(sti, &peers[i], "GetAllThresholdInfo");
            expect(sti->readableFlag == 0 && sti->settableFlag == 0,
                   "GetAllThresholdInfo '%s': flags written", peers[i].name);
        }
        expect(isZero(&all->SensorThreshold[count], (size_t)(64 - count) * sizeof(SensorThresholdInfo)),
               "GetAllThresholdInfo wrote past the lab's %d sensors", count);
    }
    expect(fencesIntact(block, sizeof *all), "GetAllThresholdInfo wrote outside the record");

    for (int i = 0; i < count; ++i) {
        memset(all, 0x5A, sizeof *all);
        result = tamrin.GetThresholdInfo(peers[i].entity, peers[i].type, all);
        if (!expect(result == 0 && all->quantity == 1,
                    "GetThresholdInfo(%d, %d) gives %d, quantity %d; the lab has '%s' alone",
                    peers[i].entity, peers[i].type, result, all->quantity, peers[i].name))
            continue;
        expect(all->SensorThreshold[0].DeviceID == peers[i].entity &&
                   all->SensorThreshold[0].SensorType == peers[i].type,
               "GetThresholdInfo(%d, %d): entity %d, type %d", peers[i].entity, peers[i].type,
               all->SensorThreshold[0].DeviceID, all->SensorThreshold[0].SensorType);
        compareThresholds(&all->SensorThreshold[0], &peers[i], "GetThresholdInfo");
        expect(isZero(&all->SensorThreshold[1], 63 * sizeof(SensorThresholdInfo)),
               "GetThresholdInfo(%d, %d) left the rest of the record uncleared", peers[i].entity,
               peers[i].type);
    }
    /* A fan type on the entity of the lab's first sensor, which is not a fan. */
    memset(all, 0x5A, sizeof *all);
    result = tamrin.GetThresholdInfo(peers[0].entity, peers[0].type == 4 ? 1 : 4, all);
    expect(result == -1 && isZero(all, sizeof *all),
           "GetThresholdInfo for a pair no sensor has gives %d (record %s)", result,
           isZero(all, sizeof *all) ? "cleared" : "not cleared");
    expect(fencesIntact(block, sizeof *all), "GetThresholdInfo wrote outside the record");
    free(block);
}

/* The six thresholds of one sensor as `ipmitool sensor get` shows them; 0, or -1. */
static int sensorGet(const char* name, double* thresholds)
{
    static const char* const labels[6] = {"Lower Non-Recoverable", "Lower Critical",
                                          "Lower Non-Critical", "Upper Non-Critical",
                                          "Upper Critical", "Upper Non-Recoverable"};
    static char shown[4096];
    char command[160], row[256];
    /* The name is one of the lab's own (bmc.py), with no quote in it. */
    snprintf(command, sizeof command, "ipmitool -I open sensor get '%s' 2>&1", name);
    if (!expect(capture(command, shown, sizeof shown) == 0, "ipmitool sensor get '%s' failed: %.200s",
                name, shown))
        return -1;
    for (int t = 0; t < 6; ++t) {
        const char* value = peerValue(shown, labels[t], row, sizeof row);
        char* end = NULL;
        thresholds[t] = value ? strtod(value, &end) : 0.0;
        if (!expect(value && end != value && *end == '\0',
                    "ipmitool sensor get '%s' shows no %s: %.200s", name, labels[t], shown))
            return -1;
    }
    return 0;
}

/* SetThresholdInfo on the lab's temperature sensor (one raw step a degree): a new upper
   non-critical threshold that `ipmitool sensor get` then shows with the others
   unchanged; one above the upper critical, which moves that up to stay in order; and the
   original thresholds back, for the library of the next check program. */
static void ipmiSetThreshold(void)
{
    enum { LNR, LC, LNC, UNC, UC, UNR };
    struct PeerSensor peers[16];
    if (!ipmiExportsFound())
        return;
    const int count = peerSensors(peers, 16);
    const struct PeerSensor* sensor = NULL;
    for (int i = 0; i < count && !sensor; ++i)
        if (peers[i].type == 1)
            sensor = &peers[i];
    double before[6], now[6], wanted[6];
    if (!expect(sensor != NULL, "the lab has no temperature sensor") ||
        sensorGet(sensor->name, before) != 0)
        return;
    const double upper = before[UC];
    static const struct {
        int selector; /* thresholdFlag of SetThresholdInfo */
        int threshold;
        double offset; /* from the original upper critical threshold */
        int moved;     /* a neighbour it moves, with its new offset, or -1 */
        double movedOffset;
    } steps[] = {
        {3, UNC, -5.0, -1, 0.0}, /* between the upper non-critical and critical ones */
        {3, UNC, 5.0, UC, 6.0},  /* above the upper critical one, which moves above it */
    };
    memcpy(wanted, before, sizeof wanted);
    for (size_t s = 0; s < sizeof steps / sizeof steps[0] && !current.failed; ++s) {
        const double value = upper + steps[s].offset;
        const int result = tamrin.SetThresholdInfo(sensor->entity, sensor->type, steps[s].selector, value);
        wanted[steps[s].threshold] = value;
        if (steps[s].moved >= 0)
            wanted[steps[s].moved] = upper + steps[s].movedOffset;
        if (!expect(result == 0, "SetThresholdInfo(%d, %d, %d, %.1f) gives %d", sensor->entity,
                    sensor->type, steps[s].selector, value, result) ||
            sensorGet(sensor->name, now) != 0)
            break;
        for (int t = 0; t < 6; ++t)
            expect(sameValue(now[t], wanted[t]),
                   "after SetThresholdInfo(.., %d, %.1f) threshold %d of '%s' is %.3f, not %.3f",
                   steps[s].selector, value, t, sensor->name, now[t], wanted[t]);
    }
    /* Back as they were: the upper critical one first (it moves the non-critical one
       below it), then the upper non-critical one. */
    const int critical = tamrin.SetThresholdInfo(sensor->entity, sensor->type, 4, before[UC]);
    const int warning = tamrin.SetThresholdInfo(sensor->entity, sensor->type, 3, before[UNC]);
    if (expect(critical == 0 && warning == 0, "restoring the thresholds gives %d and %d", critical,
               warning) &&
        sensorGet(sensor->name, now) == 0)
        for (int t = 0; t < 6; ++t)
            expect(sameValue(now[t], before[t]), "restored threshold %d of '%s' is %.3f, not %.3f", t,
                   sensor->name, now[t], before[t]);
}

/* The FRU texts of ipmitool fru print 0, by the accessor that must give each; a field
   that ipmitool does not show (the lab's FRU has no chassis area) must be empty. */
static const struct {
    enum FruText text;
    const char* name; /* as ipmitool fru print prints it */
} fruFields[] = {
    {FRU_BOARD_MANUFACTURER, "Board Mfg"},
    {FRU_BOARD_PRODUCT, "Board Product"},
    {FRU_BOARD_SERIAL, "Board Serial"},
    {FRU_BOARD_PART, "Board Part Number"},
    {FRU_CHASSIS_PART, "Chassis Part Number"},
    {FRU_CHASSIS_SERIAL, "Chassis Serial"},
    {FRU_PRODUCT_MANUFACTURER, "Product Manufacturer"},
    {FRU_PRODUCT_NAME, "Product Name"},
    {FRU_PRODUCT_PART, "Product Part Number"},
    {FRU_PRODUCT_VERSION, "Product Version"},
    {FRU_PRODUCT_SERIAL, "Product Serial"},
    {FRU_PRODUCT_ASSET_TAG, "Product Asset Tag"},
};

/* The FRU inventory through an IPMIsupport and its FRU member, against ipmitool. */
static void ipmiFru(void)
{
    static char inventory[8192];
    static struct Fru fru;
    if (!classesFound() ||
        !expect(capture("ipmitool -I open fru print 0 2>&1", inventory, sizeof inventory) == 0,
                "ipmitool fru print 0 failed: %.200s", inventory))
        return;
    classesFru(&fru);
    /* The object closed the driver handle the library's facade shares: start it afresh. */
    tamrin.release();
    if (!expect(fru.initOK == 1 && fru.info == 0, "IsInitOK %d, GetFRUInfo %d", fru.initOK, fru.info))
        return;
    int shown = 0;
    for (size_t i = 0; i < sizeof fruFields / sizeof fruFields[0]; ++i) {
        char row[256];
        const char* peer = peerValue(inventory, fruFields[i].name, row, sizeof row);
        const char* text = fru.text[fruFields[i].text];
        shown += peer != NULL;
        expect(fru.result[fruFields[i].text] == 0 && strnlen(text, 64) < 64,
               "%s: the accessor gives %d, text of %zu bytes", fruFields[i].name,
               fru.result[fruFields[i].text], strnlen(text, 64));
        expect(strcmp(text, peer ? peer : "") == 0, "%s: the library gives '%.64s', ipmitool '%s'",
               fruFields[i].name, text, peer ? peer : "(nothing)");
    }
    expect(shown >= 10, "ipmitool fru print shows only %d of the fields", shown);
}

/* GetBMCVersion: the firmware revision ipmitool mc info shows, MAJOR.MINOR with the minor
   revision's two BCD digits. */
static void ipmiVersion(void)
{
    static char info[4096];
    char row[256];
    unsigned char major = 0xEE, minor = 0xEE;
    unsigned peerMajor = 0, peerMinor = 0;
    if (!ipmiExportsFound() ||
        !expect(capture("ipmitool -I open mc info 2>&1", info, sizeof info) == 0,
                "ipmitool mc info failed: %.200s", info))
        return;
    const char* revision = peerValue(info, "Firmware Revision", row, sizeof row);
    if (!expect(revision && sscanf(revision, "%u.%u", &peerMajor, &peerMinor) == 2,
                "ipmitool mc info shows no firmware revision: %.200s", info))
        return;
    const int result = tamrin.GetBMCVersion(&major, &minor);
    expect(result == 0 && major == peerMajor && minor == peerMinor,
           "GetBMCVersion gives %d, %u.%u; ipmitool mc info %s", result, major, minor, revision);
}

/* What `ipmitool mc watchdog get` shows: its time-out action code, its initial and
   present countdowns in tenths of a second, and whether the timer runs. QEMU's BMC never
   sets the running bit of the timer use, so ipmitool says "Stopped" throughout; a
   standing timer shows a present countdown of 0 there, a running one counts down. */
struct PeerWatchdog {
    int running;
    unsigned action;
    int initial, present; /* 100 ms units */
};

/* A countdown as ipmitool prints it ("998.9 sec"), in 100 ms units; -1 when absent. */
static int countdown(const char* shown, const char* name)
{
    char row[256];
    unsigned seconds, tenths;
    const char* value = peerValue(shown, name, row, sizeof row);
    return value && sscanf(value, "%u.%1u sec", &seconds, &tenths) == 2
               ? (int)(seconds * 10 + tenths)
               : -1;
}

static int watchdogGet(struct PeerWatchdog* peer, const char* when)
{
    static char shown[4096];
    char row[256];
    if (!expect(capture("ipmitool -I open mc watchdog get 2>&1", shown, sizeof shown) == 0,
                "%s: ipmitool mc watchdog get failed: %.200s", when, shown))
        return -1;
    const char* action = peerValue(shown, "Watchdog Timer Action", row, sizeof row);
    const char* code = action ? strstr(action, "(0x") : NULL;
    const int actionShown = code && sscanf(code, "(0x%x)", &peer->action) == 1;
    peer->initial = countdown(shown, "Initial Countdown");
    peer->present = countdown(shown, "Present Countdown");
    peer->running = peer->present > 0;
    return expect(actionShown && peer->initial >= 0 && peer->present >= 0,
                  "%s: ipmitool mc watchdog get shows: %.300s", when, shown)
               ? 0
               : -1;
}

/* The watchdog on QEMU's BMC, which runs a timer only with a time-out action: a hard
   reset, but after 999 s or more, far beyond the guest's power-off timer and the host's
   limit, so that it can never fire during a run. Armed and started (SetWatchDogTimer),
   read (GetWatchDogTimer) as ipmitool shows it, set stopped by ipmitool and started by
   feeding it (ResetWatchDogTimer), and stopped (StopWatchDogTimer: no action, 180 s, not
   running); stopped at the end whatever happened. */
static void ipmiWatchdog(void)
{
    static char answer[1024];
    struct PeerWatchdog peer, after;
    unsigned char action = 0xEE;
    int initial = -7, present = -7;
    if (!ipmiExportsFound())
        return;
    int result = tamrin.SetWatchDogTimer(1, 999000);
    if (expect(result == 0, "SetWatchDogTimer(1, 999000) gives %d", result) &&
        watchdogGet(&peer, "armed") == 0) {
        expect(peer.running && peer.initial == 9990 && peer.action == 1,
               "armed: ipmitool shows %s, action 0x%02x, initial %d00 ms",
               peer.running ? "running" : "stopped", peer.action, peer.initial);
        result = tamrin.GetWatchDogTimer(&action, &initial, &present);
        /* ipmitool reads after the library: its countdown cannot be higher. */
        if (expect(result == 0, "GetWatchDogTimer gives %d", result) &&
            watchdogGet(&after, "read") == 0)
            expect(action == 1 && initial == 999000 && present > 0 && present <= initial &&
                           after.present * 100 <= present,
                   "GetWatchDogTimer: action %u, initial %d ms, present %d ms; ipmitool then "
                   "shows %d00 ms", action, initial, present, after.present);
    }
    /* Set Watchdog Timer by ipmitool: SMS/OS, hard reset, 1000 s, not running. */
    if (expect(capture("ipmitool -I open raw 0x06 0x24 0x04 0x01 0x00 0x00 0x10 0x27 2>&1", answer,
                       sizeof answer) == 0,
               "ipmitool raw Set Watchdog Timer failed: %.200s", answer) &&
        watchdogGet(&peer, "set by ipmitool") == 0 &&
        expect(!peer.running && peer.initial == 10000,
               "set by ipmitool: it shows %s, initial %d00 ms", peer.running ? "running" : "stopped",
               peer.initial)) {
        result = tamrin.ResetWatchDogTimer();
        if (expect(result == 0, "ResetWatchDogTimer gives %d", result) &&
            watchdogGet(&peer, "fed") == 0)
            expect(peer.running && peer.initial == 10000 && peer.action == 1,
                   "fed: ipmitool shows %s, action 0x%02x, initial %d00 ms",
                   peer.running ? "running" : "stopped", peer.action, peer.initial);
    }
    result = tamrin.StopWatchDogTimer();
    if (expect(result == 0, "StopWatchDogTimer gives %d", result) &&
        watchdogGet(&peer, "stopped") == 0)
        expect(!peer.running && peer.initial == 1800 && peer.action == 0,
               "stopped: ipmitool shows %s, action 0x%02x, initial %d00 ms",
               peer.running ? "running" : "stopped", peer.action, peer.initial);
    if (current.failed) /* whatever failed, the timer must not run on */
        tamrin.StopWatchDogTimer();
}

/* ---- the checks, and the machines they apply to ---- */

static const struct {
    const char* name;
    const char* bmc; /* the BMC kind it needs, "bmc" for any, or NULL for every machine */
    void (*check)(void);
} checks[] = {
    {"smbios.support", NULL, smbiosSupport},
    {"smbios.board", NULL, smbiosBoard},
    {"smbios.system", NULL, smbiosSystem},
    {"smbios.release", NULL, smbiosAfterRelease},
    {"records.fenced", NULL, everyCommandStaysInItsRecord},
    {"pci.machine", NULL, pciMachine},
    {"pci.lspci", NULL, pciRecord},
    {"storage.machine", NULL, storageMachine},
    {"storage.disks", NULL, storageRecords},
    {"load.cpu", NULL, cpuLoad},
    {"load.memory", NULL, memoryLoad},
    {"no-bmc.machine", "none", noBmcMachine},
    {"no-bmc.core", "none", coreNoInterface},
    {"no-bmc.library", "none", noBmcLibrary},
    {"bmc.machine", "bmc", kcsBmcMachine},
    {"ipmi.device-id", "bmc", coreDeviceId},
    {"ipmi_sim.peer", "ipmi_sim", ipmiSimPeer},
    {"ipmi.repository", "ipmi_sim", coreRepository},
    {"ipmi.sensors", "ipmi_sim", ipmiSensors},
    {"ipmi.thresholds", "ipmi_sim", ipmiThresholds},
    {"ipmi.fru", "ipmi_sim", ipmiFru},
    {"ipmi.set-threshold", "ipmi_sim", ipmiSetThreshold},
    {"ipmi.version", "bmc", ipmiVersion},
    /* ipmi_sim answers Get Watchdog Timer with 6 data bytes: QEMU's BMC serves it. */
    {"ipmi.watchdog", "qemu-sim", ipmiWatchdog},
    /*
     * Later, as the library grows: one check function and one line here each; the host
     * side (lab/machines.py) adds a peer package, module or kind of BMC where needed.
     *   capture         `tamrin capture` of the guest, replayed on the host with --machine.
     */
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

static int applies(const char* wanted, const char* bmc)
{
    if (!wanted || strcmp(wanted, bmc) == 0)
        return 1;
    return strcmp(wanted, "bmc") == 0 && strcmp(bmc, "none") != 0;
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: check LIBRARY ARCH BMC\n");
        return 2;
    }
    arch = argv[2];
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
        if (applies(checks[i].bmc, argv[3]))
            run(checks[i].name, checks[i].check);
    fprintf(results, "@lab ran %s %d\n", arch, ranChecks);
    fclose(results);
    return failedChecks ? 1 : 0;
}
