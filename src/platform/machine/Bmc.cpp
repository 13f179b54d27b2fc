/*
 * Answers the IPMI requests sent through open descriptors of the simulated /dev/ipmi. Opening the
 * device yields a Driver, whose ioctl turns the caller's message into a BmcRequest, passes it to
 * the Controller and copies the answer back into the caller's memory. The Controller tries the
 * rules it loaded at construction, then its services in a fixed order, and records the exchange if
 * a transcript is set. Descriptors opened from one Bmc share its Controller, so state changed
 * through one is seen through the others.
 */
#include "platform/machine/Bmc.h"

#include "platform/IpmiDriver.h"
#include "platform/machine/BmcUsers.h"
#include "platform/machine/FruInventory.h"
#include "platform/machine/LanConfiguration.h"
#include "platform/machine/SdrRepository.h"
#include "platform/machine/SensorThresholds.h"
#include "platform/machine/Watchdog.h"
#include "platform/machine/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace tamrin::platform::machine {

namespace {

constexpr size_t PasswordStart = 2; // after user ID and operation
constexpr size_t MaxRequestBytes = 256;

struct Rule {
    BmcRequest request; // data: the prefix a request's data must begin with
    BmcAnswer answer;
};

// One hex byte, with or without 0x.
bool parseByte(const std::string& word, uint8_t& value)
{
    // The prefix is stripped and put back below, so "20" and "0x20" both give 32. The two-digit
    // limit keeps the value within a byte: "100" is refused rather than cut.
    const std::string digits = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')
                                   ? word.substr(2) : word;
    uint64_t number;
    if (digits.empty() || digits.size() > 2 || !parseNumber("0x" + digits, number))
        return false;
    value = uint8_t(number);
    return true;
}

// Appends to `bytes` and may leave some there on failure. Blank text succeeds with nothing added,
// so parseRule checks the sizes itself.
bool parseBytes(const std::string& text, Bytes& bytes)
{
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        uint8_t value;
        if (!parseByte(word, value))
            return false;
        bytes.push_back(value);
    }
    return true;
}

// "04 27 05 => 00 3f" gives network function 0x04, command 0x27 and data prefix {05}, answered by
// completion code 0 with data {3f}. The left side needs at least two bytes and the right at least
// one; `rule` is untouched on failure.
bool parseRule(const std::string& text, Rule& rule)
{
    const size_t arrow = text.find("=>");
    Bytes left, right;
    if (arrow == std::string::npos || !parseBytes(text.substr(0, arrow), left) ||
        !parseBytes(text.substr(arrow + 2), right) || left.size() < 2 || right.empty())
        return false;
    rule.request = {left[0], left[1], Bytes(left.begin() + 2, left.end())};
    rule.answer = {right[0], Bytes(right.begin() + 1, right.end())};
    return true;
}

// The size test must come before std::equal, which reads as many request bytes as the prefix has.
// An empty prefix matches any data.
bool matches(const Rule& rule, const BmcRequest& request)
{
    const Bytes& prefix = rule.request.data;
    return rule.request.netFn == request.netFn && rule.request.cmd == request.cmd &&
           prefix.size() <= request.data.size() &&
           std::equal(prefix.begin(), prefix.end(), request.data.begin());
}

// `maskedFrom` is an index into `rest`, not counting `first`; bytes from there on are written as
// "**", so their number still shows.
std::string hex(uint8_t first, const Bytes& rest, size_t maskedFrom = SIZE_MAX)
{
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x", first);
    std::string line = byte;
    for (size_t i = 0; i < rest.size(); ++i) {
        std::snprintf(byte, sizeof byte, "%02x", rest[i]);
        line += ' ';
        line += i >= maskedFrom ? "**" : byte;
    }
    return line;
}

} // namespace

class Bmc::Controller {
public:
    Controller(const std::string& directory, const MachineConf& conf, const uint64_t& clock)
        : repository_(directory + "/bmc/sdr.bin", conf.sdrReadMax), fru_(directory + "/bmc/fru.bin"),
          watchdog_(clock)
    {
        // Runs in the body because loading rules may seed thresholds_, which must already be
        // constructed.
        loadRules(directory + "/bmc/responses");
        if (const char* path = std::getenv("TAMRIN_TRANSCRIPT"))
            transcript_ = path;
    }

    BmcAnswer serve(const BmcRequest& request)
    {
        BmcAnswer answer = respond(request);
        record(request, answer);
        return answer;
    }

private:
    void loadRules(const std::string& path)
    {
        std::string contents;
        // A BMC answers a few hundred kinds of request; a megabyte of rules is thousands.
        if (!readFile(path, MiB, contents))
            return;
        for (const Line& line : meaningfulLines(contents)) {
            Rule rule;
            if (!parseRule(line.text, rule)) {
                // A bad line costs only itself; the lines after it are still loaded.
                complain(path, line.number, "expected 'NETFN CMD [DATA ...] => CC [RESPONSE ...]' "
                                            "in hex bytes; rule ignored");
                continue;
            }
            // Kept in rules_, such a rule would answer every matching request with the same bytes
            // before thresholds_ was asked. A rule without a sensor number, or with another
            // completion code, stays an ordinary rule.
            const bool initialThresholds = rule.request.netFn == netfn::SensorEvent &&
                                           rule.request.cmd == sensor::GetSensorThresholds &&
                                           !rule.request.data.empty() && rule.answer.completionCode == cc::Ok;
            if (initialThresholds)
                thresholds_.seed(rule.request.data[0], rule.answer.data);
            else
                rules_.push_back(rule);
        }
    }

    BmcAnswer respond(const BmcRequest& request)
    {
        // A matching rule ends the search, so no service sees the request and none of their state
        // changes.
        for (const Rule& rule : rules_)
            if (matches(rule, request))
                return rule.answer;
        BmcService* const services[] = {&repository_, &thresholds_, &fru_, &watchdog_, &lan_, &users_};
        BmcAnswer answer;
        for (BmcService* service : services)
            if (service->answer(request, answer))
                return answer;
        return {cc::InvalidCommand, {}};
    }

    void record(const BmcRequest& request, const BmcAnswer& answer)
    {
        if (transcript_.empty())
            return;
        FILE* file = std::fopen(transcript_.c_str(), "a");
        if (!file) {
            complain(transcript_, 0, std::string("transcript cannot be written: ") + std::strerror(errno));
            // Clearing the path turns recording off, so a file that cannot be opened is reported
            // once and not at each request.
            transcript_.clear();
            return;
        }
        Bytes sent = request.data;
        sent.insert(sent.begin(), request.cmd);
        const bool password = request.netFn == netfn::App && request.cmd == app::SetUserPassword;
        // `sent` has the command in front of the data, which moves the password one place on, to
        // index 3. Setting a password for user 2 is written as "06 47 02 02 ** **" and so on.
        std::fprintf(file, "> %s\n< %s\n", hex(request.netFn, sent, password ? PasswordStart + 1 : SIZE_MAX).c_str(),
                     hex(answer.completionCode, answer.data).c_str());
        std::fclose(file);
    }

    std::vector<Rule> rules_;
    SdrRepository repository_;
    SensorThresholds thresholds_;
    FruInventory fru_;
    Watchdog watchdog_;
    LanConfiguration lan_;
    BmcUsers users_;
    std::string transcript_;
};

namespace {

// A descriptor of /dev/ipmi: requests through the driver's one ioctl.
class Driver final : public Device {
public:
    // Shared ownership keeps the controller alive while a descriptor is open, even if the Bmc is
    // gone.
    explicit Driver(std::shared_ptr<Bmc::Controller> controller) : controller_(std::move(controller)) {}

    ssize_t readAt(uint64_t, void*, size_t) override
    {
        errno = EINVAL;
        return -1;
    }

    int ioctl(unsigned long request, void* argument) override
    {
        if (request != IPMI_SEND_MESSAGE_REQUEST)
            return Device::ioctl(request, argument);
        auto* message = static_cast<ipmi_send_message*>(argument);
        // Checked before anything is read through the pointers. A null data pointer is accepted
        // with length 0, which makes an empty request.
        if (!message || !message->resp_data_ptr || message->req.data_length > MaxRequestBytes ||
            (message->req.data_length > 0 && !message->req.data)) {
            errno = EFAULT;
            return -1;
        }
        const unsigned char* data = message->req.data;
        const BmcRequest sent{message->req.net_func, message->req.cmd_type,
                              Bytes(data, data + message->req.data_length)};
        const BmcAnswer answer = controller_->serve(sent);
        // The caller's area: the capacity it names, or the 256 bytes every caller has.
        const size_t capacity = message->resp_data_len > 0 && message->resp_data_len <= IPMI_RESPONSE_AREA_SIZE
                                    ? message->resp_data_len : IPMI_RESPONSE_AREA_SIZE;
        // A longer answer is cut to the capacity: 35 bytes for a caller that names 20 store the
        // first 20, and resp_data_len becomes 20.
        const size_t stored = answer.data.size() < capacity ? answer.data.size() : capacity;
        if (stored > 0)
            std::memcpy(message->resp_data_ptr, answer.data.data(), stored);
        message->resp_data_len = unsigned(stored);
        message->completion_code = answer.completionCode;
        // The ioctl succeeds even when the BMC refuses the request; the refusal is in
        // completion_code.
        return 0;
    }

private:
    std::shared_ptr<Bmc::Controller> controller_;
};

} // namespace

Bmc::Bmc(const std::string& directory, const MachineConf& conf, const uint64_t& clock) : access_(conf.ipmi)
{
    // Without an explicit setting, the presence of the directory's bmc entry decides. The
    // controller is created for Present alone, which is why open() checks access_ before using it.
    if (access_ == Access::Default)
        access_ = exists(directory + "/bmc") ? Access::Present : Access::Absent;
    if (access_ == Access::Present)
        controller_ = std::make_shared<Controller>(directory, conf, clock);
}

Bmc::~Bmc() = default;

bool Bmc::open(const std::string& path, std::shared_ptr<Device>& device, int& error)
{
    if (path != "/dev/ipmi")
        return false;
    if (access_ == Access::Present)
        device = std::make_shared<Driver>(controller_);
    else
        error = access_ == Access::Denied ? EACCES : ENOENT;
    // The path is claimed even when the open fails, so the caller gets this error instead of
    // asking further parts.
    return true;
}

} // namespace tamrin::platform::machine
