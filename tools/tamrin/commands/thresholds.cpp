// thresholds [--entity N --type N]: the sensors' thresholds, of all or of one kind.
#include "Arguments.h"
#include "Call.h"
#include "Sections.h"

namespace {

// Takes either no options or both --entity and --type, and checks them before the document is
// made. One section is then asked for, covering all sensors or a single kind.
int thresholds(Context& context, const Arguments& arguments)
{
    // Both stay 0 without the options. As 0 is also a valid entity or type, it is haveEntity that
    // tells thresholdSection whether a kind was chosen.
    long long entity = 0, type = 0;
    if (!arguments.words.empty())
        return usageError("thresholds takes no words: '" + arguments.words[0] + "'");
    const bool haveEntity = arguments.has("entity");
    if (haveEntity != arguments.has("type"))
        return usageError("--entity and --type go together");
    if (haveEntity && (!whole("--entity", *arguments.value("entity"), 0, 255, entity) ||
                       !whole("--type", *arguments.value("type"), 0, 255, type)))
        return ExitUsage;
    Document document("thresholds", context.json);
    document.add(thresholdSection(context, haveEntity, int(entity), int(type)));
    return finish(context, document, true);
}

} // namespace

const Command thresholdsCommand = {
    "thresholds", "thresholds [--entity N --type N]",
    "The thresholds of every sensor (GetAllThresholdInfo), or of the sensors of one IPMI\n"
    "entity ID and sensor type (GetThresholdInfo).\n",
    thresholds, true, {{"entity", "N"}, {"type", "N"}}};
