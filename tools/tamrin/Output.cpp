#include "Output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

void Section::field(const std::string& name, const char* text, size_t size)
{
    fields_.emplace_back(name, std::string(text, strnlen(text, size)));
}

void Section::print() const
{
    size_t width = 0;
    for (const auto& [name, value] : fields_)
        width = std::max(width, name.size());
    std::printf("%s\n", title_.c_str());
    for (const auto& [name, value] : fields_)
        std::printf("  %-*s  %s\n", int(width), name.c_str(), value.c_str());
}

void unreadable(const std::string& source, const std::string& why)
{
    std::fprintf(stderr, "tamrin: %s: %s\n", source.c_str(), why.c_str());
}
