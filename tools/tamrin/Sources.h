// Where the bytes of a section come from. The command asks the library for every record;
// for which of its sources answered, it asks the library's own source readers, linked in
// from the same objects (tamrin_protocols), on the same machine, through a platform of
// its own: the machine directory named, or this machine below `root` (made-up files, in
// tests of capture).
#ifndef TAMRIN_TOOL_SOURCES_H
#define TAMRIN_TOOL_SOURCES_H

#include "Output.h"

#include <memory>
#include <string>

namespace tamrin::platform {
class Platform;
}

std::unique_ptr<tamrin::platform::Platform> openMachine(const std::string& machine,
                                                        const std::string& root = "");

// The SMBIOS table's source that answers: "sysfs", "EFI table" or "/dev/mem scan"; empty
// when none does.
std::string tableSource(const std::string& machine);

// The source of PCI configuration space that the scan can use: "ports" or "sysfs"; when
// none can be used, empty, with the problem that says why.
std::string pciSource(const std::string& machine, Problem& refused);

// The processors that /proc/stat names as the library's reading of it finds them:
// cpu0, cpu1, ... in a run, however many.
int processorsCounted(const std::string& machine);

#endif
