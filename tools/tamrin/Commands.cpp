#include "Commands.h"

#include "BmcFacade.h"
#include "Exports.h"
#include "Tamrin.h"
#include "Terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// GetInfo's records, in the order people read them.
struct Inventory {
    const char* key;
    const char* title;
    unsigned long command;
    const char* commandName;
    const RecordType& type;
    bool fromTable; // -1 means the SMBIOS table could not be read
};

const Inventory inventories[] = {
    {"system", "System", INFO_SYSTEM, "INFO_SYSTEM", SysType, true},
    {"board", "Board and BIOS", INFO_BASEBOARD, "INFO_BASEBOARD", BaseBoardType, true},
    {"processors", "Processors", INFO_PROCESSOR, "INFO_PROCESSOR", ProcessorType, true},
    {"memory", "Memory", INFO_MEMORY, "INFO_MEMORY", MemoryType, true},
    {"ports", "Ports", INFO_IO_PORT, "INFO_IO_PORT", IoType, true},
    {"power", "Power supplies", INFO_POWER_SUPPLY, "INFO_POWER_SUPPLY", PowerType, true},
    {"ups", "Uninterruptible power supplies", INFO_UPS, "INFO_UPS", PowerType, true},
    {"cooling", "Cooling devices (SMBIOS)", INFO_FAN, "INFO_FAN", FanType, true},
    {"voltage-probes", "Voltage probes (SMBIOS)", INFO_VOLTAGE, "INFO_VOLTAGE", VoltageType, true},
    {"temperature-probes", "Temperature probes (SMBIOS)", INFO_TEMPERATURE, "INFO_TEMPERATURE",
     TemperatureType, true},
    {"pci", "PCI functions", INFO_PCI_DEVICE, "INFO_PCI_DEVICE", DeviceType, false},
    {"storage", "IDE drives", INFO_STORAGE, "INFO_STORAGE", StorageType, false},
    {"partitions", "Partitions", INFO_PARTITION, "INFO_PARTITION", PartitionType, false},
};

// GetIpmiInfo's records: the BMC's sensors by kind.
struct SensorKind {
    const char* key;
    const char* argument; // as `sensors` names it
    const char* title;
    unsigned long command;
    const char* commandName;
    const RecordType& type;
};

const SensorKind sensorKinds[] = {
    {"fans", "fan", "Fan sensors", INFO_FAN, "INFO_FAN", FanType},
    {"voltages", "voltage", "Voltage sensors", INFO_VOLTAGE, "INFO_VOLTAGE", VoltageType},
    {"temperatures", "temperature", "Temperature sensors", INFO_TEMPERATURE, "INFO_TEMPERATURE",
     TemperatureType},
};

// The record of an export that only answers with its result.
struct Outcome {
    int result;
};
const RecordType OutcomeType = {"Outcome", sizeof(Outcome), {
    Field{"result", "Result", Kind::Int, offsetof(Outcome, result), sizeof(int)},
}};

const char tableAdvice[] =
    "the firmware may publish its table only through EFI: `tamrin capture DIR` records the "
    "kernel's copy, which `tamrin --machine DIR` then shows";

// Why the BMC did not answer. On this machine the device is tried the way the library
// opens it; a simulated machine's reasons stay inside the library.
// The nodes the library's driver opens, in its order: the vendor driver's, then the
// kernel's standard device under the names device managers have given it.
const char* const IpmiDevices[] = {"/dev/ipmi", "/dev/ipmi0", "/dev/ipmi/0", "/dev/ipmidev/0"};

Problem bmcProblem(const Context& context)
{
    Problem problem{"/dev/ipmi", "no BMC answered",
                    "load the ipmi_si and ipmi_devintf kernel modules, and run as root"};
    if (!context.machine.empty())
        return problem;
    for (const char* path : IpmiDevices) {
        const int fd = open(path, O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            close(fd); // the device is there: the BMC behind it did not answer
            problem.source = path;
            return problem;
        }
        if (errno != ENOENT) {
            problem.source = path;
            problem.reason = std::strerror(errno);
            if (errno == EACCES || errno == EPERM)
                problem.advice = "run as root";
            return problem;
        }
    }
    problem.reason = "no IPMI device (none of /dev/ipmi, /dev/ipmi0, /dev/ipmi/0, /dev/ipmidev/0)";
    return problem;
}

// Runs one export with the library's chatter kept aside; its problems join the section.
template <class Call>
int call(Section& section, Call&& run)
{
    LibraryCall guard;
    const int result = run();
    for (Problem& problem : guard.finish())
        section.problems.push_back(problem);
    section.result = result;
    return result;
}

// Settles a section from its export's result: -1 unreadable (with `fallback` when the
// library said nothing of why), 1 refused because another call is running.
void settle(Section& section, const Problem& fallback)
{
    if (section.result == 0)
        return;
    section.status = Section::Unreadable;
    if (section.result == 1) {
        section.problems.push_back({section.call, "refused: another call of the library is "
                                                  "still running", "try again"});
        return;
    }
    bool failing = false;
    for (const Problem& problem : section.problems)
        failing = failing || problem.fails;
    if (!failing)
        section.problems.push_back(fallback);
}

template <class Function>
Function need(Context& context, Section& section, const char* name)
{
    const Function function = context.library.function<Function>(name);
    if (!function)
        section.status = Section::Unavailable;
    return function;
}

bool ipmiPresent(Context& context)
{
    const auto probe = context.library.function<exports::IsIpmiSupport>("IsIpmiSupport");
    if (!probe)
        return false;
    LibraryCall guard;
    return probe() == 1;
}

} // namespace

Section inventorySection(Context& context, const std::string& key)
{
    for (const Inventory& entry : inventories) {
        if (key != entry.key)
            continue;
        Section section(entry.key, entry.title, "GetInfo",
                        std::string("GetInfo(") + entry.commandName + ")", entry.type);
        const auto getInfo = need<exports::GetInfo>(context, section, "GetInfo");
        if (!getInfo)
            return section;
        call(section, [&] { return getInfo(entry.command, section.data()); });
        if (entry.fromTable && section.result == -1) {
            if (section.problems.empty())
                section.problems = context.tableProblems;
            else
                context.tableProblems = section.problems;
        }
        settle(section, {"SMBIOS table", "no entry point in 0xF0000-0xFFFFF", tableAdvice});
        return section;
    }
    std::abort(); // callers pass the keys of the table
}

namespace {

// Whether the firmware offers the SMBIOS entry point, or only the legacy DMI one (the
// table is then still read), or none.
Section entryPointSection(Context& context)
{
    Section section("entry-point", "Firmware table", "IsSmBiosSupport", "IsSmBiosSupport()",
                    EntryPointType);
    const auto probe = need<exports::IsSmBiosSupport>(context, section, "IsSmBiosSupport");
    const auto getInfo = context.library.function<exports::GetInfo>("GetInfo");
    if (!probe)
        return section;
    EntryPoint entry{call(section, [&] { return probe(); }), NoEntryPoint};
    section.result = 0; // 0 is an answer: no "_SM_" anchor
    if (entry.IsSmBiosSupport == 1) {
        entry.kind = SmbiosEntryPoint;
    } else if (getInfo) {
        SysInformation system{};
        LibraryCall guard;
        entry.kind = getInfo(INFO_SYSTEM, &system) == 0 ? LegacyEntryPoint : NoEntryPoint;
    }
    std::memcpy(section.data(), &entry, sizeof entry);
    return section;
}

// The populated processor sockets, as the library counts them (0 without a table).
Section socketSection(Context& context)
{
    Section section("sockets", "Processor sockets", "GetCpuQuantity", "GetCpuQuantity()",
                    SocketCountType);
    const auto count = need<exports::GetCpuQuantity>(context, section,
                                                     exports::GetCpuQuantityName);
    if (!count)
        return section;
    const SocketCount sockets{call(section, [&] { return count(); })};
    section.result = 0;
    std::memcpy(section.data(), &sockets, sizeof sockets);
    return section;
}

} // namespace

Section sensorSection(Context& context, const std::string& key)
{
    for (const SensorKind& kind : sensorKinds) {
        if (key != kind.key)
            continue;
        Section section(kind.key, kind.title, "GetIpmiInfo",
                        std::string("GetIpmiInfo(") + kind.commandName + ")", kind.type);
        const auto getIpmiInfo = need<exports::GetIpmiInfo>(context, section, "GetIpmiInfo");
        if (!getIpmiInfo)
            return section;
        {
            // The first call reads the BMC's whole sensor repository.
            Progress progress("reading the BMC's sensors", 0);
            call(section, [&] { return getIpmiInfo(kind.command, section.data()); });
        }
        // -1 with a BMC present means no sensor of this kind.
        if (section.result == -1 && ipmiPresent(context))
            section.result = 0;
        settle(section, bmcProblem(context));
        return section;
    }
    std::abort();
}

Section cpuUsageSection(Context& context, int interval)
{
    Section section("cpu-usage", "Processor load", "GetCpuUsageRate",
                    "GetCpuUsageRate(" + std::to_string(interval) + ")", CpuUsageType);
    const auto getCpuUsageRate = need<exports::GetCpuUsageRate>(context, section,
                                                                  "GetCpuUsageRate");
    if (!getCpuUsageRate)
        return section;
    {
        Progress progress("measuring processor load", unsigned(interval));
        call(section, [&] { return getCpuUsageRate(interval, section.data()); });
    }
    settle(section, {"/proc/stat", "the processor counters could not be read",
                     "the processor load needs /proc mounted"});
    return section;
}

Section memoryUsageSection(Context& context)
{
    Section section("memory-usage", "Memory load", "GetMemUsageRate", "GetMemUsageRate()",
                    MemoryUsageType);
    const auto getMemUsageRate = need<exports::GetMemUsageRate>(context, section,
                                                                  "GetMemUsageRate");
    if (!getMemUsageRate)
        return section;
    MemoryUsage usage{};
    usage.percent = call(section, [&] { return getMemUsageRate(); });
    std::memcpy(section.data(), &usage, sizeof usage);
    // The percentage is the result; -1 says it could not be measured.
    section.result = usage.percent < 0 ? -1 : 0;
    settle(section, {"free", "the memory figures could not be read",
                     "install the free command (procps) and run from a writable directory"});
    return section;
}

namespace {

// Why a change failed: with a BMC that answers, it refused the request (a watchdog fed
// before it was armed answers 0x80); otherwise no BMC answered.
Problem changeProblem(Context& context)
{
    if (!ipmiPresent(context))
        return bmcProblem(context);
    return {"BMC", "the request was refused",
            "check the values given; a watchdog is fed only once it is armed"};
}

Section thresholdSection(Context& context, bool selected, int entity, int type)
{
    const std::string callText = selected ? "GetThresholdInfo(" + std::to_string(entity) + ", " +
                                                std::to_string(type) + ")"
                                          : "GetAllThresholdInfo()";
    Section section("thresholds", "Sensor thresholds",
                    selected ? "GetThresholdInfo" : "GetAllThresholdInfo", callText,
                    ThresholdListType);
    if (selected) {
        const auto get = need<exports::GetThresholdInfo>(context, section, "GetThresholdInfo");
        if (!get)
            return section;
        Progress progress("reading the BMC's sensors", 0);
        call(section, [&] { return get(entity, type, section.data()); });
    } else {
        const auto get = need<exports::GetAllThresholdInfo>(context, section,
                                                             "GetAllThresholdInfo");
        if (!get)
            return section;
        Progress progress("reading the BMC's sensors", 0);
        call(section, [&] { return get(section.data()); });
    }
    // No sensor of that entity and type, with a BMC that answers.
    if (selected && section.result == -1 && ipmiPresent(context))
        section.result = 0;
    settle(section, bmcProblem(context));
    return section;
}

Section bmcVersionSection(Context& context)
{
    Section section("bmc", "BMC", "GetBMCVersion", "GetBMCVersion()", BmcVersionType);
    const auto get = need<exports::GetBMCVersion>(context, section, "GetBMCVersion");
    if (!get)
        return section;
    BmcVersion version{};
    call(section, [&] { return get(&version.major, &version.minor); });
    std::memcpy(section.data(), &version, sizeof version);
    settle(section, bmcProblem(context));
    return section;
}

Section watchdogSection(Context& context)
{
    Section section("watchdog", "BMC watchdog", "GetWatchDogTimer", "GetWatchDogTimer()",
                    WatchdogType);
    const auto get = need<exports::GetWatchDogTimer>(context, section, "GetWatchDogTimer");
    if (!get)
        return section;
    WatchdogState state{};
    call(section, [&] { return get(&state.action, &state.timeout, &state.remaining); });
    std::memcpy(section.data(), &state, sizeof state);
    settle(section, bmcProblem(context));
    return section;
}

// A section for an export that changes something and answers with its result only.
template <class Function, class Run>
Section actionSection(Context& context, const char* key, const char* title, const char* name,
                      const std::string& callText, Run&& run)
{
    Section section(key, title, name, callText, OutcomeType);
    const auto function = need<Function>(context, section, name);
    if (!function)
        return section;
    Outcome outcome{call(section, [&] { return run(function); })};
    std::memcpy(section.data(), &outcome, sizeof outcome);
    settle(section, changeProblem(context));
    return section;
}

// The sections shown with an inventory section: the entry point with the board, the
// socket count with the processors. `always`: also when this library lacks their export
// (report names it); otherwise they are left out then, as nobody asked for them.
std::vector<Section> withCompanions(Context& context, const std::string& key, bool always)
{
    std::vector<Section> sections{inventorySection(context, key)};
    Section companion = key == "board"        ? entryPointSection(context)
                        : key == "processors" ? socketSection(context)
                                              : Section("", "", "", "", OutcomeType);
    if (!companion.key.empty() && (always || companion.status != Section::Unavailable))
        sections.push_back(std::move(companion));
    return sections;
}

int finish(Context& context, Document& document, bool unavailableCounts)
{
    document.context(context.library.path(), context.machine);
    document.print();
    if (const auto release = context.library.function<exports::release>("release")) {
        LibraryCall guard;
        release();
    }
    return document.status(unavailableCounts);
}

bool number(const std::string& text, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && *end == 0 && errno == 0;
}

// An option of the form --name VALUE with a number: 0 when arguments[i] is not that
// option, 1 when it was read (i moves past it), -1 when its value is wrong (reported).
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

Section fruSection(Context& context);
Section channelSection(Context& context);

int report(Context& context, const Arguments& arguments)
{
    if (!arguments.empty())
        return usageError("report takes no arguments");
    Document document("report", context.json);
    for (const Inventory& entry : inventories)
        for (Section& section : withCompanions(context, entry.key, true))
            document.add(std::move(section));
    for (const SensorKind& kind : sensorKinds)
        document.add(sensorSection(context, kind.key));
    document.add(thresholdSection(context, false, 0, 0));
    document.add(bmcVersionSection(context));
    document.add(watchdogSection(context));
    // Through a facade of the command's own, after every export that uses the library's:
    // when it goes it closes the driver handle that all facades share.
    document.add(fruSection(context));
    document.add(channelSection(context));
    document.add(cpuUsageSection(context, 1));
    document.add(memoryUsageSection(context));
    return finish(context, document, false);
}

void add(Document& document, Section section) { document.add(std::move(section)); }
void add(Document& document, std::vector<Section> sections)
{
    for (Section& section : sections)
        document.add(std::move(section));
}

// The entries of `table` that the arguments name by `name` (all when none is named), each
// made into a section by `make`; a name the table lacks is a mistake.
template <class Entry, size_t N, class Name, class Make>
int selected(Context& context, const char* command, const char* noun, const Entry (&table)[N],
             const Arguments& arguments, Name name, Make make)
{
    for (const std::string& argument : arguments) {
        bool known = false;
        for (const Entry& entry : table)
            known = known || argument == name(entry);
        if (!known)
            return usageError(std::string("unknown ") + noun + " '" + argument + "'");
    }
    Document document(command, context.json);
    for (const Entry& entry : table) {
        bool wanted = arguments.empty();
        for (const std::string& argument : arguments)
            wanted = wanted || argument == name(entry);
        if (wanted)
            add(document, make(entry));
    }
    return finish(context, document, true);
}

int inventory(Context& context, const Arguments& arguments)
{
    return selected(context, "inventory", "section", inventories, arguments,
                    [](const Inventory& entry) { return entry.key; },
                    [&](const Inventory& entry) { return withCompanions(context, entry.key, false); });
}

int sensors(Context& context, const Arguments& arguments)
{
    return selected(context, "sensors", "sensor kind", sensorKinds, arguments,
                    [](const SensorKind& kind) { return kind.argument; },
                    [&](const SensorKind& kind) { return sensorSection(context, kind.key); });
}

int thresholds(Context& context, const Arguments& arguments)
{
    long entity = 0, type = 0;
    bool haveEntity = false, haveType = false;
    for (size_t i = 0; i < arguments.size();) {
        int read = numericOption(arguments, i, "--entity", entity);
        haveEntity = haveEntity || read > 0;
        if (!read) {
            read = numericOption(arguments, i, "--type", type);
            haveType = haveType || read > 0;
        }
        if (read < 0)
            return ExitUsage;
        if (!read)
            return usageError("unknown argument '" + arguments[i] + "'");
    }
    if (haveEntity != haveType)
        return usageError("--entity and --type go together");
    Document document("thresholds", context.json);
    document.add(thresholdSection(context, haveEntity, int(entity), int(type)));
    return finish(context, document, true);
}

// The six thresholds by the names people give them, and the selectors the library knows.
const struct {
    const char* name;
    int selector;
} thresholdNames[] = {
    {"lower-non-critical", 0},     /* THRESHOLD_LOWER_WARNING */
    {"lower-critical", 1},         /* THRESHOLD_LOWER_CRITICAL */
    {"lower-non-recoverable", 2},  /* THRESHOLD_LOWER_NON_RECOVERABLE */
    {"upper-non-critical", 3},     /* THRESHOLD_UPPER_WARNING */
    {"upper-critical", 4},         /* THRESHOLD_UPPER_CRITICAL */
    {"upper-non-recoverable", 5},  /* THRESHOLD_UPPER_NON_RECOVERABLE */
};

int setThreshold(Context& context, const Arguments& arguments)
{
    if (arguments.size() != 4)
        return usageError("set-threshold takes ENTITY TYPE THRESHOLD VALUE");
    long entity, type;
    int selector = -1;
    for (const auto& threshold : thresholdNames)
        if (arguments[2] == threshold.name)
            selector = threshold.selector;
    char* end = nullptr;
    const double value = std::strtod(arguments[3].c_str(), &end);
    if (!number(arguments[0], entity) || !number(arguments[1], type) || selector < 0 ||
        arguments[3].empty() || *end)
        return usageError("set-threshold takes ENTITY TYPE THRESHOLD VALUE");
    Document document("set-threshold", context.json);
    const std::string callText = "SetThresholdInfo(" + arguments[0] + ", " + arguments[1] +
                                 ", " + std::to_string(selector) + ", " + arguments[3] + ")";
    document.add(actionSection<exports::SetThresholdInfo>(
        context, "set-threshold", "Threshold set", "SetThresholdInfo", callText,
        [&](exports::SetThresholdInfo set) { return set(int(entity), int(type), selector, value); }));
    return finish(context, document, true);
}

int watchdog(Context& context, const Arguments& arguments)
{
    if (arguments.empty())
        return usageError("watchdog needs arm, feed, stop or status");
    const std::string& verb = arguments[0];
    Document document("watchdog " + verb, context.json);
    if (verb == "status" && arguments.size() == 1) {
        document.add(watchdogSection(context));
    } else if (verb == "feed" && arguments.size() == 1) {
        document.add(actionSection<exports::ResetWatchDogTimer>(
            context, "watchdog", "Watchdog fed", "ResetWatchDogTimer", "ResetWatchDogTimer()",
            [](exports::ResetWatchDogTimer feed) { return feed(); }));
    } else if (verb == "stop" && arguments.size() == 1) {
        document.add(actionSection<exports::StopWatchDogTimer>(
            context, "watchdog", "Watchdog stopped", "StopWatchDogTimer", "StopWatchDogTimer()",
            [](exports::StopWatchDogTimer stop) { return stop(); }));
    } else if (verb == "arm" && arguments.size() == 3) {
        int action = -1;
        for (size_t code = 0; code < watchdogActionCount; ++code)
            if (arguments[1] == watchdogActions[code])
                action = int(code);
        long seconds;
        if (action < 0 || !number(arguments[2], seconds) || seconds < 10 || seconds > 999)
            return usageError("watchdog arm takes ACTION (none, reset, power-off, power-cycle) "
                              "and SECONDS (10 to 999)");
        const int milliseconds = int(seconds) * 1000;
        document.add(actionSection<exports::SetWatchDogTimer>(
            context, "watchdog", "Watchdog armed", "SetWatchDogTimer",
            "SetWatchDogTimer(" + std::to_string(action) + ", " + std::to_string(milliseconds) + ")",
            [&](exports::SetWatchDogTimer arm) { return arm((unsigned char)action, milliseconds); }));
    } else {
        return usageError("watchdog takes arm ACTION SECONDS, feed, stop or status");
    }
    return finish(context, document, true);
}

// A section answered through the class IPMIsupport: `run` gets the opened facade and
// fills the record; a library without the class leaves the section Unavailable.
template <class Run>
Section facadeSection(Context& context, const char* key, const char* title, const char* member,
                      const std::string& callText, const RecordType& type, Run&& run)
{
    Section section(key, title, member, callText, type);
    bmc::Facade facade(context.library);
    std::string why;
    if (!facade.open(why)) {
        if (!facade.available(why)) {
            section.status = Section::Unavailable;
            section.exportName = "IPMIsupport"; // the whole class is missing
            return section;
        }
        section.result = -1;
    } else {
        section.result = run(facade, section.data());
    }
    settle(section, section.result == -1 && &type == &OutcomeType ? changeProblem(context)
                                                                : bmcProblem(context));
    return section;
}

Section fruSection(Context& context)
{
    return facadeSection(context, "fru", "BMC FRU inventory", "IPMIsupport::GetFRUInfo",
                         "IPMIsupport::GetFRUInfo()", FruType,
                         [](bmc::Facade& facade, unsigned char* record) {
                             return facade.fru(*reinterpret_cast<FruTexts*>(record));
                         });
}

// Channels 1 to 7 as Get Channel Info describes them; a channel the BMC does not know
// is left out. The LAN channel is the library's own choice.
int listChannels(bmc::Facade& facade, ChannelList& list)
{
    for (unsigned char number = 1; number <= 7; ++number) {
        ChannelInfo info{};
        if (facade.channel(number, info) != 0)
            continue;
        list.channel[list.quantity++] = {info.channelNumber, info.channelMediatype,
                                         info.channelProtocoltype};
    }
    ChannelInfo lan{};
    if (facade.lanChannel(lan) == 0 && lan.channelMediatype == 4 /* 802.3 LAN */)
        list.lanChannel = lan.channelNumber;
    return list.quantity ? 0 : -1;
}

Section channelSection(Context& context)
{
    return facadeSection(context, "channels", "BMC channels", "IPMIsupport::GetChannelInfo",
                         "IPMIsupport::GetChannelInfo(1 to 7)", ChannelListType,
                         [](bmc::Facade& facade, unsigned char* record) {
                             ChannelList list{};
                             const int result = listChannels(facade, list);
                             std::memcpy(record, &list, sizeof list);
                             return result;
                         });
}

// A change made through the class: its result is the record.
template <class Change>
Section changeSection(Context& context, const char* title, const char* member,
                      const std::string& callText, Change&& change)
{
    return facadeSection(context, "outcome", title, member, callText, OutcomeType,
                         [&](bmc::Facade& facade, unsigned char* record) {
                             const Outcome outcome{change(facade)};
                             std::memcpy(record, &outcome, sizeof outcome);
                             return outcome.result;
                         });
}

// The value of option `name` among `arguments` (pairs of --name VALUE), or empty.
std::string option(const Arguments& arguments, const char* name)
{
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == name)
            return arguments[i + 1];
    return "";
}

// Octets read by sscanf into `values`, checked and stored as bytes.
bool octets(int read, const unsigned (&values)[6], int count, unsigned char* bytes, unsigned most)
{
    if (read != count)
        return false;
    for (int i = 0; i < count; ++i) {
        if (values[i] > most)
            return false;
        bytes[i] = static_cast<unsigned char>(values[i]);
    }
    return true;
}

bool ipv4(const std::string& text, unsigned char* bytes)
{
    unsigned v[6];
    char end;
    return octets(std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &v[0], &v[1], &v[2], &v[3], &end),
                  v, 4, bytes, 255);
}

bool mac(const std::string& text, unsigned char* bytes)
{
    unsigned v[6];
    char end;
    return octets(std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3],
                              &v[4], &v[5], &end),
                  v, 6, bytes, 255);
}

// bmc lan set --channel N --ip A.B.C.D --mac XX:XX:XX:XX:XX:XX --netmask A.B.C.D
int bmcLanSet(Context& context, const Arguments& arguments)
{
    long channel;
    unsigned char ip[4], mask[4], address[6];
    if (arguments.size() != 8 || !number(option(arguments, "--channel"), channel) ||
        channel < 1 || channel > 15 || !ipv4(option(arguments, "--ip"), ip) ||
        !ipv4(option(arguments, "--netmask"), mask) || !mac(option(arguments, "--mac"), address))
        return usageError("bmc lan set takes --channel N --ip A.B.C.D --mac XX:XX:XX:XX:XX:XX "
                          "--netmask A.B.C.D");
    LANParameter parameter{};
    parameter.channelNumber = static_cast<unsigned char>(channel);
    std::memcpy(parameter.IPAddress, ip, sizeof ip);
    std::memcpy(parameter.MACAddress, address, sizeof address);
    std::memcpy(parameter.SubnetMask, mask, sizeof mask);
    Document document("bmc lan set", context.json);
    document.add(changeSection(context, "LAN channel set", "IPMIsupport::SetLANParameter",
                               "IPMIsupport::SetLANParameter(" + std::to_string(channel) + ", " +
                                   option(arguments, "--ip") + ", " + option(arguments, "--mac") +
                                   ", " + option(arguments, "--netmask") + ")",
                               [&](bmc::Facade& facade) { return facade.setLan(parameter); }));
    return finish(context, document, true);
}

// bmc user set --user N --name NAME; the password from the terminal or standard input.
int bmcUserSet(Context& context, const Arguments& arguments)
{
    long user;
    const std::string name = option(arguments, "--name");
    if (arguments.size() != 4 || !number(option(arguments, "--user"), user) || user < 1 ||
        user > 63 || name.empty() || name.size() > 16)
        return usageError("bmc user set takes --user N (1 to 63) --name NAME (up to 16 "
                          "characters); the password is asked for");
    // Asked for only once the library can take it.
    std::string why;
    if (!bmc::Facade(context.library).available(why)) {
        std::fprintf(stderr, "tamrin: bmc user set: %s\n", why.c_str());
        return ExitUnavailable;
    }
    bool tooLong = false;
    Secret password;
    if (!readSecret("BMC password: ", password, tooLong))
        return usageError(tooLong ? "a BMC password holds up to 16 characters"
                                  : "no password given");
    Document document("bmc user set", context.json);
    // The call names the user, never the password.
    document.add(changeSection(context, "BMC user set", "IPMIsupport::SetUserInfo",
                               "IPMIsupport::SetUserInfo(" + std::to_string(user) + ", " + name +
                                   ")",
                               [&](bmc::Facade& facade) {
                                   return facade.setUser(static_cast<unsigned char>(user),
                                                         name.c_str(), password.text());
                               }));
    password.clear();
    return finish(context, document, true);
}

int bmcCommand(Context& context, const Arguments& arguments)
{
    if (arguments.size() == 1 && arguments[0] == "version") {
        Document document("bmc version", context.json);
        document.add(bmcVersionSection(context));
        return finish(context, document, true);
    }
    if (arguments.size() == 1 && (arguments[0] == "fru" || arguments[0] == "channels")) {
        Document document("bmc " + arguments[0], context.json);
        document.add(arguments[0] == "fru" ? fruSection(context) : channelSection(context));
        return finish(context, document, true);
    }
    if (arguments.size() >= 2 && arguments[1] == "set") {
        const Arguments rest(arguments.begin() + 2, arguments.end());
        if (arguments[0] == "lan")
            return bmcLanSet(context, rest);
        if (arguments[0] == "user")
            return bmcUserSet(context, rest);
    }
    return usageError("bmc takes version, fru, channels, lan set or user set");
}

int load(Context& context, const Arguments& arguments)
{
    long interval = 1;
    for (size_t i = 0; i < arguments.size();) {
        const int read = numericOption(arguments, i, "--interval", interval);
        if (read < 0)
            return ExitUsage;
        if (!read)
            return usageError("unknown argument '" + arguments[i] + "'");
    }
    if (interval < 0 || interval > 3600)
        return usageError("--interval takes 0 to 3600 seconds");
    Document document("load", context.json);
    document.add(cpuUsageSection(context, int(interval)));
    document.add(memoryUsageSection(context));
    return finish(context, document, true);
}

} // namespace

int usageError(const std::string& message)
{
    std::fprintf(stderr, "tamrin: %s (see tamrin --help)\n", message.c_str());
    return ExitUsage;
}

const Command commands[] = {
    {"report", "report",
     "Everything the library can tell, section by section: identity, processors, memory,\n"
     "ports, power, PCI, disks and partitions, sensors with thresholds, BMC (firmware,\n"
     "watchdog, FRU inventory, channels), load.\n"
     "Sections whose export this library lacks are named at the end; they do not change\n"
     "the exit status.\n",
     report, true},
    {"inventory", "inventory [SECTION...]",
     "The SMBIOS, PCI and storage records (GetInfo). Sections: system, board, processors,\n"
     "memory, ports, power, ups, cooling, voltage-probes, temperature-probes, pci,\n"
     "storage, partitions; all of them when none is named. The board comes with the\n"
     "firmware's entry point (IsSmBiosSupport), the processors with the populated\n"
     "sockets (GetCpuQuantity).\n",
     inventory, true},
    {"sensors", "sensors [fan|voltage|temperature]...",
     "The BMC's sensors of each kind with their readings, states and thresholds\n"
     "(GetIpmiInfo).\n",
     sensors, true},
    {"thresholds", "thresholds [--entity N --type N]",
     "The thresholds of every sensor (GetAllThresholdInfo), or of the sensors of one IPMI\n"
     "entity ID and sensor type (GetThresholdInfo).\n",
     thresholds, true},
    {"set-threshold", "set-threshold ENTITY TYPE THRESHOLD VALUE",
     "Sets one threshold, in the sensor's unit, on every sensor of that entity ID and\n"
     "sensor type (SetThresholdInfo). THRESHOLD: lower-non-recoverable, lower-critical,\n"
     "lower-non-critical, upper-non-critical, upper-critical, upper-non-recoverable.\n",
     setThreshold, true},
    {"watchdog", "watchdog arm ACTION SECONDS | feed | stop | status",
     "The BMC's watchdog timer: arm it (ACTION none, reset, power-off or power-cycle after\n"
     "SECONDS, 10 to 999, without feeding), feed it, stop it, or show its state.\n",
     watchdog, true},
    {"bmc", "bmc version | fru | channels | lan set OPTIONS | user set OPTIONS",
     "The BMC's firmware revision, its FRU inventory, its channels, and the settings of\n"
     "its LAN channel and users:\n"
     "  bmc lan set --channel N --ip A.B.C.D --mac XX:XX:XX:XX:XX:XX --netmask A.B.C.D\n"
     "  bmc user set --user N --name NAME\n"
     "A user's password is read from the terminal, or from standard input when that is\n"
     "not a terminal, never from the command line.\n",
     bmcCommand, true},
    {"load", "load [--interval S]",
     "Each processor's busy share over S seconds (default 1; GetCpuUsageRate) and the\n"
     "share of memory in use (GetMemUsageRate).\n",
     load, true},
    {"capture", "capture DIR",
     "Records this machine into the machine directory DIR, for `tamrin --machine DIR`:\n"
     "the SMBIOS table (from /dev/mem, or the kernel's copy under /sys/firmware/dmi/tables),\n"
     "PCI configuration space (sysfs), /proc/stat, /proc/ide with each IDE disk's boot\n"
     "records (a sparse image) and identify data, the BMC's SDR repository and FRU\n"
     "image with its answers for its identity, channels and each sensor, the output\n"
     "of free,\n"
     "and in machine.conf what this machine refused (I/O privilege).\n",
     capture, false},
    {"metrics", "metrics",
     "Identity, sensor readings, thresholds and load in the Prometheus text exposition\n"
     "format, for node_exporter's textfile collector.\n",
     metrics, true},
};
const size_t commandCount = sizeof commands / sizeof commands[0];
