// set-threshold ENTITY TYPE THRESHOLD VALUE: one threshold of a kind of sensor changed.
#include "Arguments.h"
#include "Call.h"
#include "Exports.h"

#include <cstdlib>

namespace {

// The six thresholds by the names people give them, and the selectors the library knows.
const struct {
    const char* name;
    int selector;
} thresholdNames[] = {
    {"lower-non-critical", 0},     /* THRESHOLD_LOWER_WARNING */
    {"lower-critical", 1},         /* THRESHOLD_LOWER_CRITICAL */
    {"lower-non-recoverable", 2},  /* THRESHOLD_LOWER_NON_RECOVERABLE */
    {"upper-non-critical", 3},     /* THRESHOLD_UPPER_WARNING */
    {"upper-critical", 4},         /* THRESHOLD_UPPER_CRITICAL */
    {"upper-non-recoverable", 5},  /* THRESHOLD_UPPER_NON_RECOVERABLE */
};

int setThreshold(Context& context, const Arguments& arguments)
{
    if (arguments.size() != 4)
        return usageError("set-threshold takes ENTITY TYPE THRESHOLD VALUE");
    long entity, type;
    int selector = -1;
    for (const auto& threshold : thresholdNames)
        if (arguments[2] == threshold.name)
            selector = threshold.selector;
    char* end = nullptr;
    const double value = std::strtod(arguments[3].c_str(), &end);
    if (!number(arguments[0], entity) || !number(arguments[1], type) || selector < 0 ||
        arguments[3].empty() || *end)
        return usageError("set-threshold takes ENTITY TYPE THRESHOLD VALUE");
    Document document("set-threshold", context.json);
    const std::string callText = "SetThresholdInfo(" + arguments[0] + ", " + arguments[1] +
                                 ", " + std::to_string(selector) + ", " + arguments[3] + ")";
    document.add(actionSection<exports::SetThresholdInfo>(
        context, "set-threshold", "Threshold set", "SetThresholdInfo", callText,
        [&](exports::SetThresholdInfo set) { return set(int(entity), int(type), selector, value); }));
    return finish(context, document, true);
}

} // namespace

const Command setThresholdCommand = {
    "set-threshold", "set-threshold ENTITY TYPE THRESHOLD VALUE",
    "Sets one threshold, in the sensor's unit, on every sensor of that entity ID and\n"
    "sensor type (SetThresholdInfo). THRESHOLD: lower-non-recoverable, lower-critical,\n"
    "lower-non-critical, upper-non-critical, upper-critical, upper-non-recoverable.\n",
    setThreshold, true};
