// The repository walk, the category tables and the per-sensor questions, against the
// simulated BMC with repositories built here.
#include "IPMI/Sensor.h"
#include "ipmi/IpmiTest.h"
#include "support/Sdr.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

using support::FullSensor;
using Bytes = std::vector<unsigned char>;

// The rule strings in these tests spell the same values in hex: net function, command and leading
// request bytes, then after the arrow the completion code and the answer's data. "04 2d 05 => 00
// 40 c0 00" answers Get Sensor Reading for sensor 5 with success, raw value 0x40, flag byte 0xC0
// and no state bit.
constexpr unsigned char Storage = 0x0A, SensorEvent = 0x04;
constexpr unsigned char GetSdr = 0x23, Reserve = 0x22, GetReading = 0x2D;

// A test hands its records to start() and then checks the tables the Sensor filled or the requests
// the recorder kept. A second start() in one test destroys the first Sensor, so a reference
// returned earlier must not be used after it.
class Repository : public support::MachineTest {
protected:
    // The order matters: the Sensor goes first, while the recorder it talks through still exists,
    // and the machine is installed again before the recorder is destroyed, so that the platform is
    // not left pointing at a dead object.
    void TearDown() override
    {
        sensor.reset();
        tamrin::platform::install(machine.get());
        recorder.reset();
        MachineTest::TearDown();
    }
    // Starts the BMC with `sdr` and `rules`, then a Sensor on it, and runs discovery;
    // `prepare` may set the recorder's hooks first.
    Sensor& start(const std::string& sdr, const std::string& rules = "", const std::string& conf = "",
                  const std::function<void(support::DriverRecorder&)>& prepare = nullptr)
    {
        sensor.reset(); // an old Sensor would close the new machine's handle
        directory.write("bmc/sdr.bin", sdr);
        directory.write("bmc/responses", rules);
        directory.write("machine.conf", conf);
        recorder = std::make_unique<support::DriverRecorder>(boot());
        // Hooks are set before the Sensor is constructed, so that even the first request of
        // discovery passes through them.
        if (prepare)
            prepare(*recorder);
        use(*recorder);
        sensor = std::make_unique<Sensor>();
        count = support::discover(*sensor);
        return *sensor;
    }
    std::vector<support::SentRequest> getSdrs() const { return recorder->of(Storage, GetSdr); }

    // Declared before the Sensor, so that by C++ member order it is also destroyed after it.
    std::unique_ptr<support::DriverRecorder> recorder;
    std::unique_ptr<Sensor> sensor;
    // What discovery returned: the number of records, not of sensors kept. With 70 fans it is 70
    // while the fan table holds 64, and skipped records count too.
    int count = 0;
};

// Fans from this helper convert at 50 RPM per raw count: 0x40 is 64, which reads as 3200RPM.
FullSensor fan(unsigned char number, const char* name = "fan") { return support::fanSensor(number, name); }

// With m = 10 and a result exponent of -3 a raw count is worth 10 * 0.001 = 0.01 V, so raw 0x7B
// (123) reads as 1.23V.
FullSensor voltage(unsigned char number)
{
    FullSensor s;
    s.number = number;
    s.type = 2;
    s.baseUnit = 4;
    s.m = 10;
    s.rExp = -3;
    s.name = "vcore";
    return s;
}

TEST_F(Repository, ASingleRecordIsOneSensorAfterOneRequest)
{
    FullSensor temperature;
    temperature.number = 0x30;
    temperature.name = "cpu temp";
    Sensor& s = start(support::repository({temperature}));
    EXPECT_EQ(count, 1);
    const auto requests = getSdrs();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].data, (Bytes{0, 0, 0, 0, 0, 0xFF})) << "reservation 0, record 0, whole";
    EXPECT_TRUE(recorder->of(Storage, Reserve).empty());
    ASSERT_EQ(s.TSInfo.quantity, 1);
    EXPECT_EQ(s.TSInfo.sd[0].SensorNumbers, 0x30);
    EXPECT_STREQ(s.TSInfo.sd[0].IDString, "cpu temp");
    EXPECT_STREQ(s.TSInfo.sd[0].SensorUnit, "degree C");
    // The maximum is left at its default here and comes out as the letters FF before the unit. One
    // that is set, such as the 0xC8 of a later fan, is converted like a reading.
    EXPECT_STREQ(s.TSInfo.sd[0].SensorReadingMax, "FFdegree C");
    EXPECT_STREQ(s.TSInfo.sd[0].SensorReadingMin, "0.00degree C");
}

TEST_F(Repository, GetSdrReturnsTheNextIdAndNeverReadsANegativeOne)
{
    Sensor& s = start(support::repository({fan(1), fan(2)}));
    unsigned char record[256];
    std::memset(record, 0xAB, sizeof record);
    recorder->sent.clear();
    // A negative record ID is turned down before anything is sent and before the buffer is
    // cleared, which is why the 0xAB pattern survives. A valid request zeroes what the answer does
    // not fill, as byte 60 shows below.
    EXPECT_EQ(s.GetSDR(0, -1, record, 255), -1);
    EXPECT_TRUE(recorder->sent.empty());
    EXPECT_EQ(record[0], 0xAB);
    EXPECT_EQ(s.GetSDR(0, 0, record, 255), 2);
    EXPECT_EQ(record[7], 1) << "the first record's sensor number";
    EXPECT_EQ(record[60], 0) << "what the answer did not carry reads zero";
    // The last record also returns -1, the same value as a rejected ID, although the buffer has
    // been filled. A caller has to look at the record itself to tell the two apart.
    EXPECT_EQ(s.GetSDR(0, 2, record, 255), -1) << "0xFFFF, the end marker";
    EXPECT_EQ(record[7], 2);
    EXPECT_EQ(s.GetSensorNumbers(0), -1);
}

TEST_F(Repository, SkipsRecordsThatAreNotFullSensorsAndStoresIdentity)
{
    FullSensor compact = fan(0x10, "compact");
    compact.recordType = 2;
    FullSensor noSensor = fan(0xFF, "none");
    FullSensor anyEntity = fan(0x11, "any");
    anyEntity.entity = 0xFF;
    std::vector<FullSensor> sensors = {compact, noSensor, anyEntity};
    // Instances 0x60 to 0x7F are stored with 0x60 taken off, so 0x7F becomes 0x1F, while 0x5F and
    // 0x80 on either side of the range stay as they are. The sensor numbers made here repeat (0x60
    // and 0x80 both give 0x20), and each record still gets an entry of its own.
    for (unsigned char instance : {0x60, 0x61, 0x5F, 0x7F, 0x80}) {
        FullSensor s = fan(0x20 + instance % 16, "inst");
        s.instance = instance;
        sensors.push_back(s);
    }
    std::string sdr = support::repository(sensors) + support::record(99, 0x12, std::string(20, '\0'));
    Sensor& s = start(sdr);
    // Three records, five instances and one record of type 0x12 make nine. The compact record,
    // sensor number 0xFF and the last record are dropped, which leaves six.
    EXPECT_EQ(count, 9);
    ASSERT_EQ(s.FSInfo.quantity, 6);
    EXPECT_EQ(s.FSInfo.sd[0].SensorNumbers, 0x11);
    EXPECT_EQ(s.FSInfo.sd[0].SensorEntityID, 0) << "entity 0xFF";
    const unsigned char instances[] = {0x00, 0x01, 0x5F, 0x1F, 0x80};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.FSInfo.sd[1 + i].SensorEntityInstance, instances[i]);
    EXPECT_EQ(getSdrs().size(), 9u) << "a skipped last record does not stop the walk";
    // Kept sensors are packed at the front instead of sitting at their record's position, so with
    // six kept the first unused index is 6.
    EXPECT_EQ(s.SensorsInformation[6].SensorNumbers, 0) << "entries after the last stay zero";
}

TEST_F(Repository, AGetSdrFailingPartWayStoresThePreviousRecordAgainAndStops)
{
    // The rule matches reservation 0 and record 3, so records 1 and 2 are answered normally and
    // the third request fails. Record 4 is never asked for. The first record is requested as ID 0,
    // so a rule that names ID 1 would not match that request.
    Sensor& s = start(support::repository({fan(1), fan(2), fan(3), fan(4)}), "0a 23 00 00 03 00 => c0\n");
    EXPECT_EQ(getSdrs().size(), 3u);
    ASSERT_EQ(s.FSInfo.quantity, 3);
    EXPECT_EQ(s.FSInfo.sd[1].SensorNumbers, 2);
    EXPECT_EQ(s.FSInfo.sd[2].SensorNumbers, 2) << "the record before the failure, again";
}

TEST_F(Repository, AFailedDriverCallIsARefusalThePreviousRecordAgainAndTheWalkStops)
{
    int getSdrCalls = 0;
    start(support::repository({fan(1), fan(2), fan(3)}), "", "", [&](support::DriverRecorder& r) {
        r.before = [&](ipmi_send_message& message) {
            // Returning true makes the driver call itself fail, unlike a rule, which lets the BMC
            // answer with an error code. The increment stands last in the condition, so other
            // commands do not advance the count.
            return message.req.cmd_type == GetSdr && message.req.net_func == Storage && ++getSdrCalls == 2;
        };
    });
    EXPECT_EQ(getSdrCalls, 2) << "the walk stops at the failed call";
    ASSERT_EQ(sensor->FSInfo.quantity, 2);
    EXPECT_EQ(sensor->FSInfo.sd[0].SensorNumbers, 1);
    EXPECT_EQ(sensor->FSInfo.sd[1].SensorNumbers, 1) << "the record before the failure, again";
}

TEST_F(Repository, WithoutAnInterfaceOrRecordsNothingIsWalked)
{
    // A status port that reads 0xFF counts as no interface. The file is written before start()
    // because start() does not write the ports itself.
    directory.write("ports", "0xca3 0xff\n");
    Sensor& s = start(support::repository({fan(1)}));
    EXPECT_EQ(s.GetSensorNumbers(1), -1);
    EXPECT_EQ(s.SensorsInformation, nullptr);
    EXPECT_TRUE(recorder->sent.empty());
}

TEST_F(Repository, SeventyFansKeepTheFirstSixtyFour)
{
    std::vector<FullSensor> fans;
    for (int i = 0; i < 70; ++i)
        fans.push_back(fan(static_cast<unsigned char>(i + 1)));
    Sensor& s = start(support::repository(fans));
    EXPECT_EQ(count, 70);
    EXPECT_EQ(s.FSInfo.quantity, 64);
    EXPECT_EQ(s.FSInfo.sd[63].SensorNumbers, 64);
    SensorNumberInfo sni;
    // The lookup takes entity 29 and sensor type 4. It returns positions in the table, counted
    // from 0, beside the sensor numbers, which start at 1 here; hence position 10 goes with number
    // 11.
    s.GetSensorNumberInfo(29, 4, count, sni);
    EXPECT_EQ(sni.quantity, 64);
    EXPECT_EQ(sni.sensorOrder[10], 10);
    EXPECT_EQ(sni.sensorNumber[10], 11);
}

TEST_F(Repository, ALookupOfEntityZeroAlsoListsUnfilledEntries)
{
    FullSensor compact = fan(5);
    compact.recordType = 3;
    Sensor& s = start(support::repository({fan(1), compact, compact}));
    SensorNumberInfo sni;
    // The one kept fan takes entry 0, so entries 1 and 2 of the three are still all zero and match
    // entity 0 with type 0. The record count passed in bounds the search.
    EXPECT_EQ(s.GetSensorNumberInfo(0, 0, count, sni), 0);
    EXPECT_EQ(sni.quantity, 2);
    EXPECT_EQ(sni.sensorOrder[0], 1);
}

TEST_F(Repository, ATemperatureWithoutNumericReadingIsNotATemperatureButAVoltageIsAVoltage)
{
    FullSensor temperature;
    temperature.unit1 = 0xC0;
    FullSensor volts = voltage(2);
    // The two top bits of this unit byte, both set, mean that the sensor gives no numeric reading.
    // That keeps a temperature out of its table, while a voltage is listed with an empty maximum
    // and reads as Unknown. Its isAnalogReading is 1 all the same, so that field must not be taken
    // by its name.
    volts.unit1 = 0xC0;
    Sensor& s = start(support::repository({temperature, volts}));
    EXPECT_EQ(s.TSInfo.quantity, 0);
    EXPECT_EQ(s.VSInfo.quantity, 1);
    EXPECT_EQ(s.VSInfo.sd[0].isAnalogReading, 1);
    EXPECT_STREQ(s.VSInfo.sd[0].SensorReadingMax, "");
    char text[64];
    s.GetVoltageCurrent(0, text);
    EXPECT_STREQ(text, "Unknown");
}

// One sensor, the answers the BMC gives for it and the text expected. The sensor's type decides
// which accessor the test calls.
struct ReadingCase {
    const char* what;
    FullSensor sensor;
    const char* rules;
    const char* text;
};

// Bit 0 of the unit byte marks a percentage, which is worked out against the sensor's maximum: raw
// 0x80 of 0xFF is 128 / 255, shown as 50%. A maximum of 0 leaves nothing to divide by, and the
// text is Unknown.
FullSensor percentFan(unsigned char maximum)
{
    FullSensor s = fan(7);
    s.unit1 = 0x01;
    s.m = 1;
    s.maximum = maximum;
    return s;
}

// Event type 0x0A reports availability as state bits: bit 0 is running, bit 3 on line and bit 4
// off line. The reading is shown in the first two states and replaced by Unknown in the third.
FullSensor availability(FullSensor s)
{
    s.eventType = 0x0A;
    return s;
}

// Entity 3 is a processor. A sensor on it depends on the presence sensor that the test adds for
// instance 1, so only a matching instance can turn its reading into Unknown.
FullSensor onProcessor(FullSensor s, unsigned char instance)
{
    s.entity = 3;
    s.instance = instance;
    return s;
}

class Readings : public Repository, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(Readings, PresentReadingAsText)
{
    const ReadingCase& c = GetParam();
    FullSensor processor;
    processor.number = 0x60;
    processor.type = 7;
    processor.eventType = 0x6F;
    processor.entity = 3;
    processor.instance = 1;
    Sensor& s = start(support::repository({c.sensor, processor}), c.rules);
    // The starting text makes an accessor that writes nothing fail the comparison. The accessors
    // return 0 even when the reading is refused, so failure shows in the text alone.
    char text[64] = "untouched";
    switch (c.sensor.type) {
    case 4:
        ASSERT_EQ(s.FSInfo.quantity, 1);
        EXPECT_EQ(s.GetFanSpeed(0, text), 0);
        break;
    case 2:
        ASSERT_EQ(s.VSInfo.quantity, 1);
        EXPECT_EQ(s.GetVoltageCurrent(0, text), 0);
        break;
    default:
        ASSERT_EQ(s.TSInfo.quantity, 1);
        EXPECT_EQ(s.GetTemperatureCurrent(0, text), 0);
    }
    EXPECT_STREQ(text, c.text) << c.what;
}

FullSensor temperature(unsigned char number)
{
    FullSensor s;
    s.number = number;
    return s;
}

// Raw 0xFF is a real value for a plain fan (255 * 50 = 12750) but means no reading for a voltage,
// a temperature or a fan with availability states. Processor presence is bit 7 of the state byte,
// 0x80. If that state cannot be read, the temperature is still shown; it is withheld only when the
// answer says the processor is absent.
INSTANTIATE_TEST_SUITE_P(Sensors, Readings, ::testing::Values(
    ReadingCase{"fan", fan(5), "04 2d 05 => 00 40 c0 00\n", "3200RPM"},
    ReadingCase{"fan raw 0xFF", fan(5), "04 2d 05 => 00 ff c0 00\n", "12750RPM"},
    ReadingCase{"voltage", voltage(5), "04 2d 05 => 00 7b c0 00\n", "1.23V"},
    ReadingCase{"voltage raw 0xFF", voltage(5), "04 2d 05 => 00 ff c0 00\n", "Unknown"},
    ReadingCase{"temperature raw 0xFF", temperature(5), "04 2d 05 => 00 ff c0 00\n", "Unknown"},
    ReadingCase{"reading refused", voltage(5), "04 2d 05 => cb\n", "Unknown"},
    ReadingCase{"percentage fan", percentFan(0xFF), "04 2d 07 => 00 80 c0 00\n", "50%"},
    ReadingCase{"percentage fan without maximum", percentFan(0), "04 2d 07 => 00 80 c0 00\n", "Unknown"},
    ReadingCase{"processor present", onProcessor(temperature(5), 1),
                "04 2d 05 => 00 30 c0 00\n04 2d 60 => 00 00 c0 80\n", "48.00degree C"},
    ReadingCase{"processor absent", onProcessor(temperature(5), 1),
                "04 2d 05 => 00 30 c0 00\n04 2d 60 => 00 00 c0 00\n", "Unknown"},
    ReadingCase{"another processor absent", onProcessor(temperature(5), 2),
                "04 2d 05 => 00 30 c0 00\n04 2d 60 => 00 00 c0 00\n", "48.00degree C"},
    ReadingCase{"processor state unread", onProcessor(temperature(5), 1),
                "04 2d 05 => 00 30 c0 00\n04 2d 60 => c1\n", "48.00degree C"},
    ReadingCase{"running", availability(fan(5)), "04 2d 05 => 00 40 c0 01\n", "3200RPM"},
    ReadingCase{"on line", availability(voltage(5)), "04 2d 05 => 00 7b c0 08\n", "1.23V"},
    ReadingCase{"off line", availability(fan(5)), "04 2d 05 => 00 40 c0 10\n", "Unknown"},
    ReadingCase{"running fan raw 0xFF", availability(fan(5)), "04 2d 05 => 00 ff c0 01\n", "Unknown"}));

// A held reading serves the requests of its own sensor, and only while it is held: the
// accessors alone ask the BMC every time.
TEST_F(Repository, AHeldReadingAnswersForItsSensorWhileHeld)
{
    Sensor& s = start(support::repository({availability(fan(5)), fan(6)}),
                      "04 2d 05 => 00 40 c0 01\n04 2d 06 => 00 20 c0 00\n");
    // Counts are compared as differences from a saved value, so requests sent earlier in the test
    // do not matter.
    auto readings = [&] { return recorder->of(SensorEvent, GetReading).size(); };
    char text[64] = "";
    size_t sent = readings();
    s.GetFanSpeed(0, text);
    s.GetFanStatusDescription(0, text);
    EXPECT_EQ(readings() - sent, 3u) << "the reading, the availability and the state, each asked";

    sent = readings();
    s.HoldReading(true);
    s.GetFanSpeed(0, text);
    EXPECT_STREQ(text, "3200RPM");
    s.GetFanStatusDescription(0, text);
    EXPECT_STREQ(text, "Running");
    EXPECT_EQ(readings() - sent, 1u) << "one answer while held";
    // Sensor 6 has no availability states, so its speed costs one request even without holding.
    // That is why the call after the release adds exactly one more.
    s.GetFanSpeed(1, text);
    EXPECT_STREQ(text, "1600RPM") << "another sensor's own answer";
    EXPECT_EQ(readings() - sent, 2u);
    s.HoldReading(false);
    s.GetFanSpeed(1, text);
    EXPECT_EQ(readings() - sent, 3u) << "released: asked again";
}

TEST_F(Repository, StateTextsStatusAndIdentityAccessors)
{
    FullSensor limited = fan(5, "fan5");
    limited.maximum = 0xC8;
    FullSensor discrete = fan(9, "fan9");
    discrete.eventType = 0x07;
    // State byte 0x06 has bits 1 and 2 set, and the text is that of the lower bit. The same byte
    // on the first fan gives no text, because the event type decides and not the bits.
    Sensor& s = start(support::repository({limited, discrete, voltage(6)}),
                      "04 2d 05 => 00 40 c0 06\n04 2d 09 => 00 00 c0 06\n04 2d 06 => 00 7b c0 00\n");
    char text[64] = "x";
    s.GetFanStatusDescription(0, text);
    EXPECT_STREQ(text, "") << "a threshold sensor has no state text";
    s.GetFanStatusDescription(1, text);
    EXPECT_STREQ(text, "transition to Non-Critical from OK");
    char status = 0;
    s.GetFanStatus(0, status);
    EXPECT_EQ(status, IPMIbase::STATUS_NORMAL);
    s.GetFanStatus(1, status);
    EXPECT_EQ(status, IPMIbase::STATUS_ERROR) << "a reading of 0";
    unsigned char value = 0;
    s.GetFanEntityID(1, value);
    EXPECT_EQ(value, 29);
    s.GetFanSensorNumber(1, value);
    EXPECT_EQ(value, 9);
    s.GetVoltageSensorType(0, value);
    EXPECT_EQ(value, 2);
    s.GetFanIDString(1, text);
    EXPECT_STREQ(text, "fan9");
    s.GetVoltageMax(0, text);
    EXPECT_STREQ(text, "FFV");
    s.GetVoltageMin(0, text);
    EXPECT_STREQ(text, "0.00V");
    EXPECT_STREQ(s.FSInfo.sd[0].SensorReadingMax, "10000RPM") << "a fan's maximum is whole";
    EXPECT_STREQ(s.FSInfo.sd[1].SensorReadingMax, "FFRPM");
    // Index 64 is one past the last entry of the fan table. It is answered as a sensor without a
    // reading, with return value 0; only a null text pointer makes the call return -1.
    EXPECT_EQ(s.GetFanSpeed(64, text), 0);
    EXPECT_STREQ(text, "Unknown");
    EXPECT_EQ(s.GetFanSpeed(0, nullptr), -1);
}

TEST_F(Repository, ThresholdsAreReadConvertedAndWritten)
{
    FullSensor volts = voltage(0x30);
    volts.m = 1;
    volts.rExp = 0;
    volts.settable = 0x12;
    // After the completion code come the readable mask and six values: lower non-critical,
    // critical and non-recoverable, then upper in the same order. Only the low six bits of the
    // mask are kept, so 0xC5 becomes 0x05. All six values are converted whatever the mask says,
    // and with m = 1 and exponent 0 they equal the raw ones.
    Sensor& s = start(support::repository({volts, fan(0x31)}), "04 27 30 => 00 c5 0a 14 1e 28 32 3c\n");
    SensorThresholdInfoRaw stir;
    SensorThresholdInfoConverted stic;
    s.GetVoltageSensorThreshold(0, stir, stic);
    EXPECT_EQ(stir.readableFlag, 0x05);
    EXPECT_EQ(stir.settableFlag, 0x12);
    EXPECT_EQ(stic.settableFlag, 0x12);
    EXPECT_EQ(stir.sensorType, 2);
    EXPECT_EQ(stir.deviceID, 7);
    EXPECT_EQ(stir.LowerNonCriticalThreshold, 10);
    EXPECT_DOUBLE_EQ(stic.LowerNonCriticalThreshold, 10.0);
    EXPECT_DOUBLE_EQ(stic.LowerCriticalThreshold, 20.0);
    EXPECT_DOUBLE_EQ(stic.LowerNonRecoverThreshold, 30.0);
    EXPECT_DOUBLE_EQ(stic.UpperNonCriticalThresholdValue, 40.0);
    EXPECT_DOUBLE_EQ(stic.UpperCriticalThresholdValue, 50.0);
    EXPECT_DOUBLE_EQ(stic.UpperNonRecoverThresholdValue, 60.0);

    s.GetFanSensorThreshold(0, stir, stic);
    EXPECT_EQ(stir.readableFlag, 0) << "0xC1: a sensor without thresholds stays zero";
    EXPECT_EQ(stir.deviceID, 29);
    EXPECT_DOUBLE_EQ(stic.UpperCriticalThresholdValue, 0.0);

    SensorThresholdInfoRaw copy;
    SensorThresholdInfoConverted copyConverted;
    s.GetThreshold(0, copy, copyConverted);
    copy.LowerCriticalThreshold = 99;
    s.GetThreshold(0, stir, stic);
    EXPECT_EQ(stir.LowerCriticalThreshold, 20) << "copies";

    // Mask 0x12 has bits 1 and 4 set, lower critical and upper critical. All six values are sent
    // regardless, so the others must hold what was read before: 10, 30, 40 and 60 come from the
    // GetThreshold call above.
    stir.settableFlag = 0x12;
    stir.LowerCriticalThreshold = 0x10;
    stir.UpperCriticalThresholdValue = 0xC0;
    recorder->sent.clear();
    EXPECT_EQ(s.SetSensorThreshold(0x30, stir), 0);
    ASSERT_EQ(recorder->sent.size(), 1u);
    EXPECT_EQ(recorder->sent[0].data, (Bytes{0x30, 0x12, 10, 0x10, 30, 40, 0xC0, 60}));
    EXPECT_EQ(s.GetSensorThreshold(0x30, s.VSInfo.sd[0].sfp, stir, stic), 0);
    EXPECT_DOUBLE_EQ(stic.LowerCriticalThreshold, 16.0) << "the BMC kept what was set";
    EXPECT_EQ(s.SetSensorThreshold(0x31, stir), -1) << "refused";
    recorder->sent.clear();
    // Sensor number 0xFF is rejected by both calls before a request is sent, whereas sensor 0x31
    // is turned down by the BMC.
    EXPECT_EQ(s.SetSensorThreshold(0xFF, stir), -1);
    EXPECT_EQ(s.GetSensorThreshold(0xFF, s.VSInfo.sd[0].sfp, stir, stic), -1);
    EXPECT_TRUE(recorder->sent.empty());
}

// BMCs that cannot return a whole record in one answer: after the first refusal the walk
// reads every record in pieces under one reservation, as large as the BMC takes, and
// describes the same sensors as from whole records.
class PartialReads : public Repository, public ::testing::WithParamInterface<unsigned> {
protected:
    // Each Get SDR sent, with the completion code it got.
    void keepCodes(support::DriverRecorder& r)
    {
        // The hook runs once the answer is in, so the completion code is final. Codes line up with
        // the recorder's Get SDR requests by index, which the test relies on after comparing the
        // two sizes.
        r.after = [this](ipmi_send_message& message) {
            if (message.req.net_func == Storage && message.req.cmd_type == GetSdr)
                codes.push_back(message.completion_code);
        };
    }
    std::vector<unsigned char> codes;
};

// The names differ in length so that the records differ in size and end at different places within
// a piece.
std::vector<FullSensor> partialRepository()
{
    FullSensor temperature;
    temperature.number = 0x30;
    temperature.name = "a long sensor name";
    FullSensor longFan = fan(0x33, "fan with a name");
    return {temperature, fan(0x31, "fan1"), voltage(0x32), longFan};
}

TEST_P(PartialReads, AfterOneRefusalEveryRecordIsReadInTheLargestPiecesTaken)
{
    const unsigned readMax = GetParam();
    const std::vector<FullSensor> sensors = partialRepository();
    start(support::repository(sensors));
    const int records = count;
    // The table is copied because the second start() destroys the Sensor that owns it.
    const std::vector<SensorDescription> whole(sensor->SensorsInformation, sensor->SensorsInformation + records);

    Sensor& s = start(support::repository(sensors), "", "sdr-read-max = " + std::to_string(readMax) + "\n",
                      [this](support::DriverRecorder& r) { keepCodes(r); });
    ASSERT_EQ(count, records);
    for (int i = 0; i < records; ++i)
        EXPECT_EQ(std::memcmp(&s.SensorsInformation[i], &whole[i], sizeof whole[i]), 0) << "sensor " << i;
    // The text holds 15 characters and its terminator, so the name is cut whether the record came
    // whole or in pieces.
    EXPECT_STREQ(s.TSInfo.sd[0].IDString, "a long sensor n");
    EXPECT_EQ(recorder->of(Storage, Reserve).size(), 1u) << "one reservation for the walk";

    // The piece the BMC takes: halved from 128 on each refusal, never below 5 bytes.
    unsigned piece = 128;
    // A limit of 33 gives 128, 64, 32. A limit of 6 goes on through 16 and 8 to 5, because half of
    // 8 would be 4. Five bytes are the record header, whose last byte is the length.
    while (piece > readMax)
        piece = std::max(piece / 2, 5u);
    const std::vector<support::SentRequest> requests = getSdrs();
    ASSERT_EQ(codes.size(), requests.size());
    EXPECT_EQ(requests[0].data, (Bytes{0, 0, 0, 0, 0, 0xFF})) << "the first record is asked for whole";
    EXPECT_EQ(codes[0], 0xCA);
    // Record IDs start at 1, so the vector has one element more than there are records.
    std::vector<unsigned> perRecord(sensors.size() + 1);
    for (size_t n = 1; n < requests.size(); ++n) {
        const Bytes& data = requests[n].data;
        EXPECT_EQ(data[0] | data[1] << 8, 1) << "request " << n << " names the walk's reservation";
        EXPECT_NE(data[5], 0xFF) << "request " << n << ": never whole again";
        const unsigned id = data[2] | data[3] << 8;
        ASSERT_LE(id, sensors.size());
        ++perRecord[id];
        // While the first record is being read the piece size is still being found, so refusals
        // are expected there. From the second record on the size is settled.
        if (id > 1) {
            EXPECT_EQ(codes[n], 0) << "request " << n << ": refused after the first record";
            EXPECT_LE(data[5], piece);
        }
    }
    for (size_t id = 2; id <= sensors.size(); ++id) {
        const unsigned size = unsigned(sensors[id - 1].bytes(uint16_t(id)).size());
        // This is division rounded up: 50 bytes in pieces of 32 would take (50 + 31) / 32 = 2
        // requests. The exact match also shows that no extra request is spent on the header.
        EXPECT_EQ(perRecord[id], (size + piece - 1) / piece) << "record " << id << " of " << size << " bytes";
    }
}

// One limit between two powers of two, one equal to a piece size and one that reaches the floor of
// 5.
INSTANTIATE_TEST_SUITE_P(ReadMax, PartialReads, ::testing::Values(33u, 16u, 6u));

// A record asked for on its own, from a BMC that refuses it whole: the same bytes, in
// pieces of at most 16 under a reservation of that request's own.
TEST_F(Repository, ARecordAskedForAloneComesInPiecesOfSixteen)
{
    const std::string sdr = support::repository(partialRepository());
    Sensor& whole = start(sdr);
    unsigned char expected[256], record[256];
    // Both buffers start with the same pattern, so a byte that GetSDR leaves alone compares equal
    // over the full 256.
    std::memset(expected, 0xAB, sizeof expected);
    ASSERT_EQ(whole.GetSDR(0, 1, expected, 255), 2);
    // This BMC would take pieces of 32, and a walk would use them. A single request stays at 16 or
    // less, so it does not depend on what the walk found out.
    Sensor& s = start(sdr, "", "sdr-read-max = 33\n");
    // Drops the requests and the reservation of discovery, leaving those of the single call to be
    // counted.
    recorder->sent.clear();
    std::memset(record, 0xAB, sizeof record);
    ASSERT_EQ(s.GetSDR(0, 1, record, 255), 2);
    EXPECT_EQ(std::memcmp(record, expected, sizeof record), 0);
    const std::vector<support::SentRequest> requests = getSdrs();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].data[5], 0xFF);
    for (size_t n = 1; n < requests.size(); ++n) {
        EXPECT_LE(requests[n].data[5], 16) << n;
        EXPECT_NE(requests[n].data[0] | requests[n].data[1] << 8, 0) << n;
    }
    EXPECT_EQ(recorder->of(Storage, Reserve).size(), 1u);
    ASSERT_EQ(s.GetSDR(0, 2, record, 255), 3);
    EXPECT_EQ(recorder->of(Storage, Reserve).size(), 2u) << "each request its own reservation";
}

TEST_F(Repository, PiecesStartFromTheLargestWholeRecordTheBmcTook)
{
    const FullSensor shortName = fan(1, "f");
    const FullSensor longName = fan(2, "a long fan name");
    const unsigned taken = unsigned(shortName.bytes(1).size());
    // The limit of two bytes more than the short record lets that one through whole and must
    // refuse the long one. The test means nothing unless this holds.
    ASSERT_LT(taken + 2, longName.bytes(2).size());
    Sensor& s = start(support::repository({shortName, longName, shortName}), "",
                      "sdr-read-max = " + std::to_string(taken + 2) + "\n");
    ASSERT_EQ(s.FSInfo.quantity, 3);
    EXPECT_STREQ(s.FSInfo.sd[1].IDString, "a long fan name");
    const std::vector<support::SentRequest> requests = getSdrs();
    ASSERT_GE(requests.size(), 5u);
    EXPECT_EQ(requests[0].data, (Bytes{0, 0, 0, 0, 0, 0xFF})) << "taken whole";
    EXPECT_EQ(requests[1].data, (Bytes{0, 0, 2, 0, 0, 0xFF})) << "refused whole";
    // The piece size comes from the record already taken whole, not from halving 128, so no
    // request is wasted on finding it. The long record needs two pieces, and the third record, as
    // large as the first, fits in one.
    EXPECT_EQ(requests[2].data, (Bytes{1, 0, 2, 0, 0, uint8_t(taken)})) << "a piece as large as the record taken";
    EXPECT_EQ(requests[3].data[4], taken) << "the rest";
    EXPECT_EQ(requests[4].data, (Bytes{1, 0, 3, 0, 0, uint8_t(taken)})) << "the next record in pieces at once";
    EXPECT_EQ(requests.size(), 5u);
    EXPECT_EQ(recorder->of(Storage, Reserve).size(), 1u);
}

TEST_F(Repository, ACancelledReservationIsRenewedAndTheRecordStartsAgain)
{
    FullSensor temperature;
    temperature.number = 0x30;
    temperature.name = "cpu temp";
    // Reservation 1 is cancelled when the second piece (offset 32) of the second record
    // is asked for; the walk goes on under reservation 2.
    Sensor& s = start(support::repository({fan(1), temperature, fan(3)}), "0a 23 01 00 02 00 20 => c5\n",
                      "sdr-read-max = 33\n");
    ASSERT_EQ(s.TSInfo.quantity, 1);
    // The ID string lies in the second piece of the record, the one that was cancelled. An intact
    // name shows that the retry brought the whole record. The rule names reservation 1, so it no
    // longer matches under reservation 2.
    EXPECT_STREQ(s.TSInfo.sd[0].IDString, "cpu temp");
    ASSERT_EQ(s.FSInfo.quantity, 2);
    EXPECT_EQ(recorder->of(Storage, Reserve).size(), 2u) << "renewed once, when cancelled";
    const std::vector<support::SentRequest> requests = getSdrs();
    const Bytes& last = requests.back().data;
    EXPECT_EQ(last[0] | last[1] << 8, 2) << "the renewed reservation serves the rest of the walk";
    EXPECT_EQ(last[2] | last[3] << 8, 3);
}

TEST_F(Repository, AReservationCancelledEveryTimeGivesUp)
{
    // Every Get SDR is answered with 0xC5, even the one for the whole record without a
    // reservation. Reading in pieces begins after 0xCA, so no reservation is ever requested.
    Sensor& s = start(support::repository({fan(1)}), "0a 23 => c5\n0a 22 => 00 01 00\n", "");
    EXPECT_EQ(s.FSInfo.quantity, 0);
    s.GetSensorNumbers(1);
    // Not a BMC that refuses whole records: no parts are asked for.
    EXPECT_TRUE(recorder->of(Storage, Reserve).empty());

    // Requests with reservation 0 get 0xCA, which starts reading in pieces, and those under a real
    // reservation are cancelled. Without a limit on renewals this would never end.
    Sensor& refused = start(support::repository({fan(1)}), "0a 23 00 00 => ca\n0a 23 => c5\n");
    EXPECT_EQ(refused.FSInfo.quantity, 0);
    EXPECT_EQ(recorder->of(Storage, Reserve).size(), 4u) << "a bounded number of times";
}

TEST_F(Repository, HostileAnswersStayInsideTheBuffersAndTheWalkEnds)
{
    // Every record names itself as the next, its length is short of its fields, its ID
    // string length runs past it, and the driver reports more bytes than the area holds.
    std::string record = fan(1, "abc").bytes(1);
    std::string answer = "0a 23 => 00 01 00";
    // A length of 25 plus the 5 header bytes makes a record of 30, which is also how much of it is
    // put into the answer.
    record[4] = 25;
    // The loop variable is unsigned so that a byte above 0x7F prints as two digits; a negative
    // char would be widened and overflow the three characters that fit.
    for (unsigned char byte : record.substr(0, 30)) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", byte);
        answer += hex;
    }
    start(support::repository({fan(1)}), "0a 20 => 00 51 05 00\n" + answer + "\n", "",
          [](support::DriverRecorder& r) {
              r.after = [](ipmi_send_message& message) { message.resp_data_len = 0xFFFFFFFF; };
          });
    // The repository answer gives a count of 5, and that count ends the walk, since the next ID is
    // 1 forever. The same record is therefore stored five times.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(getSdrs().size(), 5u);
    EXPECT_EQ(sensor->FSInfo.quantity, 5);
    EXPECT_STREQ(sensor->FSInfo.sd[0].IDString, "") << "the ID string lies beyond the record";
    EXPECT_EQ(sensor->FSInfo.sd[0].SensorReadingMaxD, 0.0) << "beyond the record reads zero";
}

} // namespace
