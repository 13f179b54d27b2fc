// load [--interval S]: the processors' busy shares and the memory in use.
#include "Arguments.h"
#include "Call.h"
#include "Sections.h"

namespace {

int load(Context& context, const Arguments& arguments)
{
    long long interval = 1;
    if (!arguments.words.empty())
        return usageError("load takes no words: '" + arguments.words[0] + "'");
    if (const std::string* given = arguments.value("interval"))
        if (!whole("--interval", *given, 0, 3600, interval))
            return ExitUsage;
    Document document("load", context.json);
    document.add(cpuUsageSection(context, int(interval)));
    document.add(memoryUsageSection(context));
    return finish(context, document, true);
}

} // namespace

const Command loadCommand = {
    "load", "load [--interval S]",
    "Each processor's busy share over S seconds (default 1; GetCpuUsageRate) and the\n"
    "share of memory in use (GetMemUsageRate).\n",
    load, true, {{"interval", "S"}}};
