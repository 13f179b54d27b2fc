// capture of the BMC: its SDR repository as bmc/sdr.bin (records back to back, as
// `ipmitool sdr dump` writes them), its FRU inventory as bmc/fru.bin (the raw image, as
// `ipmitool fru read 0` writes it), and as bmc/responses rules the answers that the
// library's readers ask for: Get Device ID, Get Channel Info of channels 1 to 7, and for
// each full sensor record Get Sensor Reading and Get Sensor Thresholds. Nothing about
// users is asked, so no password can be recorded.
//
// The BMC is reached as the library reaches it, through the driver's record on the
// machine's /dev/ipmi (the vendor device, the kernel's standard device in its place, or a
// simulated BMC), and its repository is read with the library's own record reading.
#include "Capture.h"

#include "IPMI/SdrReading.h"
#include "platform/IpmiDevice.h"
#include "platform/IpmiDriver.h"
#include "platform/IpmiNumbers.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {

namespace ipmi = tamrin::ipmi;
namespace sdr = tamrin::ipmi::sdr;
using tamrin::platform::Platform;

constexpr unsigned char LastChannel = 7;
constexpr unsigned char FruDevice = 0;
constexpr size_t FruPart = 16;       // bytes a Read FRU Data, which every BMC returns
constexpr unsigned char FullSensor = 0x01;
constexpr unsigned LastRecord = 0xFFFF;
constexpr size_t MostRecords = 4096; // a repository that goes on is cut here

struct Answer {
    unsigned char completionCode = 0;
    Bytes data; // after the completion code
};

// The machine's BMC behind its driver.
class Driver final : public sdr::Link {
public:
    explicit Driver(Platform& machine) : machine_(machine) {}
    ~Driver() override
    {
        if (fd_ >= 0)
            machine_.close(fd_);
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Opens the driver's device; false with the reason in `why`.
    bool open(std::string& why)
    {
        fd_ = machine_.open(tamrin::platform::ipmi::VendorDevice, O_RDONLY);
        if (fd_ < 0) {
            why = std::string(tamrin::platform::ipmi::VendorDevice) + " cannot be opened: " +
                  std::strerror(errno);
            return false;
        }
        std::string device;
        if (machine_.ipmiDevice(fd_, device, standard_) != 0)
            standard_ = false;
        return true;
    }

    // Whether the device opened is the kernel's standard one rather than the vendor's.
    bool standard() const { return standard_; }

    // One request; false when the driver call failed.
    bool send(unsigned char netFn, unsigned char cmd, const Bytes& data, Answer& answer)
    {
        int length = 0;
        const int completionCode = request(netFn, cmd, data.data(), int(data.size()), length);
        if (completionCode < 0)
            return false;
        answer.completionCode = static_cast<unsigned char>(completionCode);
        answer.data.assign(response_, response_ + length);
        return true;
    }

    int transact(uint8_t cmd, const unsigned char* data, int length, const unsigned char*& response,
                 int& responseLength) override
    {
        response = response_;
        return request(ipmi::netfn::Storage, cmd, data, length, responseLength);
    }

    // Whether a driver call failed since the device was opened.
    bool failed() const { return failed_; }

private:
    // The completion code, or -1 when the driver call failed.
    int request(unsigned char netFn, unsigned char cmd, const unsigned char* data, int length,
                int& responseLength)
    {
        Bytes bytes(data, data + length);
        std::memset(response_, 0, sizeof response_);
        responseLength = 0;
        const tamrin::platform::ipmi::DriverRequest sent = {
            netFn, cmd, 0, 0, bytes.empty() ? nullptr : bytes.data(), unsigned(bytes.size())};
        unsigned char completionCode = 0;
        if (tamrin::platform::ipmi::sendRequest(machine_, fd_, sent, tamrin::platform::ipmi::RequestTimeout,
                                                response_, responseLength, completionCode) != 0) {
            failed_ = true;
            return -1;
        }
        return completionCode;
    }

    Platform& machine_;
    int fd_ = -1;
    bool standard_ = false;
    bool failed_ = false;
    unsigned char response_[IPMI_RESPONSE_AREA_SIZE] = {};
};

// The repository as read, record by record, with why the walk stopped early.
struct Repository {
    Bytes bytes;
    size_t records = 0;
    std::vector<unsigned char> sensors; // the full sensor records' numbers, in order
    sdr::Reads reads;
    std::string why;
};

std::string readFailure(const Driver& bmc, int completionCode, unsigned id)
{
    if (bmc.failed())
        return "the driver call failed";
    char text[64];
    if (completionCode < 0)
        std::snprintf(text, sizeof text, "record 0x%04x could not be read in parts", id);
    else
        std::snprintf(text, sizeof text, "Get SDR of record 0x%04x answered 0x%02x", id, completionCode);
    return text;
}

// Record `id`, cut to its length, with the ID of the next; false with `why` set.
bool readRecord(Driver& bmc, Repository& repository, unsigned id, Bytes& record, unsigned& next)
{
    unsigned char bytes[IPMI_RESPONSE_AREA_SIZE];
    int got = 0;
    unsigned short following = 0;
    const int completionCode =
        sdr::ReadRecord(bmc, 0, int(id), sdr::WholeRecord, bytes, got, following, &repository.reads);
    if (completionCode != 0) {
        repository.why = readFailure(bmc, completionCode, id);
        return false;
    }
    if (got < sdr::HeaderBytes) {
        repository.why = "a record shorter than its header";
        return false;
    }
    const int size = sdr::HeaderBytes + bytes[4];
    if (got < size) {
        repository.why = "a record shorter than its length";
        return false;
    }
    record.assign(bytes, bytes + size);
    next = following;
    return true;
}

void noteSensor(std::vector<unsigned char>& sensors, unsigned char number)
{
    if (std::find(sensors.begin(), sensors.end(), number) == sensors.end())
        sensors.push_back(number);
}

// The records from the first to the end marker, as the library reads each.
Repository readRepository(Driver& bmc)
{
    Repository repository;
    std::vector<unsigned> seen;
    for (unsigned id = 0, next = 0; repository.records < MostRecords; id = next) {
        Bytes record;
        if (!readRecord(bmc, repository, id, record, next))
            break;
        repository.bytes.insert(repository.bytes.end(), record.begin(), record.end());
        ++repository.records;
        if (record[3] == FullSensor && record.size() > size_t(sdr::HeaderBytes) + 2)
            noteSensor(repository.sensors, record[sdr::HeaderBytes + 2]);
        seen.push_back(id);
        if (next == LastRecord || std::find(seen.begin(), seen.end(), next) != seen.end())
            break;
    }
    return repository;
}

std::string hex(const Bytes& bytes)
{
    std::string text;
    char byte[4];
    for (const unsigned char b : bytes) {
        std::snprintf(byte, sizeof byte, " %02x", b);
        text += byte;
    }
    return text;
}

// One bmc/responses rule: the request, and the answer the BMC gave it.
std::string rule(unsigned char netFn, unsigned char cmd, const Bytes& data, const Answer& answer)
{
    char head[16];
    std::snprintf(head, sizeof head, "%02x %02x", netFn, cmd);
    char code[8];
    std::snprintf(code, sizeof code, "%02x", answer.completionCode);
    return head + hex(data) + " => " + code + hex(answer.data) + "\n";
}

// Asks and writes the rule; a failed driver call leaves the request to the BMC's own
// behaviour in the replay.
void ask(Driver& bmc, unsigned char netFn, unsigned char cmd, const Bytes& data, std::string& rules)
{
    Answer answer;
    if (bmc.send(netFn, cmd, data, answer))
        rules += rule(netFn, cmd, data, answer);
}

// FRU device 0's whole image, read in parts as its area info sizes it; empty when the
// BMC has none. A device read by words is not read (`why` says so).
Bytes fruImage(Driver& bmc, std::string& why)
{
    Answer answer;
    if (!bmc.send(ipmi::netfn::Storage, ipmi::storage::GetFruInventoryAreaInfo, {FruDevice}, answer) ||
        answer.completionCode || answer.data.size() < 3)
        return {};
    if (answer.data[2] & 0x01) {
        why = "its FRU device is read by words, which the library does not do";
        return {};
    }
    const size_t size = size_t(answer.data[0] | answer.data[1] << 8);
    Bytes image;
    while (image.size() < size) {
        const size_t count = std::min(FruPart, size - image.size());
        const Bytes request{FruDevice, uint8_t(image.size()), uint8_t(image.size() >> 8), uint8_t(count)};
        if (!bmc.send(ipmi::netfn::Storage, ipmi::storage::ReadFruData, request, answer) ||
            answer.completionCode || answer.data.size() < 2 || answer.data[0] == 0) {
            why = "its FRU image was read up to byte " + std::to_string(image.size());
            break;
        }
        const size_t got = std::min<size_t>({answer.data[0], answer.data.size() - 1, count});
        image.insert(image.end(), answer.data.begin() + 1, answer.data.begin() + 1 + long(got));
    }
    return image;
}

// The answers of the BMC's identity, channels and sensors.
std::string answers(Driver& bmc, const std::vector<unsigned char>& sensors)
{
    std::string rules = "# The BMC's answers when it was captured\n";
    ask(bmc, ipmi::netfn::App, ipmi::app::GetDeviceId, {}, rules);
    for (unsigned char channel = 1; channel <= LastChannel; ++channel)
        ask(bmc, ipmi::netfn::App, ipmi::app::GetChannelInfo, {channel}, rules);
    for (const unsigned char sensor : sensors) {
        ask(bmc, ipmi::netfn::SensorEvent, ipmi::sensor::GetSensorReading, {sensor}, rules);
        ask(bmc, ipmi::netfn::SensorEvent, ipmi::sensor::GetSensorThresholds, {sensor}, rules);
    }
    return rules;
}

} // namespace

void captureBmc(Capturer& capturer)
{
    Driver bmc(*capturer.machine);
    std::string why;
    if (!bmc.open(why)) {
        capturer.note("BMC", why, "load the ipmi_si and ipmi_devintf kernel modules, and run as root");
        return;
    }
    // The replay's BMC is reached as this one was: the kernel's device takes the BMC's
    // answer for its presence, the vendor's probes the ports.
    if (bmc.standard())
        capturer.conf += "# The BMC was reached through the kernel's standard IPMI device.\n"
                         "ipmi-driver = kernel\n";
    const Repository repository = readRepository(bmc);
    if (!repository.why.empty())
        capturer.fail("BMC", "the SDR repository was read up to record " +
                                 std::to_string(repository.records) + ": " + repository.why, "try again");
    if (repository.records)
        store(capturer, "bmc/sdr.bin", repository.bytes,
              "the BMC's SDR repository, " + std::to_string(repository.records) + " records");
    const std::string rules = answers(bmc, repository.sensors);
    store(capturer, "bmc/responses", Bytes(rules.begin(), rules.end()),
          "the BMC's identity and channels, and the readings and thresholds of " +
              std::to_string(repository.sensors.size()) + " sensors");
    std::string fruWhy;
    const Bytes fru = fruImage(bmc, fruWhy);
    if (!fruWhy.empty())
        capturer.fail("BMC", fruWhy, "try again");
    if (!fru.empty())
        store(capturer, "bmc/fru.bin", fru, "the BMC's FRU inventory, " + std::to_string(fru.size()) + " bytes");
    // The replay's BMC serves as much as this one did, and refuses what it refused.
    if (repository.reads.refused)
        capturer.conf += "# The BMC refused long answers (0xCA): none carried more than " +
                         std::to_string(repository.reads.largest) + " record bytes.\nsdr-read-max = " +
                         std::to_string(repository.reads.largest) + "\n";
}
