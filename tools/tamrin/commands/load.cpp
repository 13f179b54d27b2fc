// load [--interval S]: the processors' busy shares and the memory in use.
#include "Arguments.h"
#include "Call.h"
#include "Sections.h"

namespace {

int load(Context& context, const Arguments& arguments)
{
    long interval = 1;
    for (size_t i = 0; i < arguments.size();) {
        const int read = numericOption(arguments, i, "--interval", interval);
        if (read < 0)
            return ExitUsage;
        if (!read)
            return usageError("unknown argument '" + arguments[i] + "'");
    }
    if (interval < 0 || interval > 3600)
        return usageError("--interval takes 0 to 3600 seconds");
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
    load, true};
