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
 * One line per check on standard output, for the host to collect:
 *   @lab ok ARCH NAME
 *   @lab FAILED ARCH NAME: what was wrong
 *   @lab skip ARCH NAME: why it cannot run yet
 * The exit status is 1 when a check failed.
 */
#include "Tamrin.h"
#include "fenced.h"

#include <dlfcn.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <unistd.h>

typedef int (*GetInfoFunction)(unsigned long, void*);
typedef int (*VoidFunction)(void);

/* The exports, resolved by name; the later ones stay null until the library has them. */
static struct {
    GetInfoFunction GetInfo;
    VoidFunction IsSmBiosSupport;
    VoidFunction release;
    VoidFunction IsIpmiSupport;
    GetInfoFunction GetIpmiInfo;
} tamrin;

static const char* arch;
static int failedChecks;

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
    memset(&current, 0, sizeof current);
    check();
    if (current.failed) {
        printf("@lab FAILED %s %s: %s\n", arch, name, current.why);
        ++failedChecks;
    } else if (current.skipped) {
        printf("@lab skip %s %s: %s\n", arch, name, current.why);
    } else {
        printf("@lab ok %s %s\n", arch, name);
    }
    fflush(stdout);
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
        expect(result == 0, "GetInfo(0x%08lx) gives %d on a machine with an SMBIOS table",
               commands[i].command, result);
        expect(fencesIntact(block, commands[i].size), "GetInfo(0x%08lx) wrote outside its record",
               commands[i].command);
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

static void noBmcLibrary(void)
{
    if (!tamrin.IsIpmiSupport || !tamrin.GetIpmiInfo) {
        skip("the library does not export IsIpmiSupport and GetIpmiInfo yet");
        return;
    }
    expect(tamrin.IsIpmiSupport() == 0, "IsIpmiSupport gives non-zero without a BMC");
    unsigned char* block = fenced(sizeof(TemperatureInformation));
    const int result = tamrin.GetIpmiInfo(INFO_TEMPERATURE, block + GUARD);
    expect(result == -1, "GetIpmiInfo(INFO_TEMPERATURE) gives %d without a BMC", result);
    expect(isZero(block + GUARD, sizeof(TemperatureInformation)) &&
               fencesIntact(block, sizeof(TemperatureInformation)),
           "GetIpmiInfo(INFO_TEMPERATURE) touched the record without a BMC");
    free(block);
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
    {"storage.machine", NULL, storageMachine},
    {"no-bmc.machine", "none", noBmcMachine},
    {"no-bmc.library", "none", noBmcLibrary},
    {"bmc.machine", "bmc", kcsBmcMachine},
    {"ipmi_sim.peer", "ipmi_sim", ipmiSimPeer},
    /*
     * Later, as the library grows: one check function and one line here each; the host
     * side (lab/machines.py) adds a peer package, module or kind of BMC where needed.
     *   pci.lspci       GetInfo(INFO_PCI_DEVICE) against `lspci -n` and `lspci -n -v`:
     *                   position, class and subclass words, revision, IRQ, first BAR.
     *   storage.disks   GetInfo(INFO_STORAGE) and INFO_PARTITION on these kernels without
     *                   /proc/ide, where the lab's IDE disk (lab/disk.py) is /dev/sda.
     *   load.cpu        GetCpuUsageRate against /proc/stat.
     *   load.memory     GetMemUsageRate against `free` (procps' free to be added to the
     *                   peers: busybox's prints other columns).
     *   ipmi.sensors    GetIpmiInfo fan, voltage and temperature records, units, states
     *                   and thresholds, against `ipmitool sensor` (bmc "ipmi_sim").
     *   ipmi.fru        the FRU reader against `ipmitool fru print 0` (bmc "ipmi_sim").
     *   ipmi.version    GetBMCVersion against `ipmitool mc info` (any BMC).
     *   ipmi.watchdog   armed, fed, read and stopped, against `ipmitool mc watchdog get`
     *                   (bmc "qemu-sim": ipmi_sim answers Get Watchdog Timer with 6 bytes).
     *   capture         `tamrin capture` of the guest, replayed on the host with --machine.
     */
};

static void load(const char* path)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        printf("@lab FAILED %s load: %s\n", arch, dlerror());
        exit(1);
    }
    *(void**)&tamrin.GetInfo = dlsym(library, "GetInfo");
    *(void**)&tamrin.IsSmBiosSupport = dlsym(library, "IsSmBiosSupport");
    *(void**)&tamrin.release = dlsym(library, "release");
    *(void**)&tamrin.IsIpmiSupport = dlsym(library, "IsIpmiSupport");
    *(void**)&tamrin.GetIpmiInfo = dlsym(library, "GetIpmiInfo");
    if (!tamrin.GetInfo || !tamrin.IsSmBiosSupport || !tamrin.release) {
        printf("@lab FAILED %s load: %s lacks GetInfo, IsSmBiosSupport or release\n", arch, path);
        exit(1);
    }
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
    load(argv[1]);
    for (size_t i = 0; i < sizeof checks / sizeof checks[0]; ++i)
        if (applies(checks[i].bmc, argv[3]))
            run(checks[i].name, checks[i].check);
    return failedChecks ? 1 : 0;
}
