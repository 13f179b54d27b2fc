// One full pass over the SMBIOS side of the library, as an agent makes it: whether there
// is a table, every GetInfo command that reads it, and the processor count. The machine
// is the one TAMRIN_MACHINE names. scripts/bench runs it under callgrind; with the
// argument "none" it makes no call, which measures what the process costs without them.
#include "Tamrin.h"
#include "support/info-commands.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The commands served from another source than the firmware table.
bool fromTable(unsigned long command)
{
    return command != INFO_PCI_DEVICE && command != INFO_STORAGE && command != INFO_PARTITION;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "none") == 0)
        return 0;
    int failures = IsSmBiosSupport() == 1 ? 0 : 1;
    for (const auto& entry : InfoCommands) {
        if (!fromTable(entry.command))
            continue;
        std::vector<unsigned char> record(entry.size);
        if (GetInfo(entry.command, record.data()) != 0)
            ++failures;
    }
    const int processors = GetCpuQuantity();
    std::printf("processors %d, failed calls %d\n", processors, failures);
    return 0;
}
