// The threshold exports and the ordering rule, checked by what the simulated BMC receives.
// Doubles of the exported records are 4-aligned: they are read as values (+x), never bound
// to references.
#include "IPMI/IPMIsupport.h"
#include "Tamrin.h"
#include "ipmi/IpmiTest.h"
#include "support/Sdr.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using support::FullSensor;

// Network function and command of Set Sensor Thresholds. The tests use the pair to pick these
// requests out of everything the recorder saw, and the scripted answers and the transcript start
// with the same two bytes.
constexpr unsigned char SensorEvent = 0x04, SetThresholds = 0x26;

// A full sensor record whose reading is raw * m * 10^-3. With m 10 a raw 120 stands for 1.2, with
// m 20 a raw 75 stands for 1.5. The defaults of entity 7 and type 2 are what most lookups below
// ask for.
FullSensor voltage(unsigned char number, int m, unsigned char entity = 7)
{
    FullSensor s;
    s.number = number;
    s.type = 2;
    s.entity = entity;
    s.baseUnit = 4;
    s.m = m;
    s.rExp = -3;
    // One bit for each of the six thresholds, so all of them can be set.
    s.settable = 0x3F;
    s.name = "volt";
    return s;
}

// Thresholds in the order of Get Sensor Thresholds: LNC 30, LC 20, LNR 10, UNC 100, UC 110, UNR 120.
std::string thresholds(unsigned char number)
{
    char line[64];
    // The bytes after the arrow are the completion code 00, the mask 3f for six readable
    // thresholds, then 30, 20, 10, 100, 110 and 120 in hex. The key ends with the sensor number,
    // so a sensor without its own line gets no thresholds from here.
    std::snprintf(line, sizeof line, "04 27 %02x => 00 3f 1e 14 0a 64 6e 78\n", number);
    return line;
}

// ---------------------------------------------------------------------------------------
// The ordering rule

struct OrderCase {
    const char* what;
    // Bits 0 to 2 are lower non-critical, critical and non-recoverable, bits 3 to 5 the upper
    // three in the same order. 0x38 therefore leaves only the upper side settable, and 0x2F takes
    // out upper critical.
    unsigned char settable;
    unsigned char values[6]; // lower non-recoverable, lower critical, lower non-critical, upper ...
    // Ceiling for the thresholds that get pushed up. 0 means the record gives none, and 255
    // applies instead.
    unsigned char max;
    int selector;
    // Stored as given when the selection is settable: the 125 of the record-bound case stays
    // although the bound is 118.
    unsigned char newThreshold;
    unsigned char expected[6];
};

class SetThresholdOrder : public support::MachineTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(SetThresholdOrder, KeepsTheSettableThresholdsAscending)
{
    boot(); // a facade needs a platform; this one has no BMC
    IPMIsupport ipmi;
    const OrderCase& c = GetParam();
    // Zeroed first, because the test fills in only the mask, the bound and the six thresholds.
    SensorThresholdInfoRaw stir = {};
    stir.settableFlag = c.settable;
    stir.MaxThreshold = c.max;
    // Maps the table's order, lowest threshold to highest, onto the record's fields. The mask
    // counts the lower three the other way round, so the two orders must not be mixed.
    unsigned char* fields[6] = {&stir.LowerNonRecoverThreshold, &stir.LowerCriticalThreshold,
                                &stir.LowerNonCriticalThreshold, &stir.UpperNonCriticalThresholdValue,
                                &stir.UpperCriticalThresholdValue, &stir.UpperNonRecoverThresholdValue};
    for (int i = 0; i < 6; ++i)
        *fields[i] = c.values[i];
    // The result is 0 for every row, including the unsettable selection and the unknown selector
    // 9. Only the fields show whether anything was changed.
    EXPECT_EQ(ipmi.SetThresholdOrder(stir, c.selector, c.newThreshold), 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(*fields[i], c.expected[i]) << "threshold " << i + 1 << " of 6";
}

// A neighbour moves only when the order is broken, and then by one step past the changed value.
// Upper warning 115 meets upper critical 110, which becomes 116; that is still below 120, so the
// last one stays. Lower warning 5 pushes 20 to 4 and then 10 to 3. Lower warning 0 leaves no room
// below, so all three end at 0. Where lower critical cannot be set, the pair 115 and 110 is still
// put right, to 115 and 116.
INSTANTIATE_TEST_SUITE_P(Examples, SetThresholdOrder, ::testing::Values(
    OrderCase{"upper_warning_pushes_upper_critical", 0x3F, {10, 20, 30, 100, 110, 120}, 255,
              IPMIsupport::THRESHOLD_UPPER_WARNING, 115, {10, 20, 30, 115, 116, 120}},
    OrderCase{"lower_warning_pushes_both_lower", 0x3F, {10, 20, 30, 100, 110, 120}, 255,
              IPMIsupport::THRESHOLD_LOWER_WARNING, 5, {3, 4, 5, 100, 110, 120}},
    OrderCase{"lower_side_stops_at_zero", 0x3F, {10, 20, 30, 100, 110, 120}, 255,
              IPMIsupport::THRESHOLD_LOWER_WARNING, 0, {0, 0, 0, 100, 110, 120}},
    OrderCase{"upper_side_stops_at_the_record_bound", 0x3F, {10, 20, 30, 100, 110, 120}, 118,
              IPMIsupport::THRESHOLD_UPPER_CRITICAL, 125, {10, 20, 30, 100, 125, 118}},
    OrderCase{"without_a_bound_the_top_of_the_raw_range", 0x3F, {10, 20, 30, 100, 110, 120}, 0,
              IPMIsupport::THRESHOLD_UPPER_CRITICAL, 125, {10, 20, 30, 100, 125, 126}},
    OrderCase{"the_top_of_the_raw_range_holds", 0x3F, {10, 20, 30, 100, 110, 120}, 0,
              IPMIsupport::THRESHOLD_UPPER_CRITICAL, 255, {10, 20, 30, 100, 255, 255}},
    OrderCase{"unsettable_selection_substitutes_nothing", 0x38, {10, 20, 30, 100, 110, 120}, 255,
              IPMIsupport::THRESHOLD_LOWER_CRITICAL, 1, {10, 20, 30, 100, 110, 120}},
    OrderCase{"with_nothing_substituted_the_first_pair_is_still_tested", 0x38, {10, 20, 30, 115, 110, 120}, 255,
              IPMIsupport::THRESHOLD_LOWER_CRITICAL, 1, {10, 20, 30, 115, 116, 120}},
    OrderCase{"not_a_selector", 0x3F, {10, 20, 30, 100, 110, 120}, 255, 9, 1, {10, 20, 30, 100, 110, 120}},
    OrderCase{"unsettable_neighbours_are_neither_read_nor_moved", 0x2F, {10, 20, 30, 100, 110, 120}, 255,
              IPMIsupport::THRESHOLD_UPPER_WARNING, 115, {10, 20, 30, 115, 110, 120}}),
    [](const auto& param) { return std::string(param.param.what); });

// ---------------------------------------------------------------------------------------
// The listing exports

class ThresholdExport : public support::BmcExportTest {};

TEST_F(ThresholdExport, AllThresholdsListEverySixtyFourPositions)
{
    std::vector<FullSensor> sensors;
    // Sensors 0x10 to 0x19, of which only 0x10 has scripted thresholds.
    for (int i = 0; i < 10; ++i)
        sensors.push_back(voltage(static_cast<unsigned char>(0x10 + i), 10));
    std::string sdr = support::repository(sensors);
    // Ninety records of another type bring the repository to 100, more than the 64 positions of
    // the exported record.
    for (int i = 0; i < 90; ++i)
        sdr += support::record(static_cast<uint16_t>(100 + i), 0x12, std::string(12, '\0'));
    start(sdr, thresholds(0x10));
    SensorThresholdInformation record;
    // A nonzero fill makes it visible which bytes the export clears. The other listing tests do
    // the same.
    std::memset(&record, 'x', sizeof record);
    ASSERT_EQ(GetAllThresholdInfo(&record), 0);
    EXPECT_EQ(record.quantity, 64);
    const SensorThresholdInfo& first = record.SensorThreshold[0];
    EXPECT_EQ(first.DeviceID, 7);
    EXPECT_EQ(first.SensorType, 2);
    // Raw 120 * 10 * 10^-3 is 1.2, and raw 10 gives 0.1 in the same way.
    EXPECT_NEAR(+first.UpperNonRecoverThresholdValue, 1.2, 1e-9);
    EXPECT_NEAR(+first.LowerNonRecoverThreshold, 0.1, 1e-9);
    EXPECT_EQ(+first.MaxThreshold, 0.0);
    EXPECT_EQ(first.readableFlag, 0) << "the record was cleared";
    EXPECT_EQ(record.SensorThreshold[1].DeviceID, 7) << "a sensor without thresholds";
    EXPECT_EQ(+record.SensorThreshold[1].UpperCriticalThresholdValue, 0.0);
    // The ten sensors take positions 0 to 9, which leaves 54 of 64. Comparing bytes covers every
    // field of them.
    const unsigned char* tail = reinterpret_cast<const unsigned char*>(&record.SensorThreshold[10]);
    for (size_t i = 0; i < 54 * sizeof(SensorThresholdInfo); ++i)
        ASSERT_EQ(tail[i], 0) << "positions past the sensors are zero elements";
}

TEST_F(ThresholdExport, ThresholdsOfOneEntityAndTypeReportTheArguments)
{
    start(support::repository({voltage(0x10, 10, 29), voltage(0x11, 10, 7), voltage(0x12, 10, 29)}),
          thresholds(0x10) + thresholds(0x12));
    SensorThresholdInformation record;
    std::memset(&record, 'x', sizeof record);
    // 285 has the low byte 29, so sensors 0x10 and 0x12 match while 0x11, of entity 7, is passed
    // over.
    ASSERT_EQ(GetThresholdInfo(29 + 256, 2, &record), 0) << "the low byte is matched";
    EXPECT_EQ(record.quantity, 2);
    EXPECT_EQ(record.SensorThreshold[0].DeviceID, 29 + 256) << "the argument, as passed";
    EXPECT_NEAR(+record.SensorThreshold[1].UpperCriticalThresholdValue, 1.1, 1e-9);
    // The matches are packed from position 0, so the element after the second is still a cleared
    // one.
    EXPECT_EQ(record.SensorThreshold[2].DeviceID, 0);

    std::memset(&record, 'x', sizeof record);
    EXPECT_EQ(GetThresholdInfo(8, 2, &record), -1) << "no such sensor";
    EXPECT_EQ(record.quantity, 0) << "cleared all the same";
    EXPECT_EQ(GetThresholdInfo(29, 2, nullptr), -1);
    EXPECT_EQ(GetAllThresholdInfo(nullptr), -1);
}

TEST_F(ThresholdExport, WithoutTheBmcTheListingsFail)
{
    // Must be written before start. With 0xff on this port the probe finds no interface, and each
    // export gives up before it sends anything.
    directory.write("ports", "0xca3 0xff\n");
    start(support::repository({voltage(0x10, 10)}));
    SensorThresholdInformation record;
    std::memset(&record, 'x', sizeof record);
    EXPECT_EQ(GetAllThresholdInfo(&record), -1);
    EXPECT_EQ(record.SensorThreshold[63].settableFlag, 'x') << "not cleared: the probe failed first";
    EXPECT_EQ(GetThresholdInfo(7, 2, &record), -1);
    EXPECT_EQ(SetThresholdInfo(7, 2, IPMIsupport::THRESHOLD_UPPER_CRITICAL, 1.0), -1);
    EXPECT_TRUE(recorder->sent.empty());
}

TEST_F(ThresholdExport, ARefusedRepositoryFailsTheListingAfterClearingTheRecord)
{
    // Get SDR Repository Info is answered with a nonzero completion code. The interface itself is
    // found here, so the export gets as far as clearing the record and fails afterwards.
    start(support::repository({voltage(0x10, 10)}), "0a 20 => c0\n");
    SensorThresholdInformation record;
    std::memset(&record, 'x', sizeof record);
    EXPECT_EQ(GetAllThresholdInfo(&record), -1);
    EXPECT_EQ(record.quantity, 0);
    EXPECT_EQ(record.SensorThreshold[63].settableFlag, 0);
}

TEST_F(ThresholdExport, ARepositoryThatGrewAfterDiscoveryIsReadWithinTheTable)
{
    // Counts the answers to Get SDR Repository Info. The first belongs to discovery and is left
    // alone; later ones are altered, so the count disagrees with the sensor table already built.
    int infoAnswers = 0;
    start(support::repository({voltage(0x10, 10), voltage(0x11, 10)}), thresholds(0x10) + thresholds(0x11),
          [&](support::DriverRecorder& r) {
              r.after = [&](ipmi_send_message& message) {
                  if (message.req.net_func == 0x0A && message.req.cmd_type == 0x20 && ++infoAnswers > 1)
                      message.resp_data_ptr[1] = 200; // 200 records now, two at discovery
              };
          });
    SensorThresholdInformation record;
    ASSERT_EQ(GetAllThresholdInfo(&record), 0);
    EXPECT_EQ(record.quantity, 2);
    // Asked twice, so that the larger count of an earlier call cannot leak into a later one.
    ASSERT_EQ(GetAllThresholdInfo(&record), 0);
    EXPECT_EQ(record.quantity, 2) << "positions past the table add nothing";
    ASSERT_EQ(GetThresholdInfo(7, 2, &record), 0);
    EXPECT_EQ(record.quantity, 2);
    EXPECT_EQ(SetThresholdInfo(7, 2, IPMIsupport::THRESHOLD_UPPER_CRITICAL, 0.5), 0);
}

// ---------------------------------------------------------------------------------------
// Setting

TEST_F(ThresholdExport, OneValueGoesToEachSensorInItsOwnRawForm)
{
    keepTranscript();
    start(support::repository({voltage(0x10, 10), voltage(0x11, 20), voltage(0x12, 10, 8)}),
          thresholds(0x10) + thresholds(0x11) + thresholds(0x12));
    ASSERT_EQ(SetThresholdInfo(7, 2, IPMIsupport::THRESHOLD_UPPER_CRITICAL, 1.5), 0);
    // Looks only at the set requests, since discovery has already sent many others through the
    // same recorder.
    const auto sets = recorder->of(SensorEvent, SetThresholds);
    ASSERT_EQ(sets.size(), 2u) << "the two sensors of entity 7, in discovery order";
    const std::string log = transcript();
    // 1.5 V is raw 150 with M 10 and raw 75 with M 20; upper non-recoverable moves above
    // the first, upper non-critical below the second.
    const std::string first = "> 04 26 10 3f 1e 14 0a 64 96 97\n< 00\n";
    // After the mask come the lower three unchanged, then 4a, 4b and 78, which are 74, 75 and 120.
    // Upper non-critical was 100 and drops to 74, and 120 is already above 75.
    const std::string second = "> 04 26 11 3f 1e 14 0a 4a 4b 78\n< 00\n";
    ASSERT_NE(log.find(first), std::string::npos) << log;
    ASSERT_NE(log.find(second), std::string::npos) << log;
    EXPECT_LT(log.find(first), log.find(second));
    // Reads the thresholds straight from the simulated BMC, past the library and what it
    // remembers.
    EXPECT_EQ(support::send(*machine, 0x04, 0x27, {0x11}).data,
              (std::vector<uint8_t>{0x3F, 0x1E, 0x14, 0x0A, 0x4A, 0x4B, 0x78}))
        << "the BMC keeps what was set";

    SensorThresholdInformation record;
    // Sensor 0x10 still lists raw 110, or 1.1, although the BMC now holds 150. A listing therefore
    // cannot confirm a set.
    ASSERT_EQ(GetThresholdInfo(7, 2, &record), 0);
    EXPECT_NEAR(+record.SensorThreshold[0].UpperCriticalThresholdValue, 1.1, 1e-9)
        << "the listings report the thresholds of discovery";

    recorder->sent.clear();
    // Setting on no matching sensor is a success with nothing sent, whereas GetThresholdInfo
    // returns -1 when it finds none.
    EXPECT_EQ(SetThresholdInfo(9, 2, IPMIsupport::THRESHOLD_UPPER_CRITICAL, 1.5), 0) << "no such sensor";
    EXPECT_TRUE(recorder->of(SensorEvent, SetThresholds).empty());
}

TEST_F(ThresholdExport, ARefusalStopsAtThatSensor)
{
    start(support::repository({voltage(0x10, 10), voltage(0x11, 10), voltage(0x12, 10)}),
          "04 26 11 => c1\n" + thresholds(0x10) + thresholds(0x11) + thresholds(0x12));
    // 0.05 is raw 5 with M 10. Sensor 0x10 accepts it, 0x11 answers c1, and the loop ends there;
    // the first sensor has had its request by then.
    EXPECT_EQ(SetThresholdInfo(7, 2, IPMIsupport::THRESHOLD_LOWER_WARNING, 0.05), -1);
    const auto sets = recorder->of(SensorEvent, SetThresholds);
    ASSERT_EQ(sets.size(), 2u) << "the third is not sent";
    // Raw 5 for lower non-critical: lower critical and non-recoverable move below it.
    EXPECT_EQ(sets[0].data, (std::vector<unsigned char>{0x10, 0x3F, 5, 4, 3, 0x64, 0x6E, 0x78}));
}

TEST_F(ThresholdExport, EachExportRefusesOnlyItsOwnSecondEntry)
{
    // -2 is a result none of the tests expects from an export, so it would show that an inner call
    // did not run.
    int inner[3] = {-2, -2, -2};
    bool once = false;
    start(support::repository({voltage(0x10, 10)}), thresholds(0x10), [&](support::DriverRecorder& r) {
        // Runs inside the outer SetThresholdInfo, just before its request reaches the driver,
        // which is when the export's flag is up.
        r.before = [&](ipmi_send_message& message) {
            if (message.req.net_func != SensorEvent || message.req.cmd_type != SetThresholds || once)
                return false;
            // Set before the inner calls, because their own requests pass through this hook too
            // and must not start another round.
            once = true;
            SensorThresholdInformation record;
            inner[0] = SetThresholdInfo(7, 2, IPMIsupport::THRESHOLD_UPPER_CRITICAL, 1.0);
            inner[1] = GetThresholdInfo(7, 2, &record);
            inner[2] = GetAllThresholdInfo(&record);
            // False lets the outer request go on to the driver.
            return false;
        };
    });
    EXPECT_EQ(SetThresholdInfo(7, 2, IPMIsupport::THRESHOLD_UPPER_CRITICAL, 1.0), 0);
    EXPECT_EQ(inner[0], 1) << "a second SetThresholdInfo";
    EXPECT_EQ(inner[1], 0) << "GetThresholdInfo has its own flag";
    EXPECT_EQ(inner[2], 0) << "GetAllThresholdInfo has none";
    EXPECT_EQ(SetThresholdInfo(7, 2, IPMIsupport::THRESHOLD_UPPER_CRITICAL, 1.0), 0) << "the flag was cleared";
}

} // namespace
