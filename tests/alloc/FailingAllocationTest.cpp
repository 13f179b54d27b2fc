// Every export with each allocation of a clean run refused in turn: the call returns its
// failure result (or what the clean run returned, where the refusal was absorbed), the
// machine has no descriptor left open, and the next call, with nothing refused, answers
// exactly as the clean run did, so no guard flag or half-made object was left behind.
// LeakSanitizer, in the sanitizer trees, sees what an interrupted call failed to free.
#include "Tamrin.h"
#include "alloc/FailingAllocator.h"
#include "platform/Platform.h"
#include "platform/machine/Machine.h"
#include "storage/partition.h"
#include "storage/storage.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace {

// A call of one export, its result and the bytes of the record it filled.
struct Outcome {
    int result;
    std::string record;
};

// The allocation the next armed call refuses (0: none), and how many that call made.
long refusing = 0;
long made = 0;

// Runs one export with the allocator armed; nothing else the test does is counted.
template <typename Call> int armed(Call call)
{
    support::FailingAllocations allocations(refusing);
    const int result = call();
    made = allocations.made();
    return result;
}

template <typename Record> Outcome filled(int result, const Record& record)
{
    return {result, std::string(reinterpret_cast<const char*>(&record), sizeof record)};
}

// Runs `call` on a zero-filled record.
template <typename Record> std::function<Outcome()> onRecord(std::function<int(Record&)> call)
{
    return [call] {
        Record record;
        std::memset(&record, 0, sizeof record);
        const int result = armed([&] { return call(record); });
        return filled(result, record);
    };
}

std::function<Outcome()> plain(std::function<int()> call)
{
    return [call] { return Outcome{armed(call), std::string()}; };
}

template <typename Record> std::function<Outcome()> info(unsigned long command)
{
    return onRecord<Record>([command](Record& record) { return GetInfo(command, &record); });
}

template <typename Record> std::function<Outcome()> ipmiInfo(unsigned long command)
{
    return onRecord<Record>([command](Record& record) { return GetIpmiInfo(command, &record); });
}

struct Export {
    const char* name;
    int failure;
    std::function<Outcome()> call;
};

// The demo server's fans are entity 29, type 4, with a lower non-critical threshold of
// 1800 RPM: setting it again changes nothing between runs.
const Export exports[] = {
    {"IsSmBiosSupport", 0, plain([] { return IsSmBiosSupport(); })},
    {"GetCpuQuantity", 0, plain([] { return GetCpuQuantity(); })},
    {"GetInfo(INFO_BASEBOARD)", -1, info<BaseBoardInformation>(INFO_BASEBOARD)},
    {"GetInfo(INFO_SYSTEM)", -1, info<SysInformation>(INFO_SYSTEM)},
    {"GetInfo(INFO_PROCESSOR)", -1, info<ProcessorInformation>(INFO_PROCESSOR)},
    {"GetInfo(INFO_MEMORY)", -1, info<MemoryInformation>(INFO_MEMORY)},
    {"GetInfo(INFO_IO_PORT)", -1, info<IOInformation>(INFO_IO_PORT)},
    {"GetInfo(INFO_POWER_SUPPLY)", -1, info<SystemPowerInformation>(INFO_POWER_SUPPLY)},
    {"GetInfo(INFO_FAN)", -1, info<FanInformation>(INFO_FAN)},
    {"GetInfo(INFO_VOLTAGE)", -1, info<VoltageInformation>(INFO_VOLTAGE)},
    {"GetInfo(INFO_TEMPERATURE)", -1, info<TemperatureInformation>(INFO_TEMPERATURE)},
    {"GetInfo(INFO_PCI_DEVICE)", -1, info<DeviceInformation>(INFO_PCI_DEVICE)},
    {"GetInfo(INFO_STORAGE)", -1, info<StorageInformation>(INFO_STORAGE)},
    {"GetInfo(INFO_PARTITION)", -1, info<PartitionInformation>(INFO_PARTITION)},
    {"GetStorageInfo", 0, onRecord<StorageInformation>([](StorageInformation& r) {
         GetStorageInfo(&r);
         return 1; // returns nothing: the record and the next call tell
     })},
    {"GetAllPartitionInfo", 0, onRecord<PartitionInformation>([](PartitionInformation& r) {
         GetAllPartitionInfo(&r);
         return 1;
     })},
    {"GetPciInfo", -1, onRecord<DeviceInformation>([](DeviceInformation& r) { return GetPciInfo(&r); })},
    {"IsIpmiSupport", 0, plain([] { return IsIpmiSupport(); })},
    {"GetIpmiInfo(INFO_FAN)", -1, ipmiInfo<FanInformation>(INFO_FAN)},
    {"GetIpmiInfo(INFO_VOLTAGE)", -1, ipmiInfo<VoltageInformation>(INFO_VOLTAGE)},
    {"GetIpmiInfo(INFO_TEMPERATURE)", -1, ipmiInfo<TemperatureInformation>(INFO_TEMPERATURE)},
    {"GetAllThresholdInfo", -1,
     onRecord<SensorThresholdInformation>([](SensorThresholdInformation& r) { return GetAllThresholdInfo(&r); })},
    {"GetThresholdInfo", -1,
     onRecord<SensorThresholdInformation>([](SensorThresholdInformation& r) { return GetThresholdInfo(29, 4, &r); })},
    {"SetThresholdInfo", -1, plain([] { return SetThresholdInfo(29, 4, 0, 1800.0); })},
    {"SetWatchDogTimer", -1, plain([] { return SetWatchDogTimer(1, 60000); })},
    {"ResetWatchDogTimer", -1, [] { // a timer that was never set cannot be fed
         SetWatchDogTimer(1, 60000);
         release(); // the BMC keeps its timer; the facade is made afresh
         return Outcome{armed(ResetWatchDogTimer), std::string()};
     }},
    {"GetWatchDogTimer", -1, [] {
         unsigned char action = 0;
         int initial = 0, present = 0;
         const int result = armed([&] { return GetWatchDogTimer(&action, &initial, &present); });
         return Outcome{result, std::to_string(action) + " " + std::to_string(initial)};
     }},
    {"StopWatchDogTimer", -1, plain([] { return StopWatchDogTimer(); })},
    {"GetBMCVersion", -1, [] {
         unsigned char major = 0, minor = 0;
         const int result = armed([&] { return GetBMCVersion(&major, &minor); });
         return Outcome{result, std::to_string(major) + "." + std::to_string(minor)};
     }},
    {"RetrieveCpuTime", -1, plain([] { return RetrieveCpuTime(0); })},
    {"GetCpuUsageRate", -1,
     onRecord<CpuUsageRageInformation>([](CpuUsageRageInformation& r) { return GetCpuUsageRate(1, &r); })},
    {"GetMemUsageRate", -1, plain([] { return GetMemUsageRate(); })},
};

class FailingAllocation : public testing::TestWithParam<Export> {
protected:
    void SetUp() override
    {
        testing::internal::CaptureStderr();
        machine = std::make_unique<tamrin::platform::machine::Machine>(TAMRIN_SOURCE_DIR "/machines/demo");
        testing::internal::GetCapturedStderr();
        tamrin::platform::install(machine.get());
    }
    void TearDown() override
    {
        release();
        tamrin::platform::install(nullptr);
    }
    // The export from a fresh library state, as the clean run had it; what it printed
    // (the readers' diagnostics of a failure) is dropped.
    Outcome fresh(long failing)
    {
        release();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        refusing = failing;
        const Outcome outcome = GetParam().call();
        refusing = 0;
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        return outcome;
    }

    std::unique_ptr<tamrin::platform::machine::Machine> machine;
};

TEST_P(FailingAllocation, EachRefusalFailsTheCallAloneAndTheNextCallAnswers)
{
    const Export& call = GetParam();
    const Outcome clean = fresh(0);
    const long allocations = made;
    ASSERT_NE(clean.result, call.failure) << "the demo server answers " << call.name;
    ASSERT_GT(allocations, 0);
    for (long n = 1; n <= allocations; ++n) {
        const Outcome refused = fresh(n);
        EXPECT_TRUE(refused.result == call.failure || refused.result == clean.result)
            << "allocation " << n << " of " << allocations << ": result " << refused.result;
        EXPECT_EQ(machine->openDescriptors(), 0u) << "allocation " << n << " left a descriptor open";
        if (refused.result == call.failure && std::string(call.name) == "GetCpuUsageRate") {
            EXPECT_EQ(refused.record, std::string(refused.record.size(), '\0')) << "allocation " << n;
        }
        testing::internal::CaptureStdout();
        const Outcome next = call.call();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(next.result, clean.result) << "after allocation " << n << " was refused";
        EXPECT_EQ(next.record, clean.record) << "after allocation " << n << " was refused";
        if (testing::Test::HasFailure())
            break; // one refusal that shows the fault is enough
    }
}

void PrintTo(const Export& call, std::ostream* out) { *out << call.name; }

INSTANTIATE_TEST_SUITE_P(Exports, FailingAllocation, testing::ValuesIn(exports),
                         [](const testing::TestParamInfo<Export>& parameter) {
                             std::string name;
                             for (const char* c = parameter.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

} // namespace
