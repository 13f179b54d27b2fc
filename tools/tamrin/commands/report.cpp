// report: every section the library can answer, in the order people read them.
#include "Arguments.h"
#include "Call.h"
#include "Sections.h"

namespace {

int report(Context& context, const Arguments& arguments)
{
    if (!arguments.empty())
        return usageError("report takes no arguments");
    Document document("report", context.json);
    for (const Inventory& entry : inventories)
        add(document, withCompanions(context, entry.key, true));
    std::vector<Section> sensors;
    std::vector<const Section*> shown;
    for (const SensorKind& kind : sensorKinds)
        sensors.push_back(sensorSection(context, kind.key));
    for (const Section& kind : sensors) {
        document.add(kind);
        shown.push_back(&kind);
    }
    document.add(thresholdSection(context, false, 0, 0, shown));
    document.add(bmcVersionSection(context));
    document.add(watchdogSection(context));
    // Through a facade of the command's own, after every export that uses the library's:
    // when it goes it closes the driver handle that all facades share.
    document.add(fruSection(context));
    document.add(channelSection(context));
    document.add(cpuUsageSection(context, 1));
    document.add(memoryUsageSection(context));
    return finish(context, document, false);
}

} // namespace

const Command reportCommand = {
    "report", "report",
    "Everything the library can tell, section by section: identity, processors, memory,\n"
    "ports, power, PCI, disks and partitions, sensors with thresholds, BMC (firmware,\n"
    "watchdog, FRU inventory, channels), load.\n"
    "Sections whose export this library lacks are named at the end; they do not change\n"
    "the exit status.\n",
    report, true};
