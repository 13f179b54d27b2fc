// set-threshold ENTITY TYPE THRESHOLD VALUE: one threshold of a kind of sensor changed,
// safely. The sensors are read first, through the class IPMIsupport, for what the flat
// records do not carry: which thresholds each sensor lets be set, and what its
// conversion can express. Nothing is sent unless every sensor takes the value; after
// SetThresholdInfo each sensor's thresholds are read back from the BMC and shown beside
// what they were, with those that the ordering of the six moved marked.
#include "Arguments.h"
#include "BmcFacade.h"
#include "Call.h"
#include "Exports.h"
#include "Tables.h"
#include "Terminal.h"
#include "Units.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The six thresholds from lowest to highest: the names people give them, the selector
// that SetThresholdInfo takes, and their bit of the threshold mask.
const struct Threshold {
    const char* name;
    // Not the row's index: the lower three run 2, 1, 0 and the upper three 3, 4, 5. In each row
    // mask is 1 << selector, as with selector 4 and mask 0x10.
    int selector;
    unsigned char mask;
    // Pointers to members let one loop over the table reach the same threshold in the converted
    // values and in the raw bytes.
    double SensorThresholdInfoConverted::*converted;
    unsigned char SensorThresholdInfoRaw::*raw;
    // Row i is bound to thresholdColumns[i], so the rows here and the columns there must keep the
    // same order, lowest to highest.
    const ThresholdColumn& column; // in the record of the flat interface
} thresholds[] = {
    {"lower-non-recoverable", 2, 0x04, &SensorThresholdInfoConverted::LowerNonRecoverThreshold,
     &SensorThresholdInfoRaw::LowerNonRecoverThreshold, thresholdColumns[0]},
    {"lower-critical", 1, 0x02, &SensorThresholdInfoConverted::LowerCriticalThreshold,
     &SensorThresholdInfoRaw::LowerCriticalThreshold, thresholdColumns[1]},
    {"lower-non-critical", 0, 0x01, &SensorThresholdInfoConverted::LowerNonCriticalThreshold,
     &SensorThresholdInfoRaw::LowerNonCriticalThreshold, thresholdColumns[2]},
    {"upper-non-critical", 3, 0x08, &SensorThresholdInfoConverted::UpperNonCriticalThresholdValue,
     &SensorThresholdInfoRaw::UpperNonCriticalThresholdValue,
     thresholdColumns[3]},
    {"upper-critical", 4, 0x10, &SensorThresholdInfoConverted::UpperCriticalThresholdValue,
     &SensorThresholdInfoRaw::UpperCriticalThresholdValue, thresholdColumns[4]},
    {"upper-non-recoverable", 5, 0x20, &SensorThresholdInfoConverted::UpperNonRecoverThresholdValue,
     &SensorThresholdInfoRaw::UpperNonRecoverThresholdValue,
     thresholdColumns[5]},
};

// Gives a pointer into the static table, which callers need not free, or null when no name matches
// exactly; setThreshold tests for null before it uses the result.
const Threshold* thresholdNamed(const std::string& name)
{
    for (const Threshold& threshold : thresholds)
        if (name == threshold.name)
            return &threshold;
    return nullptr;
}

// Six significant digits, so 12.3456789 reads 12.3457. This is for text only: SetThresholdInfo is
// given the unrounded double.
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The names of the thresholds of a mask: "upper-non-critical, upper-critical".
std::string named(unsigned char mask)
{
    std::string names;
    for (const Threshold& threshold : thresholds)
        if (mask & threshold.mask)
            names += (names.empty() ? "" : ", ") + std::string(threshold.name);
    // A mask with none of the six bits gives "none", so that a refusal ends "settable: none" and
    // not in a blank.
    return names.empty() ? "none" : names;
}

// A sensor's thresholds in the record of the flat interface, with its masks.
SensorThresholdInfo record(const bmc::SensorView& sensor)
{
    SensorThresholdInfo info{};
    info.DeviceID = sensor.raw.deviceID;
    info.SensorType = sensor.raw.sensorType;
    for (const Threshold& threshold : thresholds)
        setThresholdValue(info, threshold.column, sensor.converted.*threshold.converted);
    info.readableFlag = char(sensor.raw.readableFlag);
    info.settableFlag = char(sensor.raw.settableFlag);
    return info;
}

// Why this sensor cannot take the value, or empty when it can.
std::string refusal(bmc::Facade& facade, const bmc::SensorView& sensor, const Threshold& threshold,
                    double value)
{
    const std::string who = "sensor " + std::to_string(sensor.number) + " (" + sensor.name + ")";
    // Tested before the range, as no value helps when the bit is clear. A settable mask of 0x18
    // passes upper-non-critical and upper-critical and refuses the other four.
    if (!(sensor.raw.settableFlag & threshold.mask))
        return std::string(threshold.name) + " is not settable on " + who + "; settable: " +
               named(sensor.raw.settableFlag);
    // All 256 raw values are converted, not just 0 and 255, because a conversion may fall, curve
    // or treat the byte as signed, which puts its extremes elsewhere. If raw 0 gives 100 and raw
    // 255 gives -155, the loop still ends with low -155 and high 100.
    double low = facade.value(sensor.formula, 0), high = low;
    for (int raw = 1; raw <= 255; ++raw) {
        const double at = facade.value(sensor.formula, (unsigned char)raw);
        low = std::min(low, at);
        high = std::max(high, at);
    }
    // Both ends are accepted. Only the range is tested, so a value lying between two raw steps
    // passes as well.
    if (value < low || value > high)
        return number(value) + " is outside what " + who + " can hold: " + number(low) + " to " +
               number(high) + " " + unitInWords(sensor.unit);
    return "";
}

// The sensors before, and after once read back from the BMC.
void describe(ThresholdChange& change, const std::vector<bmc::SensorView>& before,
              std::vector<bmc::SensorView>& after, const Threshold& threshold)
{
    // The record has room for a fixed number of sensors; those beyond the end of change.sensor are
    // left out of it.
    change.quantity = int(std::min(before.size(), std::size(change.sensor)));
    for (int i = 0; i < change.quantity; ++i) {
        ChangedSensor& entry = change.sensor[i];
        const bmc::SensorView& was = before[size_t(i)];
        // Sensors are paired by position, so after must be as long as before and in the same
        // order.
        const bmc::SensorView& now = after[size_t(i)];
        entry.sensorNumber = was.number;
        std::snprintf(entry.IdString, sizeof entry.IdString, "%s", was.name.c_str());
        std::snprintf(entry.unit, sizeof entry.unit, "%s", unitInWords(was.unit).c_str());
        entry.before = record(was);
        entry.after = record(now);
        // The read-back carries the thresholds alone.
        entry.after.DeviceID = entry.before.DeviceID;
        entry.after.SensorType = entry.before.SensorType;
        // readableFlag is deliberately not among the fields copied back: shown prints "na" by it,
        // so it has to stay that of the read-back.
        entry.after.settableFlag = entry.before.settableFlag;
        entry.setFlag = threshold.mask;
        // Raw bytes are compared, which avoids false differences from converted doubles. The
        // threshold that was asked for is skipped, as setFlag marks it already. If upper-critical
        // is set and the byte of upper-non-critical changes too, movedFlag becomes 0x08. The bits
        // are or-ed in, so the entry must start zeroed.
        for (const Threshold& other : thresholds)
            if (other.mask != threshold.mask && was.raw.*other.raw != now.raw.*other.raw)
                entry.movedFlag |= other.mask;
    }
}

// A clear readable bit gives "na", which keeps an unread threshold apart from one whose value is
// 0.
std::string shown(const SensorThresholdInfo& info, const Threshold& threshold)
{
    return (info.readableFlag & threshold.mask) ? number(thresholdValue(info, threshold.column)) : "na";
}

void printChange(const ThresholdChange& change, const std::string& what)
{
    std::printf("Threshold set: %s\n", what.c_str());
    for (int i = 0; i < change.quantity; ++i) {
        const ChangedSensor& entry = change.sensor[i];
        std::printf("  Sensor %u %s (%s)\n", entry.sensorNumber, printable(entry.IdString).c_str(),
                    entry.unit);
        // The header is the first row; the six thresholds follow in table order, lowest first. The
        // mark for "set" is tested before the one for "moved".
        std::vector<std::vector<std::string>> rows{{"Threshold", "Before", "After", ""}};
        for (const Threshold& threshold : thresholds)
            rows.push_back({threshold.name, shown(entry.before, threshold),
                            shown(entry.after, threshold),
                            (entry.setFlag & threshold.mask)     ? "set"
                            : (entry.movedFlag & threshold.mask) ? "moved to keep the order"
                                                                 : ""});
        printTable(rows, "    ");
    }
}

// Works in a fixed order: parse all words, make sure the export and the class are there, read the
// matching sensors, let each of them refuse, send once, then read back. Every return before the
// call leaves the BMC's thresholds as they were.
int setThreshold(Context& context, const Arguments& arguments)
{
    const std::vector<std::string>& words = arguments.words;
    if (words.size() != 4 || !arguments.options.empty())
        return usageError("set-threshold takes ENTITY TYPE THRESHOLD VALUE");
    long long entity, type;
    double value;
    const Threshold* threshold = thresholdNamed(words[2]);
    if (!whole("ENTITY", words[0], 0, 255, entity) || !whole("TYPE", words[1], 0, 255, type))
        return ExitUsage;
    // Tested after ENTITY and TYPE, so that the first bad word in the order typed is the one
    // reported. 0x3F is the six masks together, which makes named list every choice.
    if (!threshold)
        return usageError("THRESHOLD: '" + words[2] + "' is not one of " + named(0x3F));
    if (!real("VALUE", words[3], value))
        return ExitUsage;

    const std::string what = std::string(threshold->name) + " " + number(value) + " on entity " +
                             std::to_string(entity) + ", type " + std::to_string(type);
    Document document("set-threshold", context.json);
    Section& section = document.add(Section(
        "set-threshold", "Threshold set", "SetThresholdInfo",
        "SetThresholdInfo(" + std::to_string(entity) + ", " + std::to_string(type) + ", " +
            std::to_string(threshold->selector) + ", " + number(value) + ")",
        ThresholdChangeType));
    // A refusal shows only its reason; a change its sensors, also when the BMC refused.
    section.show = [what](const Section& shown) {
        // The record is raw bytes, so it is copied into a proper struct before use. Only describe
        // sets quantity, and it runs after the call has been made.
        ThresholdChange done{};
        std::memcpy(&done, shown.record.data(), sizeof done);
        if (done.quantity)
            printChange(done, what);
    };
    const auto set = need<exports::SetThresholdInfo>(context, section, "SetThresholdInfo");
    bmc::Facade facade(context.library);
    std::string why;
    // The class is tried only when the export was found, so exportName names the first of the two
    // that is lacking.
    if (set && !facade.available(why)) {
        section.status = Section::Unavailable;
        section.exportName = "IPMIsupport"; // the sensors are read through the class
    }
    if (section.status == Section::Unavailable)
        return finish(context, document, true);

    std::vector<bmc::SensorView> before;
    std::string refused;
    {
        Progress progress("reading the BMC's sensors", 0);
        if (!facade.open(why)) {
            section.status = Section::Unreadable;
            section.problems.push_back(bmcProblem(context));
            return finish(context, document, true);
        }
        // The casts lose nothing, as both numbers were held to 0 to 255 above.
        if (facade.sensorsOf((unsigned char)entity, (unsigned char)type, before) != 0)
            refused = "the BMC's sensor repository could not be read";
    }
    // An empty list means "no such sensor" only if the repository was read; a read failure keeps
    // its own reason.
    if (refused.empty() && before.empty())
        refused = "no sensor has entity ID " + std::to_string(entity) + " and sensor type " +
                  std::to_string(type);
    // One call addresses an entity and a type, not a single sensor, so one refusal stops the
    // change for all. The first reason is kept: if the second of three sensors refuses, the third
    // is not asked.
    for (const bmc::SensorView& sensor : before)
        if (refused.empty())
            refused = refusal(facade, sensor, *threshold, value);
    if (!refused.empty()) {
        section.status = Section::Unreadable;
        section.problems.push_back({"set-threshold", "refused, nothing was sent: " + refused,
                                    "`tamrin thresholds --entity N --type N` shows the sensors"});
        return finish(context, document, true);
    }

    // Zeroed first, because describe only ors bits into movedFlag and the whole struct is copied
    // into the record.
    ThresholdChange change{};
    // The result is stored and not acted on here, so the read-back below also runs after a failed
    // call and shows what the sensors then report.
    change.result = call(section, [&] {
        return set(int(entity), int(type), threshold->selector, value);
    });
    // Copying before keeps each sensor's number, name and position, so thresholdsNow can refresh
    // the entries in place and describe can pair them by index.
    std::vector<bmc::SensorView> after = before;
    for (bmc::SensorView& sensor : after)
        if (facade.thresholdsNow(sensor) != 0)
            sensor.raw.readableFlag = 0; // not read back: shown as na
    describe(change, before, after, *threshold);
    // The copy must come after describe, as later changes to the local struct would not reach the
    // section.
    std::memcpy(section.data(), &change, sizeof change);
    settle(section, changeProblem(context));
    return finish(context, document, true);
}

} // namespace

const Command setThresholdCommand = {
    "set-threshold", "set-threshold ENTITY TYPE THRESHOLD VALUE",
    "Sets one threshold, in the sensor's unit, on every sensor of that entity ID and\n"
    "sensor type (SetThresholdInfo); ENTITY and TYPE are 0 to 255. THRESHOLD:\n"
    "lower-non-recoverable, lower-critical, lower-non-critical, upper-non-critical,\n"
    "upper-critical, upper-non-recoverable. Nothing is sent when no sensor matches,\n"
    "when the threshold is not settable on one of them, or when VALUE is outside what\n"
    "its conversion can express. Each sensor's thresholds are then shown before and\n"
    "after; the neighbours moved to keep the six in order are marked.\n",
    setThreshold, true};
