// I/O privilege: a machine that refuses it says so in machine.conf.
#include "Capture.h"

#include <cerrno>
#include <cstring>
#include <sys/io.h>

// PCI configuration ports need I/O privilege. A machine that refuses it shows no PCI
// function live, and its replay must not show any either.
void captureIoPrivilege(Capturer& capturer)
{
    if (!capturer.root.empty())
        return; // a made-up machine has no privilege to ask for
    if (iopl(3) == 0) {
        iopl(0);
        return;
    }
    capturer.conf += "# I/O privilege was refused (" + std::string(std::strerror(errno)) +
                     "), so the PCI scan found nothing here;\n# without this line the replay "
                     "reads pci.txt.\niopl = denied\n";
}
