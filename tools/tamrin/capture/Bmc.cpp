// capture of the BMC: its SDR repository as bmc/sdr.bin (records back to back, as
// `ipmitool sdr dump` writes them), its FRU inventory as bmc/fru.bin (the raw image, as
// `ipmitool fru read 0` writes it), and as bmc/responses rules the answers that the
// library's readers ask for: Get Device ID, Get Channel Info of channels 1 to 7, and for
// each full sensor record Get Sensor Reading and Get Sensor Thresholds. Nothing about
// users is asked, so no password can be recorded.
#include "BmcTransport.h"
#include "Capture.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr unsigned char Storage = 0x0A, SensorEvent = 0x04, Application = 0x06;
constexpr unsigned char GetSdr = 0x23, ReserveRepository = 0x22;
constexpr unsigned char GetSensorReading = 0x2D, GetSensorThresholds = 0x27, GetDeviceId = 0x01;
constexpr unsigned char GetChannelInfo = 0x42, LastChannel = 7;
constexpr unsigned char GetFruAreaInfo = 0x10, ReadFruData = 0x11, FruDevice = 0;
constexpr size_t FruPart = 16;             // bytes a Read FRU Data, which every BMC returns

constexpr unsigned char Cancelled = 0xC5;  // the reservation was lost: reserve again
constexpr unsigned char TooMany = 0xCA;    // cannot return that many bytes: read in parts
constexpr size_t Part = 16;                // bytes a part, which every BMC returns
constexpr size_t HeaderSize = 5;           // record ID, version, type, length
constexpr unsigned char FullSensor = 0x01;
constexpr unsigned LastRecord = 0xFFFF;
constexpr size_t MostRecords = 4096;       // a repository that goes on is cut here
constexpr int Retries = 3;                 // reservations lost on one record

struct Walk {
    explicit Walk(bmc::Transport& transport) : bmc(transport) {}
    bmc::Transport& bmc;
    unsigned reservation = 0;
    bool parts = false; // whole records were refused
    std::string why;    // why the walk stopped early

    bool reserve()
    {
        bmc::Answer answer;
        if (!bmc.send(Storage, ReserveRepository, {}, answer) || answer.completionCode ||
            answer.data.size() < 2)
            return false;
        reservation = unsigned(answer.data[0] | answer.data[1] << 8);
        return true;
    }

    // Get SDR of `count` bytes (0xFF: the whole record) of record `id` from `offset`.
    bool read(unsigned id, unsigned char offset, unsigned char count, bmc::Answer& answer)
    {
        for (int attempt = 0; attempt <= Retries; ++attempt) {
            const std::vector<unsigned char> request{
                uint8_t(reservation), uint8_t(reservation >> 8), uint8_t(id), uint8_t(id >> 8),
                offset, count};
            if (!bmc.send(Storage, GetSdr, request, answer)) {
                why = "the driver call failed";
                return false;
            }
            if (answer.completionCode != Cancelled || !reserve())
                break;
        }
        return true;
    }

    // Record `id` into `record`, with the ID of the next record; false at a failure.
    bool record(unsigned id, Bytes& record, unsigned& next)
    {
        bmc::Answer answer;
        if (!parts) {
            if (!read(id, 0, 0xFF, answer))
                return false;
            if (answer.completionCode == TooMany)
                parts = true;
        }
        if (parts && !read(id, 0, HeaderSize, answer))
            return false;
        if (answer.completionCode) {
            char code[64];
            std::snprintf(code, sizeof code, "Get SDR of record 0x%04x answered 0x%02x", id,
                          answer.completionCode);
            why = code;
            return false;
        }
        if (answer.data.size() < 2 + HeaderSize) {
            why = "a record shorter than its header";
            return false;
        }
        next = unsigned(answer.data[0] | answer.data[1] << 8);
        record.assign(answer.data.begin() + 2, answer.data.end());
        const size_t size = HeaderSize + record[4];
        while (parts && record.size() < size) {
            const size_t count = std::min(Part, size - record.size());
            if (!read(id, uint8_t(record.size()), uint8_t(count), answer))
                return false;
            if (answer.completionCode || answer.data.size() <= 2) {
                why = "a part of a record could not be read";
                return false;
            }
            record.insert(record.end(), answer.data.begin() + 2,
                          answer.data.begin() + long(std::min(answer.data.size(), 2 + count)));
        }
        if (record.size() < size) {
            why = "a record shorter than its length";
            return false;
        }
        record.resize(size);
        return true;
    }
};

std::string hex(const std::vector<unsigned char>& bytes)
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
std::string rule(unsigned char netFn, unsigned char cmd, const std::vector<unsigned char>& data,
                 const bmc::Answer& answer)
{
    char head[16];
    std::snprintf(head, sizeof head, "%02x %02x", netFn, cmd);
    char code[8];
    std::snprintf(code, sizeof code, "%02x", answer.completionCode);
    return head + hex(data) + " => " + code + hex(answer.data) + "\n";
}

// Asks and writes the rule; a failed driver call leaves the request to the BMC's own
// behaviour in the replay.
void ask(bmc::Transport& bmc, unsigned char netFn, unsigned char cmd,
         const std::vector<unsigned char>& data, std::string& rules)
{
    bmc::Answer answer;
    if (bmc.send(netFn, cmd, data, answer))
        rules += rule(netFn, cmd, data, answer);
}

// FRU device 0's whole image, read in parts as its area info sizes it; empty when the
// BMC has none. A device read by words is not read (`why` says so).
Bytes fruImage(bmc::Transport& bmc, std::string& why)
{
    bmc::Answer answer;
    if (!bmc.send(Storage, GetFruAreaInfo, {FruDevice}, answer) || answer.completionCode ||
        answer.data.size() < 3)
        return {};
    if (answer.data[2] & 0x01) {
        why = "its FRU device is read by words, which the library does not do";
        return {};
    }
    const size_t size = size_t(answer.data[0] | answer.data[1] << 8);
    Bytes image;
    while (image.size() < size) {
        const size_t count = std::min(FruPart, size - image.size());
        const std::vector<unsigned char> request{FruDevice, uint8_t(image.size()),
                                                 uint8_t(image.size() >> 8), uint8_t(count)};
        if (!bmc.send(Storage, ReadFruData, request, answer) || answer.completionCode ||
            answer.data.size() < 2 || answer.data[0] == 0) {
            why = "its FRU image was read up to byte " + std::to_string(image.size());
            break;
        }
        const size_t got = std::min<size_t>({answer.data[0], answer.data.size() - 1, count});
        image.insert(image.end(), answer.data.begin() + 1, answer.data.begin() + 1 + long(got));
    }
    return image;
}

// Why no BMC is asked, or empty when one is.
std::string noBmc(const Capturer& capturer)
{
    if (!capturer.context || capturer.context->library.path().empty())
        return "libTamrin.so could not be loaded";
    return "";
}

} // namespace

void captureBmc(Capturer& capturer)
{
    const std::string none = noBmc(capturer);
    if (!none.empty()) {
        capturer.note("BMC", none, "");
        return;
    }
    // The library's driver first; on current kernels the kernel's message handler.
    bmc::LibraryTransport library(capturer.context->library);
    bmc::KernelTransport kernel(capturer.path("/dev/ipmi0"));
    std::string why, kernelWhy;
    const bool simulated = !capturer.context->machine.empty();
    bmc::Transport* chosen = nullptr;
    if (capturer.root.empty() || simulated)
        chosen = library.open(why) ? &library : nullptr;
    else
        why = "the library's driver is not asked for a made-up machine";
    if (!chosen && !simulated)
        chosen = kernel.open(kernelWhy) ? &kernel : nullptr;
    if (!chosen) {
        capturer.note("BMC", simulated ? why : why + "; " + kernelWhy,
                      "load the ipmi_si and ipmi_devintf kernel modules, and run as root");
        return;
    }
    bmc::Transport& bmc = *chosen;
    Walk walk(bmc);
    walk.reserve(); // without a reservation, reservation 0 reads whole records
    Bytes repository;
    std::vector<unsigned char> sensors;
    size_t records = 0;
    std::vector<unsigned> seen;
    for (unsigned id = 0, next = 0; records < MostRecords; id = next) {
        Bytes record;
        if (!walk.record(id, record, next))
            break;
        repository.insert(repository.end(), record.begin(), record.end());
        ++records;
        if (record[3] == FullSensor && record.size() > HeaderSize + 2 &&
            std::find(sensors.begin(), sensors.end(), record[HeaderSize + 2]) == sensors.end())
            sensors.push_back(record[HeaderSize + 2]);
        seen.push_back(id);
        if (next == LastRecord || std::find(seen.begin(), seen.end(), next) != seen.end())
            break;
    }
    if (!walk.why.empty())
        capturer.fail("BMC", "the SDR repository was read up to record " +
                                 std::to_string(records) + ": " + walk.why, "try again");
    if (records)
        store(capturer, "bmc/sdr.bin", repository,
              "the BMC's SDR repository, " + std::to_string(records) + " records");
    std::string rules = "# The BMC's answers when it was captured\n";
    ask(bmc, Application, GetDeviceId, {}, rules);
    for (unsigned char channel = 1; channel <= LastChannel; ++channel)
        ask(bmc, Application, GetChannelInfo, {channel}, rules);
    for (const unsigned char sensor : sensors) {
        ask(bmc, SensorEvent, GetSensorReading, {sensor}, rules);
        ask(bmc, SensorEvent, GetSensorThresholds, {sensor}, rules);
    }
    store(capturer, "bmc/responses", Bytes(rules.begin(), rules.end()),
          "the BMC's identity and channels, and the readings and thresholds of " +
              std::to_string(sensors.size()) + " sensors");
    std::string fruWhy;
    const Bytes fru = fruImage(bmc, fruWhy);
    if (!fruWhy.empty())
        capturer.fail("BMC", fruWhy, "try again");
    if (!fru.empty())
        store(capturer, "bmc/fru.bin", fru,
              "the BMC's FRU inventory, " + std::to_string(fru.size()) + " bytes");
    if (walk.parts)
        capturer.conf += "# The BMC refused whole records (0xCA); they were read 16 bytes at a "
                         "time.\nsdr-read-max = 16\n";
}
