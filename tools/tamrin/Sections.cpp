/*
 * Runs the library's exports and packs each answer into a Section. The usual path is to build the
 * Section with its title, call text and record type, look the export up with need, run it through
 * call, settle the outcome with a fallback problem, and attach a source, notes or a show function.
 * Order matters: a return value that is really an answer is rewritten in section.result before
 * settle, and status is read only afterwards. SMBIOS failures are shared between sections through
 * context.tableProblems. The FRU and channel sections instead hand facadeSection a callback that
 * fills the record.
 */
#include "Sections.h"

#include "BmcFacade.h"
#include "Call.h"
#include "Exports.h"
#include "PciFacade.h"
#include "Sources.h"
#include "Tables.h"
#include "Tamrin.h"
#include "Terminal.h"

#include <cstdlib>
#include <cstring>

// The key selects the row in inventorySection, and "pci" and "storage" are also compared there by
// text, so renaming one means changing both places. The last three rows do not come from the
// SMBIOS table: their failures neither use nor set the shared table problems, and they get no
// table source.
const std::vector<Inventory> inventories = {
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
    {"storage", "Drives", INFO_STORAGE, "INFO_STORAGE", StorageType, false},
    {"partitions", "Partitions", INFO_PARTITION, "INFO_PARTITION", PartitionType, false},
};

// These reuse the command codes and record types of the SMBIOS probe rows above, but go to
// GetIpmiInfo instead of GetInfo. The keys differ ("fan" here, "cooling" there), so the two
// lookups must not be mixed.
const std::vector<SensorKind> sensorKinds = {
    {"fan", "Fan sensors", INFO_FAN, "INFO_FAN", FanType},
    {"voltage", "Voltage sensors", INFO_VOLTAGE, "INFO_VOLTAGE", VoltageType},
    {"temperature", "Temperature sensors", INFO_TEMPERATURE, "INFO_TEMPERATURE",
     TemperatureType},
};

namespace {

const char tableAdvice[] =
    "the firmware may publish its table only through EFI: `tamrin capture DIR` records the "
    "kernel's copy, which `tamrin --machine DIR` then shows";

// Whether the firmware offers the SMBIOS entry point, or only the legacy DMI one (the
// table is then still read), or none.
Section entryPointSection(Context& context)
{
    Section section("entry-point", "Firmware table", "IsSmBiosSupport", "IsSmBiosSupport()",
                    EntryPointType);
    // Only the probe is required. GetInfo is looked up directly, without need, because its absence
    // merely leaves the kind at NoEntryPoint and does not make the section unavailable.
    const auto probe = need<exports::IsSmBiosSupport>(context, section, "IsSmBiosSupport");
    const auto getInfo = context.library.function<exports::GetInfo>("GetInfo");
    if (!probe)
        return section;
    // The probe's own answer is kept in the record unchanged; kind starts at NoEntryPoint and is
    // raised only by the checks below.
    EntryPoint entry{call(section, [&] { return probe(); }), NoEntryPoint};
    section.result = 0; // 0 is an answer: no "_SM_" anchor
    if (entry.IsSmBiosSupport == 1) {
        entry.kind = SmbiosEntryPoint;
    } else if (getInfo) {
        // Without the SMBIOS anchor, a successful read of the system record shows that a table was
        // still found. So a probe of 0 with GetInfo returning 0 gives LegacyEntryPoint, and a
        // probe of 0 with GetInfo returning -1 gives NoEntryPoint.
        SysInformation system{};
        // This GetInfo call does not go through call(), so the guard is held here and has to live
        // until getInfo has returned.
        LibraryCall guard;
        entry.kind = getInfo(INFO_SYSTEM, &system) == 0 ? LegacyEntryPoint : NoEntryPoint;
    }
    // Copied bytewise, because the record is a plain byte buffer that need not be aligned for
    // EntryPoint.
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
    // The count belongs in the record, not in the result: 2 sockets must not look like an error
    // code, and 0 sockets is an answer as well.
    section.result = 0;
    std::memcpy(section.data(), &sockets, sizeof sockets);
    return section;
}

// The vendor and device IDs of the functions, and a note when there are more than the
// record holds.
void describePci(Context& context, Section& section)
{
    std::vector<pci::Function> found;
    pci::functions(context.library, found);
    // The list is captured by value, since show is called after this function has returned and its
    // local vector is gone.
    section.show = [found](const Section& shown) { showPci(shown, found); };
    int quantity;
    std::memcpy(&quantity, section.data(), sizeof quantity);
    const size_t held = std::size(DeviceInformation{}.dev);
    // Both conditions are needed: a record with free slots left nothing out, and a full one may
    // fit exactly. A negative quantity turns into a huge size_t here and so never equals the
    // capacity.
    if (size_t(quantity) == held && found.size() > held)
        section.notes.push_back(fullNote(size_t(quantity), (long long)found.size(), "functions"));
}

// Which source the scan read, or, when it could read none, the problem that its empty
// list hides.
void pciSourceOf(const Context& context, Section& section)
{
    // pciSource fills this only when it returns an empty name, so it is used only past the return
    // below.
    Problem refused;
    section.source = pciSource(context.machine, refused);
    // A section that has already failed keeps its own status and problems; only an apparently good
    // answer without a source is corrected.
    if (!section.source.empty() || section.status != Section::Answered)
        return;
    // Changing the status here also makes the caller skip describePci, which would otherwise
    // describe a list that was never read.
    section.status = Section::Unreadable;
    section.problems.push_back(refused);
}

} // namespace

Section inventorySection(Context& context, const std::string& key)
{
    for (const Inventory& entry : inventories) {
        if (key != entry.key)
            continue;
        // The key match makes this the only pass that builds a section; each path from here on
        // returns.
        Section section(entry.key, entry.title, "GetInfo",
                        std::string("GetInfo(") + entry.commandName + ")", entry.type);
        const auto getInfo = need<exports::GetInfo>(context, section, "GetInfo");
        if (!getInfo)
            return section;
        call(section, [&] { return getInfo(entry.command, section.data()); });
        // The first table section that fails with problems of its own stores them in the context;
        // a later one that fails with none borrows them. If "system" fails with a reason and
        // "board" then returns -1 silently, "board" shows the same reason. This comes before
        // settle, so that the borrowed reason is in place when the outcome is settled.
        if (entry.fromTable && section.result == -1) {
            if (section.problems.empty())
                section.problems = context.tableProblems;
            else
                context.tableProblems = section.problems;
        }
        settle(section, {"SMBIOS table", "no entry point in 0xF0000-0xFFFFF", tableAdvice});
        if (entry.fromTable)
            section.source = tableSource(context.machine);
        // This runs before the next check on purpose: it can turn Answered into Unreadable, and
        // the check has to see the final status.
        if (key == "pci")
            pciSourceOf(context, section);
        if (key == "pci" && section.status == Section::Answered)
            describePci(context, section);
        if (key == "storage")
            section.show = showStorage;
        return section;
    }
    std::abort(); // callers pass the keys of the table
}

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
            // The braces end the progress display together with the call, before the result is
            // settled.
            call(section, [&] { return getIpmiInfo(kind.command, section.data()); });
        }
        // -1 with a BMC present means no sensor of this kind.
        if (section.result == -1 && ipmiPresent(context))
            section.result = 0;
        // Must follow the change of -1 to 0 above; otherwise a machine that merely has no such
        // sensor would be settled as a failure.
        settle(section, bmcProblem(context));
        section.show = showSensors;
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
    if (section.status == Section::Answered) {
        int quantity;
        std::memcpy(&quantity, section.data(), sizeof quantity);
        // Counted from /proc/stat separately, because the record's quantity cannot say how many
        // processors did not fit. With 12 processors and a quantity of 8 the note is added; with
        // exactly 8 it is not.
        const int counted = processorsCounted(context.machine);
        // The record holds 8: only a full one can have left processors out.
        if (quantity == int(std::size(CpuUsageRageInformation{}.UsageRate)) && counted > quantity)
            section.notes.push_back(fullNote(size_t(quantity), counted, "processors"));
    }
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
    // This export returns the percentage itself instead of filling a record, so call's return
    // value is stored as the data. A return of 37 ends as percent 37 with result 0; -1 ends as
    // result -1.
    usage.percent = call(section, [&] { return getMemUsageRate(); });
    std::memcpy(section.data(), &usage, sizeof usage);
    // The percentage is the result; -1 says it could not be measured.
    section.result = usage.percent < 0 ? -1 : 0;
    settle(section, {"free", "the memory figures could not be read",
                     "install the free command (procps) and run from a writable directory"});
    return section;
}

Section thresholdSection(Context& context, bool selected, int entity, int type,
                         std::vector<const Section*> sensors)
{
    // Only the text shown for the call: entity 29 and type 4 give "GetThresholdInfo(29, 4)". The
    // call itself is made below.
    const std::string callText = selected ? "GetThresholdInfo(" + std::to_string(entity) + ", " +
                                                std::to_string(type) + ")"
                                          : "GetAllThresholdInfo()";
    Section section("thresholds", "Sensor thresholds",
                    selected ? "GetThresholdInfo" : "GetAllThresholdInfo", callText,
                    ThresholdListType);
    // Both branches leave the same record layout in section.data(), so what follows need not know
    // which export ran.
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
    // As with the sensors, the -1 of an empty selection has to be rewritten before this.
    settle(section, bmcProblem(context));
    std::vector<std::string> names;
    if (section.status == Section::Answered) {
        // The names come from the sensor records, read here unless the caller has them.
        std::vector<Section> read;
        // Only an empty list triggers reading. A caller that passes sections has to keep them
        // alive during this call, as they are held by pointer.
        if (sensors.empty())
            for (const SensorKind& kind : sensorKinds)
                read.push_back(sensorSection(context, kind.key));
        // The pointers are taken in a second loop, once read is complete: taking them while it
        // still grows would leave them dangling when the vector reallocates.
        for (const Section& one : read)
            sensors.push_back(&one);
        SensorThresholdInformation list;
        std::memcpy(&list, section.data(), sizeof list);
        names = thresholdNames(list, sensors);
    }
    // When the section was not answered, names is empty, and showThresholds stops at the title
    // before using it.
    section.show = [names](const Section& shown) { showThresholds(shown, names); };
    return section;
}

Section bmcVersionSection(Context& context)
{
    Section section("version", "BMC", "GetBMCVersion", "GetBMCVersion()", BmcVersionType);
    const auto get = need<exports::GetBMCVersion>(context, section, "GetBMCVersion");
    if (!get)
        return section;
    // Zeroed first, so that the copy below is defined even if the call writes nothing.
    BmcVersion version{};
    call(section, [&] { return get(&version.major, &version.minor); });
    std::memcpy(section.data(), &version, sizeof version);
    settle(section, bmcProblem(context));
    section.show = showBmcVersion;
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

const char* companionOf(const std::string& key)
{
    return key == "board" ? "entry-point" : key == "processors" ? "sockets" : nullptr;
}

Section companionSection(Context& context, const std::string& key)
{
    // Anything but "entry-point" gives the socket section, so pass only keys that companionOf
    // returned, and not its null.
    return key == "entry-point" ? entryPointSection(context) : socketSection(context);
}

std::vector<Section> withCompanions(Context& context, const std::string& key, bool always)
{
    // The inventory section comes first, and callers can rely on at least this one element.
    std::vector<Section> sections{inventorySection(context, key)};
    if (const char* companion = companionOf(key)) {
        Section section = companionSection(context, companion);
        if (always || section.status != Section::Unavailable)
            sections.push_back(std::move(section));
    }
    return sections;
}

Section fruSection(Context& context)
{
    return facadeSection(context, "fru", "BMC FRU inventory", "IPMIsupport::GetFRUInfo",
                         "IPMIsupport::GetFRUInfo()", FruType,
                         [](bmc::Facade& facade, unsigned char* record) {
                             // The record can be written in place because FruTexts holds only char
                             // arrays and so has no alignment needs.
                             return facade.fru(*reinterpret_cast<FruTexts*>(record));
                         });
}

namespace {

// Channels 1 to 7 as Get Channel Info describes them; a channel the BMC does not know
// is left out. The LAN channel is the library's own choice.
int listChannels(bmc::Facade& facade, ChannelList& list)
{
    // Seven channels are asked for and list.channel has seven slots, so quantity cannot run past
    // the array. Channels that fail leave no gap: if only 1 and 6 answer, they land in slots 0 and
    // 1.
    for (unsigned char number = 1; number <= 7; ++number) {
        ChannelInfo info{};
        if (facade.channel(number, info) != 0)
            continue;
        list.channel[list.quantity++] = {info.channelNumber, info.channelMediatype,
                                         info.channelProtocoltype};
    }
    ChannelInfo lan{};
    // On failure or another medium, lanChannel keeps the 0 of the caller's zeroed list, which
    // means no LAN channel.
    if (facade.lanChannel(lan) == 0 && lan.channelMediatype == 4 /* 802.3 LAN */)
        list.lanChannel = lan.channelNumber;
    // Not finding a LAN channel is no failure; only a BMC that describes none of the seven
    // channels gives -1.
    return list.quantity ? 0 : -1;
}

} // namespace

Section channelSection(Context& context)
{
    return facadeSection(context, "channels", "BMC channels", "IPMIsupport::GetChannelInfo",
                         "IPMIsupport::GetChannelInfo(1 to 7)", ChannelListType,
                         [](bmc::Facade& facade, unsigned char* record) {
                             // Unlike the FRU texts, this struct has int members, so it is filled
                             // in an aligned local and then copied into the byte buffer.
                             ChannelList list{};
                             const int result = listChannels(facade, list);
                             std::memcpy(record, &list, sizeof list);
                             return result;
                         });
}
