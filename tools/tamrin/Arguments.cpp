#include "Arguments.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int usageError(const std::string& message)
{
    std::fprintf(stderr, "tamrin: %s (see tamrin --help)\n", message.c_str());
    return ExitUsage;
}

bool number(const std::string& text, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && *end == 0 && errno == 0;
}

int numericOption(const Arguments& arguments, size_t& i, const char* name, long& value)
{
    if (arguments[i] != name)
        return 0;
    if (i + 1 >= arguments.size() || !number(arguments[i + 1], value)) {
        usageError(std::string(name) + " needs a number");
        return -1;
    }
    i += 2;
    return 1;
}

std::string option(const Arguments& arguments, const char* name)
{
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == name)
            return arguments[i + 1];
    return "";
}
