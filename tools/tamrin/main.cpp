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
    "  inventory [SECTION...] inventory records; sections: board, system, pci, storage,\n"
    "                         partitions, load\n"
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
    int (*GetCpuUsageRate)(int, void*);
    int (*GetMemUsageRate)();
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
        {"GetCpuUsageRate", reinterpret_cast<void**>(&library.GetCpuUsageRate)},
        {"GetMemUsageRate", reinterpret_cast<void**>(&library.GetMemUsageRate)},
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

// A text field of a record, up to its first NUL and never past its size.
template <size_t Size> std::string text(const char (&field)[Size])
{
    return std::string(field, strnlen(field, Size));
}

void add(Section& section, const std::string& name, const std::string& value)
{
    section.field(name, value.c_str(), value.size());
}

bool showPci(const Library& library)
{
    DeviceInformation devices = {};
    library.GetInfo(INFO_PCI_DEVICE, &devices);
    Section section("PCI functions");
    for (int j = 0; j < devices.quantity && j < 64; ++j) {
        const DEV& dev = devices.dev[j];
        add(section, text(dev.desc), text(dev.model) + ": " + text(dev.type));
    }
    section.print();
    return true;
}

bool showStorage(const Library& library)
{
    StorageInformation storage = {};
    library.GetInfo(INFO_STORAGE, &storage);
    Section section("IDE disks");
    for (int i = 0; i < storage.quantityIDE && i < 24; ++i) {
        const DriveInfo& drive = storage.driveArray[i];
        add(section, text(drive.ControllerNo), text(drive.model) + ", " + text(drive.size) +
                                                   " bytes, serial number " + text(drive.SerialNo));
    }
    section.print();
    return true;
}

bool showPartitions(const Library& library)
{
    PartitionInformation partitions = {};
    library.GetInfo(INFO_PARTITION, &partitions);
    Section section("Partitions");
    for (int i = 0; i < partitions.quantity && i < 26; ++i) {
        const PARTITION& partition = partitions.partition[i];
        add(section, text(partition.description),
            text(partition.FileSystem) + ", " + text(partition.size) + " bytes");
    }
    section.print();
    return true;
}

bool showLoad(const Library& library)
{
    CpuUsageRageInformation cpu = {};
    const bool measured = library.GetCpuUsageRate(1, &cpu) == 0;
    const int memory = library.GetMemUsageRate();
    Section section("Load");
    for (int i = 0; measured && i < cpu.quantity && i < 8; ++i)
        add(section, "Processor " + std::to_string(i), std::to_string(cpu.UsageRate[i]) + " %");
    add(section, "Memory in use", memory < 0 ? "unknown" : std::to_string(memory) + " %");
    section.print();
    return true;
}

const struct {
    const char* name;
    bool (*show)(const Library&);
} sections[] = {
    {"system", showSystem},
    {"board", showBoard},
    {"pci", showPci},
    {"storage", showStorage},
    {"partitions", showPartitions},
    {"load", showLoad},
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
