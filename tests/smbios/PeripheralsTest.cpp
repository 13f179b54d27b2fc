// Ports, power supplies, cooling devices, on-board devices and probes, and the records
// GetInfo fills from them.
#include "SmBios/SmBios.h"
#include "Tamrin.h"
#include "support/TableTest.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using support::Structure;

class Peripherals : public support::TableTest {
protected:
    // GetInfo receives a bare pointer, so nothing checks that Record is the type the command
    // fills; each caller has to pair them correctly. The memset makes unfilled fields read as 0 or
    // empty.
    template <typename Record> Record info(unsigned long command, const std::vector<Structure>& structures)
    {
        bootWith(structures);
        Record record;
        std::memset(&record, 0, sizeof record);
        EXPECT_EQ(GetInfo(command, &record), 0);
        return record;
    }
};

Structure port(uint8_t type, const std::string& external = "COM 1")
{
    support::Port p;
    p.type = type;
    p.external = external;
    return p.structure();
}

TEST_F(Peripherals, PortTypesAreNamed)
{
    // The cases stand at the edges of the named ranges: 0x1F is the last of the first run, 0xA0
    // and 0xA1 form a second one, and 0xFF stands alone as "Other". Codes in between are "Unknown"
    // and still a success.
    const std::pair<uint8_t, const char*> cases[] = {
        {0x00, "None"}, {0x09, "Serial Port 16550A Compatible"}, {0x10, "USB"}, {0x11, "FireWire (IEEE P1394)"},
        {0x12, "PCMCIA Type II"}, {0x13, "PCMCIA Type II"}, {0x14, "PCMCIA Type III"}, {0x1F, "Network Port"},
        {0x20, "Unknown"}, {0x9F, "Unknown"}, {0xA0, "8251 Compatible"}, {0xA1, "8251 FIFO Compatible"},
        {0xA2, "Unknown"}, {0xFE, "Unknown"}, {0xFF, "Other"}};
    std::vector<Structure> table;
    for (const auto& entry : cases)
        table.push_back(port(entry.first));
    auto reader = read(table);
    // The loop relies on port i + 1 being case i, so a wrong count ends the test here instead of
    // giving a row of misleading mismatches.
    ASSERT_EQ(reader->GetPortQuantity(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        char text[48] = {};
        EXPECT_EQ(reader->GetPortType(int(i + 1), text), 0);
        EXPECT_STREQ(text, cases[i].second) << std::hex << int(cases[i].first);
    }
    char text[48] = {};
    EXPECT_EQ(reader->GetPortType(int(std::size(cases)) + 1, text), -1);
}

// The bound includes the terminator. A designator that does not fit keeps bound - 4 characters,
// then three dots and the terminator: 32 gives 28 + 3 + 1. With 41, the forty characters fit
// exactly and stay whole.
TEST_F(Peripherals, LongPortDesignatorsEndInDots)
{
    const std::string forty = "Rear Panel Serial Connector Number 1 (A)";
    ASSERT_EQ(forty.size(), 40u);
    auto reader = read({port(0x09, forty), port(0x09, "short")});
    char text[64] = {};
    EXPECT_EQ(reader->GetPortDecription(1, text, 32), 0);
    EXPECT_EQ(std::string(text), forty.substr(0, 28) + "...");
    char exact[64] = {};
    EXPECT_EQ(reader->GetPortDecription(1, exact, 41), 0);
    EXPECT_EQ(std::string(exact), forty);
    char dirty[64];
    std::memset(dirty, 'X', sizeof dirty);
    EXPECT_EQ(reader->GetPortDecription(1, dirty, 10), 0);
    // With bound 10 the result is "Rear P" plus dots and terminator, ten bytes in all. The
    // explicit length 11 takes in the embedded terminator and the first byte after it, which must
    // still be 'X'.
    EXPECT_EQ(std::string(dirty, 11), std::string("Rear P...\0X", 11)); // nothing written past the bound
    char small[64] = {};
    EXPECT_EQ(reader->GetPortDecription(2, small, 32), 0);
    EXPECT_STREQ(small, "short");

    const IOInformation record = info<IOInformation>(INFO_IO_PORT, {port(0x09, forty), port(0x1F, "LAN")});
    EXPECT_EQ(record.quantity, 2);
    EXPECT_STREQ(record.port[0].type, "Serial Port 16550A Compatible");
    EXPECT_EQ(std::string(record.port[0].description), forty.substr(0, 28) + "...");
    EXPECT_STREQ(record.port[1].type, "Network Port");
    EXPECT_STREQ(record.port[1].description, "LAN");
}

// The record has room for 32 ports, and quantity gives the number stored, not the 40 in the table.
TEST_F(Peripherals, PortsBeyondTheRecordAreNotFilled)
{
    std::vector<Structure> table(40, port(0x10, "USB"));
    const IOInformation record = info<IOInformation>(INFO_IO_PORT, table);
    EXPECT_EQ(record.quantity, 32);
    EXPECT_STREQ(record.port[31].type, "USB");
}

Structure supply(uint16_t characteristics, uint8_t group = 0, const std::string& name = "PSU")
{
    support::PowerSupply s;
    s.characteristics = characteristics;
    s.group = group;
    s.name = name;
    return s.structure();
}

// The kind of a supply sits in the characteristics word from bit 10 up, so it can be combined with
// the status flags in the low bits without a clash.
constexpr uint16_t Switching = 4 << 10, Battery = 5 << 10, Ups = 6 << 10, Regulator = 8 << 10;

// Only "PSU 1" has a non-zero group, so it alone counts as redundant. Each supply has a different
// flag value to show that the status follows its own structure. Product name and BIOS state stay
// empty because nothing fills them.
TEST_F(Peripherals, SuppliesAreCountedAndNamed)
{
    const std::vector<Structure> table{supply(Switching | 2, 1, "PSU 1"), supply(Switching | 1, 0, "PSU 2"),
                                       supply(Switching | 3, 0, "PSU 3")};
    const SystemPowerInformation record = info<SystemPowerInformation>(INFO_POWER_SUPPLY, table);
    EXPECT_EQ(record.TotalNumber, 3);
    EXPECT_EQ(record.RedundantNumber, 1);
    const char* statuses[] = {"present", "hot replaceable", "Other"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::string(record.PowerSupply[i].DeviceName), "PSU " + std::to_string(i + 1));
        EXPECT_STREQ(record.PowerSupply[i].manufacturer, "Delta");
        EXPECT_STREQ(record.PowerSupply[i].SerialNo, "PS-1");
        EXPECT_STREQ(record.PowerSupply[i].status, statuses[i]);
        EXPECT_EQ(record.PowerSupply[i].ProductName[0], 0);
        EXPECT_EQ(record.PowerSupply[i].BiosEnable[0], 0);
    }
}

// A status is named only when exactly one of the three low flags is set; 3, 5, 6 and 7 combine
// flags and fall back to "Other", as 0 does.
TEST_F(Peripherals, SupplyStatusTexts)
{
    const std::pair<uint16_t, const char*> cases[] = {{0, "Other"}, {1, "hot replaceable"}, {2, "present"},
                                                      {3, "Other"}, {4, "unplugged from the wall"},
                                                      {5, "Other"}, {6, "Other"}, {7, "Other"}};
    for (const auto& [flags, expected] : cases) {
        auto reader = read({supply(Switching | flags)});
        char text[32] = {};
        EXPECT_EQ(reader->GetPSStatus(15, 1, text), 0);
        EXPECT_STREQ(text, expected) << flags;
    }
    const SystemPowerInformation record = info<SystemPowerInformation>(INFO_POWER_SUPPLY, {supply(Switching | 4)});
    // The accessor writes the full text, but the record field holds fifteen characters and the
    // terminator, so the text is cut after "from ".
    EXPECT_STREQ(record.PowerSupply[0].status, "unplugged from ");
}

TEST_F(Peripherals, TheSupplyMaskSelectsByKind)
{
    // switching, battery (5: counted as 4), UPS, regulator (8)
    const std::vector<Structure> table{supply(Switching, 0, "switching"), supply(Battery, 0, "battery"),
                                       supply(Ups, 0, "ups"), supply(Regulator, 0, "regulator")};
    auto reader = read(table);
    EXPECT_EQ(reader->GetPSQuantity(15), 4);
    // The UPS mask is not exclusive: it also takes the switching supply and the battery, and
    // leaves out only the regulator. The switching mask takes the battery too, but not the UPS.
    EXPECT_EQ(reader->GetPSQuantity(SmBios::PS_UPS), 3);
    EXPECT_EQ(reader->GetPSQuantity(SmBios::PS_SWITCHING), 2);
    EXPECT_EQ(reader->GetPSQuantity(SmBios::PS_REGULATOR), 1);
    char name[32] = {};
    EXPECT_EQ(reader->GetPSDeviceName(SmBios::PS_REGULATOR, 1, name, sizeof name), 0);
    EXPECT_STREQ(name, "regulator");
    // Ordinals count only the supplies that pass the mask, so the fourth structure is number 1 for
    // the regulator mask and there is no number 2.
    EXPECT_EQ(reader->GetPSDeviceName(SmBios::PS_REGULATOR, 2, name, sizeof name), -1);
    EXPECT_EQ(reader->GetPSBiosEnable(), -1);

    SystemPowerInformation ups;
    std::memset(&ups, 0, sizeof ups);
    // The marker value shows that INFO_UPS does not write RedundantNumber, unlike
    // INFO_POWER_SUPPLY. That is why this record is set up by hand and not through info().
    ups.RedundantNumber = 77;
    bootWith(table);
    EXPECT_EQ(GetInfo(INFO_UPS, &ups), 0);
    EXPECT_EQ(ups.TotalNumber, 3);
    EXPECT_EQ(ups.RedundantNumber, 77);
    EXPECT_STREQ(ups.PowerSupply[0].DeviceName, "switching");
    EXPECT_STREQ(ups.PowerSupply[1].DeviceName, "battery");
    EXPECT_STREQ(ups.PowerSupply[2].DeviceName, "ups");
    EXPECT_EQ(ups.PowerSupply[3].DeviceName[0], 0);
}

TEST_F(Peripherals, SupplyStringsAreBoundedByTheirFields)
{
    support::PowerSupply s;
    s.serial = "SERIAL-NUMBER-0123456789";
    const SystemPowerInformation record = info<SystemPowerInformation>(INFO_POWER_SUPPLY, {s.structure()});
    EXPECT_STREQ(record.PowerSupply[0].SerialNo, "SERIAL-NUMBER-0");
    EXPECT_EQ(record.PowerSupply[0].ProductVersion[0], 0);
}

// TotalNumber stops at the eight entries the record can hold, but RedundantNumber counts the whole
// table. It can therefore be the larger of the two, and must not be used as a loop bound over
// PowerSupply.
TEST_F(Peripherals, NoMoreThanEightSuppliesAreRecorded)
{
    std::vector<Structure> table(12, supply(Switching | 2, 1));
    const SystemPowerInformation record = info<SystemPowerInformation>(INFO_POWER_SUPPLY, table);
    EXPECT_EQ(record.TotalNumber, 8);
    EXPECT_EQ(record.RedundantNumber, 12);
}

// The speed occupies bytes 12 and 13 of the structure, so a length of 14 is the shortest that
// includes it, and 12 ends just before it.
Structure fan(uint8_t typeAndStatus, uint16_t speed, size_t length = 15)
{
    support::CoolingDevice c;
    c.typeAndStatus = typeAndStatus;
    c.speed = speed;
    c.length = length;
    return c.structure();
}

// The value 0x8000 means unknown and is reported as a success with a text; only a structure too
// short for the speed returns -1. Even then a message is written, and the record shows it, cut to
// fifteen characters. A stored 0 is a real reading, "0 rpm".
TEST_F(Peripherals, FanSpeedsAndTheirFields)
{
    const std::vector<Structure> table{fan(0x63, 3000), fan(0x63, 0x8000), fan(0x63, 3000, 12), fan(0x63, 0, 14)};
    auto reader = read(table);
    const std::pair<int, const char*> expected[] = {{0, "3000 rpm"},
                                                    {0, "Unknown or the FAN is non-rotating"},
                                                    {-1, "SmBios can not supply this information"},
                                                    {0, "0 rpm"}};
    for (int n = 1; n <= 4; ++n) {
        char text[48] = {};
        EXPECT_EQ(reader->GetFanSpeed(n, text), expected[n - 1].first) << n;
        EXPECT_STREQ(text, expected[n - 1].second) << n;
    }
    const FanInformation record = info<FanInformation>(INFO_FAN, table);
    EXPECT_EQ(record.quantity, 4);
    EXPECT_STREQ(record.fan[0].speed, "3000 rpm");
    EXPECT_STREQ(record.fan[1].speed, "Unknown or the ");
    EXPECT_STREQ(record.fan[2].speed, "SmBios can not ");
    EXPECT_EQ(record.fan[0].desc[0], 0);
    EXPECT_EQ(record.fan[0].DeviceID, 0);
}

// The low five bits are the type and the high three the status: 0x63 is type 3, "FAN", with status
// 3, "OK", and 0xB0 is type 16 with status 5. Values outside the known sets give the text "error",
// but the calls still return 0.
TEST_F(Peripherals, FanTypesAndStatuses)
{
    const struct {
        uint8_t byte;
        const char* status;
        const char* type;
    } cases[] = {{0x63, "OK", "FAN"},          {0x21, "Other", "Other"},
                 {0x47, "Unknown", "Power Supply Fan"}, {0x89, "Non-critical", "Integrated Refrigeration"},
                 {0xB0, "Critical", "Active Cooling"}, {0xD1, "Non-recoverable", "Passive Cooling"},
                 {0x0A, "error", "error"},     {0xF2, "error", "error"}};
    for (const auto& c : cases) {
        auto reader = read({fan(c.byte, 1000)});
        char status[32] = {}, type[32] = {};
        EXPECT_EQ(reader->GetFanStatus(1, status), 0);
        EXPECT_EQ(reader->GetFanDescription(1, type), 0);
        EXPECT_STREQ(status, c.status) << std::hex << int(c.byte);
        EXPECT_STREQ(type, c.type) << std::hex << int(c.byte);
    }
}

// Bit 7 of the device byte is the enabled flag and the rest is the type, so 0x83 is an enabled
// type 3 and 0x05 a disabled type 5. Numbering runs on through the structures: the first holds 1
// to 3, the second 4 and 5.
TEST_F(Peripherals, OnBoardDevicesAreNumberedAcrossStructures)
{
    auto reader = read({support::onBoard({{0x83, "Video"}, {0x05, "LAN off"}, {0x87, "Audio"}}),
                        support::onBoard({{0x84, "SCSI"}, {0x09, "SATA"}})});
    EXPECT_EQ(reader->GetOnBoardDevQuantity(), 5);
    const struct {
        int enabled;
        const char* type;
        const char* description;
    } expected[] = {{1, "Video", "Video"},
                    {0, "EtherNet", "LAN off"},
                    {1, "Sound", "Audio"},
                    {1, "SCSI Controller", "SCSI"},
                    {0, "Unknown", "SATA"}};
    for (int n = 1; n <= 5; ++n) {
        int enabled = -7;
        char type[32] = {}, description[32] = {};
        EXPECT_EQ(reader->GetOnBoardDevBiosEnable(n, enabled), 0);
        EXPECT_EQ(reader->GetOnBoardDevType(n, type), 0);
        EXPECT_EQ(reader->GetOnBoardDevDescription(n, description), 0);
        EXPECT_EQ(enabled, expected[n - 1].enabled) << n;
        EXPECT_STREQ(type, expected[n - 1].type) << n;
        EXPECT_STREQ(description, expected[n - 1].description) << n;
    }
    for (int n : {0, 6, -1}) {
        int enabled = -7;
        char text[8] = {};
        EXPECT_EQ(reader->GetOnBoardDevBiosEnable(n, enabled), -1);
        // A failed call still sets the output to 0, which looks the same as a disabled device, so
        // a caller has to check the return code first.
        EXPECT_EQ(enabled, 0);
        EXPECT_EQ(reader->GetOnBoardDevType(n, text), -1);
        EXPECT_EQ(reader->GetOnBoardDevDescription(n, text), -1);
    }
}

// The nominal value is the last field, at bytes 20 and 21. The default length of 22 includes it,
// and passing 20 gives a probe without it.
Structure probe(uint8_t type, uint8_t locationAndStatus, uint16_t nominal, const std::string& description = "P",
                size_t length = 22)
{
    support::Probe p;
    p.type = type;
    p.locationAndStatus = locationAndStatus;
    p.nominal = nominal;
    p.description = description;
    p.length = length;
    return p.structure();
}

// A probe matches when its location, the low five bits, contains all bits of the mask, and the
// first match in table order wins. For the processor mask 3, location 4 fails and 3 matches;
// location 7 would match too but comes later. The high three bits are the status: 3 reads "OK" and
// 4 "Non-critical".
TEST_F(Peripherals, ProbesAreSelectedByTheirLocationBits)
{
    // 0x64: location 4 (disk), which lacks bit 1 of the processor mask 3.
    auto reader = read({probe(26, 0x64, 5000, "Disk"), probe(26, 0x63, 1500, "CPU"), probe(26, 0x87, 12000, "Board")});
    EXPECT_EQ(reader->GetVoltageProbeQuantity(), 3);
    char text[48] = {};
    EXPECT_EQ(reader->GetVoltageCurrent(SmBios::TnV_PROCESSOR, text), 0);
    EXPECT_STREQ(text, "1500 mv");
    char description[16] = {};
    EXPECT_EQ(reader->GetVoltageDescription(SmBios::TnV_PROCESSOR, description, sizeof description), 0);
    EXPECT_STREQ(description, "CPU");
    EXPECT_EQ(reader->GetVoltageStatus(SmBios::TnV_MOTHER_BOARD, text), 0);
    EXPECT_STREQ(text, "Non-critical");
    EXPECT_EQ(reader->GetVoltageStatus(SmBios::TnV_DISK, text), 0);
    EXPECT_STREQ(text, "OK");
    EXPECT_EQ(reader->GetVoltageMax(SmBios::TnV_PROCESSOR, text), 0);
    EXPECT_STREQ(text, "2000 mv");
    EXPECT_EQ(reader->GetVoltageMin(SmBios::TnV_PROCESSOR, text), 0);
    EXPECT_STREQ(text, "1000 mv");
    EXPECT_EQ(reader->GetVoltageCurrent(SmBios::TnV_DRIVE_BACK_PLANE, text), -1);
    EXPECT_EQ(reader->GetTemperatureCurrent(SmBios::TnV_PROCESSOR, text), -1); // no temperature probe
}

// For a probe, 0x8000 gives the text "Unknown" and -1, where a fan speed with the same value
// returns 0. Callers cannot treat the two return codes alike.
TEST_F(Peripherals, ProbeValuesUnknownAndShort)
{
    support::Probe unknown;
    unknown.nominal = 0x8000;
    unknown.maximum = 0x8000;
    unknown.minimum = 0x8000;
    auto reader = read({unknown.structure()});
    char text[48] = {};
    EXPECT_EQ(reader->GetVoltageCurrent(3, text), -1);
    EXPECT_STREQ(text, "Unknown");
    // The buffer is cleared between calls so that each "Unknown" must come from the call under
    // test and not from the one before.
    std::memset(text, 0, sizeof text);
    EXPECT_EQ(reader->GetVoltageMax(3, text), -1);
    EXPECT_STREQ(text, "Unknown");
    std::memset(text, 0, sizeof text);
    EXPECT_EQ(reader->GetVoltageMin(3, text), -1);
    EXPECT_STREQ(text, "Unknown");

    reader = read({probe(26, 0x63, 1500, "old", 20), probe(28, 0x63, 455, "old", 20)});
    EXPECT_EQ(reader->GetVoltageCurrent(3, text), -1);
    EXPECT_STREQ(text, "SmBios can not supply this information");
    EXPECT_EQ(reader->GetTemperatureCurrent(3, text), -1);
    EXPECT_STREQ(text, "SmBios can not supply this information");
    // The maximum lies before the nominal value in the structure, so a probe cut to 20 bytes loses
    // its current reading but keeps its limits.
    EXPECT_EQ(reader->GetVoltageMax(3, text), 0); // the maximum is there
    EXPECT_STREQ(text, "2000 mv");
}

// Temperatures are stored in tenths of a degree and the fraction is dropped, not rounded: 455
// gives "45 C". The disk probe comes first but its location 4 does not pass the processor mask.
TEST_F(Peripherals, TemperaturesAreWholeDegrees)
{
    auto reader = read({probe(28, 0x64, 300, "Disk"), probe(28, 0x83, 455, "CPU1 Temp"), probe(28, 0x67, 250)});
    EXPECT_EQ(reader->GetTemperatureProbeQuantity(), 3);
    char text[48] = {};
    EXPECT_EQ(reader->GetTemperatureCurrent(SmBios::TnV_PROCESSOR, text), 0);
    EXPECT_STREQ(text, "45 C");
    EXPECT_EQ(reader->GetTemperatureStatus(SmBios::TnV_PROCESSOR, text), 0);
    EXPECT_STREQ(text, "Non-critical");
    char description[8];
    std::memset(description, 'X', sizeof description);
    EXPECT_EQ(reader->GetTemperatureDescription(SmBios::TnV_PROCESSOR, description, 5), 0);
    // Length 5 allows four characters and no terminator is written, so the fifth byte keeps its
    // 'X'.
    EXPECT_EQ(std::string(description, 5), "CPU1X");

    // Both probes count in quantity, but only the first matching one is recorded; a loop up to
    // quantity would meet an empty second entry.
    const TemperatureInformation record = info<TemperatureInformation>(
        INFO_TEMPERATURE, {probe(28, 0x63, 455), probe(28, 0x63, 600)});
    EXPECT_EQ(record.quantity, 2);
    EXPECT_STREQ(record.temperature[0].CurrentTemperature, "45 C");
    EXPECT_EQ(record.temperature[1].CurrentTemperature[0], 0);
}

// The third probe has exactly the processor location, yet the first supplies the reading, because
// location 7 includes both bits of the mask. Table order decides, not the closeness of the match.
TEST_F(Peripherals, VoltageRecordCountsEveryProbeAndFillsTheFirst)
{
    std::vector<Structure> table;
    for (int k = 0; k < 5; ++k)
        table.push_back(probe(26, k == 2 ? 0x63 : 0x67, uint16_t(1000 + k)));
    VoltageInformation record = info<VoltageInformation>(INFO_VOLTAGE, table);
    EXPECT_EQ(record.quantity, 5);
    EXPECT_STREQ(record.voltage[0].CurrentVoltage, "1000 mv"); // location 7 passes the mask 3
    EXPECT_STREQ(record.voltage[0].max, "2000 mv");
    EXPECT_STREQ(record.voltage[0].min, "1000 mv");
    EXPECT_EQ(record.voltage[1].CurrentVoltage[0], 0);

    // The nominal value is missing, so the reading fails, but its message still reaches the
    // record, cut to the fifteen characters of the field.
    record = info<VoltageInformation>(INFO_VOLTAGE, {probe(26, 0x63, 1500, "short", 20)});
    EXPECT_STREQ(record.voltage[0].CurrentVoltage, "SmBios can not ");
}

} // namespace
