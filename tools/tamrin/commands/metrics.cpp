// metrics: the library's answers in the Prometheus text exposition format, for
// node_exporter's textfile collector. Each family is written with its HELP and TYPE
// lines; families whose export this library lacks are left out.
#include "Arguments.h"
#include "Json.h"
#include "Sections.h"
#include "types.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A label value: UTF-8, with backslash, double quote and newline escaped.
std::string label(const std::string& value)
{
    std::string escaped;
    for (const char c : utf8(value)) {
        if (c == '\\' || c == '"')
            escaped += std::string("\\") + c;
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

using Labels = std::vector<std::pair<std::string, std::string>>;

std::string labels(const Labels& pairs)
{
    std::string text;
    for (const auto& [name, value] : pairs)
        text += (text.empty() ? "{" : ",") + name + "=\"" + label(value) + "\"";
    return text.empty() ? text : text + "}";
}

void family(const char* name, const char* help)
{
    std::printf("# HELP %s %s\n# TYPE %s gauge\n", name, help, name);
}

std::string sampleLine(const char* name, const Labels& pairs, double value)
{
    char number[32];
    std::snprintf(number, sizeof number, "%.15g", value);
    return std::string(name) + labels(pairs) + " " + number + "\n";
}

void sample(const char* name, const Labels& pairs, double value)
{
    std::fputs(sampleLine(name, pairs, value).c_str(), stdout);
}

// The samples of a family, written together once all are known (a family's samples
// must not be interleaved with another's).
struct Samples {
    const char* name;
    const char* help;
    std::string lines;

    void add(const Labels& pairs, double value) { lines += sampleLine(name, pairs, value); }
    void print() const
    {
        if (lines.empty())
            return;
        family(name, help);
        std::fputs(lines.c_str(), stdout);
    }
};

// A text field of a record: up to its first NUL, never past its size.
template <size_t N>
std::string text(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// A section's record as the library's type (the section holds its bytes unaligned).
template <class Record>
Record record(const Section& section)
{
    Record value;
    std::memcpy(&value, section.record.data(), sizeof value);
    return value;
}

void identity(const Section& systemSection, const Section& boardSection)
{
    if (systemSection.status != Section::Answered || boardSection.status != Section::Answered)
        return;
    const auto system = record<SysInformation>(systemSection);
    const auto board = record<BaseBoardInformation>(boardSection);
    family("tamrin_info", "Identity of the server from its SMBIOS table (always 1).");
    sample("tamrin_info",
           {{"system_manufacturer", text(system.manufacturer)},
            {"system_product", text(system.SysProductName)},
            {"system_version", text(system.version)},
            {"board_manufacturer", text(board.Manufacturer)},
            {"board_product", text(board.ProductName)},
            {"board_serial", text(board.SerialNo)},
            {"bios_vendor", text(board.RomVendor)},
            {"bios_version", text(board.RomVersion)},
            {"bios_date", text(board.RomReleaseDate)}},
           1);
}

// The thresholds that a sensor record carries, by their metric label.
const struct {
    double SensorThresholdInfo::*value;
    const char* name;
} thresholdFields[] = {
    {&SensorThresholdInfo::LowerNonRecoverThreshold, "lower_non_recoverable"},
    {&SensorThresholdInfo::LowerCriticalThreshold, "lower_critical"},
    {&SensorThresholdInfo::LowerNonCriticalThreshold, "lower_non_critical"},
    {&SensorThresholdInfo::UpperNonCriticalThresholdValue, "upper_non_critical"},
    {&SensorThresholdInfo::UpperCriticalThresholdValue, "upper_critical"},
    {&SensorThresholdInfo::UpperNonRecoverThresholdValue, "upper_non_recoverable"},
};

// One sensor: its reading (a number followed by its unit text) and its thresholds;
// thresholds that read 0 are taken as not given. The three sensor records differ only
// in the name of the reading.
template <class Sensor>
void sensor(const char* kind, const Sensor& record, const std::string& reading,
            Samples& values, Samples& limits)
{
    char* end = nullptr;
    const double value = std::strtod(reading.c_str(), &end);
    if (end == reading.c_str())
        return; // no reading to give
    std::string unit = end;
    while (!unit.empty() && unit.front() == ' ')
        unit.erase(0, 1);
    const Labels base = {{"kind", kind}, {"sensor", text(record.IdString)},
                         {"number", std::to_string(record.sensorNumber)},
                         {"entity", std::to_string(record.DeviceID)},
                         {"type", std::to_string(record.SensorType)}};
    Labels withUnit = base;
    withUnit.push_back({"unit", unit});
    values.add(withUnit, value);
    for (const auto& threshold : thresholdFields) {
        const double limit = record.sti.*threshold.value;
        if (limit == 0)
            continue;
        Labels withThreshold = base;
        withThreshold.push_back({"threshold", threshold.name});
        limits.add(withThreshold, limit);
    }
}

// The sensors of one kind's record: `list` its array, `reading` the reading's field.
template <class Information, class Sensor, size_t N, size_t R>
void sensorsOf(const Section& section, Sensor (Information::*list)[N],
               char (Sensor::*reading)[R], Samples& values, Samples& limits)
{
    if (section.status != Section::Answered)
        return;
    const auto kind = record<Information>(section);
    // A count may say more than the array holds (all the sensors of a kind).
    const size_t count = kind.quantity <= 0 ? 0 : std::min(size_t(kind.quantity), N);
    for (size_t i = 0; i < count; ++i) {
        const Sensor& one = (kind.*list)[i];
        sensor(section.key.c_str(), one, text(one.*reading), values, limits);
    }
}

// The sections of fans, voltages and temperatures, in that order.
void sensors(const Section& fans, const Section& voltages, const Section& temperatures)
{
    Samples values{"tamrin_sensor_value", "Present reading of a BMC sensor, in its unit.", ""};
    Samples limits{"tamrin_sensor_threshold", "A threshold of a BMC sensor, in its unit.", ""};
    sensorsOf(fans, &FanInformation::fan, &FAN_DEVICE::speed, values, limits);
    sensorsOf(voltages, &VoltageInformation::voltage, &VOLTAGE_PROBE::CurrentVoltage, values,
              limits);
    sensorsOf(temperatures, &TemperatureInformation::temperature,
              &TEMPERATURE_PROBE::CurrentTemperature, values, limits);
    values.print();
    limits.print();
}

void load(const Section& cpu, const Section& memory)
{
    if (cpu.status == Section::Answered) {
        const auto usage = record<CpuUsageRageInformation>(cpu);
        family("tamrin_cpu_busy_percent", "Share of time each processor was busy.");
        for (int i = 0; i < usage.quantity && i < 8; ++i)
            sample("tamrin_cpu_busy_percent", {{"cpu", std::to_string(i)}}, usage.UsageRate[i]);
    }
    if (memory.status == Section::Answered) {
        const auto usage = record<MemoryUsage>(memory);
        family("tamrin_memory_used_percent", "Share of physical memory in use.");
        sample("tamrin_memory_used_percent", {}, usage.percent);
    }
}

int metrics(Context& context, const Arguments& arguments)
{
    if (!arguments.empty())
        return usageError("metrics takes no arguments");
    // Asked in this order, which is also that of tamrin_source_up.
    const Section system = inventorySection(context, "system");
    const Section board = inventorySection(context, "board");
    const Section fans = sensorSection(context, "fans");
    const Section voltages = sensorSection(context, "voltages");
    const Section temperatures = sensorSection(context, "temperatures");
    const Section cpu = cpuUsageSection(context, 1);
    const Section memory = memoryUsageSection(context);

    identity(system, board);
    sensors(fans, voltages, temperatures);
    load(cpu, memory);
    family("tamrin_source_up", "Whether the library answered for a source (1) or not (0).");
    int status = ExitAnswered;
    for (const Section* section : {&system, &board, &fans, &voltages, &temperatures, &cpu, &memory}) {
        if (section->status == Section::Unavailable)
            continue;
        for (const Problem& problem : section->problems)
            printProblem(problem);
        const bool up = section->status == Section::Answered;
        sample("tamrin_source_up", {{"section", section->key}}, up ? 1 : 0);
        if (!up)
            status = ExitUnreadable;
    }
    return status;
}

} // namespace

const Command metricsCommand = {
    "metrics", "metrics",
    "Identity, sensor readings, thresholds and load in the Prometheus text exposition\n"
    "format, for node_exporter's textfile collector.\n",
    metrics, true};
