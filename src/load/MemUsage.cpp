// Memory load: the total and used figures of the memory line of `free`, cut out by the
// two awk filters and read back through a pipe.
#include "Tamrin.h"

#include "Boundary.h"

#include "platform/Platform.h"

#include <cstdlib>
#include <string>

namespace {

const char MemUsageCommand[] =
    "free |awk '{FS=\":\"; if ($1~/Mem/){print $2}}'|awk '{print $1;print $2}'";

// The decimal number at the start of the next line of `text` (after `*at`). awk ends
// every line it prints: a line without its end was cut short, and so was its number.
bool NextNumber(const std::string& text, size_t& at, long long& value)
{
    if (at >= text.size())
        return false;
    const size_t end = text.find('\n', at);
    if (end == std::string::npos)
        return false;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    char* stop = nullptr;
    value = std::strtoll(line.c_str(), &stop, 10);
    return stop != line.c_str();
}

} // namespace

int GetMemUsageRate(void)
{
    std::string output;
    const bool ran = tamrin::AtBoundary(false, [&] {
        tamrin::platform::current().run(MemUsageCommand, output);
        return true;
    });
    if (!ran)
        return -1;
    size_t at = 0;
    long long TotalSize = 0, UsageSize = 0;
    if (!NextNumber(output, at, TotalSize) || !NextNumber(output, at, UsageSize) || TotalSize <= 0)
        return -1;
    // More used than there is, or less than nothing, is no figure of memory (and would
    // not fit the result).
    if (UsageSize < 0 || UsageSize > TotalSize)
        return -1;
    // The quotient is rounded to single precision first, so 49.9999999 gives 50.
    const float Usage = float(double(UsageSize) * 100.0 / double(TotalSize));
    return int(Usage);
}
