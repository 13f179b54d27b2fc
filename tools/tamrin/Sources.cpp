/*
 * Finds out which source answers for a machine by running the library's own readers on a platform
 * opened for each question. The SMBIOS answer is remembered per machine; the PCI source and the
 * processor count are determined afresh on each call.
 */
#include "Sources.h"

#include "capture/Capture.h"

#include "PCI/ConfigSource.h"
#include "SmBios/TableSource.h"
#include "load/ProcStat.h"
#include "platform/LinuxPlatform.h"
#include "platform/machine/Machine.h"

#include <cstring>
#include <map>

std::unique_ptr<tamrin::platform::Platform> openMachine(const std::string& machine,
                                                        const std::string& root)
{
    if (!machine.empty())
        return std::make_unique<tamrin::platform::machine::Machine>(machine);
    return std::make_unique<tamrin::platform::LinuxPlatform>(root);
}

std::string tableSource(const std::string& machine)
{
    // An empty answer is remembered too, so a failed search is not repeated. A source that appears
    // later in the same run goes unnoticed.
    static std::map<std::string, std::string> found; // every SMBIOS section asks
    const auto known = found.find(machine);
    if (known != found.end())
        return known->second;
    const auto platform = openMachine(machine);
    tamrin::smbios::TableCopy copy;
    tamrin::smbios::Failure failure;
    const tamrin::smbios::TableSource* source = tamrin::smbios::ReadTable(*platform, copy, failure);
    return found[machine] = source ? source->name : "";
}

std::string pciSource(const std::string& machine, Problem& refused)
{
    const auto platform = openMachine(machine);
    const tamrin::pci::Session session(*platform);
    if (session.source())
        return session.source()->name;
    const tamrin::pci::Refusal& why = session.refusal();
    // Reached only when the session has no source; both error numbers are reported, since either
    // route would have been enough.
    refused = {"PCI configuration space",
               std::string("no source could be read: the port privilege was refused (") +
                   std::strerror(why.ports) + ") and /sys/bus/pci/devices cannot be listed (" +
                   std::strerror(why.sysfs) + ")",
               "run as root, with /sys mounted", true};
    return "";
}

int processorsCounted(const std::string& machine)
{
    const auto platform = openMachine(machine);
    Bytes bytes;
    int error = 0;
    if (!readFile(*platform, "/proc/stat", bytes, error))
        return 0;
    const std::string text(bytes.begin(), bytes.end());
    unsigned long long ticks[tamrin::load::CP_STATES];
    int count = 0;
    // count is both the next index to ask for and the total: if 0 and 1 are found and 2 is not,
    // the result is 2.
    while (tamrin::load::CpuTicks(text.c_str(), count, ticks) > 0)
        ++count;
    return count;
}
