// inventory [SECTION...]: the records of GetInfo, by section.
#include "Call.h"
#include "Sections.h"

namespace {

int inventory(Context& context, const Arguments& arguments)
{
    return selected(context, "inventory", "section", inventories, arguments,
                    [](const Inventory& entry) { return entry.key; },
                    [&](const Inventory& entry) { return withCompanions(context, entry.key, false); });
}

} // namespace

const Command inventoryCommand = {
    "inventory", "inventory [SECTION...]",
    "The SMBIOS, PCI and storage records (GetInfo). Sections: system, board, processors,\n"
    "memory, ports, power, ups, cooling, voltage-probes, temperature-probes, pci,\n"
    "storage, partitions; all of them when none is named. The board comes with the\n"
    "firmware's entry point (IsSmBiosSupport), the processors with the populated\n"
    "sockets (GetCpuQuantity).\n",
    inventory, true};
