/* The kernel's lockdown: what a locked-down kernel refuses, and what it still shows. */
#include "check.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/io.h>
#include <unistd.h>

/* Whether `path` can be opened and gives at least one byte. */
static int readable(const char* path)
{
    char byte;
    const int fd = open(path, O_RDONLY);
    if (fd < 0)
        return 0;
    const int read1 = read(fd, &byte, 1) == 1;
    close(fd);
    return read1;
}

/* How the machine may be read. Booted with lockdown=integrity, the kernel says so, and
   refuses /dev/mem and the I/O privilege level with EPERM, while sysfs keeps the SMBIOS
   table and the PCI configuration spaces readable; otherwise /dev/mem opens and iopl(3)
   succeeds. */
void machineAccess(void)
{
    const int asked = kernelArgument("lockdown=integrity");
    const char* mode = lockdownMode();
    if (!expect(mode != NULL, "the kernel shows no /sys/kernel/security/lockdown") ||
        !expect(strcmp(mode, asked ? "integrity" : "none") == 0,
                "the kernel's lockdown is '%s' with%s lockdown=integrity", mode,
                asked ? "" : "out"))
        return;
    errno = 0;
    const int memory = open("/dev/mem", O_RDONLY);
    const int memoryError = errno;
    if (memory >= 0)
        close(memory);
    errno = 0;
    const int privilege = iopl(3);
    const int privilegeError = errno;
    if (privilege == 0)
        iopl(0);
    if (asked) {
        expect(memory < 0 && memoryError == EPERM, "/dev/mem opens (%s) under lockdown",
               strerror(memoryError));
        expect(privilege == -1 && privilegeError == EPERM, "iopl(3) gives %d (%s) under lockdown",
               privilege, strerror(privilegeError));
    } else {
        expect(memory >= 0, "/dev/mem does not open: %s", strerror(memoryError));
        expect(privilege == 0, "iopl(3) fails: %s", strerror(privilegeError));
    }
    expect(readable("/sys/firmware/dmi/tables/DMI") &&
               readable("/sys/firmware/dmi/tables/smbios_entry_point"),
           "the kernel's SMBIOS table in sysfs cannot be read");
    expect(readable("/sys/bus/pci/devices/0000:00:00.0/config"),
           "the host bridge's configuration space in sysfs cannot be read");
}
