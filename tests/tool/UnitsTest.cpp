// Readings as administrators read them: the number and the unit apart, "na" where the
// sensor gives nothing, and the state of a reading against the thresholds.
#include "../tools/tamrin/Units.h"

#include <gtest/gtest.h>

namespace {

TEST(Readings, TheNumberAndTheUnitApartInIpmitoolsWords)
{
    const struct {
        const char* record;
        const char* shown;
    } cases[] = {
        {"45.00degree C", "45.00 degrees C"},
        {"4800RPM", "4800 RPM"},
        {"12.00V", "12.00 Volts"},
        {"-3.50V", "-3.50 Volts"},
        {"7.50A", "7.50 Amps"},
        {"80.00%", "80.00 %"},
        {"45 degrees C", "45 degrees C"},
        {"12", "12"},
        {"FFV", "na"},     // the raw byte 0xFF: the SDR gives no bound
        {"7FV", "na"},     // the same in two's complement
        {"Unknown", "na"}, // no reading
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readingInWords(c.record), c.shown) << c.record;
}

SensorThresholdInfo thresholds(double lnr, double lc, double lnc, double unc, double uc, double unr)
{
    SensorThresholdInfo info{};
    info.LowerNonRecoverThreshold = lnr;
    info.LowerCriticalThreshold = lc;
    info.LowerNonCriticalThreshold = lnc;
    info.UpperNonCriticalThresholdValue = unc;
    info.UpperCriticalThresholdValue = uc;
    info.UpperNonRecoverThresholdValue = unr;
    return info;
}

TEST(Readings, TheStateIsTheWorstThresholdCrossed)
{
    const SensorThresholdInfo all = thresholds(10.32, 10.56, 10.8, 13.2, 13.44, 13.68);
    const SensorThresholdInfo fan = thresholds(1200, 1500, 1800, 0, 0, 0);
    const struct {
        const char* reading;
        const SensorThresholdInfo& info;
        const char* state;
    } cases[] = {
        {"12.00V", all, "ok"},     {"13.20V", all, "nc"},   {"13.50V", all, "cr"},
        {"13.68V", all, "nr"},     {"10.70V", all, "nc"},   {"10.56V", all, "cr"},
        {"9.00V", all, "nr"},      {"4800RPM", fan, "ok"},  {"0RPM", fan, "nr"},
        {"1700RPM", fan, "nc"},    {"99999RPM", fan, "ok"}, // no upper threshold
        {"Unknown", fan, "na"},    {"FFRPM", fan, "na"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sensorState(c.reading, c.info), c.state) << c.reading;
}

} // namespace
