// metrics [--textfile PATH]: the library's answers in the Prometheus text exposition
// format, for node_exporter's textfile collector. The sensor families are named per
// unit as ipmi_exporter names them; each family is written with its HELP and TYPE
// lines, its samples together; families whose export this library lacks are left out.
// With --textfile the text replaces PATH at once: it is written to a temporary file of
// the same directory, then renamed over PATH, so the collector never reads half of it.
#include "Arguments.h"
#include "Json.h"
#include "Sections.h"
#include "Tables.h"
#include "Units.h"
#include "types.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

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

// One family: its samples are kept until all are known, as a family's samples must
// not be interleaved with another's.
struct Family {
    const char* name;
    const char* help;
    std::string lines;

    void add(const Labels& pairs, double value)
    {
        char number[32];
        std::snprintf(number, sizeof number, "%.15g", value);
        lines += std::string(name) + labels(pairs) + " " + number + "\n";
    }
    void write(std::string& text) const
    {
        if (!lines.empty())
            text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n" +
                    lines;
    }
};

template <size_t N>
std::string text(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

void identity(const Section& systemSection, const Section& boardSection, std::string& out)
{
    if (systemSection.status != Section::Answered || boardSection.status != Section::Answered)
        return;
    const auto system = recordOf<SysInformation>(systemSection);
    const auto board = recordOf<BaseBoardInformation>(boardSection);
    Family info{"tamrin_info", "Identity of the server from its SMBIOS table (always 1).", ""};
    info.add({{"system_manufacturer", text(system.manufacturer)},
              {"system_product", text(system.SysProductName)},
              {"system_version", text(system.version)},
              {"board_manufacturer", text(board.Manufacturer)},
              {"board_product", text(board.ProductName)},
              {"board_serial", text(board.SerialNo)},
              {"bios_vendor", text(board.RomVendor)},
              {"bios_version", text(board.RomVersion)},
              {"bios_date", text(board.RomReleaseDate)}},
             1);
    info.write(out);
}

// A reading's unit, and how a value in it becomes one in the family's base unit.
struct Unit {
    const char* kind;     // the sensor kind whose readings it fits
    const char* unit;     // the library's unit text
    size_t family;        // index of the reading's family in Sensors::families
    double scale, offset; // base = value * scale + offset
};
const Unit units[] = {
    {"temperature", "degree C", 0, 1, 0},
    {"temperature", "degrees C", 0, 1, 0},
    {"temperature", "degree F", 0, 5.0 / 9, -32 * 5.0 / 9},
    {"temperature", "degrees F", 0, 5.0 / 9, -32 * 5.0 / 9},
    {"temperature", "degree K", 0, 1, -273.15},
    {"temperature", "degrees K", 0, 1, -273.15},
    {"voltage", "V", 1, 1, 0},
    {"fan", "RPM", 2, 1, 0},
};

// The sensor families: a reading and a threshold family per unit, the readings in any
// other unit, and the states.
struct Sensors {
    Family families[8] = {
        {"tamrin_temperature_celsius", "Present reading of a BMC temperature sensor.", ""},
        {"tamrin_voltage_volts", "Present reading of a BMC voltage sensor.", ""},
        {"tamrin_fan_speed_rpm", "Present reading of a BMC fan sensor.", ""},
        {"tamrin_sensor_value", "Present reading of a BMC sensor in another unit (label unit).", ""},
        {"tamrin_temperature_threshold_celsius", "A threshold of a BMC temperature sensor.", ""},
        {"tamrin_voltage_threshold_volts", "A threshold of a BMC voltage sensor.", ""},
        {"tamrin_fan_speed_threshold_rpm", "A threshold of a BMC fan sensor.", ""},
        {"tamrin_sensor_threshold", "A threshold of a BMC sensor in another unit (label unit).", ""},
    };
    Family state{"tamrin_sensor_state",
                 "State of a BMC sensor against its thresholds: 0 ok, 1 non-critical, 2 critical, "
                 "3 non-recoverable.",
                 ""};
};

double stateValue(const std::string& state)
{
    const char* const states[] = {"ok", "nc", "cr", "nr"};
    for (size_t i = 0; i < std::size(states); ++i)
        if (state == states[i])
            return double(i);
    return -1;
}

// One sensor: its reading, its thresholds (0 is none) and its state; nothing of it when
// it gives no reading.
void sensor(const char* kind, const FAN_DEVICE& one, Sensors& out)
{
    const std::string reading = text(one.speed);
    double value;
    std::string unit;
    if (!splitReading(reading, value, unit))
        return;
    Labels base = {{"sensor", text(one.IdString)}, {"number", std::to_string(one.sensorNumber)},
                   {"entity", std::to_string(one.DeviceID)}, {"type", std::to_string(one.SensorType)}};
    const Unit* known = nullptr;
    for (const Unit& candidate : units)
        if (unit == candidate.unit && std::strcmp(kind, candidate.kind) == 0)
            known = &candidate;
    const auto inBase = [&](double v) { return known ? v * known->scale + known->offset : v; };
    Labels withUnit = base;
    if (!known)
        withUnit.push_back({"unit", unitInWords(unit)});
    out.families[known ? known->family : 3].add(withUnit, inBase(value));
    for (const ThresholdColumn& threshold : thresholdColumns) {
        const double limit = thresholdValue(one.sti, threshold);
        if (limit == 0)
            continue;
        Labels withThreshold = withUnit;
        withThreshold.push_back({"threshold", threshold.metric});
        out.families[known ? known->family + 4 : 7].add(withThreshold, inBase(limit));
    }
    const double state = stateValue(sensorState(reading, one.sti));
    if (state >= 0)
        out.state.add(base, state);
}

void sensors(const std::vector<const Section*>& kinds, std::string& out)
{
    Sensors families;
    for (const Section* section : kinds) {
        if (section->status != Section::Answered)
            continue;
        for (const FAN_DEVICE& one : sensorsIn(*section))
            sensor(section->key.c_str(), one, families);
    }
    for (const Family& family : families.families)
        family.write(out);
    families.state.write(out);
}

void load(const Section& cpu, const Section& memory, std::string& out)
{
    if (cpu.status == Section::Answered) {
        const auto usage = recordOf<CpuUsageRageInformation>(cpu);
        Family busy{"tamrin_cpu_busy_ratio", "Share of time each processor was busy (0 to 1).", ""};
        for (int i = 0; i < usage.quantity && i < 8; ++i)
            busy.add({{"cpu", std::to_string(i)}}, usage.UsageRate[i] / 100.0);
        busy.write(out);
    }
    if (memory.status == Section::Answered) {
        Family used{"tamrin_memory_used_ratio", "Share of physical memory in use (0 to 1).", ""};
        used.add({}, recordOf<MemoryUsage>(memory).percent / 100.0);
        used.write(out);
    }
}

bool writeAll(int fd, const std::string& text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Writes `text` over `path` at once: into a temporary file beside it (a dot file, which
// the textfile collector does not read), then renamed; false with errno set, and PATH
// as it was.
bool replace(const std::string& path, const std::string& text)
{
    const size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = directory + "." + name + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    // mkstemp makes the file private; the collector may run as another user.
    const mode_t mask = umask(0);
    umask(mask);
    bool written = fchmod(fd, 0666 & ~mask) == 0 && writeAll(fd, text) && fsync(fd) == 0;
    int failure = written ? 0 : errno;
    if (close(fd) != 0 && written) {
        written = false;
        failure = errno;
    }
    if (written && rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        failure = errno;
    }
    if (!written) {
        unlink(temporary.c_str());
        errno = failure;
    }
    return written;
}

int metrics(Context& context, const Arguments& arguments)
{
    if (!arguments.words.empty())
        return usageError("metrics takes no words: '" + arguments.words[0] + "'");
    if (context.json)
        return usageError("metrics writes the Prometheus text format; --json does not apply");
    const std::string* textfile = arguments.value("textfile");
    if (textfile && textfile->empty())
        return usageError("--textfile needs a path");
    // Asked in this order, which is also that of tamrin_source_up.
    const Section system = inventorySection(context, "system");
    const Section board = inventorySection(context, "board");
    const Section fans = sensorSection(context, "fan");
    const Section voltages = sensorSection(context, "voltage");
    const Section temperatures = sensorSection(context, "temperature");
    const Section cpu = cpuUsageSection(context, 1);
    const Section memory = memoryUsageSection(context);

    std::string out;
    identity(system, board, out);
    sensors({&fans, &voltages, &temperatures}, out);
    load(cpu, memory, out);
    Family up{"tamrin_source_up", "Whether the library answered for a source (1) or not (0).", ""};
    std::set<std::string> told;
    int status = ExitAnswered;
    for (const Section* section : {&system, &board, &fans, &voltages, &temperatures, &cpu, &memory}) {
        if (section->status == Section::Unavailable)
            continue;
        // A source that fails several sections is told of once.
        for (const Problem& problem : section->problems)
            if (told.insert(problem.source + "\n" + problem.reason).second)
                printProblem(problem);
        const bool answered = section->status == Section::Answered;
        up.add({{"source", section->key}}, answered ? 1 : 0);
        if (!answered)
            status = ExitUnreadable;
    }
    up.write(out);
    if (!textfile) {
        std::fputs(out.c_str(), stdout);
        return status;
    }
    // The file says which sources failed; once it is in place the collector has it all.
    if (!replace(*textfile, out)) {
        std::fprintf(stderr, "tamrin: %s: %s\n", textfile->c_str(), std::strerror(errno));
        return ExitUnreadable;
    }
    return ExitAnswered;
}

} // namespace

const Command metricsCommand = {
    "metrics", "metrics [--textfile PATH]",
    "Identity, sensor readings, thresholds and states, load, and which sources answered,\n"
    "in the Prometheus text exposition format for node_exporter's textfile collector.\n"
    "With --textfile PATH the text replaces PATH at once (a temporary file in its\n"
    "directory, renamed over it) and the status is 0 once it is written, whatever the\n"
    "sources answered (tamrin_source_up tells); without it the text goes to standard\n"
    "output and the status is 1 when a source could not be read.\n",
    metrics, true, {{"textfile", "PATH"}}};
