#include "Units.h"

#include <cstdlib>
#include <cstring>

namespace {

// The unit texts that ipmitool spells otherwise; every other stays as the library has it.
const struct {
    const char* library;
    const char* words;
} unitWords[] = {
    {"degree C", "degrees C"}, {"degree F", "degrees F"}, {"degree K", "degrees K"},
    {"V", "Volts"},            {"A", "Amps"},             {"W", "Watts"},
};

} // namespace

std::string unitInWords(const std::string& unit)
{
    for (const auto& entry : unitWords)
        if (unit == entry.library)
            return entry.words;
    return unit;
}

bool splitReading(const std::string& text, double& value, std::string& unit)
{
    // The library marks a range it cannot give with the raw byte in hex ("FF", "7F").
    if (text.rfind("FF", 0) == 0 || text.rfind("7F", 0) == 0)
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return false;
    unit = end;
    while (!unit.empty() && unit.front() == ' ')
        unit.erase(0, 1);
    return true;
}

std::string readingInWords(const std::string& text)
{
    double value;
    std::string unit;
    if (!splitReading(text, value, unit))
        return text.empty() ? "" : "na";
    // The number as the library wrote it, so that its precision stays.
    std::string number = text.substr(0, text.size() - unit.size());
    while (!number.empty() && number.back() == ' ')
        number.pop_back();
    return unit.empty() ? number : number + " " + unitInWords(unit);
}

std::string sensorState(const std::string& reading, const SensorThresholdInfo& info)
{
    double value;
    std::string unit;
    if (!splitReading(reading, value, unit))
        return "na";
    // Upper thresholds are crossed at or above, lower ones at or below.
    const auto crossed = [&](double upper, double lower) {
        return (upper != 0 && value >= upper) || (lower != 0 && value <= lower);
    };
    if (crossed(info.UpperNonRecoverThresholdValue, info.LowerNonRecoverThreshold))
        return "nr";
    if (crossed(info.UpperCriticalThresholdValue, info.LowerCriticalThreshold))
        return "cr";
    if (crossed(info.UpperNonCriticalThresholdValue, info.LowerNonCriticalThreshold))
        return "nc";
    return "ok";
}
