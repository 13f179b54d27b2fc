// The flat interface and the state it shares for the life of the process.
#include "Tamrin.h"

#include "IPMI/IPMIsupport.h"
#include "SmBios/Inventory.h"
#include "PCI/PCIscan.h"
#include "PCI/PCIstring.h"
#include "SmBios/SmBios.h"
#include "storage/partition.h"
#include "storage/storage.h"

#include "platform/Platform.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

// The guard flags are taken with one atomic exchange, so that of two callers on different
// threads exactly one finds the flag clear. They refuse re-entry; what they do not keep
// apart (the reader beside IsSmBiosSupport, the facade beside the exports of other
// flags, release beside everything) the locks below serialise. The locks are taken again
// by a call made on the same thread from inside a running one (a platform that calls
// back), which then runs as it would without them.
SmBios* bios = nullptr;            // the one table reader, created on first need
std::atomic<int> NoEntersmBIOS{0}; // set while GetInfo runs
std::recursive_mutex biosLock;     // held while bios is created, read or destroyed

IPMIsupport* pIPMI = nullptr;             // the one BMC facade, created by IsIpmiSupport
std::atomic<int> NoEnterIPMI{0};          // set while GetIpmiInfo or a watchdog or identity export runs
std::atomic<int> NoEnterWatchDogTimer{0}; // set by SetWatchDogTimer and GetWatchDogTimer; holds GetIpmiInfo off
std::atomic<int> NoEnterGetThreshold{0};  // set while GetThresholdInfo runs
std::atomic<int> NoEnterSetThreshold{0};  // set while SetThresholdInfo runs
// Held while pIPMI is created, used or destroyed: the facade's request record and
// response buffers, the driver handle and the sensor tables serve one request at a time.
std::recursive_mutex ipmiLock;
// 1 once the full discovery (the table of all sensors and the category tables) ran on
// pIPMI. The table alone, which the threshold exports need, is pIPMI's sensor table
// itself. Both go with the facade in release.
int IPMIGetSensorInfoOK = 0;

// With biosLock held.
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
        std::lock_guard<std::recursive_mutex> hold(biosLock);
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

int IsSmBiosSupport(void)
{
    std::lock_guard<std::recursive_mutex> hold(biosLock);
    return Bios().MatchSMBIOS ? 1 : 0;
}

int GetInfo(unsigned long command, void* buffer)
{
    if (!buffer)
        return -1;
    if (NoEntersmBIOS.exchange(1))
        return 1;
    const int result = RunCommand(command, buffer);
    NoEntersmBIOS = 0;
    return result;
}

int GetCpuQuantity()
{
    std::lock_guard<std::recursive_mutex> hold(biosLock);
    SmBios& reader = Bios();
    return reader.InitOK ? reader.GetProcessorQuantity() : 0;
}

// Each object goes once no running export uses it any more.
int release(void)
{
    {
        std::lock_guard<std::recursive_mutex> hold(biosLock);
        delete bios;
        bios = nullptr;
    }
    std::lock_guard<std::recursive_mutex> hold(ipmiLock);
    delete pIPMI;
    pIPMI = nullptr;
    IPMIGetSensorInfoOK = 0; // the discovery belonged to the facade just destroyed
    return 0;
}

// The BMC: sensors, thresholds, watchdog and firmware revision.
namespace {

typedef int (IPMIsupport::*TextAccessor)(int, char*);
typedef int (IPMIsupport::*ByteAccessor)(int, unsigned char&);
typedef int (IPMIsupport::*ThresholdAccessor)(int, SensorThresholdInfoRaw&, SensorThresholdInfoConverted&);

// The facade operations that fill the elements of one category.
struct SensorAccessors {
    int (IPMIsupport::*count)();
    TextAccessor reading;
    ByteAccessor number;
    ByteAccessor entity;
    TextAccessor max; // voltages only
    TextAccessor min;
    TextAccessor status;
    ThresholdAccessor thresholds;
    ByteAccessor type;
    TextAccessor idString;
};

const SensorAccessors fanAccessors = {
    &IPMIsupport::GetFanSensorsNum, &IPMIsupport::GetFanSpeed, &IPMIsupport::GetFanSensorNumber,
    &IPMIsupport::GetFanEntityID, nullptr, nullptr, &IPMIsupport::GetFanStatusDescription,
    &IPMIsupport::GetFanSensorThreshold, &IPMIsupport::GetFanSensorType, &IPMIsupport::GetFanIDString,
};
const SensorAccessors voltageAccessors = {
    &IPMIsupport::GetVoltSensorsNum, &IPMIsupport::GetVoltageCurrent, &IPMIsupport::GetVoltageSensorNumber,
    &IPMIsupport::GetVoltageEntityID, &IPMIsupport::GetVoltageMax, &IPMIsupport::GetVoltageMin,
    &IPMIsupport::GetVoltageStatusDescription, &IPMIsupport::GetVoltageSensorThreshold,
    &IPMIsupport::GetVoltageSensorType, &IPMIsupport::GetVoltageIDString,
};
const SensorAccessors temperatureAccessors = {
    &IPMIsupport::GetTemSensorsNum, &IPMIsupport::GetTemperatureCurrent, &IPMIsupport::GetTemperatureSensorNumber,
    &IPMIsupport::GetTemperatureEntityID, nullptr, nullptr, &IPMIsupport::GetTemperatureStatusDescription,
    &IPMIsupport::GetTemperatureSensorThreshold, &IPMIsupport::GetTemperatureSensorType,
    &IPMIsupport::GetTemperatureIDString,
};

// A text of the sensor model (up to 64 bytes) into a field of N, cut to N - 1 characters
// and a NUL. The accessor's result; on failure the field keeps what it held.
template <size_t N>
int Text(IPMIsupport& ipmi, TextAccessor get, int i, char (&field)[N])
{
    char text[64] = {};
    const int result = (ipmi.*get)(i, text);
    text[sizeof text - 1] = '\0';
    if (result == 0) {
        const size_t length = strnlen(text, N - 1);
        std::memcpy(field, text, length);
        field[length] = '\0';
    }
    return result;
}

// Sensor `i` of the category into element E, in the order the steps go.
template <typename Element>
void FillSensor(IPMIsupport& ipmi, const SensorAccessors& a, int i, Element& E, char (&reading)[16],
                SensorThresholdInfoRaw& stir, SensorThresholdInfoConverted& stic)
{
    Text(ipmi, a.reading, i, reading);
    (ipmi.*a.number)(i, E.sensorNumber);
    unsigned char byte = 0;
    (ipmi.*a.entity)(i, byte);
    E.DeviceID = byte;
    if (a.max) {
        Text(ipmi, a.max, i, E.max);
        Text(ipmi, a.min, i, E.min);
    }
    Text(ipmi, a.status, i, E.desc);
    (ipmi.*a.thresholds)(i, stir, stic);
    GetSensorThreshold(stir, stic, E.sti);
    (ipmi.*a.type)(i, byte);
    E.SensorType = byte;
    if (Text(ipmi, a.idString, i, E.IdString) != 0)
        E.IdString[0] = '\0';
}

// Fills `quantity` and up to N elements; -1 when the category has no sensor.
template <typename Element, size_t N>
int FillSensors(IPMIsupport& ipmi, const SensorAccessors& a, int& quantity, Element (&elements)[N],
                char (Element::*reading)[16])
{
    const int count = (ipmi.*a.count)();
    if (count == 0)
        return -1;
    quantity = count;
    SensorThresholdInfoRaw stir = {};
    SensorThresholdInfoConverted stic = {};
    for (int i = 0; i < count && i < int(N); ++i)
        FillSensor(ipmi, a, i, elements[i], elements[i].*reading, stir, stic);
    return 0;
}

struct IpmiCommand {
    unsigned long command;
    int (*fill)(IPMIsupport& ipmi, void* buffer);
};

const IpmiCommand ipmiCommands[] = {
    {INFO_FAN, [](IPMIsupport& ipmi, void* buffer) {
         FanInformation& record = *static_cast<FanInformation*>(buffer);
         return FillSensors(ipmi, fanAccessors, record.quantity, record.fan, &FAN_DEVICE::speed);
     }},
    {INFO_VOLTAGE, [](IPMIsupport& ipmi, void* buffer) {
         VoltageInformation& record = *static_cast<VoltageInformation*>(buffer);
         return FillSensors(ipmi, voltageAccessors, record.quantity, record.voltage, &VOLTAGE_PROBE::CurrentVoltage);
     }},
    {INFO_TEMPERATURE, [](IPMIsupport& ipmi, void* buffer) {
         TemperatureInformation& record = *static_cast<TemperatureInformation*>(buffer);
         return FillSensors(ipmi, temperatureAccessors, record.quantity, record.temperature,
                            &TEMPERATURE_PROBE::CurrentTemperature);
     }},
};

// IsIpmiSupport with ipmiLock held: the facade, made if there is none yet.
int Supported()
{
    if (!pIPMI)
        pIPMI = new IPMIsupport;
    return pIPMI->IsInitOK() ? 1 : 0;
}

// The full discovery, once per facade. After a threshold export built the table of all
// sensors, only the category steps run on it: the walk never runs twice on one Sensor.
int DiscoverSensors()
{
    if (IPMIGetSensorInfoOK)
        return 0;
    Sensor& sensor = pIPMI->sensor;
    const int result = sensor.SensorsInformation ? pIPMI->GetCategorySensorsInfo(sensor.SensorsInformationSize)
                                                 : pIPMI->GetSensorInfo();
    if (result != 0)
        return -1;
    IPMIGetSensorInfoOK = 1;
    return 0;
}

int RunIpmiCommand(unsigned long command, void* buffer)
{
    if (!Supported() || !pIPMI->IsInitOK() || DiscoverSensors() != 0)
        return -1;
    for (const IpmiCommand& entry : ipmiCommands)
        if (entry.command == command)
            return entry.fill(*pIPMI, buffer);
    return 0; // not a sensor command: nothing to fill
}

// What the three threshold exports ask first: the BMC, the record (the listing exports
// clear it), the repository's record count, and the table of all sensors on this facade.
int OpenThresholds(void* buffer, bool listing, int& RecordCount)
{
    if (!Supported() || (listing && !buffer))
        return -1;
    if (listing)
        std::memset(buffer, 0, sizeof(SensorThresholdInformation));
    int version = 0;
    RecordCount = 0;
    if (!pIPMI->IsInitOK() || pIPMI->GetSDRRepositoryInfo(RecordCount, version) != 0)
        return -1;
    if (!pIPMI->sensor.SensorsInformation && pIPMI->GetSensorNumbers(RecordCount) != 0)
        return -1;
    return 0;
}

// Adds the thresholds of the sensor at `position` as the next element; false when the
// position is not in the table.
bool AddThresholds(SensorThresholdInformation& record, int position, int deviceID, int sensorType)
{
    SensorThresholdInfoRaw stir = {};
    SensorThresholdInfoConverted stic = {};
    if (pIPMI->GetThreshold(position, stir, stic) != 0)
        return false;
    SensorThresholdInfo& element = record.SensorThreshold[record.quantity++];
    GetSensorThreshold(stir, stic, element);
    element.DeviceID = deviceID;
    element.SensorType = sensorType;
    return true;
}

const int ThresholdElements = 64;

int ListThresholds(int deviceID, int sensorType, void* buffer)
{
    int RecordCount = 0;
    if (OpenThresholds(buffer, true, RecordCount) != 0)
        return -1;
    SensorNumberInfo sni = {};
    if (pIPMI->GetSensorNumberInfo(static_cast<unsigned char>(deviceID), static_cast<unsigned char>(sensorType),
                                   RecordCount, sni) != 0)
        return -1;
    const int count = sni.quantity < ThresholdElements ? sni.quantity : ThresholdElements;
    if (count == 0)
        return -1;
    SensorThresholdInformation& record = *static_cast<SensorThresholdInformation*>(buffer);
    for (int i = 0; i < count; ++i)
        AddThresholds(record, sni.sensorOrder[i], deviceID, sensorType);
    return 0;
}

int SetThresholds(int deviceID, int sensorType, int thresholdFlag, double thresholdValue)
{
    int RecordCount = 0;
    if (OpenThresholds(nullptr, false, RecordCount) != 0)
        return -1;
    SensorNumberInfo sni = {};
    if (pIPMI->GetSensorNumberInfo(static_cast<unsigned char>(deviceID), static_cast<unsigned char>(sensorType),
                                   RecordCount, sni) != 0)
        return -1;
    unsigned char thresholdValueRaw = 0;
    for (int i = 0; i < sni.quantity; ++i) {
        SensorThresholdInfoRaw stir = {};
        SensorThresholdInfoConverted stic = {};
        SensorFormulaParameter sfp = {};
        if (pIPMI->GetThreshold(sni.sensorOrder[i], stir, stic) != 0)
            return -1;
        pIPMI->GetSensorFormulaParameter(sni.sensorOrder[i], sfp);
        if (pIPMI->GetValueConversion(sfp, thresholdValueRaw, thresholdValue) != 0 ||
            pIPMI->SetThresholdOrder(stir, thresholdFlag, thresholdValueRaw) != 0 ||
            pIPMI->SetSensorThreshold(sni.sensorNumber[i], stir) != 0)
            return -1;
    }
    return 0;
}

// A watchdog or identity request on the facade, 0 or -1. A release since the probe
// leaves a new facade to make (the same answer the probe had on one thread).
template <typename Call>
int Locked(Call call)
{
    std::lock_guard<std::recursive_mutex> hold(ipmiLock);
    return Supported() && call() == 0 ? 0 : -1;
}

// The flag handling of the watchdog exports that hold GetIpmiInfo off: the watchdog flag
// is set before NoEnterIPMI is tested, so a refused call leaves it set.
template <typename Call>
int WithWatchdogFlags(Call call)
{
    if (!IsIpmiSupport())
        return -1;
    NoEnterWatchDogTimer = 1;
    if (NoEnterIPMI.exchange(1))
        return 1;
    const int result = Locked(call);
    NoEnterWatchDogTimer = 0;
    NoEnterIPMI = 0;
    return result;
}

// The flag handling of the other watchdog and identity exports.
template <typename Call>
int WithIpmiFlag(Call call)
{
    if (!IsIpmiSupport())
        return -1;
    if (NoEnterIPMI.exchange(1))
        return 1;
    const int result = Locked(call);
    NoEnterIPMI = 0;
    return result;
}

// StopWatchDogTimer: no time-out action, 180 s, and no reset, so the timer stays stopped.
const int StoppedTimeout = 180000;

} // namespace

int GetSensorThreshold(SensorThresholdInfoRaw stir, SensorThresholdInfoConverted stic, SensorThresholdInfo& sti)
{
    sti.DeviceID = stir.deviceID;
    sti.SensorType = stir.sensorType;
    sti.UpperNonRecoverThresholdValue = stic.UpperNonRecoverThresholdValue;
    sti.UpperCriticalThresholdValue = stic.UpperCriticalThresholdValue;
    sti.UpperNonCriticalThresholdValue = stic.UpperNonCriticalThresholdValue;
    sti.LowerNonRecoverThreshold = stic.LowerNonRecoverThreshold;
    sti.LowerCriticalThreshold = stic.LowerCriticalThreshold;
    sti.LowerNonCriticalThreshold = stic.LowerNonCriticalThreshold;
    sti.MaxThreshold = stic.MaxThreshold;
    sti.MinThreshold = stic.MinThreshold;
    return 0;
}

int IsIpmiSupport(void)
{
    std::lock_guard<std::recursive_mutex> hold(ipmiLock);
    return Supported();
}

int GetIpmiInfo(unsigned long command, void* buffer)
{
    if (NoEnterIPMI || NoEnterWatchDogTimer)
        return 1;
    if (!buffer)
        return -1;
    if (NoEnterIPMI.exchange(1))
        return 1;
    int result;
    {
        std::lock_guard<std::recursive_mutex> hold(ipmiLock);
        result = RunIpmiCommand(command, buffer);
    }
    NoEnterIPMI = 0;
    return result;
}

int GetAllThresholdInfo(void* buffer)
{
    std::lock_guard<std::recursive_mutex> hold(ipmiLock);
    int RecordCount = 0;
    if (OpenThresholds(buffer, true, RecordCount) != 0)
        return -1;
    SensorThresholdInformation& record = *static_cast<SensorThresholdInformation*>(buffer);
    for (int position = 0; position < RecordCount && position < ThresholdElements; ++position) {
        SensorThresholdInfoRaw stir = {};
        SensorThresholdInfoConverted stic = {};
        if (pIPMI->GetThreshold(position, stir, stic) == 0)
            GetSensorThreshold(stir, stic, record.SensorThreshold[record.quantity++]);
    }
    return 0;
}

int GetThresholdInfo(int deviceID, int sensorType, void* buffer)
{
    if (NoEnterGetThreshold.exchange(1))
        return 1;
    int result;
    {
        std::lock_guard<std::recursive_mutex> hold(ipmiLock);
        result = ListThresholds(deviceID, sensorType, buffer);
    }
    NoEnterGetThreshold = 0;
    return result;
}

int SetThresholdInfo(int deviceID, int sensorType, int thresholdFlag, double thresholdValue)
{
    if (NoEnterSetThreshold.exchange(1))
        return 1;
    int result;
    {
        std::lock_guard<std::recursive_mutex> hold(ipmiLock);
        result = SetThresholds(deviceID, sensorType, thresholdFlag, thresholdValue);
    }
    NoEnterSetThreshold = 0;
    return result;
}

int SetWatchDogTimer(unsigned char timerAction, int timeOutValue)
{
    return WithWatchdogFlags([&] {
        return pIPMI->SetWatchDogTimer(timerAction, timeOutValue) == 0 ? pIPMI->ResetWatchDogTimer() : -1;
    });
}

int ResetWatchDogTimer(void)
{
    return WithIpmiFlag([] { return pIPMI->ResetWatchDogTimer(); });
}

int StopWatchDogTimer(void)
{
    return WithIpmiFlag([] { return pIPMI->SetWatchDogTimer(0, StoppedTimeout); });
}

int GetWatchDogTimer(unsigned char* timerAcion, int* timeOutValue, int* presentTimerOutValue)
{
    if (!timerAcion || !timeOutValue || !presentTimerOutValue)
        return -1;
    return WithWatchdogFlags([&] {
        int action = 0, initial = 0, present = 0;
        if (pIPMI->GetWatchDogTimer(action, initial, present) != 0)
            return -1;
        *timerAcion = static_cast<unsigned char>(action & 0xFF);
        *timeOutValue = initial;
        *presentTimerOutValue = present;
        return 0;
    });
}

int GetBMCVersion(unsigned char* majorFirmwareRevision, unsigned char* minorFirmwareRevision)
{
    if (!majorFirmwareRevision || !minorFirmwareRevision)
        return -1;
    return WithIpmiFlag([&] { return pIPMI->GetDeviceID(majorFirmwareRevision, minorFirmwareRevision); });
}

// Processor load: the sampler's process-wide tables. Counters are kept in 32 bits, so
// differences are taken modulo 2^32 on every build.
namespace {

// Held while the tables are sampled: a measurement keeps it across its interval, so
// that another caller's sample cannot come between its two.
std::recursive_mutex samplerLock;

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

int Sample(int nr_cpu);

// Reads until `count` bytes or the end of the file: a read may return fewer bytes than
// asked, and a line cut there would be read as smaller counters.
ssize_t ReadUpTo(tamrin::platform::Platform& machine, int fd, char* text, size_t count)
{
    size_t got = 0;
    while (got < count) {
        const ssize_t n = machine.read(fd, text + got, count - got);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += size_t(n);
    }
    return ssize_t(got);
}

int SampleAll(int quantity)
{
    for (int cpu = 0; cpu < quantity; ++cpu)
        if (Sample(cpu) == -1)
            return -1;
    return 0;
}

} // namespace

int ExecuteFirstTime = 0;

int RetrieveCpuTime(int nr_cpu)
{
    std::lock_guard<std::recursive_mutex> hold(samplerLock);
    return Sample(nr_cpu);
}

namespace {

// RetrieveCpuTime with samplerLock held.
int Sample(int nr_cpu)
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
    const ssize_t n = ReadUpTo(machine, fd, text, StatBytes);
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

} // namespace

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
    std::lock_guard<std::recursive_mutex> hold(samplerLock);
    if (retrieve_all_cpus) {
        // Counted once per process: the run of processors from 0 that have a line.
        while (quantity < MaxCpus && Sample(quantity) == 0)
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

// The decimal number at the start of the next line of `text` (after `*at`). awk ends
// every line it prints: a line without its end was cut short, and so was its number.
bool NextNumber(const std::string& text, size_t& at, long long& value)
{
    if (at >= text.size())
        return false;
    const size_t end = text.find('\n', at);
    if (end == std::string::npos)
        return false;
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
