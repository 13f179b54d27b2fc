// Eight callers on the demo server at once, each calling every export in turn: every call
// gives the answer it gives alone, or the refusal 1 of its guard with its record
// untouched, and afterwards the guards let single calls through again.
#include "Tamrin.h"
#include "support/MachineDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const int Threads = 8;
const int Rounds = 12;

// What a call gave: its result and the bytes of the record it was handed (zero-filled).
struct Answer {
    int result = 0;
    std::string record;
    bool operator==(const Answer& other) const { return result == other.result && record == other.record; }
};

// The largest record an export fills (DeviceInformation) fits.
const size_t RecordBytes = 32768;

Answer Filling(const std::function<int(void*)>& call)
{
    std::string record(RecordBytes, '\0');
    Answer answer;
    answer.result = call(record.data());
    answer.record = record;
    return answer;
}

Answer Plain(int result) { return Answer{result, std::string()}; }

struct Call {
    std::string name;
    bool guarded; // a guard flag may refuse it with 1
    std::function<Answer()> run;
    // Whether `got` is what this call may give beside other callers; empty: the answer
    // it gave alone.
    std::function<bool(const Answer& got)> accepts;
};

// The watchdog as GetWatchDogTimer reports it: action, initial and present count.
Answer WatchdogNow()
{
    unsigned char action = 0;
    int initial = 0, present = 0;
    const int result = GetWatchDogTimer(&action, &initial, &present);
    Answer answer{result, std::string()};
    answer.record = std::to_string(action) + " " + std::to_string(initial) + " " + std::to_string(present);
    return answer;
}

void ParseWatchdog(const Answer& a, int& action, int& initial, int& present)
{
    std::istringstream(a.record) >> action >> initial >> present;
}

class Concurrency : public support::MachineTest {
protected:
    void SetUp() override
    {
        machine = std::make_unique<tamrin::platform::machine::Machine>(std::string(TAMRIN_SOURCE_DIR) +
                                                                        "/machines/demo");
        release();
        tamrin::platform::install(machine.get());
    }

    // Every export, with arguments that leave the machine as they found it once the
    // setting calls have run: a threshold set to the value it has, the watchdog set to
    // one of two states.
    std::vector<Call> Calls()
    {
        std::vector<Call> calls;
        const unsigned long commands[] = {INFO_BASEBOARD, INFO_PROCESSOR, INFO_MEMORY, INFO_IO_PORT,
                                          INFO_PCI_DEVICE, INFO_STORAGE, INFO_PARTITION, INFO_POWER_SUPPLY,
                                          INFO_UPS, INFO_FAN, INFO_VOLTAGE, INFO_TEMPERATURE, INFO_SYSTEM, 0};
        for (unsigned long command : commands)
            calls.push_back({"GetInfo " + std::to_string(command), true,
                             [command] { return Filling([command](void* b) { return GetInfo(command, b); }); }, {}});
        calls.push_back({"IsSmBiosSupport", false, [] { return Plain(IsSmBiosSupport()); }, {}});
        calls.push_back({"GetCpuQuantity", false, [] { return Plain(GetCpuQuantity()); }, {}});
        calls.push_back({"release", false, [] { return Plain(release()); }, {}});
        calls.push_back({"IsIpmiSupport", false, [] { return Plain(IsIpmiSupport()); }, {}});
        for (unsigned long command : {INFO_FAN, INFO_VOLTAGE, INFO_TEMPERATURE})
            calls.push_back({"GetIpmiInfo " + std::to_string(command), true,
                             [command] { return Filling([command](void* b) { return GetIpmiInfo(command, b); }); },
                             {}});
        calls.push_back({"GetAllThresholdInfo", false, [] { return Filling(GetAllThresholdInfo); }, {}});
        const int device = device_, type = type_;
        const double value = value_;
        calls.push_back({"GetThresholdInfo", true,
                         [=] { return Filling([=](void* b) { return GetThresholdInfo(device, type, b); }); }, {}});
        calls.push_back({"SetThresholdInfo", true,
                         [=] { return Plain(SetThresholdInfo(device, type, UpperCritical, value)); }, {}});
        calls.push_back({"SetWatchDogTimer", true, [] { return Plain(SetWatchDogTimer(Action, Timeout)); }, {}});
        calls.push_back({"ResetWatchDogTimer", true, [] { return Plain(ResetWatchDogTimer()); }, {}});
        calls.push_back({"StopWatchDogTimer", true, [] { return Plain(StopWatchDogTimer()); }, {}});
        calls.push_back({"GetWatchDogTimer", true, WatchdogNow, [this](const Answer& got) {
                             return got.result == 1 || (got.result == 0 && (SameState(got, armed_) ||
                                                                            SameState(got, stopped_)));
                         }});
        calls.push_back({"GetBMCVersion", true, [] {
                             unsigned char major = 0, minor = 0;
                             const int result = GetBMCVersion(&major, &minor);
                             return Answer{result, {char(major), char(minor)}};
                         }, {}});
        calls.push_back({"GetCpuUsageRate", false,
                         [] { return Filling([](void* b) { return GetCpuUsageRate(1, b); }); }, {}});
        calls.push_back({"GetMemUsageRate", false, [] { return Plain(GetMemUsageRate()); }, {}});
        calls.push_back({"RetrieveCpuTime", false, [] { return Plain(RetrieveCpuTime(0)); }, {}});
        return calls;
    }

    // The sensors whose threshold is set, the value they hold, and the watchdog's two
    // states, found on one thread.
    void Prepare()
    {
        SensorThresholdInformation all = {};
        ASSERT_EQ(GetAllThresholdInfo(&all), 0);
        ASSERT_GT(all.quantity, 0);
        device_ = all.SensorThreshold[0].DeviceID;
        type_ = all.SensorThreshold[0].SensorType;
        value_ = all.SensorThreshold[0].UpperCriticalThresholdValue;
        ASSERT_EQ(SetThresholdInfo(device_, type_, UpperCritical, value_), 0);
        ASSERT_EQ(StopWatchDogTimer(), 0);
        stopped_ = WatchdogNow();
        ASSERT_EQ(SetWatchDogTimer(Action, Timeout), 0);
        armed_ = WatchdogNow();
        ASSERT_EQ(armed_.result, 0);
        ASSERT_EQ(stopped_.result, 0);
    }

    // The same action and initial count, and a present count the initial one bounds.
    static bool SameState(const Answer& got, const Answer& alone)
    {
        int action = 0, initial = 0, present = 0, action0 = 0, initial0 = 0, present0 = 0;
        ParseWatchdog(got, action, initial, present);
        ParseWatchdog(alone, action0, initial0, present0);
        return action == action0 && initial == initial0 && present >= 0 && present <= initial;
    }

    static const int UpperCritical = 4; // THRESHOLD_UPPER_CRITICAL
    static const unsigned char Action = 1;
    static const int Timeout = 600000;

    int device_ = 0, type_ = 0;
    double value_ = 0;
    Answer armed_, stopped_;
};

TEST_F(Concurrency, EveryCallGivesItsAnswerOrTheRefusal)
{
    Prepare();
    if (HasFatalFailure())
        return;
    std::vector<Call> calls = Calls();
    std::vector<Answer> alone;
    for (const Call& call : calls)
        alone.push_back(call.run());
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].guarded) {
            ASSERT_NE(alone[i].result, 1) << calls[i].name << " refused with no other caller";
        }
    }

    std::mutex lock;
    std::vector<std::string> wrong;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < Rounds; ++round)
                for (size_t k = 0; k < calls.size(); ++k) {
                    // Each thread starts elsewhere in the list, so that different exports meet.
                    const size_t i = (k + size_t(t) * 5 + size_t(round)) % calls.size();
                    const Answer got = calls[i].run();
                    const Answer refused = {1, std::string(alone[i].record.size(), '\0')};
                    const bool fine = calls[i].accepts ? calls[i].accepts(got)
                                                       : got == alone[i] || (calls[i].guarded && got == refused);
                    if (!fine) {
                        std::lock_guard<std::mutex> hold(lock);
                        wrong.push_back(calls[i].name + " gave " + std::to_string(got.result));
                    }
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& w : wrong)
        ADD_FAILURE() << w;

    // The guards are clear again. A refused watchdog call may have left GetIpmiInfo held
    // off; the next watchdog call that runs lets it through.
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name.rfind("GetIpmiInfo", 0) == 0)
            continue;
        const Answer got = calls[i].run();
        EXPECT_TRUE(calls[i].accepts ? calls[i].accepts(got) && got.result == 0 : got == alone[i]) << calls[i].name;
    }
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name.rfind("GetIpmiInfo", 0) == 0) {
            EXPECT_TRUE(calls[i].run() == alone[i]) << calls[i].name;
        }
    }
    release();
    EXPECT_EQ(machine->openDescriptors(), 0u);
}

} // namespace
