// The flat interface and the state it shares for the life of the process.
#include "Tamrin.h"

#include "SmBios/Inventory.h"
#include "PCI/PCIscan.h"
#include "PCI/PCIstring.h"
#include "SmBios/SmBios.h"
#include "storage/partition.h"
#include "storage/storage.h"

#include "platform/Platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

SmBios* bios = nullptr; // the one table reader, created on first need
int NoEntersmBIOS = 0;  // set while GetInfo runs

SmBios& Bios()
{
    if (!bios)
        bios = new SmBios;
    return *bios;
}

void FillBaseBoard(SmBios& reader, void* buffer)
{
    BaseBoardInformation& board = *static_cast<BaseBoardInformation*>(buffer);
    reader.GetBoardManufacturer(board.Manufacturer, sizeof board.Manufacturer);
    reader.GetBoardProduct(board.ProductName, sizeof board.ProductName);
    reader.GetBiosReleaseDate(board.RomReleaseDate, sizeof board.RomReleaseDate);
    reader.GetBiosVendor(board.RomVendor, sizeof board.RomVendor);
    reader.GetBiosVersion(board.RomVersion, sizeof board.RomVersion);
    reader.GetBoardSerialNo(board.SerialNo, sizeof board.SerialNo);
}

void FillSystem(SmBios& reader, void* buffer)
{
    SysInformation& system = *static_cast<SysInformation*>(buffer);
    reader.GetSysManufacturer(system.manufacturer, sizeof system.manufacturer);
    reader.GetSysProductname(system.SysProductName, sizeof system.SysProductName);
    reader.GetSysVersion(system.version, sizeof system.version);
}

// The commands whose record comes from the SMBIOS table.
struct TableCommand {
    unsigned long command;
    void (*fill)(SmBios& reader, void* buffer);
};

const TableCommand tableCommands[] = {
    {INFO_BASEBOARD, FillBaseBoard},
    {INFO_SYSTEM, FillSystem},
    {INFO_PROCESSOR, tamrin::smbios::FillProcessor},
    {INFO_MEMORY, tamrin::smbios::FillMemory},
    {INFO_IO_PORT, tamrin::smbios::FillIoPort},
    {INFO_POWER_SUPPLY, tamrin::smbios::FillPowerSupply},
    {INFO_UPS, tamrin::smbios::FillUps},
    {INFO_FAN, tamrin::smbios::FillFan},
    {INFO_VOLTAGE, tamrin::smbios::FillVoltage},
    {INFO_TEMPERATURE, tamrin::smbios::FillTemperature},
};

// The commands whose record comes from another source: they never create the reader,
// and GetInfo returns 0 whatever their filler found.
struct SourceCommand {
    unsigned long command;
    void (*fill)(void* buffer);
};

const SourceCommand sourceCommands[] = {
    {INFO_PCI_DEVICE, [](void* buffer) { GetPciInfo(static_cast<DeviceInformation*>(buffer)); }},
    {INFO_STORAGE, [](void* buffer) { GetStorageInfo(static_cast<StorageInformation*>(buffer)); }},
    {INFO_PARTITION,
     [](void* buffer) { GetAllPartitionInfo(static_cast<PartitionInformation*>(buffer)); }},
};

int RunCommand(unsigned long command, void* buffer)
{
    for (const SourceCommand& entry : sourceCommands)
        if (entry.command == command) {
            entry.fill(buffer);
            return 0;
        }
    for (const TableCommand& entry : tableCommands) {
        if (entry.command != command)
            continue;
        SmBios& reader = Bios();
        if (!reader.InitOK)
            return -1;
        entry.fill(reader, buffer);
        return 0;
    }
    return 0; // not a command: nothing to fill
}

// One DEV entry, in the order desc, revision, status, IRQ, IOBase, model, type.
void DescribeFunction(const PCIdevice& function, DEV& entry)
{
    std::snprintf(entry.desc, sizeof entry.desc, "bus:%d, dev:%d, func:%d", function.getBusNo(),
                  function.getDevNo(), function.getFuncNo());
    entry.revision = function.getRevisionID();
    std::memset(entry.status, 0, sizeof entry.status);
    AppendStatusText(function.getStatus(), entry.status);
    entry.IRQ = function.getIntLine() == 0xFF ? 0 : function.getIntLine(); // 0xFF: no line
    entry.IOBase = int32_t(function.getBaseAddr0());
    CopyString(entry.model, ClassText(function.getClassCode()), sizeof entry.model);
    if (function.getSubClassCode() == 0x80)
        CopyString(entry.type, "other", 32); // a class without its own "other" text keeps it
    const char* type = SubClassText(function.getClassCode(), function.getSubClassCode(),
                                    function.getProgIF());
    if (type)
        CopyString(entry.type, type, sizeof entry.type);
}

} // namespace

void CopyString(char* target, const char* source, unsigned int TargetBufLen)
{
    size_t length = std::strlen(source);
    if (TargetBufLen == 0)
        return;
    if (length > TargetBufLen - 1)
        length = TargetBufLen - 1;
    std::memcpy(target, source, length);
}

// More than 64 functions: the first 64 are reported at once, as getAllDevice keeps them.
int GetPciInfo(DeviceInformation* buffer)
{
    if (!buffer)
        return -1;
    PCIscan scan(0);
    DevList functions;
    scan.getAllDevice(functions);
    buffer->quantity = int(functions.size());
    int j = 0;
    for (const PCIdevice& function : functions)
        DescribeFunction(function, buffer->dev[j++]);
    return 0;
}

int IsSmBiosSupport(void) { return Bios().MatchSMBIOS ? 1 : 0; }

int GetInfo(unsigned long command, void* buffer)
{
    if (!buffer)
        return -1;
    if (NoEntersmBIOS)
        return 1;
    NoEntersmBIOS = 1;
    const int result = RunCommand(command, buffer);
    NoEntersmBIOS = 0;
    return result;
}

int GetCpuQuantity()
{
    SmBios& reader = Bios();
    return reader.InitOK ? reader.GetProcessorQuantity() : 0;
}

int release(void)
{
    delete bios;
    bios = nullptr;
    return 0;
}

// Processor load: the sampler's process-wide tables. Counters are kept in 32 bits, so
// differences are taken modulo 2^32 on every build.
namespace {

const int MaxCpus = 8;
enum { CP_USER, CP_NICE, CP_SYS, CP_IDLE, CP_STATES };

uint32_t cp_time[MaxCpus][CP_STATES]; // the last sample of each processor
uint32_t cp_old[MaxCpus][CP_STATES];  // the sample before it
uint32_t UserTime[MaxCpus];           // ticks between the last two samples
uint32_t NiceTime[MaxCpus];
uint32_t SysTime[MaxCpus];
uint32_t IdleTime[MaxCpus];

const size_t StatBytes = 1024; // only this first part of /proc/stat is searched

// The line of processor `nr_cpu` in `text`: its name at the start of a line, followed
// by a blank (so that cpu1 is not found in the line of cpu10).
const char* FindCpuLine(const char* text, int nr_cpu)
{
    char key[16];
    std::snprintf(key, sizeof key, "cpu%d ", nr_cpu);
    for (const char* line = text; line; line = std::strchr(line, '\n')) {
        if (*line == '\n')
            ++line;
        if (std::strncmp(line, key, std::strlen(key)) == 0)
            return line;
    }
    return nullptr;
}

// Percent busy from the differences of one processor; 0 when no tick passed.
int BusyPercent(int cpu)
{
    const int64_t idle = IdleTime[cpu];
    const int64_t total = idle + int64_t(UserTime[cpu]) + NiceTime[cpu] + SysTime[cpu];
    if (total == 0)
        return 0;
    return int(100 - idle * 100 / total);
}

int SampleAll(int quantity)
{
    for (int cpu = 0; cpu < quantity; ++cpu)
        if (RetrieveCpuTime(cpu) == -1)
            return -1;
    return 0;
}

} // namespace

int ExecuteFirstTime = 0;

int RetrieveCpuTime(int nr_cpu)
{
    if (nr_cpu < 0 || nr_cpu >= MaxCpus)
        return -1;
    tamrin::platform::Platform& machine = tamrin::platform::current();
    const int fd = machine.open("/proc/stat", O_RDONLY);
    if (fd < 0) {
        std::printf("File open failed!\n");
        return -1;
    }
    char text[StatBytes + 1];
    machine.lseek(fd, 0, SEEK_SET);
    const ssize_t n = machine.read(fd, text, StatBytes);
    if (n < 0) {
        std::perror("/proc/stat");
        machine.close(fd);
        return -1;
    }
    text[n] = '\0';
    machine.close(fd);
    const char* line = FindCpuLine(text, nr_cpu);
    unsigned long long counters[CP_STATES];
    const int converted = line ? std::sscanf(std::strchr(line, ' '), " %llu %llu %llu %llu",
                                             &counters[0], &counters[1], &counters[2], &counters[3])
                               : 0;
    if (converted < 2)
        return -1;
    for (int state = 0; state < converted; ++state) // with two or three, the rest stay
        cp_time[nr_cpu][state] = uint32_t(counters[state]);
    if (ExecuteFirstTime) {
        IdleTime[nr_cpu] = cp_time[nr_cpu][CP_IDLE] - cp_old[nr_cpu][CP_IDLE];
        UserTime[nr_cpu] = cp_time[nr_cpu][CP_USER] - cp_old[nr_cpu][CP_USER];
        NiceTime[nr_cpu] = cp_time[nr_cpu][CP_NICE] - cp_old[nr_cpu][CP_NICE];
        SysTime[nr_cpu] = cp_time[nr_cpu][CP_SYS] - cp_old[nr_cpu][CP_SYS];
    } else {
        ExecuteFirstTime = 1;
    }
    std::memcpy(cp_old[nr_cpu], cp_time[nr_cpu], sizeof cp_old[nr_cpu]);
    return 0;
}

int GetCpuUsageRate(int interval, void* buffer)
{
    static int retrieve_all_cpus = 1;
    static int quantity = 0;
    if (!buffer)
        return -1;
    CpuUsageRageInformation& record = *static_cast<CpuUsageRageInformation*>(buffer);
    std::memset(&record, 0, sizeof record);
    if (interval < 0)
        return -1;
    if (retrieve_all_cpus) {
        // Counted once per process: the run of processors from 0 that have a line.
        while (quantity < MaxCpus && RetrieveCpuTime(quantity) == 0)
            ++quantity;
        retrieve_all_cpus = 0;
    }
    if (SampleAll(quantity) == -1)
        return -1;
    tamrin::platform::current().sleep(unsigned(interval));
    if (SampleAll(quantity) == -1)
        return -1;
    for (int cpu = 0; cpu < quantity; ++cpu)
        record.UsageRate[cpu] = BusyPercent(cpu);
    record.quantity = quantity;
    return 0;
}

// Memory load: the total and used figures of the memory line of `free`, cut out by the
// two awk filters and read back through a pipe.
namespace {

const char MemUsageCommand[] =
    "free |awk '{FS=\":\"; if ($1~/Mem/){print $2}}'|awk '{print $1;print $2}'";

// The decimal number at the start of the next line of `text` (after `*at`).
bool NextNumber(const std::string& text, size_t& at, long long& value)
{
    if (at >= text.size())
        return false;
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
        end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    char* stop = nullptr;
    value = std::strtoll(line.c_str(), &stop, 10);
    return stop != line.c_str();
}

} // namespace

int GetMemUsageRate(void)
{
    std::string output;
    tamrin::platform::current().run(MemUsageCommand, output);
    size_t at = 0;
    long long TotalSize = 0, UsageSize = 0;
    if (!NextNumber(output, at, TotalSize) || !NextNumber(output, at, UsageSize) || TotalSize <= 0)
        return -1;
    // More used than there is, or less than nothing, is no figure of memory (and would
    // not fit the result).
    if (UsageSize < 0 || UsageSize > TotalSize)
        return -1;
    // The quotient is rounded to single precision first, so 49.9999999 gives 50.
    const float Usage = float(double(UsageSize) * 100.0 / double(TotalSize));
    return int(Usage);
}
