// metrics: the library's answers in the Prometheus text exposition format, for
// node_exporter's textfile collector. Each family is written with its HELP and TYPE
// lines; families whose export this library lacks are left out.
#include "Arguments.h"
#include "Json.h"
#include "Sections.h"
#include "types.h"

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

std::string field(const Section& section, const char* key)
{
    for (const Field& f : section.type->fields)
        if (std::strcmp(f.key, key) == 0)
            return text(section.record.data(), f);
    return "";
}

void identity(const Section& system, const Section& board)
{
    if (system.status != Section::Answered || board.status != Section::Answered)
        return;
    family("tamrin_info", "Identity of the server from its SMBIOS table (always 1).");
    sample("tamrin_info",
           {{"system_manufacturer", field(system, "manufacturer")},
            {"system_product", field(system, "SysProductName")},
            {"system_version", field(system, "version")},
            {"board_manufacturer", field(board, "Manufacturer")},
            {"board_product", field(board, "ProductName")},
            {"board_serial", field(board, "SerialNo")},
            {"bios_vendor", field(board, "RomVendor")},
            {"bios_version", field(board, "RomVersion")},
            {"bios_date", field(board, "RomReleaseDate")}},
           1);
}

// The thresholds that a sensor record carries, by their metric label.
const struct {
    const char* key;
    const char* name;
} thresholdFields[] = {
    {"LowerNonRecoverThreshold", "lower_non_recoverable"},
    {"LowerCriticalThreshold", "lower_critical"},
    {"LowerNonCriticalThreshold", "lower_non_critical"},
    {"UpperNonCriticalThresholdValue", "upper_non_critical"},
    {"UpperCriticalThresholdValue", "upper_critical"},
    {"UpperNonRecoverThresholdValue", "upper_non_recoverable"},
};

// One sensor: its reading (a number followed by its unit text) and its thresholds;
// thresholds that read 0 are taken as not given.
void sensor(const char* kind, const RecordType& type, const unsigned char* record,
            Samples& values, Samples& limits)
{
    std::string reading, id;
    long long number = 0, entity = 0, sensorType = 0;
    const unsigned char* thresholds = nullptr;
    const RecordType* thresholdType = nullptr;
    for (const Field& f : type.fields) {
        if (f.kind == Kind::Record) {
            thresholds = record + f.offset;
            thresholdType = f.element;
        } else if (!std::strcmp(f.key, "IdString")) {
            id = text(record, f);
        } else if (!std::strcmp(f.key, "sensorNumber")) {
            number = integer(record, f);
        } else if (!std::strcmp(f.key, "DeviceID")) {
            entity = integer(record, f);
        } else if (!std::strcmp(f.key, "SensorType")) {
            sensorType = integer(record, f);
        } else if (f.offset == offsetof(FAN_DEVICE, speed)) {
            reading = text(record, f); // the three sensor records keep it there
        }
    }
    char* end = nullptr;
    const double value = std::strtod(reading.c_str(), &end);
    if (end == reading.c_str())
        return; // no reading to give
    std::string unit = end;
    while (!unit.empty() && unit.front() == ' ')
        unit.erase(0, 1);
    const Labels base = {{"kind", kind}, {"sensor", id}, {"number", std::to_string(number)},
                         {"entity", std::to_string(entity)},
                         {"type", std::to_string(sensorType)}};
    Labels withUnit = base;
    withUnit.push_back({"unit", unit});
    values.add(withUnit, value);
    for (const auto& threshold : thresholdFields) {
        for (const Field& f : thresholdType->fields) {
            if (std::strcmp(f.key, threshold.key) || real(thresholds, f) == 0)
                continue;
            Labels withThreshold = base;
            withThreshold.push_back({"threshold", threshold.name});
            limits.add(withThreshold, real(thresholds, f));
        }
    }
}

void sensors(const std::vector<Section>& kinds)
{
    Samples values{"tamrin_sensor_value", "Present reading of a BMC sensor, in its unit.", ""};
    Samples limits{"tamrin_sensor_threshold", "A threshold of a BMC sensor, in its unit.", ""};
    for (const Section& section : kinds) {
        if (section.status != Section::Answered)
            continue;
        for (const Field& f : section.type->fields) {
            if (f.kind != Kind::Array)
                continue;
            const size_t count = elements(section.record.data(), *section.type, f);
            for (size_t i = 0; i < count; ++i)
                sensor(section.key.c_str(), *f.element,
                       section.record.data() + f.offset + i * f.size, values, limits);
        }
    }
    values.print();
    limits.print();
}

void load(const Section& cpu, const Section& memory)
{
    if (cpu.status == Section::Answered) {
        CpuUsageRageInformation usage;
        std::memcpy(&usage, cpu.record.data(), sizeof usage);
        family("tamrin_cpu_busy_percent", "Share of time each processor was busy.");
        for (int i = 0; i < usage.quantity && i < 8; ++i)
            sample("tamrin_cpu_busy_percent", {{"cpu", std::to_string(i)}}, usage.UsageRate[i]);
    }
    if (memory.status == Section::Answered) {
        MemoryUsage usage;
        std::memcpy(&usage, memory.record.data(), sizeof usage);
        family("tamrin_memory_used_percent", "Share of physical memory in use.");
        sample("tamrin_memory_used_percent", {}, usage.percent);
    }
}

int metrics(Context& context, const Arguments& arguments)
{
    if (!arguments.empty())
        return usageError("metrics takes no arguments");
    std::vector<Section> all;
    all.push_back(inventorySection(context, "system"));
    all.push_back(inventorySection(context, "board"));
    std::vector<Section> kinds;
    for (const char* kind : {"fans", "voltages", "temperatures"})
        kinds.push_back(sensorSection(context, kind));
    all.insert(all.end(), kinds.begin(), kinds.end());
    all.push_back(cpuUsageSection(context, 1));
    all.push_back(memoryUsageSection(context));

    identity(all[0], all[1]);
    sensors(kinds);
    load(all[all.size() - 2], all.back());
    family("tamrin_source_up", "Whether the library answered for a source (1) or not (0).");
    int status = ExitAnswered;
    for (const Section& section : all) {
        if (section.status == Section::Unavailable)
            continue;
        for (const Problem& problem : section.problems)
            printProblem(problem);
        const bool up = section.status == Section::Answered;
        sample("tamrin_source_up", {{"section", section.key}}, up ? 1 : 0);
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
