// The IPMI exports on the demo server with each platform call failing in turn, and with
// each BMC answer in turn refused or cut short: every export still gives 0 or -1 (-1
// where a refused answer is the export's own request), and leaves no descriptor open.
// The sanitizer trees check that nothing leaks.
#include "platform/IpmiDriver.h"
#include "Tamrin.h"
#include "faults/FaultPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using support::Fault;

// Answers request number `target` (from 1) of the driver as the BMC would with a
// completion code, or with only the first `keep` bytes of the answer.
class BmcFaultPlatform : public support::ForwardingPlatform {
public:
    BmcFaultPlatform(tamrin::platform::Platform& inner, int target, unsigned char code, unsigned keep)
        : ForwardingPlatform(inner), target_(target), code_(code), keep_(keep)
    {
    }
    int ioctl(int fd, unsigned long request, void* argument) override
    {
        const int result = ForwardingPlatform::ioctl(fd, request, argument);
        if (request != IPMI_SEND_MESSAGE_REQUEST || ++requests_ != target_ || result != 0)
            return result;
        ipmi_send_message& message = *static_cast<ipmi_send_message*>(argument);
        const unsigned keep = code_ ? 0 : (keep_ < message.resp_data_len ? keep_ : message.resp_data_len);
        std::memset(message.resp_data_ptr + keep, 0, IPMI_RESPONSE_AREA_SIZE - keep);
        message.resp_data_len = keep;
        if (code_)
            message.completion_code = code_;
        return result;
    }

private:
    int target_;
    unsigned char code_;
    unsigned keep_;
    int requests_ = 0;
};

// The network function and command of each request sent.
class RequestLog : public support::ForwardingPlatform {
public:
    using ForwardingPlatform::ForwardingPlatform;
    int ioctl(int fd, unsigned long request, void* argument) override
    {
        if (request == IPMI_SEND_MESSAGE_REQUEST) {
            const ipmi_send_message& message = *static_cast<const ipmi_send_message*>(argument);
            sent.emplace_back(message.req.net_func, message.req.cmd_type);
        }
        return ForwardingPlatform::ioctl(fd, request, argument);
    }
    std::vector<std::pair<unsigned char, unsigned char>> sent;
};

struct Export {
    const char* name;
    std::function<int()> run;
    bool ownRequests; // every request it sends is its own: a refused or failed one fails it
    bool readsAnswer; // it reads the answer's data: a cut answer fails it
    bool failsClean = false; // a failure leaves its zero-filled record as it was
};

// The records filled: 32768 bytes between two fences of guard bytes.
constexpr size_t RecordSize = 32768, FenceSize = 64;
constexpr unsigned char GuardByte = 0xA5;
std::vector<unsigned char>& Block()
{
    static std::vector<unsigned char> block(RecordSize + 2 * FenceSize);
    return block;
}
unsigned char* Record() { return Block().data() + FenceSize; }
bool FencesIntact()
{
    const std::vector<unsigned char>& block = Block();
    return std::all_of(block.begin(), block.begin() + FenceSize, [](unsigned char b) { return b == GuardByte; }) &&
           std::all_of(block.end() - FenceSize, block.end(), [](unsigned char b) { return b == GuardByte; });
}

std::vector<Export> Exports()
{
    auto fill = [](std::function<int(void*)> call) {
        return [call] {
            std::fill(Block().begin(), Block().end(), GuardByte);
            std::fill(Record(), Record() + RecordSize, 0);
            return call(Record());
        };
    };
    return {
        {"GetIpmiInfo fans", fill([](void* b) { return GetIpmiInfo(INFO_FAN, b); }), false, false},
        {"GetIpmiInfo voltages", fill([](void* b) { return GetIpmiInfo(INFO_VOLTAGE, b); }), false, false},
        {"GetIpmiInfo temperatures", fill([](void* b) { return GetIpmiInfo(INFO_TEMPERATURE, b); }), false, false},
        {"GetAllThresholdInfo", fill(GetAllThresholdInfo), false, false, true},
        {"GetThresholdInfo", fill([](void* b) { return GetThresholdInfo(3, 1, b); }), false, false},
        {"SetThresholdInfo", [] { return SetThresholdInfo(3, 1, 4, 90.0); }, false, false},
        {"SetWatchDogTimer", [] { return SetWatchDogTimer(1, 60000); }, true, false},
        {"ResetWatchDogTimer", [] { return ResetWatchDogTimer(); }, true, false},
        {"StopWatchDogTimer", [] { return StopWatchDogTimer(); }, true, false},
        {"GetWatchDogTimer", [] {
             unsigned char action = 0;
             int initial = 0, present = 0;
             return GetWatchDogTimer(&action, &initial, &present);
         }, true, true},
        {"GetBMCVersion", [] {
             unsigned char major = 0, minor = 0;
             return GetBMCVersion(&major, &minor);
         }, true, true},
    };
}

class IpmiFaults : public support::MachineTest {
protected:
    void SetUp() override
    {
        machine = std::make_unique<tamrin::platform::machine::Machine>(std::string(TAMRIN_SOURCE_DIR) +
                                                                        "/machines/demo");
        // The watchdog has been set once, so that Reset has a timer to restart.
        use(*machine);
        ASSERT_EQ(SetWatchDogTimer(1, 60000), 0);
    }
    // `run` on a fresh facade through `platform`, then the facade released.
    int Through(tamrin::platform::Platform& platform, const Export& e)
    {
        use(platform);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result = e.run();
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        release();
        return result;
    }
    // Nothing written outside the record, nothing into it by a failure that should leave
    // it, and the device closed.
    void ExpectCleanAfter(const Export& e, int result)
    {
        EXPECT_TRUE(FencesIntact()) << "written outside the record";
        if (e.failsClean && result == -1) {
            EXPECT_TRUE(std::all_of(Record(), Record() + RecordSize, [](unsigned char b) { return b == 0; }))
                << "a failure wrote into the record";
        }
        EXPECT_EQ(machine->openDescriptors(), 0u);
    }
    // What a clean run makes of each kind of call.
    support::FaultPlatform Counted(const Export& e)
    {
        support::FaultPlatform clean(*machine, Fault::Open, 0);
        EXPECT_EQ(Through(clean, e), 0) << e.name;
        return clean;
    }
};

// The exports reach the BMC through the driver's device (and the question which device
// that is) and the interface's status ports only: they read, seek and run nothing.
const std::vector<Fault> driverKinds = {Fault::Open, Fault::IpmiDevice, Fault::Ioctl, Fault::Iopl, Fault::PortRead};

TEST_F(IpmiFaults, EachFailingCallGivesAFailureOrTheAnswerAndClosesTheDevice)
{
    for (const Export& e : Exports()) {
        const support::FaultPlatform clean = Counted(e);
        ASSERT_GT(clean.calls(Fault::Ioctl), 0) << e.name;
        ASSERT_GT(clean.calls(Fault::PortRead), 0) << e.name;
        support::expectEveryKindFailed(clean, driverKinds);
        const std::vector<unsigned char> answer(Record(), Record() + RecordSize);
        for (Fault fault : driverKinds)
            for (int n = 1; n <= clean.calls(fault); ++n) {
                SCOPED_TRACE(testing::Message() << e.name << ", " << fault << " #" << n);
                support::FaultPlatform failing(*machine, fault, n);
                const int result = Through(failing, e);
                if (fault == Fault::Ioctl && e.ownRequests)
                    EXPECT_EQ(result, -1) << "a failed driver call is no answer";
                else if (fault == Fault::Ioctl)
                    EXPECT_TRUE(result == 0 || result == -1) << result;
                else { // the facade's next part opens and probes the driver again
                    EXPECT_EQ(result, 0);
                    EXPECT_TRUE(std::equal(answer.begin(), answer.end(), Record())) << "not the clean answer";
                }
                ExpectCleanAfter(e, result);
            }
    }
}

TEST_F(IpmiFaults, EachRefusedOrShortAnswerGivesAFailureOrAnAnswer)
{
    const unsigned char codes[] = {0xC0, 0xC1, 0xC3, 0xC5, 0xC9, 0xCA, 0xCB, 0xCC, 0xCE, 0xD5, 0xFF};
    for (const Export& e : Exports()) {
        const int requests = Counted(e).calls(Fault::Ioctl);
        for (int n = 1; n <= requests; ++n) {
            for (unsigned char code : codes) {
                SCOPED_TRACE(testing::Message() << e.name << ", request #" << n << " answered 0x" << std::hex
                                                << int(code));
                BmcFaultPlatform refusing(*machine, n, code, 0);
                const int result = Through(refusing, e);
                if (e.ownRequests)
                    EXPECT_EQ(result, -1);
                else
                    EXPECT_TRUE(result == 0 || result == -1) << result;
                ExpectCleanAfter(e, result);
            }
            for (unsigned keep : {0u, 1u, 3u}) {
                SCOPED_TRACE(testing::Message() << e.name << ", request #" << n << " cut to " << keep);
                BmcFaultPlatform cutting(*machine, n, 0, keep);
                const int result = Through(cutting, e);
                if (e.readsAnswer)
                    EXPECT_EQ(result, -1) << "an answer cut short is no answer";
                else
                    EXPECT_TRUE(result == 0 || result == -1) << result;
                ExpectCleanAfter(e, result);
            }
        }
    }
}

// A driver call that fails is a request the BMC did not answer in time: each export's
// record is the one that request refused with "time-out while processing" gives, so a
// failed call never reads as an all-zero answer.
TEST_F(IpmiFaults, AFailedDriverCallReadsAsARefusedRequest)
{
    for (const Export& e : Exports()) {
        const int requests = Counted(e).calls(Fault::Ioctl);
        for (int n = 1; n <= requests; ++n) {
            SCOPED_TRACE(testing::Message() << e.name << ", request #" << n);
            BmcFaultPlatform refusing(*machine, n, 0xC3, 0);
            const int refused = Through(refusing, e);
            const std::vector<unsigned char> expected(Record(), Record() + RecordSize);
            support::FaultPlatform failing(*machine, Fault::Ioctl, n);
            EXPECT_EQ(Through(failing, e), refused);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), Record())) << "not the refused request's record";
            ExpectCleanAfter(e, refused);
        }
    }
}

// Answers that lack the bytes their reader takes (the reading, the state byte, the
// mask and six thresholds, the repository's count, the reservation) read as refusals,
// not as zeros.
TEST_F(IpmiFaults, AnAnswerWithoutTheBytesReadIsARefusal)
{
    const std::vector<std::pair<unsigned char, unsigned char>> readers = {
        {0x04, 0x2D}, // Get Sensor Reading
        {0x04, 0x27}, // Get Sensor Thresholds
        {0x0A, 0x20}, // Get SDR Repository Info
        {0x0A, 0x22}, // Reserve SDR Repository
    };
    int checked = 0;
    for (const Export& e : Exports()) {
        RequestLog log(*machine);
        ASSERT_EQ(Through(log, e), 0) << e.name;
        for (size_t n = 1; n <= log.sent.size(); ++n) {
            if (std::find(readers.begin(), readers.end(), log.sent[n - 1]) == readers.end())
                continue;
            SCOPED_TRACE(testing::Message() << e.name << ", request #" << n << " command 0x" << std::hex
                                            << int(log.sent[n - 1].second));
            BmcFaultPlatform refusing(*machine, int(n), 0xC3, 0);
            const int refused = Through(refusing, e);
            const std::vector<unsigned char> expected(Record(), Record() + RecordSize);
            BmcFaultPlatform cutting(*machine, int(n), 0, 0);
            EXPECT_EQ(Through(cutting, e), refused);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), Record())) << "an empty answer read as data";
            ExpectCleanAfter(e, refused);
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

} // namespace
