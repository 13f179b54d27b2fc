/*
 * Looks up options and checks numbers given as text; a mistake goes through usageError, which
 * prints it to standard error and gives the exit status.
 */
#include "Arguments.h"

#include "Numbers.h"
#include "Output.h"

#include <cstdio>

const std::string* Arguments::value(const std::string& name) const
{
    const std::string* found = nullptr;
    // No stop at the first match: --interval 1 --interval 5 gives 5. The pointer leads into
    // options and holds until that vector changes.
    for (const auto& [given, text] : options)
        if (given == name)
            found = &text;
    return found;
}

int usageError(const std::string& message)
{
    std::fprintf(stderr, "tamrin: %s (see tamrin --help)\n", message.c_str());
    return ExitUsage;
}

bool whole(const std::string& name, const std::string& text, long long low, long long high,
           long long& value)
{
    const std::string mistake = readWhole(name, text, low, high, value);
    if (!mistake.empty())
        usageError(mistake);
    return mistake.empty();
}

bool real(const std::string& name, const std::string& text, double& value)
{
    const std::string mistake = readReal(name, text, value);
    if (!mistake.empty())
        usageError(mistake);
    return mistake.empty();
}
