// load [cpu-usage|memory-usage]... [--interval S]: the processors' busy shares and the
// memory in use.
#include "Arguments.h"
#include "Call.h"
#include "Sections.h"

#include <algorithm>

namespace {

// Checks the section words and the interval before the first section is built, so a usage error
// costs no measuring. The sections then go into one document, processors before memory whatever
// order the words had, and the result of finish is the exit status.
int load(Context& context, const Arguments& arguments)
{
    long long interval = 1;
    for (const std::string& word : arguments.words)
        if (word != "cpu-usage" && word != "memory-usage")
            return usageError("unknown section '" + word + "'");
    if (const std::string* given = arguments.value("interval"))
        if (!whole("--interval", *given, 0, 3600, interval))
            return ExitUsage;
    // With no words both sections are wanted. A word given twice still adds its section once, as
    // the words are only searched for each key.
    const auto wanted = [&](const char* key) {
        return arguments.words.empty() ||
               std::find(arguments.words.begin(), arguments.words.end(), key) != arguments.words.end();
    };
    Document document("load", context.json);
    if (wanted("cpu-usage"))
        document.add(cpuUsageSection(context, int(interval)));
    if (wanted("memory-usage"))
        document.add(memoryUsageSection(context));
    return finish(context, document, true);
}

} // namespace

const Command loadCommand = {
    "load", "load [cpu-usage|memory-usage]... [--interval S]",
    "Each processor's busy share over S seconds (default 1, 0 to 3600; GetCpuUsageRate)\n"
    "and the share of memory in use (GetMemUsageRate); both when neither is named.\n",
    load, true, {{"interval", "S"}}};
