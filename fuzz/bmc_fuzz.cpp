// Everything the BMC says is the input: its SDR repository, its FRU image and canned
// answers to any request (any completion code, any length, longer than the driver's
// area too), with the arguments the exports are called with. Every IPMI export runs on
// it: the flat ones (discovery, sensors, thresholds, watchdog, firmware revision), then
// the facade's own (sensor tables, FRU, channels, LAN, users).
//
// The input, in order (what is missing is empty or zero):
//   10 bytes of settings  sdr-read-max (0: not set), entity ID and sensor type of the
//                         threshold exports, threshold selector, threshold value (16-bit
//                         little-endian, in eighths), watchdog action, watchdog time-out
//                         (in 4 s), channel, user ID
//   2 + N bytes           bmc/sdr.bin, its length first (little-endian)
//   2 + N bytes           bmc/fru.bin likewise (absent when empty)
//   rules to the end      each NETFN CMD CONTROL DATA... CC RESPONSE..., CONTROL giving
//                         the number of DATA bytes (bits 2..0) and 256 more response
//                         bytes (bit 3), a byte after CC the number of RESPONSE bytes;
//                         written as the lines of bmc/responses
// fuzz/make-seeds.py writes the demo server's and ipmi_sim's BMC in this layout.
#include "IPMI/IPMIsupport.h"
#include "Tamrin.h"
#include "fuzz/FruTexts.h"
#include "fuzz/FuzzMachine.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Settings {
    unsigned char sdrReadMax;
    unsigned char entity;
    unsigned char sensorType;
    unsigned char thresholdFlag;
    unsigned char valueLow, valueHigh;
    unsigned char watchdogAction;
    unsigned char watchdogTimeout;
    unsigned char channel;
    unsigned char user;
};

// Takes bytes from the front of the input.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    unsigned char byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string bytes(size_t count)
    {
        const size_t taken = count < size_ - at_ ? count : size_ - at_;
        std::string out(reinterpret_cast<const char*>(data_ + at_), taken);
        at_ += taken;
        return out;
    }
    std::string counted()
    {
        const size_t low = byte();
        return bytes(low | size_t(byte()) << 8);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

void hex(std::string& line, unsigned char byte)
{
    char word[4];
    std::snprintf(word, sizeof word, "%02x ", byte);
    line += word;
}

// The rules as the lines of bmc/responses.
std::string Responses(Reader& in)
{
    std::string text;
    while (!in.empty()) {
        std::string line;
        hex(line, in.byte()); // network function
        hex(line, in.byte()); // command
        const unsigned char control = in.byte();
        for (const char byte : in.bytes(control & 0x07))
            hex(line, static_cast<unsigned char>(byte));
        line += "=> ";
        hex(line, in.byte()); // completion code
        const size_t count = in.byte() + (control & 0x08 ? 256 : 0);
        for (const char byte : in.bytes(count))
            hex(line, static_cast<unsigned char>(byte));
        text += line + "\n";
    }
    return text;
}

// Runs `call` on a fenced record of `size` bytes.
template <typename Call>
void Fenced(size_t size, Call call)
{
    static Call* current;
    current = &call;
    fuzz::fenced(size, [](void* record) { (*current)(record); });
}

// A text of at most 64 bytes, terminated inside them.
template <typename Get>
void Text(Get get)
{
    Fenced(64, [&](void* record) {
        char* text = static_cast<char*>(record);
        if (get(text) == 0 && std::memchr(text, '\0', 64) == nullptr)
            __builtin_trap();
    });
}

void FlatExports(const Settings& s)
{
    IsIpmiSupport();
    Fenced(sizeof(FanInformation), [](void* record) { GetIpmiInfo(INFO_FAN, record); });
    Fenced(sizeof(VoltageInformation), [](void* record) { GetIpmiInfo(INFO_VOLTAGE, record); });
    Fenced(sizeof(TemperatureInformation), [](void* record) { GetIpmiInfo(INFO_TEMPERATURE, record); });
    Fenced(sizeof(SysInformation), [](void* record) { GetIpmiInfo(INFO_SYSTEM, record); });
    Fenced(sizeof(SensorThresholdInformation), [](void* record) { GetAllThresholdInfo(record); });
    Fenced(sizeof(SensorThresholdInformation),
           [&](void* record) { GetThresholdInfo(s.entity, s.sensorType, record); });
    const double value = static_cast<short>(s.valueLow | s.valueHigh << 8) / 8.0;
    SetThresholdInfo(s.entity, s.sensorType, s.thresholdFlag % 8, value);
    Fenced(sizeof(SensorThresholdInformation),
           [&](void* record) { GetThresholdInfo(s.entity, s.sensorType, record); });

    SetWatchDogTimer(s.watchdogAction, s.watchdogTimeout * 4000);
    unsigned char action = 0;
    int initial = 0, present = 0;
    GetWatchDogTimer(&action, &initial, &present);
    ResetWatchDogTimer();
    StopWatchDogTimer();
    GetWatchDogTimer(&action, &initial, &present);
    unsigned char major = 0, minor = 0;
    GetBMCVersion(&major, &minor);
}

// One category of the facade's sensor tables, each accessor on each sensor it counts.
struct Category {
    int (IPMIsupport::*count)();
    int (IPMIsupport::*texts[6])(int, char*);
    int (IPMIsupport::*bytes[3])(int, unsigned char&);
    int (IPMIsupport::*thresholds)(int, SensorThresholdInfoRaw&, SensorThresholdInfoConverted&);
};

const Category categories[] = {
    {&IPMIsupport::GetFanSensorsNum,
     {&IPMIsupport::GetFanIDString, &IPMIsupport::GetFanSpeed, &IPMIsupport::GetFanStatusDescription},
     {&IPMIsupport::GetFanEntityID, &IPMIsupport::GetFanSensorNumber, &IPMIsupport::GetFanSensorType},
     &IPMIsupport::GetFanSensorThreshold},
    {&IPMIsupport::GetVoltSensorsNum,
     {&IPMIsupport::GetVoltageIDString, &IPMIsupport::GetVoltageCurrent, &IPMIsupport::GetVoltageMax,
      &IPMIsupport::GetVoltageMin, &IPMIsupport::GetVoltageStatusDescription},
     {&IPMIsupport::GetVoltageEntityID, &IPMIsupport::GetVoltageSensorNumber, &IPMIsupport::GetVoltageSensorType},
     &IPMIsupport::GetVoltageSensorThreshold},
    {&IPMIsupport::GetTemSensorsNum,
     {&IPMIsupport::GetTemperatureIDString, &IPMIsupport::GetTemperatureCurrent,
      &IPMIsupport::GetTemperatureStatusDescription},
     {&IPMIsupport::GetTemperatureEntityID, &IPMIsupport::GetTemperatureSensorNumber,
      &IPMIsupport::GetTemperatureSensorType},
     &IPMIsupport::GetTemperatureSensorThreshold},
};

void SensorTables(IPMIsupport& ipmi)
{
    if (ipmi.GetSensorInfo() != 0)
        return;
    for (const Category& category : categories) {
        const int count = (ipmi.*category.count)();
        if (count < 0 || count > SensorTableSize)
            __builtin_trap(); // more sensors counted than a table holds
        for (int n = 0; n < count; ++n) {
            for (auto text : category.texts)
                if (text)
                    Text([&](char* result) { return (ipmi.*text)(n, result); });
            for (auto byte : category.bytes) {
                unsigned char value = 0;
                (ipmi.*byte)(n, value);
            }
            SensorThresholdInfoRaw stir = {};
            SensorThresholdInfoConverted stic = {};
            (ipmi.*category.thresholds)(n, stir, stic);
        }
    }
}

void FacadeExports(const Settings& s)
{
    IPMIsupport ipmi;
    SensorTables(ipmi);
    ipmi.GetFRUInfo();
    for (auto text : fuzz::FruTexts)
        Text([&](char* result) { return (ipmi.*text)(result); });
    Fenced(sizeof(ChannelInfo), [&](void* record) { ipmi.GetChannelInfo(s.channel, static_cast<ChannelInfo*>(record)); });
    Fenced(sizeof(ChannelInfo), [&](void* record) { ipmi.GetLANChannelInfo(static_cast<ChannelInfo*>(record)); });
    const LANParameter lan = {s.channel, {192, 168, 1, 20}, {0x00, 0x1b, 0x63, 0x01, 0x02, 0x03}, {255, 255, 255, 0}};
    ipmi.SetLANParameter(lan);
    ipmi.SetUserInfo(s.user, "operator", "a password of more than sixteen bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    Settings s;
    unsigned char* fields[] = {&s.sdrReadMax, &s.entity, &s.sensorType, &s.thresholdFlag, &s.valueLow,
                               &s.valueHigh, &s.watchdogAction, &s.watchdogTimeout, &s.channel, &s.user};
    for (unsigned char* field : fields)
        *field = in.byte();
    std::vector<std::pair<std::string, std::string>> files = {{"bmc/sdr.bin", in.counted()}};
    const std::string fru = in.counted();
    if (!fru.empty())
        files.push_back({"bmc/fru.bin", fru});
    files.push_back({"bmc/responses", Responses(in)});
    if (s.sdrReadMax)
        files.push_back({"machine.conf", "sdr-read-max = " + std::to_string(s.sdrReadMax) + "\n"});
    fuzz::FuzzMachine machine(files);
    FlatExports(s);
    release(); // the facade below is the process's only one
    FacadeExports(s);
    return 0;
}
