// Channels, the LAN configuration and BMC users, checked by the bytes the simulated BMC
// receives; the password reaches the BMC and nothing else.
#include "IPMI/IPMIsupport.h"
#include "ipmi/IpmiTest.h"
#include "support/Sdr.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char App = 0x06, Transport = 0x0C;
constexpr unsigned char GetChannelInfo = 0x42, SetLanParameter = 0x01, SetUserName = 0x45, SetUserPassword = 0x47;

// Get Channel Info of one channel: medium type, protocol type.
std::string channel(int number, unsigned char medium, unsigned char protocol = 1)
{
    // The request part names the channel, so each rule answers for one channel only. channel(2, 4)
    // gives "06 42 02 => 00 02 04 01" and then fixed bytes: completion code, channel, medium,
    // protocol.
    char line[64];
    std::snprintf(line, sizeof line, "06 42 %02x => 00 %02x %02x %02x 80 f2 1b 00 00 00\n", number, number, medium,
                  protocol);
    return line;
}

// Runs the facade with an empty sensor repository and scripted BMC answers. The tests judge a call
// mostly by the requests that the recorder saw.
class Configuration : public support::BmcExportTest {
protected:
    IPMIsupport& start(const std::string& rules = "")
    {
        BmcExportTest::start("", rules);
        ipmi = std::make_unique<IPMIsupport>();
        // Anything sent while the facade was being created is dropped, so the tests count only
        // what their own calls send.
        recorder->sent.clear();
        return *ipmi;
    }
    void TearDown() override
    {
        // The facade is destroyed before the base class lets go of the recorder.
        ipmi.reset();
        BmcExportTest::TearDown();
    }
    std::vector<int> channelsAsked() const
    {
        // The order of requests is kept, so a test can check where the search stopped. at(0)
        // throws if a request came without its channel byte.
        std::vector<int> asked;
        for (const support::SentRequest& request : recorder->of(App, GetChannelInfo))
            asked.push_back(request.data.at(0));
        return asked;
    }

    std::unique_ptr<IPMIsupport> ipmi;
};

TEST_F(Configuration, TheLanChannelIsTheFirstOf802Dot3)
{
    // Channels 2 and 3 both report medium 4. Only the first may be returned, and channel 3 must
    // not even be asked.
    IPMIsupport& f = start(channel(1, 1) + channel(2, 4) + channel(3, 4));
    ChannelInfo info = {};
    ASSERT_EQ(f.GetLANChannelInfo(&info), 0);
    EXPECT_EQ(info.channelNumber, 2);
    EXPECT_EQ(info.channelMediatype, IPMIbase::LAN_802_3);
    EXPECT_EQ(info.channelProtocoltype, IPMIbase::IPMB_10);
    EXPECT_EQ(channelsAsked(), (std::vector<int>{1, 2}));
    for (const support::SentRequest& request : recorder->sent)
        EXPECT_EQ(request.data.size(), 1u);
    EXPECT_EQ(f.GetLANChannelInfo(nullptr), -1);
    EXPECT_EQ(f.GetChannelInfo(1, nullptr), -1);
}

TEST_F(Configuration, AFailingChannelEndsTheSearch)
{
    // Channel 4 would match, but the error on channel 3 has to end the search before it.
    IPMIsupport& f = start(channel(1, 1) + channel(2, 1) + "06 42 03 => cc\n" + channel(4, 4));
    // The nines make any write to the caller's record visible when the call fails.
    ChannelInfo info = {9, 9, 9};
    EXPECT_EQ(f.GetLANChannelInfo(&info), -1);
    EXPECT_EQ(channelsAsked(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(info.channelNumber, 9) << "untouched";
}

TEST_F(Configuration, WithoutALanChannelTheLastChannelAsked)
{
    // No channel has medium 4, so the search runs through all seven and still succeeds, with the
    // data of channel 7. A caller has to look at the medium type to know whether it found a LAN.
    std::string rules;
    for (int i = 1; i <= 7; ++i)
        rules += channel(i, 1, 0x80 + i);
    IPMIsupport& f = start(rules);
    ChannelInfo info = {};
    EXPECT_EQ(f.GetLANChannelInfo(&info), 0);
    EXPECT_EQ(info.channelNumber, 7);
    EXPECT_EQ(info.channelMediatype, 1) << "the caller sees no LAN";
    EXPECT_EQ(info.channelProtocoltype, 0x87) << "whole bytes";
}

TEST_F(Configuration, TwelveLanParametersInOrder)
{
    IPMIsupport& f = start();
    LANParameter lp = {2, {192, 168, 0, 10}, {0x00, 0x1A, 0xE4, 0x22, 0x00, 0x01}, {255, 255, 255, 0}};
    ASSERT_EQ(f.SetLANParameter(lp), 0);
    // Each row is the channel, the parameter number and its value. Parameter 0 frames the set: 1
    // opens it, 2 commits and 0 closes it, so these rows must stay first and last. Only the
    // address, the MAC and the mask come from `lp`; the other values are constants. Two-byte
    // values go low byte first: 0x6F, 0x02 is 0x026F, or 623.
    const std::vector<Bytes> expected = {
        {2, 0, 0x01},
        {2, 3, 0xC0, 0xA8, 0x00, 0x0A},
        {2, 4, 0x03},
        {2, 5, 0x00, 0x1A, 0xE4, 0x22, 0x00, 0x01},
        {2, 6, 0xFF, 0xFF, 0xFF, 0x00},
        {2, 7, 0x40, 0x40, 0x10},
        {2, 8, 0x6F, 0x02},
        {2, 9, 0x98, 0x02},
        {2, 10, 0x01},
        {2, 11, 0x04},
        {2, 0, 0x02},
        {2, 0, 0x00},
    };
    const auto sent = recorder->of(Transport, SetLanParameter);
    ASSERT_EQ(sent.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(sent[i].data, expected[i]) << "step " << i + 1;
    EXPECT_EQ(recorder->sent.size(), expected.size());
    // The BMC kept them: Get LAN Configuration Parameters, IP address.
    EXPECT_EQ(support::send(*machine, 0x0C, 0x02, {2, 3, 0, 0}).data, (std::vector<uint8_t>{0x11, 192, 168, 0, 10}));
}

TEST_F(Configuration, AFailingParameterLeavesTheSetInProgress)
{
    // The rule refuses only parameter 6 on channel 2, the fifth step.
    IPMIsupport& f = start("0c 01 02 06 => cc\n");
    LANParameter lp = {2, {192, 168, 0, 10}, {}, {255, 255, 255, 0}};
    EXPECT_EQ(f.SetLANParameter(lp), -1);
    const auto sent = recorder->of(Transport, SetLanParameter);
    ASSERT_EQ(sent.size(), 5u) << "the subnet mask fails; nothing after it is sent";
    EXPECT_EQ(sent[4].data[1], 6);
    // Parameter 0 still reads 1: after the failure neither the commit nor the closing row is sent.
    EXPECT_EQ(support::send(*machine, 0x0C, 0x02, {2, 0, 0, 0}).data, (std::vector<uint8_t>{0x11, 0x01}));
}

TEST_F(Configuration, WithoutTheDriverNothingIsSent)
{
    // Must be written before start(), which boots the machine.
    directory.write("ports", "0xca3 0xff\n");
    IPMIsupport& f = start();
    ChannelInfo info = {};
    LANParameter lp = {};
    EXPECT_EQ(f.GetChannelInfo(1, &info), -1);
    EXPECT_EQ(f.GetLANChannelInfo(&info), -1);
    EXPECT_EQ(f.SetLANParameter(lp), -1);
    EXPECT_EQ(f.SetUserInfo(2, "admin", "secret"), -1);
    EXPECT_TRUE(recorder->sent.empty());
}

// Whether `secret` occurs in `size` bytes at `bytes`.
bool holds(const void* bytes, size_t size, const std::string& secret)
{
    const char* begin = static_cast<const char*>(bytes);
    // The search goes by length, so zero bytes in a record or buffer do not end it early.
    return std::search(begin, begin + size, secret.begin(), secret.end()) != begin + size;
}

TEST_F(Configuration, TheUserPasswordGoesToTheBmcAndNowhereElse)
{
    // Has to come before start(), which passes the transcript's path on through the environment.
    keepTranscript();
    IPMIsupport& f = start();
    const std::string password = "Zq7secret";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = f.SetUserInfo(3, "operator-with-a-long-name", password.c_str());
    // The captured output is collected before the result is asserted, so a failing call does not
    // leave the streams redirected.
    const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    ASSERT_EQ(result, 0);

    const auto names = recorder->of(App, SetUserName);
    const auto passwords = recorder->of(App, SetUserPassword);
    ASSERT_EQ(names.size(), 1u);
    ASSERT_EQ(passwords.size(), 1u);
    Bytes name{3};
    const std::string first16 = "operator-with-a-";
    name.insert(name.end(), first16.begin(), first16.end());
    EXPECT_EQ(names[0].data, name) << "the first 16 characters, no terminator";
    // The user, the operation 0x02 that sets a password, and the nine characters, filled with
    // seven zeros to 2 + 16 bytes.
    Bytes sent{3, 0x02};
    sent.insert(sent.end(), password.begin(), password.end());
    sent.resize(18, 0);
    EXPECT_EQ(passwords[0].data, sent) << "the password, then zeros to 16 bytes";

    // The same bytes with operation 0x03 ask the BMC to compare instead of to store, so code 0
    // means that the password was kept exactly.
    EXPECT_EQ(support::send(*machine, App, SetUserPassword, [&] {
                  Bytes test = sent;
                  test[1] = 0x03; // test password
                  return test;
              }()).completionCode, 0) << "the BMC keeps the password";

    // Read after the comparison request, so the searches below cover that request as well as the
    // facade's own.
    const std::string log = transcript();
    EXPECT_NE(log.find("> 06 47 03 02 ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** **\n"), std::string::npos) << log;
    EXPECT_FALSE(holds(log.data(), log.size(), password));
    // These are the first three characters, "Zq7", as the transcript would write them.
    EXPECT_EQ(log.find("5a 71 37"), std::string::npos) << "not even in hex";
    EXPECT_FALSE(holds(printed.data(), printed.size(), password)) << printed;
    // Nothing of it stays in the facade: its records and response areas.
    EXPECT_EQ(f.request.data, nullptr);
    EXPECT_EQ(f.request.dataLength, 0);
    EXPECT_FALSE(holds(&f, sizeof f, password));
    // The facade, its sensor part and its FRU part are each an IPMIbase with a ResponseBuffer of
    // their own, so all three are searched besides the object's bytes.
    for (IPMIbase* part : {static_cast<IPMIbase*>(&f), static_cast<IPMIbase*>(&f.sensor), static_cast<IPMIbase*>(&f.fru)})
        EXPECT_FALSE(holds(part->ResponseBuffer, 256, password));
}

TEST_F(Configuration, AMissingTextOrARefusedNameSendsNoPassword)
{
    IPMIsupport& f = start("06 45 => cc\n");
    EXPECT_EQ(f.SetUserInfo(3, "admin", nullptr), -1);
    EXPECT_EQ(f.SetUserInfo(3, nullptr, "pw"), -1);
    // Checked between the calls: a missing text must stop the call before the name is sent,
    // whereas the refused name below does reach the BMC once.
    EXPECT_TRUE(recorder->sent.empty());
    EXPECT_EQ(f.SetUserInfo(3, "admin", "pw"), -1);
    EXPECT_EQ(recorder->of(App, SetUserName).size(), 1u);
    EXPECT_TRUE(recorder->of(App, SetUserPassword).empty());
}

} // namespace
