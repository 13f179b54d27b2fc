// inventory [SECTION...]: the records of GetInfo, by section, with the firmware's entry
// point and the populated sockets.
#include "Call.h"
#include "Sections.h"

#include <algorithm>

namespace {

// Only presence counts, so a section named twice is still added once.
bool named(const Arguments& arguments, const std::string& key)
{
    return std::find(arguments.words.begin(), arguments.words.end(), key) != arguments.words.end();
}

int inventory(Context& context, const Arguments& arguments)
{
    for (const std::string& word : arguments.words) {
        // These two are companions, shown through the section they belong to, so they are accepted
        // by name here. The whole list is checked before any section is built, and one unknown
        // word stops the command.
        bool known = word == "entry-point" || word == "sockets";
        for (const Inventory& entry : inventories)
            known = known || word == entry.key;
        if (!known)
            return usageError("unknown section '" + word + "'");
    }
    const bool all = arguments.words.empty();
    Document document("inventory", context.json);
    // Sections come out in the order of this table, whatever order the words had.
    for (const Inventory& entry : inventories) {
        const char* companion = companionOf(entry.key);
        const bool asked = all || named(arguments, entry.key);
        const bool companionAsked = companion && named(arguments, companion);
        // "board" alone takes this branch; "board entry-point" adds the two separately below;
        // "entry-point" alone adds just the companion. With no words companionAsked is false, so
        // every section comes through here.
        if (asked && !companionAsked) {
            add(document, withCompanions(context, entry.key, false));
            continue;
        }
        if (asked)
            add(document, inventorySection(context, entry.key));
        // Asked for by name, it counts also when this library lacks its export.
        if (companionAsked)
            add(document, companionSection(context, companion));
    }
    return finish(context, document, true);
}

} // namespace

const Command inventoryCommand = {
    "inventory", "inventory [SECTION...]",
    "The SMBIOS, PCI and storage records (GetInfo). Sections: system, board, entry-point,\n"
    "processors, sockets, memory, ports, power, ups, cooling, voltage-probes,\n"
    "temperature-probes, pci, storage, partitions; all of them when none is named. The\n"
    "board comes with the firmware's entry point (IsSmBiosSupport), the processors with\n"
    "the populated sockets (GetCpuQuantity), unless this library lacks their export.\n",
    inventory, true};
