// tamrin: what this server is made of, read through libTamrin.so exactly as a
// management agent reads it: the library is loaded with dlopen and its functions are
// resolved by name.
#include "Output.h"
#include "Tamrin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char usage[] =
    "usage: tamrin [--machine DIR] [--library PATH] COMMAND [ARG...]\n"
    "\n"
    "Commands:\n"
    "  report                 everything the library can tell about this server\n"
    "  inventory [SECTION...] inventory records; sections: system, board, processors,\n"
    "                         memory, ports, power, cooling\n"
    "\n"
    "Options:\n"
    "  --machine DIR   read a simulated machine directory instead of this machine\n"
    "  --library PATH  the libTamrin.so to load (default: the one beside tamrin)\n"
    "  --help          this text\n";

// The library's flat interface, resolved by name.
struct Library {
    int (*IsSmBiosSupport)();
    int (*GetInfo)(unsigned long, void*);
    int (*release)();
};

std::string besideMe(const char* file)
{
    std::vector<char> self(4096);
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0)
        return file;
    std::string path(self.data(), size_t(length));
    return path.substr(0, path.rfind('/') + 1) + file;
}

bool load(const std::string& path, Library& library)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        unreadable("library", dlerror());
        return false;
    }
    struct {
        const char* name;
        void** slot;
    } symbols[] = {
        {"IsSmBiosSupport", reinterpret_cast<void**>(&library.IsSmBiosSupport)},
        {"GetInfo", reinterpret_cast<void**>(&library.GetInfo)},
        {"release", reinterpret_cast<void**>(&library.release)},
    };
    for (const auto& symbol : symbols) {
        *symbol.slot = dlsym(handle, symbol.name);
        if (!*symbol.slot) {
            unreadable("library", path + " has no " + symbol.name);
            return false;
        }
    }
    return true;
}

const char tableAdvice[] =
    "the SMBIOS table cannot be read (physical memory is not readable here, or the "
    "firmware offers no entry point); run as root on the server itself, or use --machine";

bool showBoard(const Library& library)
{
    BaseBoardInformation board = {};
    if (library.GetInfo(INFO_BASEBOARD, &board) != 0) {
        unreadable("board", tableAdvice);
        return false;
    }
    Section section("Board and BIOS");
    section.field("Manufacturer", board.Manufacturer, sizeof board.Manufacturer);
    section.field("Product", board.ProductName, sizeof board.ProductName);
    section.field("Serial number", board.SerialNo, sizeof board.SerialNo);
    section.field("BIOS vendor", board.RomVendor, sizeof board.RomVendor);
    section.field("BIOS version", board.RomVersion, sizeof board.RomVersion);
    section.field("BIOS date", board.RomReleaseDate, sizeof board.RomReleaseDate);
    section.print();
    return true;
}

bool showSystem(const Library& library)
{
    SysInformation system = {};
    if (library.GetInfo(INFO_SYSTEM, &system) != 0) {
        unreadable("system", tableAdvice);
        return false;
    }
    Section section("System");
    section.field("Manufacturer", system.manufacturer, sizeof system.manufacturer);
    section.field("Product", system.SysProductName, sizeof system.SysProductName);
    section.field("Version", system.version, sizeof system.version);
    section.print();
    return true;
}

// Fills `record` with `command`, or says why it could not.
template <typename Record> bool fetch(const Library& library, unsigned long command, Record& record, const char* what)
{
    std::memset(&record, 0, sizeof record);
    if (library.GetInfo(command, &record) != 0) {
        unreadable(what, tableAdvice);
        return false;
    }
    return true;
}

void number(Section& section, const std::string& name, long value)
{
    const std::string text = std::to_string(value);
    section.field(name, text.c_str(), text.size());
}

#define FIELD(section, name, record, member) (section).field(name, (record).member, sizeof (record).member)

bool showProcessors(const Library& library)
{
    ProcessorInformation info;
    if (!fetch(library, INFO_PROCESSOR, info, "processors"))
        return false;
    for (int k = 0; k < info.quantity; ++k) {
        const CPU& cpu = info.cpu[k];
        Section section("Processor " + std::to_string(k + 1));
        FIELD(section, "Family", cpu, family);
        FIELD(section, "Manufacturer", cpu, manufacturer);
        FIELD(section, "Max speed", cpu, MaxSpeed);
        FIELD(section, "Current speed", cpu, CurrentSpeed);
        FIELD(section, "External clock", cpu, ExternalClock);
        section.field("State", cpu.IsDisabled ? "disabled" : cpu.IsUHT ? "not reported" : "enabled", 16);
        for (int level = 0; level < 3; ++level) {
            const CACHE& cache = cpu.cache[level];
            const std::string name = "L" + std::to_string(level + 1) + " ";
            FIELD(section, name + "designation", cache, designation);
            FIELD(section, name + "installed", cache, InstalledSize);
            FIELD(section, name + "maximum", cache, MaxSize);
            FIELD(section, name + "speed", cache, speed);
        }
        section.print();
    }
    return true;
}

bool showMemory(const Library& library)
{
    MemoryInformation info;
    if (!fetch(library, INFO_MEMORY, info, "memory"))
        return false;
    Section summary("Memory");
    number(summary, "Total (MB)", info.TotalSize);
    number(summary, "Banks", info.quantity);
    summary.print();
    for (int k = 0; k < info.quantity && k < 16; ++k) {
        const BANK& bank = info.bank[k];
        if (!bank.type[0])
            continue;
        Section section("Memory bank " + std::to_string(k + 1));
        number(section, "Slot", bank.SlotNumber);
        FIELD(section, "Size", bank, size);
        FIELD(section, "Speed", bank, speed);
        FIELD(section, "Type", bank, type);
        FIELD(section, "Type detail", bank, TypeDetail);
        FIELD(section, "Manufacturer", bank, manufacturer);
        section.print();
    }
    return true;
}

bool showPorts(const Library& library)
{
    IOInformation info;
    if (!fetch(library, INFO_IO_PORT, info, "ports"))
        return false;
    Section section("Ports");
    for (int k = 0; k < info.quantity && k < 32; ++k) {
        const PORT& port = info.port[k];
        const std::string text = std::string(port.type, strnlen(port.type, sizeof port.type)) + " (" +
                                 std::string(port.description, strnlen(port.description, sizeof port.description)) +
                                 ")";
        section.field(std::to_string(k + 1), text.c_str(), text.size());
    }
    section.print();
    return true;
}

bool showPower(const Library& library)
{
    SystemPowerInformation info;
    if (!fetch(library, INFO_POWER_SUPPLY, info, "power"))
        return false;
    Section section("Power supplies");
    number(section, "Supplies", info.TotalNumber);
    number(section, "Redundant", info.RedundantNumber);
    for (int k = 0; k < info.TotalNumber && k < 8; ++k) {
        const SYS_POWER& supply = info.PowerSupply[k];
        const std::string name = std::to_string(k + 1) + " ";
        FIELD(section, name + "name", supply, DeviceName);
        FIELD(section, name + "manufacturer", supply, manufacturer);
        FIELD(section, name + "serial number", supply, SerialNo);
        FIELD(section, name + "status", supply, status);
    }
    section.print();
    return true;
}

bool showCooling(const Library& library)
{
    FanInformation fans;
    VoltageInformation voltages;
    TemperatureInformation temperatures;
    if (!fetch(library, INFO_FAN, fans, "cooling") || !fetch(library, INFO_VOLTAGE, voltages, "cooling") ||
        !fetch(library, INFO_TEMPERATURE, temperatures, "cooling"))
        return false;
    Section section("Cooling and probes (firmware table)");
    for (int k = 0; k < fans.quantity && k < 16; ++k)
        FIELD(section, "Fan " + std::to_string(k + 1), fans.fan[k], speed);
    number(section, "Voltage probes", voltages.quantity);
    FIELD(section, "Processor voltage", voltages.voltage[0], CurrentVoltage);
    FIELD(section, "Processor voltage max", voltages.voltage[0], max);
    FIELD(section, "Processor voltage min", voltages.voltage[0], min);
    number(section, "Temperature probes", temperatures.quantity);
    FIELD(section, "Processor temperature", temperatures.temperature[0], CurrentTemperature);
    section.print();
    return true;
}

#undef FIELD

const struct {
    const char* name;
    bool (*show)(const Library&);
} sections[] = {
    {"system", showSystem},
    {"board", showBoard},
    {"processors", showProcessors},
    {"memory", showMemory},
    {"ports", showPorts},
    {"power", showPower},
    {"cooling", showCooling},
};

int inventory(const Library& library, const std::vector<std::string>& asked)
{
    bool answered = true;
    for (const auto& section : sections) {
        bool wanted = asked.empty();
        for (const std::string& name : asked)
            wanted = wanted || name == section.name;
        if (wanted)
            answered = section.show(library) && answered;
    }
    for (const std::string& name : asked) {
        bool known = false;
        for (const auto& section : sections)
            known = known || name == section.name;
        if (!known) {
            std::fprintf(stderr, "tamrin: unknown section '%s'\n%s", name.c_str(), usage);
            return 2;
        }
    }
    return answered ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string libraryPath = besideMe("libTamrin.so");
    int argument = 1;
    for (; argument < argc && argv[argument][0] == '-'; ++argument) {
        const std::string option = argv[argument];
        if (option == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if ((option == "--machine" || option == "--library") && argument + 1 < argc) {
            const char* value = argv[++argument];
            if (option == "--machine")
                setenv("TAMRIN_MACHINE", value, 1);
            else
                libraryPath = value;
            continue;
        }
        std::fprintf(stderr, "tamrin: unknown option '%s'\n%s", option.c_str(), usage);
        return 2;
    }
    if (argument >= argc) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string command = argv[argument++];
    const std::vector<std::string> rest(argv + argument, argv + argc);
    if (command != "report" && command != "inventory") {
        std::fprintf(stderr, "tamrin: unknown command '%s'\n%s", command.c_str(), usage);
        return 2;
    }
    if (command == "report" && !rest.empty()) {
        std::fprintf(stderr, "tamrin: report takes no arguments\n");
        return 2;
    }
    Library library;
    if (!load(libraryPath, library))
        return 1;
    const int status = inventory(library, rest);
    library.release();
    return status;
}
