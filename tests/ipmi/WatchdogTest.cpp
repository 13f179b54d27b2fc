// The watchdog and identity exports: their request bytes, decoding and flag handling,
// against the simulated BMC whose watchdog counts down in simulated time.
#include "IPMI/IPMIsupport.h"
#include "Tamrin.h"
#include "ipmi/IpmiTest.h"
#include "support/Sdr.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<unsigned char>;

// The network function and commands that commands() and recorder->of() match against, so
// expectations on traffic read by name. Get Device ID, 0x01, is written out in the version test.
constexpr unsigned char App = 0x06, SetWatchdog = 0x24, ResetWatchdog = 0x22, GetWatchdog = 0x25;

class Watchdog : public support::BmcExportTest {
protected:
    // Boots the simulated BMC with one sensor of type 4, a fan, so that GetIpmiInfo(INFO_FAN) has
    // something to read. `rules` scripts answers as "request => completion code and data";
    // commands without a rule are left to the simulation. `prepare` receives the recorder, which
    // is how a test hooks into single requests.
    void start(const std::string& rules = "",
               const std::function<void(support::DriverRecorder&)>& prepare = nullptr)
    {
        support::FullSensor fan;
        fan.type = 4;
        BmcExportTest::start(support::repository({fan}), rules, prepare);
    }
    // The commands of the application network function sent, in order.
    std::vector<unsigned char> commands() const
    {
        // Sensor traffic has another network function and drops out here, so an exact comparison
        // of this list proves both the order of watchdog commands and that no further one was
        // sent.
        std::vector<unsigned char> sent;
        for (const support::SentRequest& request : recorder->sent)
            if (request.netFn == App)
                sent.push_back(request.cmd);
        return sent;
    }
    // The starting values are ones a successful read in these tests does not give, so an output
    // that still holds 0xEE or -5 was not written.
    struct Timer {
        unsigned char action = 0xEE;
        int initial = -5, present = -5;
    };
    // Passes on the export's own result: 0 when the timer was read, -1 when the call failed, 1
    // when it was refused because another export was running.
    int read(Timer& timer) { return GetWatchDogTimer(&timer.action, &timer.initial, &timer.present); }
};

// One call of SetWatchDogTimer: its arguments, the result expected and the request it should put
// on the wire. Timeouts are in milliseconds.
struct SetCase {
    unsigned char action;
    int timeout;
    int result;
    Bytes data; // of Set Watchdog Timer; empty: nothing is sent
};

class SetWatchdogBytes : public Watchdog, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetWatchdogBytes, AreTheTimerUseActionAndCountdown)
{
    start();
    const SetCase& c = GetParam();
    EXPECT_EQ(SetWatchDogTimer(c.action, c.timeout), c.result);
    const auto sets = recorder->of(App, SetWatchdog);
    // For a rejected timeout the whole recording must be empty, not just the Set commands: the
    // range is checked before anything reaches the driver, so a running timer is not disturbed.
    if (c.data.empty()) {
        EXPECT_TRUE(recorder->sent.empty());
        return;
    }
    // Stops the test here when the count is wrong, since the next line indexes the first element.
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].data, c.data);
    EXPECT_EQ(commands(), (Bytes{SetWatchdog, ResetWatchdog})) << "armed, then started";
}

// The accepted range is 10000 to 999000 ms, both ends included. The last two bytes are the
// countdown in units of 100 ms, low byte first: 999000 / 100 = 9990 = 0x2706, sent as 06 27. The
// odd 50 ms of 10050 are dropped, giving 100 = 0x64. Action 9 goes out as 1, the value of its low
// three bits.
INSTANTIATE_TEST_SUITE_P(Range, SetWatchdogBytes, ::testing::Values(
    SetCase{1, 9999, -1, {}},
    SetCase{1, 10000, 0, {0x04, 0x01, 0x00, 0x00, 0x64, 0x00}},
    SetCase{1, 10050, 0, {0x04, 0x01, 0x00, 0x00, 0x64, 0x00}},
    SetCase{1, 999000, 0, {0x04, 0x01, 0x00, 0x00, 0x06, 0x27}},
    SetCase{1, 999001, -1, {}},
    SetCase{9, 60000, 0, {0x04, 0x01, 0x00, 0x00, 0x58, 0x02}},
    SetCase{3, 180000, 0, {0x04, 0x03, 0x00, 0x00, 0x08, 0x07}}));

TEST_F(Watchdog, ArmFeedReadAndStopInSimulatedTime)
{
    start();
    Timer timer;
    ASSERT_EQ(SetWatchDogTimer(1, 30000), 0);
    // Moves the simulated clock by ten seconds without waiting, which takes 10000 ms off the 30000
    // armed above.
    machine->sleep(10);
    ASSERT_EQ(read(timer), 0);
    EXPECT_EQ(timer.action, 1);
    EXPECT_EQ(timer.initial, 30000);
    EXPECT_EQ(timer.present, 20000);
    ASSERT_EQ(ResetWatchDogTimer(), 0);
    ASSERT_EQ(read(timer), 0);
    EXPECT_EQ(timer.present, 30000) << "fed";
    // One second longer than the countdown: the reading must stop at 0 and not go below it.
    machine->sleep(31);
    ASSERT_EQ(read(timer), 0);
    EXPECT_EQ(timer.present, 0) << "expired";

    // Forgets the arming and feeding so far, so that the checks below see the stop alone.
    recorder->sent.clear();
    ASSERT_EQ(StopWatchDogTimer(), 0);
    EXPECT_EQ(commands(), (Bytes{SetWatchdog})) << "no reset: the timer stays stopped";
    // Stopping is a Set with action 0 and a fixed countdown: 08 07 is 0x0708 = 1800 units, or
    // 180000 ms, which the last read returns as the initial value.
    EXPECT_EQ(recorder->of(App, SetWatchdog)[0].data, (Bytes{0x04, 0x00, 0x00, 0x00, 0x08, 0x07}));
    // Had the stop been followed by a reset, 100 of the 180 seconds would now be gone from the
    // present countdown.
    machine->sleep(100);
    ASSERT_EQ(read(timer), 0);
    EXPECT_EQ(timer.action, 0);
    EXPECT_EQ(timer.initial, 180000);
    EXPECT_EQ(timer.present, 180000) << "stopped";
}

TEST_F(Watchdog, GetWatchdogDecodesActionAndBothCountdowns)
{
    // After the completion code 00 come use, action, two further bytes and the two countdowns, low
    // byte first: 64 00 is 100 units = 10000 ms, 32 00 is 50 units = 5000 ms.
    start("06 25 => 00 44 f9 00 00 64 00 32 00\n");
    Timer timer;
    ASSERT_EQ(read(timer), 0);
    EXPECT_EQ(timer.action, 1) << "bits 2..0 of 0xF9";
    EXPECT_EQ(timer.initial, 10000);
    EXPECT_EQ(timer.present, 5000);
    EXPECT_EQ(GetWatchDogTimer(nullptr, &timer.initial, &timer.present), -1);
    EXPECT_EQ(GetWatchDogTimer(&timer.action, nullptr, &timer.present), -1);
}

TEST_F(Watchdog, RefusalsLeaveTheOutputsAndASetFailureSendsNoReset)
{
    // Nonzero completion codes for all three watchdog commands. The driver call itself works, so
    // the exports must look at the code in the answer to notice the failure.
    start("06 25 => c0\n06 24 => d5\n06 22 => 80\n");
    Timer timer;
    EXPECT_EQ(read(timer), -1);
    EXPECT_EQ(timer.action, 0xEE);
    EXPECT_EQ(timer.initial, -5);
    EXPECT_EQ(SetWatchDogTimer(1, 60000), -1);
    // The list ends with Set: had the failed arming gone on, a Reset would follow.
    EXPECT_EQ(commands(), (Bytes{GetWatchdog, SetWatchdog}));
    EXPECT_EQ(ResetWatchDogTimer(), -1);
    // Fails through the same d5 rule, as stopping is also a Set command.
    EXPECT_EQ(StopWatchDogTimer(), -1);
}

// One scripted answer to Get Device ID and what the export makes of it. In the refused case the
// expected bytes are 0xEE, the values the test put there beforehand.
struct VersionCase {
    const char* rule;
    int result;
    unsigned char major, minor;
};

class BmcVersion : public Watchdog, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(BmcVersion, IsTheMajorRevisionAndTheBcdMinor)
{
    start(GetParam().rule);
    unsigned char major = 0xEE, minor = 0xEE;
    EXPECT_EQ(GetBMCVersion(&major, &minor), GetParam().result);
    EXPECT_EQ(major, GetParam().major);
    EXPECT_EQ(minor, GetParam().minor);
    const auto sent = recorder->of(App, 0x01);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].data.empty());
}

// The fourth answer byte gives the major revision without its top bit, so 81 and 01 both read 1
// and 7f reads 127. The fifth is BCD: 25 means twenty-five, not 0x25 = 37. The third case ends
// right after these two bytes and still decodes.
INSTANTIATE_TEST_SUITE_P(Answers, BmcVersion, ::testing::Values(
    VersionCase{"06 01 => 00 20 01 81 25 02 9f\n", 0, 1, 25},
    VersionCase{"06 01 => 00 20 01 01 04 02 9f\n", 0, 1, 4},
    VersionCase{"06 01 => 00 20 01 7f 99\n", 0, 127, 99},
    VersionCase{"06 01 => c1\n", -1, 0xEE, 0xEE}));

TEST_F(Watchdog, ARefusedWatchdogCallHoldsTheSensorExportOffUntilOneRuns)
{
    // -2 is no result of these exports, so it would show that the hook below did not run.
    int inner[3] = {-2, -2, -2};
    bool once = false;
    Timer held;
    start("04 2d 01 => 00 40 c0 00 00\n", [&](support::DriverRecorder& r) {
        // The hook runs while GetIpmiInfo is waiting for its first sensor request, which makes
        // calls nest without threads. It keeps references to locals of this test, so they must
        // outlive the calls below.
        r.before = [&](ipmi_send_message& message) {
            // `once` limits the nested calls to the first sensor request; otherwise later
            // GetIpmiInfo calls would be refused again from inside and the flag under test set
            // anew.
            if (message.req.net_func != 0x04 || once)
                return false;
            once = true; // inside GetIpmiInfo, which holds NoEnterIPMI
            inner[0] = read(held);
            inner[1] = ResetWatchDogTimer();
            unsigned char major, minor;
            inner[2] = GetBMCVersion(&major, &minor);
            return false;
        };
    });
    FanInformation fans = {};
    ASSERT_EQ(GetIpmiInfo(INFO_FAN, &fans), 0);
    EXPECT_EQ(inner[0], 1);
    EXPECT_EQ(inner[1], 1);
    EXPECT_EQ(inner[2], 1);
    EXPECT_EQ(held.initial, -5) << "a refused call writes nothing";
    EXPECT_EQ(GetIpmiInfo(INFO_FAN, &fans), 1) << "the refused GetWatchDogTimer left its flag set";
    EXPECT_EQ(GetIpmiInfo(INFO_FAN, &fans), 1);
    EXPECT_EQ(ResetWatchDogTimer(), -1) << "runs (the BMC refuses an unarmed timer) but clears nothing";
    EXPECT_EQ(GetIpmiInfo(INFO_FAN, &fans), 1);
    Timer timer;
    // This time GetWatchDogTimer is not refused. It runs through and clears the flag that its
    // refused call had set, which ResetWatchDogTimer above did not do.
    EXPECT_EQ(read(timer), 0);
    EXPECT_EQ(GetIpmiInfo(INFO_FAN, &fans), 0) << "a watchdog call ran to its end";
}

TEST_F(Watchdog, WithoutTheDriverEveryExportFailsAndNoFlagIsLeft)
{
    // Written before start(), so the machine is set up without the IPMI driver.
    directory.write("machine.conf", "ipmi = absent\n");
    start();
    Timer timer;
    unsigned char major = 0, minor = 0;
    EXPECT_EQ(SetWatchDogTimer(1, 60000), -1);
    EXPECT_EQ(ResetWatchDogTimer(), -1);
    EXPECT_EQ(StopWatchDogTimer(), -1);
    EXPECT_EQ(read(timer), -1);
    EXPECT_EQ(GetBMCVersion(&major, &minor), -1);
    FanInformation fans = {};
    // Checked last because a flag left by one of the failed calls above would turn this -1 into 1.
    EXPECT_EQ(GetIpmiInfo(INFO_FAN, &fans), -1) << "not 1: no flag was left set";
    EXPECT_TRUE(recorder->sent.empty());
}

} // namespace
