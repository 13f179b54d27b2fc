/* PCI configuration space against lspci and the kernel. */
#include "check.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>

/* Configuration mechanism #1: the vendor and device register of one function. */
static uint32_t configurationId(unsigned bus, unsigned device, unsigned function)
{
    outl(0x80000000u | bus << 16 | device << 11 | function << 8, 0xCF8);
    return inl(0xCFC);
}

static int configurationSpace(unsigned bus, unsigned device, unsigned function,
                              unsigned char* header);
static uint32_t little32(const unsigned char* bytes);

/* Ports 0xCF8 and 0xCFC read the real configuration: every function lspci lists has the
   vendor and device there that lspci shows. A locked-down kernel refuses the ports
   (EPERM), and its sysfs shows every function's configuration space instead. */
void pciMachine(void)
{
    static char listing[16384];
    const char* lockdown = lockdownMode();
    const int locked = lockdown && strcmp(lockdown, "none") != 0;
    if (!expect(capture("lspci -n 2>&1", listing, sizeof listing) == 0, "lspci -n failed: %.200s",
                listing))
        return;
    if (locked) {
        errno = 0;
        const int refused = iopl(3);
        if (!expect(refused == -1 && errno == EPERM, "iopl(3) gives %d (%s) under lockdown",
                    refused, strerror(errno)))
            return;
    } else if (!expect(iopl(3) == 0, "iopl(3) failed")) {
        return;
    }
    int functions = 0;
    for (const char* line = listing; *line; ++functions) {
        unsigned bus, device, function, vendor, product;
        unsigned char header[64];
        if (!expect(sscanf(line, "%x:%x.%x %*x: %x:%x", &bus, &device, &function, &vendor,
                           &product) == 5,
                    "lspci -n printed '%.60s'", line))
            break;
        const uint32_t id = !locked ? configurationId(bus, device, function)
                            : configurationSpace(bus, device, function, header) == 0
                                ? little32(header)
                                : 0xFFFFFFFFu;
        expect(id == (product << 16 | vendor),
               "%02x:%02x.%x: the %s read %04x:%04x, lspci shows %04x:%04x", bus, device,
               function, locked ? "kernel's sysfs" : "ports", (unsigned)(id & 0xFFFF),
               (unsigned)(id >> 16), vendor, product);
        line = strchr(line, '\n') ? strchr(line, '\n') + 1 : "";
    }
    if (!locked)
        iopl(0);
    expect(functions > 0, "lspci -n lists no function");
}

/* The words the library must give the classes of the lab's machines: QEMU's pc machine
   without default devices, and the current machines' q35 with PCI Express root ports,
   a second root bus, the edu device, AHCI, NVMe, virtio and IPMI functions. A class not
   listed fails, so that a new device is looked at. The programming interface matters
   where the words depend on it (-1: any). */
static const struct {
    unsigned char base, sub;
    int interface;
    const char* model;
    const char* type;
} pciWords[] = {
    {0x00, 0xFF, -1, "Old devices", ""},                      /* edu */
    {0x01, 0x00, -1, "Mass storage controller", "SCSI bus controller"}, /* virtio-blk */
    {0x01, 0x01, -1, "Mass storage controller", "IDE controller"},
    {0x01, 0x06, -1, "Mass storage controller", ""},          /* AHCI */
    {0x01, 0x08, -1, "Mass storage controller", ""},          /* NVMe */
    {0x06, 0x00, -1, "Bridge device", "Host bridge"},         /* and pxb-pcie */
    {0x06, 0x01, -1, "Bridge device", "ISA bridge"},          /* and the LPC bridge */
    {0x06, 0x04, 0x00, "Bridge device", "PCI-to-PCI bridge"}, /* root ports */
    {0x06, 0x80, -1, "Bridge device", "Other bridge device"},
    {0x0C, 0x05, -1, "Serial bus controllers", "SMBus"},
    {0x0C, 0x07, 0x01, "Serial bus controllers", "IPMI Kybd Controller Style Interface"},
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
    if (!expect(configurationSpace(bus, device, function, header) == 0,
                "%s: the kernel shows no configuration space", position))
        return;
    size_t words = 0;
    while (words < sizeof pciWords / sizeof pciWords[0] &&
           (pciWords[words].base != class >> 8 || pciWords[words].sub != (class & 0xFF) ||
            (pciWords[words].interface >= 0 && pciWords[words].interface != header[9])))
        ++words;
    if (expect(words < sizeof pciWords / sizeof pciWords[0],
               "%s: lspci shows class %04x (interface %02x), which the lab has no words for",
               position, class, header[9])) {
        expect(strncmp(entry->model, pciWords[words].model, sizeof entry->model) == 0 &&
                   strncmp(entry->type, pciWords[words].type, sizeof entry->type) == 0,
               "%s (class %04x): '%.64s' / '%.64s', not '%s' / '%s'", position, class,
               entry->model, entry->type, pciWords[words].model, pciWords[words].type);
    }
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

/* GetInfo(INFO_PCI_DEVICE): one entry per function lspci lists, in lspci's order, each
   with its position, class words, revision, interrupt line and first base address: on
   buses 0 to 10, or on current machines on every bus of domain 0, the first 64 of them
   (the record's size). */
void pciRecord(void)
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
    const int recordSize = (int)(sizeof record->dev / sizeof record->dev[0]);
    int functions = 0, listed = 0;
    for (const char* line = listing; *line;) {
        unsigned bus, device, function, class, vendor, product, revision = 0;
        int end = 0;
        if (!expect(sscanf(line, "%x:%x.%x %x: %x:%x%n", &bus, &device, &function, &class,
                           &vendor, &product, &end) == 6,
                    "lspci -n printed '%.60s'", line))
            break;
        sscanf(line + end, " (rev %x)", &revision);
        if (currentFirmware) {
            if (listed++ < recordSize &&
                expect(functions < record->quantity, "the record has %d entries; lspci shows more",
                       record->quantity))
                comparePciEntry(&record->dev[functions++], bus, device, function, class, revision);
        } else if (bus <= 10 && expect(functions < record->quantity && functions < recordSize,
                                       "the record has %d entries; lspci shows more",
                                       record->quantity)) {
            comparePciEntry(&record->dev[functions++], bus, device, function, class, revision);
        }
        line = strchr(line, '\n') ? strchr(line, '\n') + 1 : "";
    }
    expect(functions > 0, "lspci -n lists no function");
    expect(record->quantity == functions, "the record has %d entries, lspci shows %d%s",
           record->quantity, currentFirmware ? listed : functions,
           currentFirmware && listed > recordSize ? " (the record holds 64)" : "");
    expect(fencesIntact(block, sizeof *record), "GetInfo(INFO_PCI_DEVICE) wrote outside the record");
    free(block);
}
