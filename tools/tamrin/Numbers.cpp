/*
 * Reads command-line words as numbers with strtoll and strtod, adding the checks those leave to
 * the caller: blanks, trailing characters, overflow and range. `value` is written only on success,
 * so a caller's default survives a mistake.
 */
#include "Numbers.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// strtoll and strtod skip leading blanks; a word on the command line may not have any.
bool startsBlank(const std::string& text)
{
    return !text.empty() && std::isspace(static_cast<unsigned char>(text[0]));
}

} // namespace

std::string readWhole(const std::string& name, const std::string& text, long long low,
                      long long high, long long& value)
{
    const std::string range = std::to_string(low) + "-" + std::to_string(high);
    if (text.empty() || startsBlank(text))
        return name + ": " + quoted(text) + " is not a whole number";
    char* end = nullptr;
    errno = 0;
    // Base 0 follows C notation: 0x2A is 42, and 010 is 8.
    const long long read = std::strtoll(text.c_str(), &end, 0);
    if (end == text.c_str() || *end)
        return name + ": " + quoted(text) + " is not a whole number";
    // On overflow strtoll returns the nearest limit, which could lie inside the range, hence the
    // errno test.
    if (errno == ERANGE || read < low || read > high)
        return name + ": " + text + " is out of range " + range;
    value = read;
    return "";
}

std::string readReal(const std::string& name, const std::string& text, double& value)
{
    if (text.empty() || startsBlank(text))
        return name + ": " + quoted(text) + " is not a number";
    char* end = nullptr;
    errno = 0;
    const double read = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end)
        return name + ": " + quoted(text) + " is not a number";
    // 1e400 is refused here, while a number so small that it reads as 0 is accepted.
    if (errno == ERANGE && read != 0) // too large for a double
        return name + ": " + text + " is out of range";
    // strtod accepts the words "inf" and "nan" without an error.
    if (!std::isfinite(read))
        return name + ": " + text + " is not a finite number";
    value = read;
    return "";
}

bool negativeNumber(const char* word)
{
    if (word[0] != '-' || !word[1])
        return false;
    char* end = nullptr;
    std::strtod(word, &end);
    // For "--json" nothing is converted and `end` stays on the first dash, so the answer is false;
    // a lone "-" was turned away above.
    return *end == 0;
}
