// A repository and answers captured from OpenIPMI's ipmi_sim (tests/fixtures/
// capture-ipmi-sim.sh): the library reads the same readings, units and thresholds that
// ipmitool decoded from that BMC, within the two decimals the library prints.
#include "IPMI/Sensor.h"
#include "ipmi/IpmiTest.h"
#include "support/Sdr.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>

namespace {

const std::string Fixture = std::string(TAMRIN_SOURCE_DIR) + "/tests/fixtures/machines/ipmi-sim";

// A file that cannot be opened gives an empty string, the same as an empty file. SetUp relies on
// this to notice that the fixture is absent.
std::string contents(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string trim(const std::string& text)
{
    // Text made only of spaces has no first character to start from and becomes empty; otherwise
    // both ends are cut, so "  na  " gives "na".
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The cells of a line of an ipmitool table.
std::vector<std::string> cells(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream row(line);
    std::string cell;
    // Nothing is added after a bar that ends the line, so callers check the number of cells before
    // they index them.
    while (std::getline(row, cell, '|'))
        fields.push_back(trim(cell));
    return fields;
}

// One line of `ipmitool sensor list`: name | value | unit | status | lnr | lcr | lnc | unc | ucr | unr.
struct Listed {
    // Kept as text, because "na" has to stay distinct from a number; strtod would turn it into 0.
    std::string value, unit;
    std::string thresholds[6]; // lnr, lcr, lnc, unc, ucr, unr
};

std::map<std::string, Listed> sensorList()
{
    std::map<std::string, Listed> sensors;
    std::istringstream lines(contents(Fixture + "/ipmitool-sensor-list.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string> fields = cells(line);
        // A full row has four leading cells and six thresholds. Shorter lines are not sensors.
        if (fields.size() < 10)
            continue;
        // The sensor's name is the key, so a second line with the same name would replace the
        // first.
        Listed& listed = sensors[fields[0]];
        listed.value = fields[1];
        listed.unit = fields[2];
        // Cell 3, the status, is left out; cells 4 to 9 are the thresholds from lnr up to unr.
        for (int i = 0; i < 6; ++i)
            listed.thresholds[i] = fields[4 + i];
    }
    return sensors;
}

// ipmitool's names of the units these sensors use, by the library's.
const std::map<std::string, std::string> ipmitoolUnits = {
    {"degree C", "degrees C"}, {"V", "Volts"}, {"RPM", "RPM"}};

// Loads the captured machine, lets the library discover its sensors, and compares them with what
// ipmitool printed. Both tests of the tables depend on the discovery in SetUp.
class IpmiSim : public support::MachineTest {
protected:
    void SetUp() override
    {
        // Checked before anything is created. TearDown runs after a skip as well and then finds no
        // sensor to destroy.
        if (contents(Fixture + "/bmc/sdr.bin").empty())
            GTEST_SKIP() << "no fixture at " << Fixture;
        machine = std::make_unique<tamrin::platform::machine::Machine>(Fixture);
        // The machine must be installed before the Sensor exists and is used, since discovery
        // sends its requests through the installed platform.
        tamrin::platform::install(machine.get());
        sensor = std::make_unique<Sensor>();
        count = support::discover(*sensor);
    }
    void TearDown() override
    {
        // The Sensor is destroyed while the machine it worked on is still there.
        sensor.reset();
        MachineTest::TearDown();
    }

    // Compares one table entry with ipmitool's line for the same sensor.
    void compare(const SensorDescription& entry, const std::string& reading)
    {
        const auto listed = sensorList();
        const auto found = listed.find(entry.IDString);
        // A failed assertion leaves only this function, not the calling test. The entry is then
        // missing from `compared`, which the test checks at its end.
        ASSERT_NE(found, listed.end()) << entry.IDString;
        const Listed& tool = found->second;
        SCOPED_TRACE(entry.IDString);
        // strtod stops at the unit, so "3200RPM" reads as 3200. The tolerance is half a step of
        // two decimals: 12.344 printed as 12.34 is off by 0.004 and passes.
        EXPECT_NEAR(std::strtod(reading.c_str(), nullptr), std::strtod(tool.value.c_str(), nullptr), 0.005)
            << reading << " against " << tool.value;
        const auto unit = ipmitoolUnits.find(entry.SensorUnit);
        ASSERT_NE(unit, ipmitoolUnits.end()) << entry.SensorUnit;
        EXPECT_EQ(unit->second, tool.unit);
        // The unit must be the very end of the text: "3200RPM" has 7 characters and the unit 3, so
        // the part from index 4 is compared.
        EXPECT_EQ(reading.substr(reading.size() - std::strlen(entry.SensorUnit)), entry.SensorUnit);
        // The order has to match Listed::thresholds, because one index walks both arrays.
        const struct {
            int bit;
            double value;
        } thresholds[6] = {
            {THRESHOLD_LOWER_NON_RECOVERABLE, entry.stic.LowerNonRecoverThreshold},
            {THRESHOLD_LOWER_CRITICAL, entry.stic.LowerCriticalThreshold},
            {THRESHOLD_LOWER_NON_CRITICAL, entry.stic.LowerNonCriticalThreshold},
            {THRESHOLD_UPPER_NON_CRITICAL, entry.stic.UpperNonCriticalThresholdValue},
            {THRESHOLD_UPPER_CRITICAL, entry.stic.UpperCriticalThresholdValue},
            {THRESHOLD_UPPER_NON_RECOVERABLE, entry.stic.UpperNonRecoverThresholdValue},
        };
        for (int i = 0; i < 6; ++i) {
            // A threshold whose bit is clear must be "na" in ipmitool's table, and its value is
            // not compared. The check works both ways, so a missing bit fails too.
            const bool readable = (entry.stic.readableFlag & thresholds[i].bit) != 0;
            EXPECT_EQ(readable, tool.thresholds[i] != "na") << "threshold " << i;
            if (readable) {
                EXPECT_NEAR(thresholds[i].value, std::strtod(tool.thresholds[i].c_str(), nullptr), 0.005)
                    << "threshold " << i;
            }
        }
        ++compared;
    }

    std::unique_ptr<Sensor> sensor;
    int count = 0;
    int compared = 0;
};

TEST_F(IpmiSim, ReadingsUnitsAndThresholdsAgreeWithIpmitool)
{
    // Fatal checks, because the loops and the fan index below take these tables as filled.
    ASSERT_EQ(sensor->TSInfo.quantity, 3);
    ASSERT_EQ(sensor->VSInfo.quantity, 3);
    ASSERT_EQ(sensor->FSInfo.quantity, 1);
    char text[64];
    for (int i = 0; i < sensor->TSInfo.quantity; ++i) {
        sensor->GetTemperatureCurrent(i, text);
        compare(sensor->TSInfo.sd[i], text);
    }
    for (int i = 0; i < sensor->VSInfo.quantity; ++i) {
        sensor->GetVoltageCurrent(i, text);
        compare(sensor->VSInfo.sd[i], text);
    }
    sensor->GetFanSpeed(0, text);
    EXPECT_STREQ(text, "3200RPM");
    compare(sensor->FSInfo.sd[0], text);
    // Three temperatures, three voltages and one fan; fewer means that compare() gave up on an
    // entry.
    EXPECT_EQ(compared, 7);
}

TEST_F(IpmiSim, SensorsAndEntitiesAreThoseIpmitoolListed)
{
    // `ipmitool sdr elist full`: name | number | status | entity.instance | reading
    std::istringstream lines(contents(Fixture + "/ipmitool-sdr-elist.txt"));
    std::string line;
    int listed = 0;
    while (std::getline(lines, line)) {
        const std::vector<std::string> fields = cells(line);
        ASSERT_GE(fields.size(), 4u);
        // Sensor numbers are printed in hex with a trailing letter. For a cell such as "30h",
        // strtoul reads 0x30 and stops at the h.
        const unsigned number = unsigned(std::strtoul(fields[1].c_str(), nullptr, 16));
        const SensorDescription* found = nullptr;
        // The search covers all discovered records and not one class of sensor, since the list
        // mixes them.
        for (int i = 0; i < count; ++i)
            if (sensor->SensorsInformation[i].SensorNumbers == number)
                found = &sensor->SensorsInformation[i];
        ASSERT_NE(found, nullptr) << line;
        EXPECT_EQ(fields[0], found->IDString);
        // Entity and instance are joined in decimal, so entity 7 with instance 1 is expected as
        // "7.1".
        EXPECT_EQ(fields[3], std::to_string(found->SensorEntityID) + "." + std::to_string(found->SensorEntityInstance));
        ++listed;
    }
    // The seven sensors of the test above and the single one in PSInfo.
    EXPECT_EQ(listed, 8);
    ASSERT_EQ(sensor->PSInfo.quantity, 1);
    EXPECT_EQ(sensor->PSInfo.sd[0].SensorCodeOffset, 0x80) << "ipmitool: Presence detected";
}

TEST_F(IpmiSim, TheSimulatedBmcRefusesWholeRecordsAsIpmiSimDid)
{
    // ipmitool-raw-get-sdr.txt: what ipmi_sim answered to three Get SDR requests.
    std::istringstream lines(contents(Fixture + "/ipmitool-raw-get-sdr.txt"));
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        const size_t arrow = line.find("=>");
        // On an empty line, line[0] is the terminating null, and the missing arrow skips the line.
        if (line[0] == '#' || arrow == std::string::npos)
            continue;
        std::istringstream request(line.substr(0, arrow));
        std::vector<uint8_t> bytes;
        unsigned byte;
        // The bytes before the arrow are the network function, the command and then the request
        // data, so a line needs at least two.
        while (request >> std::hex >> byte)
            bytes.push_back(uint8_t(byte));
        // The request goes straight to the simulated machine, past the library, because it is the
        // simulator's own behaviour that is checked.
        const support::Answer answer =
            support::send(*machine, bytes[0], bytes[1], std::vector<uint8_t>(bytes.begin() + 2, bytes.end()));
        const std::string said = line.substr(arrow + 2);
        if (said.find("rsp=0xca") != std::string::npos) {
            EXPECT_EQ(answer.completionCode, 0xCA) << line;
        } else {
            // The captured bytes are data only. The completion code is not among them and is
            // checked on its own.
            std::istringstream data(said);
            std::vector<uint8_t> expected;
            while (data >> std::hex >> byte)
                expected.push_back(uint8_t(byte));
            EXPECT_EQ(answer.completionCode, 0) << line;
            EXPECT_EQ(answer.data, expected) << line;
        }
        ++checked;
    }
    // Without this count, a missing or empty capture would pass with nothing compared.
    EXPECT_EQ(checked, 3);
}

} // namespace
