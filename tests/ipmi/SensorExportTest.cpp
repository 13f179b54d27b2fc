// The facade and the sensor export: IsIpmiSupport, GetIpmiInfo's outcomes and filling,
// and discovery once per facade, on the simulated BMC.
#include "IPMI/IPMIsupport.h"
#include "Tamrin.h"
#include "ipmi/IpmiTest.h"
#include "support/Sdr.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using support::FullSensor;

constexpr unsigned char Storage = 0x0A, GetSdr = 0x23, GetRepositoryInfo = 0x20;
constexpr unsigned char SensorEvent = 0x04, GetReading = 0x2D;
// The second value has bits 25 and 26 set, so it equals no single command bit. Both are answered
// with 0 and leave the record alone.
constexpr unsigned long NotASensorCommand = 0x00400000, TwoBits = 0x06000000;

FullSensor fan(unsigned char number, const char* name = "fan") { return support::fanSensor(number, name); }

// At 0.01 V per raw count the limits 0xC8 and 0x10 become 2.00V and 0.16V. The settable mask 0x3F
// covers all six thresholds.
FullSensor voltage(unsigned char number, const char* name)
{
    FullSensor s;
    s.number = number;
    s.type = 2;
    s.entity = 7;
    s.baseUnit = 4; // V
    s.m = 10;
    s.rExp = -3;
    s.maximum = 0xC8;
    s.minimum = 0x10;
    s.settable = 0x3F;
    s.name = name;
    return s;
}

// A reading rule: raw value, all events and scanning enabled, no state bit.
std::string reading(unsigned char number, unsigned char raw)
{
    char line[64];
    // reading(0x10, 0x7B) gives "04 2d 10 => 00 7b c0 00 00". The line break lets several rules be
    // joined with plus.
    std::snprintf(line, sizeof line, "04 2d %02x => 00 %02x c0 00 00\n", number, raw);
    return line;
}

class SensorExport : public support::BmcExportTest {
protected:
    // Counts Get SDR requests, one for each record when whole records are accepted. Two records
    // therefore give 2 after a single discovery.
    size_t walks() const { return recorder->of(Storage, GetSdr).size(); }
};

// Every record of these tests starts as this pattern, so an untouched field shows.
template <typename Record>
void fill(Record& record)
{
    // The pattern contains no zero byte, so a text field compares equal only if the export wrote
    // its terminator as well.
    std::memset(&record, 'x', sizeof record);
}

template <typename Record>
bool untouched(const Record& record)
{
    // Comparing raw bytes includes any padding, which works because fill() has set the padding
    // too.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (size_t i = 0; i < sizeof record; ++i)
        if (bytes[i] != 'x')
            return false;
    return true;
}

// With bmc false the machine boots without a BMC and the rules are not used. recordTouched says
// whether the call may change the caller's record at all.
struct OutcomeCase {
    const char* what;
    const char* conf;
    const char* ports;
    bool bmc;
    const char* rules;
    unsigned long command;
    int result;
    bool recordTouched;
};

class Outcome : public SensorExport, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(Outcome, OfGetIpmiInfo)
{
    const OutcomeCase& c = GetParam();
    directory.write("machine.conf", c.conf);
    directory.write("ports", c.ports);
    if (c.bmc)
        start(support::repository({fan(1), voltage(2, "vcore")}), c.rules);
    else
        boot();
    FanInformation record;
    fill(record);
    EXPECT_EQ(GetIpmiInfo(c.command, &record), c.result);
    // On failure, and for a command that is no sensor category, the record must be exactly as the
    // caller left it.
    EXPECT_EQ(!untouched(record), c.recordTouched);
    EXPECT_EQ(GetIpmiInfo(c.command, &record), c.result) << "the same again, never 1";
}

INSTANTIATE_TEST_SUITE_P(Table, Outcome, ::testing::Values(
    OutcomeCase{"no driver", "", "", false, "", INFO_FAN, -1, false},
    OutcomeCase{"driver denied", "ipmi = denied\n", "", true, "", INFO_FAN, -1, false},
    OutcomeCase{"no interface", "", "0xca3 0xff\n", true, "", INFO_FAN, -1, false},
    OutcomeCase{"no I/O privilege", "iopl = denied\n", "", true, "", INFO_FAN, -1, false},
    OutcomeCase{"repository refused", "", "", true, "0a 20 => c1\n", INFO_FAN, -1, false},
    OutcomeCase{"fans", "", "", true, "", INFO_FAN, 0, true},
    OutcomeCase{"no temperature sensor", "", "", true, "", INFO_TEMPERATURE, -1, false},
    OutcomeCase{"a GetInfo command", "", "", true, "", NotASensorCommand, 0, false},
    OutcomeCase{"two command bits", "", "", true, "", TwoBits, 0, false}),
    [](const auto& param) {
        // Googletest accepts only letters, digits and underscores in a parameter name, so the
        // description is rewritten. The cast is needed because isalnum is undefined for negative
        // char values.
        std::string name = param.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST_F(SensorExport, TheProbeCreatesOneFacadeThatOpensTheDriverOnce)
{
    start(support::repository({fan(1)}));
    EXPECT_EQ(IsIpmiSupport(), 1);
    EXPECT_EQ(IsIpmiSupport(), 1);
    EXPECT_EQ(recorder->opens, 1) << "three IPMIbase objects, one probe";
    EXPECT_EQ(machine->openDescriptors(), 1u);
    // Releasing the facade is what closes the driver handle. The next probe builds a new facade
    // and opens the driver again, which brings the count to 2.
    release();
    EXPECT_EQ(machine->openDescriptors(), 0u) << "release closes the handle";
    EXPECT_EQ(IsIpmiSupport(), 1);
    EXPECT_EQ(recorder->opens, 2) << "a new facade probes again";
}

TEST_F(SensorExport, ACommandNotInTheTableStillRunsDiscoveryFirst)
{
    start(support::repository({fan(1), fan(2)}));
    FanInformation record;
    fill(record);
    EXPECT_EQ(GetIpmiInfo(NotASensorCommand, &record), 0);
    EXPECT_TRUE(untouched(record));
    // Two requests for two records: discovery ran although the command matched nothing and the
    // record was not filled. The later fan calls use the tables it built.
    EXPECT_EQ(walks(), 2u);
    EXPECT_EQ(GetIpmiInfo(INFO_FAN, &record), 0);
    EXPECT_EQ(record.quantity, 2);
    EXPECT_EQ(walks(), 2u) << "discovery ran once";
    EXPECT_EQ(GetIpmiInfo(INFO_FAN, &record), 0);
    EXPECT_EQ(record.quantity, 2) << "the category tables are not filled twice";
}

TEST_F(SensorExport, AFailedDiscoveryIsTriedAgainByTheNextCall)
{
    int infoRequests = 0;
    start(support::repository({fan(1)}), "", [&](support::DriverRecorder& r) {
        r.before = [&](ipmi_send_message& message) {
            // The conditions before the increment keep other requests from being counted, so
            // exactly the first repository info request fails. A failed discovery is not
            // remembered as done, and the second call runs it again.
            return message.req.net_func == Storage && message.req.cmd_type == GetRepositoryInfo &&
                   ++infoRequests == 1; // the first driver call fails: zero records
        };
    });
    FanInformation record;
    fill(record);
    EXPECT_EQ(GetIpmiInfo(INFO_FAN, &record), -1);
    EXPECT_TRUE(untouched(record));
    EXPECT_EQ(GetIpmiInfo(INFO_FAN, &record), 0);
    EXPECT_EQ(record.quantity, 1);
}

TEST_F(SensorExport, EachVoltageCarriesItsOwnSensorsReadingTextsAndThresholds)
{
    // The two sensors have different answers so that a mix-up between elements would show. Raw
    // 0x0A and 0x78 become 0.1 and 1.2 V for the first, and raw 1 and 6 become 0.01 and 0.06 V for
    // the second.
    start(support::repository({voltage(0x10, "vcore"), voltage(0x11, "p12v")}),
          reading(0x10, 0x7B) + reading(0x11, 0x64) +
              "04 27 10 => 00 3f 0a 14 1e 64 6e 78\n"
              "04 27 11 => 00 3f 01 02 03 04 05 06\n");
    VoltageInformation record;
    fill(record);
    ASSERT_EQ(GetIpmiInfo(INFO_VOLTAGE, &record), 0);
    EXPECT_EQ(record.quantity, 2);
    const VOLTAGE_PROBE& first = record.voltage[0];
    EXPECT_EQ(first.sensorNumber, 0x10);
    EXPECT_EQ(first.DeviceID, 7);
    EXPECT_EQ(first.SensorType, 2);
    EXPECT_STREQ(first.CurrentVoltage, "1.23V");
    EXPECT_STREQ(first.max, "2.00V");
    EXPECT_STREQ(first.min, "0.16V");
    EXPECT_STREQ(first.IdString, "vcore");
    EXPECT_STREQ(first.desc, "") << "a threshold sensor in no threshold state";
    EXPECT_EQ(first.status, 'x') << "never written";
    // The unary plus hands the macro a value of its own instead of a reference to the field inside
    // the record.
    EXPECT_NEAR(+first.sti.LowerNonCriticalThreshold, 0.1, 1e-9);
    EXPECT_NEAR(+first.sti.UpperNonRecoverThresholdValue, 1.2, 1e-9);
    EXPECT_EQ(+first.sti.DeviceID, 7);
    EXPECT_EQ(+first.sti.SensorType, 2);
    EXPECT_EQ(+first.sti.MaxThreshold, 0.0);
    EXPECT_EQ(+first.sti.readableFlag, 'x') << "not written";
    EXPECT_EQ(+first.sti.settableFlag, 'x');
    const VOLTAGE_PROBE& second = record.voltage[1];
    EXPECT_STREQ(second.CurrentVoltage, "1.00V");
    EXPECT_STREQ(second.IdString, "p12v");
    EXPECT_NEAR(+second.sti.LowerNonCriticalThreshold, 0.01, 1e-9);
    EXPECT_NEAR(+second.sti.UpperNonRecoverThresholdValue, 0.06, 1e-9);
    // Elements past the reported quantity are left as they were, not cleared.
    EXPECT_TRUE(untouched(record.voltage[2]));
}

// One Get Sensor Reading per sensor and sweep: the reading, the availability and the
// state text of each element come from the same answer, and the next sweep asks again.
TEST_F(SensorExport, ASweepReadsEachSensorOnceForItsReadingAvailabilityAndState)
{
    FullSensor running = fan(2, "running");
    running.eventType = 0x0A; // availability
    FullSensor warning = fan(3, "warning");
    warning.eventType = 0x07; // severity
    FullSensor offLine = fan(4, "off line");
    offLine.eventType = 0x0A;
    // Stays 0 during discovery and is raised by the loop below. The hook captures it by reference,
    // so it sees which sweep is running.
    int sweep = 0;
    start(support::repository({fan(1), running, warning, offLine, fan(5, "refused")}),
          "04 2d 01 => 00 40 c0 00\n04 2d 02 => 00 40 c0 01\n04 2d 03 => 00 40 c0 02\n"
          "04 2d 04 => 00 40 c0 10\n04 2d 05 => cb\n",
          [&](support::DriverRecorder& r) {
              r.after = [&](ipmi_send_message& message) { // the second sweep's raw readings
                  // The data length check skips the refused sensor, whose answer has no first byte
                  // to change. Byte 0 is the raw value: 0x20 is 32, which makes 1600RPM where the
                  // first sweep had 3200RPM.
                  if (sweep == 2 && message.req.cmd_type == GetReading && message.resp_data_len > 0)
                      message.resp_data_ptr[0] = 0x20;
              };
          });
    const struct {
        const char* speeds[2];
        const char* desc;
    } expected[] = {
        {{"3200RPM", "1600RPM"}, ""},
        {{"3200RPM", "1600RPM"}, "Running"},
        {{"3200RPM", "1600RPM"}, "transition to Non-Critical from OK"},
        {{"Unknown", "Unknown"}, "Off Line"},
        {{"Unknown", "Unknown"}, ""},
    };
    for (sweep = 1; sweep <= 2; ++sweep) {
        SCOPED_TRACE(testing::Message() << "sweep " << sweep);
        // The recorder keeps earlier requests, so the readings of this sweep start at this index.
        // They come in table order, which is why element i is expected to have asked for sensor i
        // + 1.
        const size_t before = recorder->of(SensorEvent, GetReading).size();
        FanInformation record;
        fill(record);
        ASSERT_EQ(GetIpmiInfo(INFO_FAN, &record), 0);
        ASSERT_EQ(record.quantity, 5);
        const std::vector<support::SentRequest> readings = recorder->of(SensorEvent, GetReading);
        ASSERT_EQ(readings.size() - before, 5u) << "one reading per sensor";
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(readings[before + size_t(i)].data, std::vector<unsigned char>{static_cast<unsigned char>(i + 1)});
            EXPECT_STREQ(record.fan[i].speed, expected[i].speeds[sweep - 1]) << i;
            EXPECT_STREQ(record.fan[i].desc, expected[i].desc) << i;
        }
    }
}

TEST_F(SensorExport, TwentyFansFillSixteenAndNothingPastTheRecord)
{
    std::vector<FullSensor> fans;
    for (int i = 0; i < 20; ++i)
        fans.push_back(fan(static_cast<unsigned char>(i + 1)));
    start(support::repository(fans), reading(1, 0x40));
    // The fence directly follows the record, so a write past the sixteenth fan would change its
    // pattern.
    struct {
        FanInformation record;
        unsigned char fence[64];
    } block;
    fill(block);
    ASSERT_EQ(GetIpmiInfo(INFO_FAN, &block.record), 0);
    // The quantity is the number of sensors found, not of elements filled. A reader that loops up
    // to it must stop at 16 itself.
    EXPECT_EQ(block.record.quantity, 20);
    EXPECT_STREQ(block.record.fan[0].speed, "3200RPM");
    EXPECT_EQ(block.record.fan[15].sensorNumber, 16);
    EXPECT_EQ(block.record.fan[15].DeviceID, 29);
    EXPECT_STREQ(block.record.fan[15].speed, "Unknown") << "no reading rule: the BMC refuses";
    for (unsigned char byte : block.fence)
        EXPECT_EQ(byte, 'x');
    // Fans have no range texts: min and max keep what the caller passed.
    EXPECT_EQ(std::string(block.record.fan[0].min, 16), std::string(16, 'x'));
    EXPECT_EQ(std::string(block.record.fan[0].max, 16), std::string(16, 'x'));
}

TEST_F(SensorExport, TextsLongerThanTheirFieldsAreCutInsideThem)
{
    FullSensor hot = fan(1, "abcdefghijklmnop"); // 16 characters: the record keeps 15
    hot.type = 1;
    hot.baseUnit = 65; // "color temp deg K"
    FullSensor windy = fan(2);
    windy.baseUnit = 65;
    start(support::repository({hot, windy}), reading(1, 0x40) + reading(2, 0x40));
    TemperatureInformation temperatures;
    fill(temperatures);
    ASSERT_EQ(GetIpmiInfo(INFO_TEMPERATURE, &temperatures), 0);
    // The field takes 15 characters and a terminator: "3200.00" uses 7 and leaves 8 for the unit.
    // A fan's speed has no decimals, so 11 characters of the unit fit. The factor of 50 comes from
    // fan(), on which both sensors are based.
    EXPECT_STREQ(temperatures.temperature[0].CurrentTemperature, "3200.00color te");
    EXPECT_STREQ(temperatures.temperature[0].IdString, "abcdefghijklmno");
    EXPECT_EQ(temperatures.temperature[0].min[0], 'x') << "the next field";
    FanInformation fans;
    fill(fans);
    ASSERT_EQ(GetIpmiInfo(INFO_FAN, &fans), 0);
    EXPECT_STREQ(fans.fan[0].speed, "3200color temp ");
    EXPECT_EQ(fans.fan[0].min[0], 'x');
}

TEST_F(SensorExport, DiscoveryBelongsToTheFacade)
{
    start(support::repository({fan(1), voltage(2, "vcore")}), reading(1, 0x40));
    SensorThresholdInformation thresholds;
    ASSERT_EQ(GetAllThresholdInfo(&thresholds), 0);
    // The baseline is the one discovery made by the threshold export. Later exports of either kind
    // must leave it unchanged until release() drops the facade with its tables, after which the
    // count doubles.
    const size_t walked = walks();
    EXPECT_EQ(walked, 2u);
    FanInformation record;
    fill(record);
    ASSERT_EQ(GetIpmiInfo(INFO_FAN, &record), 0) << "after a threshold export";
    EXPECT_EQ(record.quantity, 1);
    EXPECT_STREQ(record.fan[0].speed, "3200RPM");
    EXPECT_EQ(walks(), walked) << "the table the threshold export built is used, not walked again";
    ASSERT_EQ(GetThresholdInfo(29, 4, &thresholds), 0);
    EXPECT_EQ(walks(), walked);

    release();
    fill(record);
    ASSERT_EQ(GetIpmiInfo(INFO_FAN, &record), 0) << "a new facade discovers again";
    EXPECT_EQ(record.quantity, 1);
    EXPECT_EQ(walks(), 2 * walked);
}

TEST(GetSensorThreshold, CopiesIdentityAndTheEightValues)
{
    SensorThresholdInfoRaw stir = {};
    stir.deviceID = 29;
    stir.sensorType = 4;
    SensorThresholdInfoConverted stic = {};
    // Both inputs carry an identity, and the raw one is used. The eight values are all different,
    // so two swapped fields could not pass unnoticed.
    stic.deviceID = 1; // not this one
    stic.UpperNonRecoverThresholdValue = 6;
    stic.UpperCriticalThresholdValue = 5;
    stic.UpperNonCriticalThresholdValue = 4;
    stic.LowerNonRecoverThreshold = 1;
    stic.LowerCriticalThreshold = 2;
    stic.LowerNonCriticalThreshold = 3;
    stic.MaxThreshold = 7;
    stic.MinThreshold = 8;
    SensorThresholdInfo sti;
    std::memset(&sti, 'x', sizeof sti);
    EXPECT_EQ(GetSensorThreshold(stir, stic, sti), 0);
    EXPECT_EQ(sti.DeviceID, 29);
    EXPECT_EQ(sti.SensorType, 4);
    const double values[] = {sti.UpperNonRecoverThresholdValue, sti.UpperCriticalThresholdValue,
                             sti.UpperNonCriticalThresholdValue, sti.LowerNonCriticalThreshold,
                             sti.LowerCriticalThreshold, sti.LowerNonRecoverThreshold,
                             sti.MaxThreshold, sti.MinThreshold};
    const double expected[] = {6, 5, 4, 3, 2, 1, 7, 8};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(values[i], expected[i]) << i;
    // The flags are not copied from either input, so a caller has to set them separately.
    EXPECT_EQ(sti.readableFlag, 'x');
    EXPECT_EQ(sti.settableFlag, 'x');
}

} // namespace
