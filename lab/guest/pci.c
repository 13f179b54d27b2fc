/* PCI configuration space against lspci and the kernel. */
#include "check.h"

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

/* Ports 0xCF8 and 0xCFC read the real configuration: every function lspci lists has the
   vendor and device there that lspci shows. */
void pciMachine(void)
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
