// The vendor driver's request carried out on the kernel's standard IPMI device: which
// device "/dev/ipmi" opens, what the kernel is asked, and how its answers fill the record.
#include "platform/IpmiDriver.h"
#include "platform/IpmiDevice.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <linux/ipmi.h>
#include <map>
#include <string>
#include <sys/ioctl.h>
#include <vector>

namespace {

using namespace tamrin::platform::ipmi;

// ---- the choice of device ----

struct ChoiceCase {
    const char* what;
    std::map<std::string, Node> nodes; // every path not named is missing
    const char* chosen;
    bool standard;
};

const std::map<std::string, Node>* nodes;

Node lookUp(const char* path)
{
    const auto found = nodes->find(path);
    return found == nodes->end() ? Node::Missing : found->second;
}

class Choice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, PrefersTheVendorDeviceThenTheStandardOnes)
{
    const ChoiceCase& c = GetParam();
    nodes = &c.nodes;
    bool standard = !c.standard;
    const char* chosen = chooseDevice(lookUp, standard);
    EXPECT_STREQ(chosen, c.chosen) << c.what;
    EXPECT_EQ(standard, c.standard) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Devices, Choice,
    ::testing::Values(
        ChoiceCase{"vendor driver", {{"/dev/ipmi", Node::Other}, {"/dev/ipmi0", Node::Other}},
                   "/dev/ipmi", false},
        ChoiceCase{"udev", {{"/dev/ipmi0", Node::Other}}, "/dev/ipmi0", true},
        ChoiceCase{"devfs: /dev/ipmi is the directory of the standard device",
                   {{"/dev/ipmi", Node::Directory}, {"/dev/ipmi/0", Node::Other}}, "/dev/ipmi/0",
                   true},
        ChoiceCase{"older udev rules", {{"/dev/ipmidev", Node::Directory}, {"/dev/ipmidev/0", Node::Other}},
                   "/dev/ipmidev/0", true},
        ChoiceCase{"a directory where the standard device would be",
                   {{"/dev/ipmi0", Node::Directory}, {"/dev/ipmidev/0", Node::Other}},
                   "/dev/ipmidev/0", true},
        ChoiceCase{"no driver", {}, nullptr, false},
        ChoiceCase{"an empty devfs directory", {{"/dev/ipmi", Node::Directory}}, nullptr, false}));

// ---- the translation ----

// One message of the fake driver: when it reaches the queue, and what it is.
struct Queued {
    int64_t arrives;
    long msgid;
    int recvType;
    std::vector<unsigned char> data; // completion code first
};

// The kernel's IPMI driver as the translation sees it, on a clock of its own: it keeps
// what was sent, answers each command after the delay set for it, and lets the clock run
// only while the caller waits.
class FakeDriver : public Kernel {
public:
    int ioctl(int fd, unsigned long request, void* argument) override
    {
        EXPECT_EQ(fd, Fd);
        if (request == IPMICTL_SEND_COMMAND)
            return sendCommand(*static_cast<ipmi_req*>(argument));
        if (request == IPMICTL_RECEIVE_MSG_TRUNC)
            return receive(*static_cast<ipmi_recv*>(argument));
        ADD_FAILURE() << "unexpected request 0x" << std::hex << request;
        errno = ENOTTY;
        return -1;
    }
    int poll(int fd, int milliseconds) override
    {
        EXPECT_EQ(fd, Fd);
        waits.push_back(milliseconds);
        if (interruptions > 0) {
            --interruptions;
            errno = EINTR;
            return -1;
        }
        const int64_t until = clock + milliseconds;
        for (const Queued& message : messages)
            if (message.arrives <= until) {
                clock = message.arrives > clock ? message.arrives : clock;
                return 1;
            }
        clock = until;
        return 0;
    }
    int64_t now() override { return clock; }

    // An answer to `cmd`, `delay` milliseconds after each request for it.
    void answer(int cmd, std::vector<unsigned char> data, int delay = 0)
    {
        replies[cmd] = {delay, std::move(data)};
    }
    // A message that reaches the queue `delay` milliseconds from now.
    void post(long msgid, int recvType, std::vector<unsigned char> data, int delay = 0)
    {
        messages.push_back({clock + delay, msgid, recvType, std::move(data)});
    }

    static constexpr int Fd = 7;

    // What was sent, as the kernel got it.
    struct Sent {
        int addrType;
        int channel;
        int lun;
        unsigned addrLength;
        long msgid;
        int netfn, cmd;
        std::vector<unsigned char> data;
    };
    std::vector<Sent> sent;
    std::vector<int> waits;
    int interruptions = 0;
    int sendError = 0;
    int64_t clock = 1000;

    size_t waiting() const { return messages.size(); }

private:
    int sendCommand(const ipmi_req& request)
    {
        if (sendError) {
            errno = sendError;
            return -1;
        }
        ipmi_system_interface_addr address = {};
        std::memcpy(&address, request.addr, sizeof address);
        sent.push_back({address.addr_type, address.channel, address.lun, request.addr_len,
                        request.msgid, request.msg.netfn, request.msg.cmd,
                        std::vector<unsigned char>(request.msg.data,
                                                   request.msg.data + request.msg.data_len)});
        const auto reply = replies.find(request.msg.cmd);
        if (reply != replies.end())
            post(request.msgid, IPMI_RESPONSE_RECV_TYPE, reply->second.second, reply->second.first);
        return 0;
    }
    int receive(ipmi_recv& message)
    {
        auto next = messages.begin();
        while (next != messages.end() && next->arrives > clock)
            ++next;
        if (next == messages.end()) {
            errno = EAGAIN;
            return -1;
        }
        const Queued got = *next;
        messages.erase(next);
        message.recv_type = got.recvType;
        message.msgid = got.msgid;
        const size_t room = message.msg.data_len;
        const size_t copied = got.data.size() < room ? got.data.size() : room;
        if (copied > 0)
            std::memcpy(message.msg.data, got.data.data(), copied);
        message.msg.data_len = static_cast<unsigned short>(copied);
        if (copied < got.data.size()) { // the message is gone, its end cut off
            errno = EMSGSIZE;
            return -1;
        }
        return 0;
    }

    std::map<int, std::pair<int, std::vector<unsigned char>>> replies; // by command
    std::vector<Queued> messages;                                      // in arrival order
};

class Translation : public ::testing::Test {
protected:
    Translation()
    {
        std::memset(area, 0xEE, sizeof area);
        message.req.cmd_type = 0x01; // Get Device ID
        message.req.resp_slave_addr = 0xFF;
        message.req.net_func = 0x06;
        message.req.resp_lun = 0;
        message.timeout = 3000;
        message.resp_data_ptr = area;
        message.resp_data_len = 0x5A5A;
        message.completion_code = 0x77;
    }
    int send(long msgid = 41) { return transact(driver, FakeDriver::Fd, msgid, message); }

    FakeDriver driver;
    ipmi_send_message message = {};
    unsigned char area[IPMI_RESPONSE_AREA_SIZE + 16];
};

const std::vector<unsigned char> DeviceId = {0x00, 0x20, 0x01, 0x09, 0x08, 0x02, 0x9F,
                                             0x91, 0x12, 0x00, 0x02, 0x0F};

TEST_F(Translation, SendsToTheBmcThroughTheSystemInterfaceAndFillsTheRecord)
{
    unsigned char bytes[] = {0x00, 0x00, 0x01, 0x00, 0x00, 0xFF};
    message.req.cmd_type = 0x23; // Get SDR, on LUN 2 to show the LUN is carried
    message.req.net_func = 0x0A;
    message.req.resp_lun = 2;
    message.req.data = bytes;
    message.req.data_length = sizeof bytes;
    driver.answer(0x23, {0x00, 0x02, 0x00, 0x01, 0x00, 0x51});
    ASSERT_EQ(send(41), 0);
    ASSERT_EQ(driver.sent.size(), 1u);
    const FakeDriver::Sent& sent = driver.sent[0];
    EXPECT_EQ(sent.addrType, IPMI_SYSTEM_INTERFACE_ADDR_TYPE);
    EXPECT_EQ(sent.channel, IPMI_BMC_CHANNEL);
    EXPECT_EQ(sent.lun, 2);
    EXPECT_EQ(sent.addrLength, sizeof(ipmi_system_interface_addr));
    EXPECT_EQ(sent.msgid, 41);
    EXPECT_EQ(sent.netfn, 0x0A);
    EXPECT_EQ(sent.cmd, 0x23);
    EXPECT_EQ(sent.data, std::vector<unsigned char>(bytes, bytes + sizeof bytes));
    // The completion code apart, the response bytes from byte 0 of the area on.
    EXPECT_EQ(message.completion_code, 0x00);
    EXPECT_EQ(message.resp_data_len, 5u);
    EXPECT_EQ(std::vector<unsigned char>(area, area + 5),
              (std::vector<unsigned char>{0x02, 0x00, 0x01, 0x00, 0x51}));
    EXPECT_EQ(area[5], 0xEE);
}

TEST_F(Translation, ANonZeroCompletionCodeIsTheBmcsAnswerNotAFailure)
{
    driver.answer(0x01, {0xC1});
    ASSERT_EQ(send(), 0);
    EXPECT_EQ(message.completion_code, 0xC1);
    EXPECT_EQ(message.resp_data_len, 0u);
    EXPECT_EQ(area[0], 0xEE);
}

TEST_F(Translation, WaitsUpToTheTimeOutInMillisecondsSkippingWhatIsNotItsAnswer)
{
    driver.post(39, IPMI_RESPONSE_RECV_TYPE, {0x00, 0xAA, 0xAA});       // timed out before
    driver.post(41, IPMI_ASYNC_EVENT_RECV_TYPE, {0x00, 0xBB}, 100);     // not an answer
    driver.interruptions = 1;                                           // a signal
    driver.answer(0x01, DeviceId, 2500);
    ASSERT_EQ(send(41), 0);
    EXPECT_EQ(driver.waiting(), 0u);
    // The whole time-out first, then what is left of it.
    EXPECT_EQ(driver.waits, (std::vector<int>{3000, 3000, 3000, 2900}));
    EXPECT_EQ(message.completion_code, 0x00);
    ASSERT_EQ(message.resp_data_len, DeviceId.size() - 1);
    EXPECT_EQ(std::vector<unsigned char>(area, area + DeviceId.size() - 1),
              std::vector<unsigned char>(DeviceId.begin() + 1, DeviceId.end()));
}

TEST_F(Translation, WithoutAnAnswerInTimeTheCallFailsAndTheLateAnswerIsSkippedLater)
{
    driver.answer(0x01, DeviceId, 3500);
    EXPECT_EQ(send(41), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(message.completion_code, 0x77);
    EXPECT_EQ(message.resp_data_len, 0x5A5Au);
    EXPECT_EQ(area[0], 0xEE);
    // The next request finds the late answer first and takes only its own.
    driver.answer(0x01, {0x00, 0x42});
    driver.clock += 1000;
    ASSERT_EQ(send(42), 0);
    EXPECT_EQ(driver.waiting(), 0u);
    EXPECT_EQ(message.resp_data_len, 1u);
    EXPECT_EQ(area[0], 0x42);
}

TEST_F(Translation, OnlyLateAnswersUntilTheTimeOutEndsTheWait)
{
    message.timeout = 200;
    for (int i = 0; i < 5; ++i)
        driver.post(30 + i, IPMI_RESPONSE_RECV_TYPE, {0x00}, 50 * i);
    EXPECT_EQ(send(41), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(message.completion_code, 0x77);
}

TEST_F(Translation, AnAnswerLongerThanTheResponseAreaIsCutToIt)
{
    std::vector<unsigned char> longAnswer(IPMI_MAX_MSG_LENGTH + 20, 0x5C);
    longAnswer[0] = 0x00;
    driver.answer(0x01, longAnswer);
    ASSERT_EQ(send(), 0);
    EXPECT_EQ(message.resp_data_len, IPMI_RESPONSE_AREA_SIZE);
    EXPECT_EQ(area[IPMI_RESPONSE_AREA_SIZE - 1], 0x5C);
    EXPECT_EQ(area[IPMI_RESPONSE_AREA_SIZE], 0xEE);
}

TEST_F(Translation, FailuresOfTheDriverAndOfItsAnswers)
{
    // An answer without even a completion code.
    driver.answer(0x01, {});
    EXPECT_EQ(send(41), -1);
    EXPECT_EQ(errno, EPROTO);
    EXPECT_EQ(message.completion_code, 0x77);
    // More request bytes than the driver's length field holds: nothing is sent.
    std::vector<unsigned char> many(IPMI_MAX_MSG_LENGTH + 1);
    message.req.data = many.data();
    message.req.data_length = 65536 + 1; // would wrap to 1
    driver.sent.clear();
    EXPECT_EQ(send(42), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(driver.sent.empty());
    // The driver refuses the request: no wait follows.
    message.req.data = nullptr;
    message.req.data_length = 0;
    driver.sendError = ENXIO;
    driver.waits.clear();
    EXPECT_EQ(send(43), -1);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_TRUE(driver.waits.empty());
}

// ---- the record, as the vendor driver fills it ----

TEST(VendorRecord, FilledFromAStandardAnswer)
{
    unsigned char area[IPMI_RESPONSE_AREA_SIZE] = {};
    ipmi_send_message message = {};
    message.resp_data_ptr = area;
    const unsigned char answer[] = {0xCC, 0x10, 0x20};
    ASSERT_EQ(fillRecord(message, answer, sizeof answer), 0);
    EXPECT_EQ(message.completion_code, 0xCC);
    EXPECT_EQ(message.resp_data_len, 2u);
    EXPECT_EQ(area[0], 0x10);
    EXPECT_EQ(area[1], 0x20);
    // Without a response area the response bytes have nowhere to go.
    message.resp_data_ptr = nullptr;
    EXPECT_EQ(fillRecord(message, answer, sizeof answer), -1);
    EXPECT_EQ(errno, EFAULT);
    // A bare completion code needs no area.
    EXPECT_EQ(fillRecord(message, answer, 1), 0);
    EXPECT_EQ(message.resp_data_len, 0u);
}

} // namespace
