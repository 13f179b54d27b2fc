// sensors [KIND...]: the BMC's sensors of each kind (GetIpmiInfo).
#include "Call.h"
#include "Sections.h"

namespace {

// Passes the table of sensor kinds to selected with two callbacks, one giving a kind's key and the
// other building its section, so the kinds on offer come from sensorKinds alone.
int sensors(Context& context, const Arguments& arguments)
{
    return selected(context, "sensors", "sensor kind", sensorKinds, arguments,
                    [](const SensorKind& kind) { return kind.key; },
                    [&](const SensorKind& kind) { return sensorSection(context, kind.key); });
}

} // namespace

const Command sensorsCommand = {
    "sensors", "sensors [fan|voltage|temperature]...",
    "The BMC's sensors of each kind with their readings, states and thresholds\n"
    "(GetIpmiInfo).\n",
    sensors, true};
