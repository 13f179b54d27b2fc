// thresholds [--entity N --type N]: the sensors' thresholds, of all or of one kind.
#include "Arguments.h"
#include "Call.h"
#include "Sections.h"

namespace {

int thresholds(Context& context, const Arguments& arguments)
{
    long entity = 0, type = 0;
    bool haveEntity = false, haveType = false;
    for (size_t i = 0; i < arguments.size();) {
        int read = numericOption(arguments, i, "--entity", entity);
        haveEntity = haveEntity || read > 0;
        if (!read) {
            read = numericOption(arguments, i, "--type", type);
            haveType = haveType || read > 0;
        }
        if (read < 0)
            return ExitUsage;
        if (!read)
            return usageError("unknown argument '" + arguments[i] + "'");
    }
    if (haveEntity != haveType)
        return usageError("--entity and --type go together");
    Document document("thresholds", context.json);
    document.add(thresholdSection(context, haveEntity, int(entity), int(type)));
    return finish(context, document, true);
}

} // namespace

const Command thresholdsCommand = {
    "thresholds", "thresholds [--entity N --type N]",
    "The thresholds of every sensor (GetAllThresholdInfo), or of the sensors of one IPMI\n"
    "entity ID and sensor type (GetThresholdInfo).\n",
    thresholds, true};
