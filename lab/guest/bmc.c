/* The BMC, or its absence: the machine's ports, the kernel's devices and the peers. */
#include "check.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/io.h>
#include <unistd.h>

static const char* const ipmiDevices[] = {
    "/dev/ipmi",      /* the vendor driver's device */
    "/dev/ipmi0",     /* the standard driver's, and its other names */
    "/dev/ipmi/0",
    "/dev/ipmidev/0",
};

/* The KCS status port reads `kcs` and the SMIC port floats, as the library will probe
   them; a locked-down kernel refuses the ports to every program (EPERM). */
static void expectPorts(unsigned kcs)
{
    const char* lockdown = lockdownMode();
    if (lockdown && strcmp(lockdown, "none") != 0) {
        errno = 0;
        const int refused = iopl(3);
        expect(refused == -1 && errno == EPERM, "iopl(3) gives %d (%s) under lockdown", refused,
               strerror(errno));
        return;
    }
    if (!expect(iopl(3) == 0, "iopl(3) failed"))
        return;
    const unsigned status = inb(0xCA3), smic = inb(0xCAA);
    iopl(0);
    expect(status == kcs, "the KCS status port 0xCA3 reads 0x%02X", status);
    expect(smic == 0xFF, "the SMIC port 0xCAA reads 0x%02X", smic);
}

/* The machine itself: no interface answers and the kernel offers no IPMI device. */
void noBmcMachine(void)
{
    expectPorts(0xFF);
    for (size_t i = 0; i < sizeof ipmiDevices / sizeof ipmiDevices[0]; ++i)
        expect(access(ipmiDevices[i], F_OK) != 0, "%s exists", ipmiDevices[i]);
}

/* A BMC: the kernel's driver found it and offers the standard device (no vendor
   /dev/ipmi), and ipmitool gets its Device ID through it. Behind the ISA KCS interface at
   0xCA2 its idle status port reads 0; behind BT or a PCI KCS function that port floats. */
void bmcMachine(void)
{
    static char answer[4096];
    const int isaKcs = strcmp(bmcKind, "qemu-bt") != 0 && strcmp(bmcKind, "qemu-pci-kcs") != 0;
    expectPorts(isaKcs ? 0x00 : 0xFF);
    expect(access("/dev/ipmi0", F_OK) == 0, "/dev/ipmi0 is missing");
    expect(access("/dev/ipmi", F_OK) != 0, "/dev/ipmi exists");
    expect(capture("ipmitool -I open mc info 2>&1", answer, sizeof answer) == 0 &&
               strstr(answer, "Firmware Revision") != NULL,
           "ipmitool mc info failed: %.200s", answer);
}

/* ipmi_sim gives ipmitool the lab's sensors, readings, thresholds and FRU fields, so
   that the library's answers can be held against ipmitool's on this machine. */
void ipmiSimPeer(void)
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
