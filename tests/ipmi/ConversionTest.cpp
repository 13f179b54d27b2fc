// Sensor data record decoding, reading conversion and its inverse, unit texts and state texts.
#include "IPMI/EventCodeTable.h"
#include "IPMI/Sensor.h"
#include "support/MachineDirectory.h"
#include "support/Sdr.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A sensor on a machine without a BMC: the conversions need no device.
class Conversion : public support::MachineTest {
protected:
    // The machine has to be booted before the Sensor is constructed.
    void SetUp() override
    {
        boot();
        sensor = std::make_unique<Sensor>();
    }
    void TearDown() override
    {
        // Destroys the sensor while its machine is still up; the base TearDown comes after.
        sensor.reset();
        MachineTest::TearDown();
    }
    std::unique_ptr<Sensor> sensor;
};

// Builds the conversion factors from plain ints and narrows them to the field types. Fields not
// named here stay zero, and the defaults leave a purely linear formula without offset or scaling.
SensorFormulaParameter factors(unsigned char unit1, int m, int b = 0, int bExp = 0, int rExp = 0,
                               unsigned char linearization = 0)
{
    SensorFormulaParameter sfp{};
    sfp.Unit1 = unit1;
    sfp.SensorLinearization = linearization;
    sfp.M = short(m);
    sfp.B = short(b);
    sfp.BExp = char(bExp);
    sfp.RExp = char(rExp);
    return sfp;
}

// The top two bits of Unit1 select how the raw byte is read as a number; NoReading, with both set,
// means it has no numeric value.
constexpr unsigned char Unsigned = 0x00, OnesComplement = 0x40, TwosComplement = 0x80, NoReading = 0xC0;

struct ReadingCase {
    const char* what;
    SensorFormulaParameter sfp;
    unsigned char raw;
    double value;
};

TEST_F(Conversion, RawBytesBecomeValues)
{
    // The linear part is (M * raw + B * 10^BExp) * 10^RExp, and the linearization is applied to
    // its result. For "B and both exponents", 0xBE is 190, so (63 * 190 + 50) / 1000 = 12.02. For
    // "negative M", 0x96 is -106 in two's complement, so -2 * -106 / 100 = 2.12. Inputs outside
    // the domain of ln, 1/x and sqrt give 0 rather than an infinity or NaN.
    const ReadingCase cases[] = {
        {"unsigned, exponent", factors(Unsigned, 2, 0, 0, -2), 100, 2.0},
        {"two's complement negative", factors(TwosComplement, 1), 0xF6, -10.0},
        {"two's complement positive", factors(TwosComplement, 1), 0x0A, 10.0},
        {"one's complement negative", factors(OnesComplement, 1), 0xF5, -10.0},
        {"one's complement minus zero", factors(OnesComplement, 1), 0xFF, 0.0},
        {"no numeric reading", factors(NoReading, 1, 5), 0x40, 0.0},
        {"offset with its exponent", factors(Unsigned, 1, 5, 1, 0), 0, 50.0},
        {"negative M", factors(TwosComplement, -2, 0, 0, -2), 0x96, 2.12},
        {"negative B", factors(Unsigned, 1, -40), 0x58, 48.0},
        {"B and both exponents", factors(Unsigned, 63, 5, 1, -3), 0xBE, 12.02},
        {"largest factors", factors(Unsigned, 511, 511, 7, 7), 0xFF, (511.0 * 255 + 511e7) * 1e7},
        {"ln", factors(Unsigned, 1, 0, 0, 0, 1), 4, std::log(4.0)},
        {"ln of 0", factors(Unsigned, 1, 0, 0, 0, 1), 0, 0.0},
        {"log10", factors(Unsigned, 1, 0, 0, 0, 2), 100, 2.0},
        {"log2", factors(Unsigned, 1, 0, 0, 0, 3), 8, 3.0},
        {"e, base 2.72", factors(Unsigned, 1, 0, 0, 0, 4), 2, 2.72 * 2.72},
        {"exp10", factors(Unsigned, 1, 0, 0, 0, 5), 3, 1000.0},
        {"exp2", factors(Unsigned, 1, 0, 0, 0, 6), 5, 32.0},
        {"1/x", factors(Unsigned, 1, 0, 0, 0, 7), 4, 0.25},
        {"1/x of 0", factors(Unsigned, 1, 0, 0, 0, 7), 0, 0.0},
        {"sqr", factors(Unsigned, 1, 0, 0, 0, 8), 12, 144.0},
        {"cube", factors(Unsigned, 1, 0, 0, 0, 9), 3, 27.0},
        {"sqrt", factors(Unsigned, 1, 0, 0, 0, 10), 16, 4.0},
        {"sqrt of a negative", factors(TwosComplement, 1, 0, 0, 0, 10), 0xFC, 0.0},
        {"cube root, exponent 0.33", factors(Unsigned, 1, 0, 0, 0, 11), 8, std::pow(8.0, 0.33)},
        {"high bit of the code ignored", factors(Unsigned, 1, 0, 0, 0, 0x82), 100, 2.0},
        {"non-linear", factors(Unsigned, 1, 0, 0, 0, 0x70), 100, 0.0},
    };
    for (const ReadingCase& c : cases) {
        // A start value that no case expects, so the rows expecting 0.0 prove that zero was really
        // written.
        double value = -999.0;
        EXPECT_EQ(sensor->GetReadingConversion(c.sfp, c.raw, value), 0) << c.what;
        // The tolerance grows with the expected value, which the largest factors need, and the
        // fixed part keeps it above zero when 0.0 is expected.
        EXPECT_NEAR(value, c.value, std::fabs(c.value) * 1e-12 + 1e-12) << c.what;
    }
    double cubeRoot = 0.0;
    sensor->GetReadingConversion(factors(Unsigned, 1, 0, 0, 0, 11), 8, cubeRoot);
    // 8 to the power 0.33 is about 1.986, so it misses 2 by more than 0.01.
    EXPECT_GT(std::fabs(cubeRoot - 2.0), 0.01) << "0.33, not a third";
    double negative = 0.0;
    sensor->GetReadingConversion(factors(TwosComplement, 1, 0, 0, 0, 11), 0xF8, negative);
    // 0xF8 is -8, and a negative base with a fractional exponent gives NaN. Unlike the square
    // root, this code has no fallback to 0.
    EXPECT_TRUE(std::isnan(negative));
}

struct InverseCase {
    const char* what;
    SensorFormulaParameter sfp;
    double value;
    unsigned char raw;
};

TEST_F(Conversion, ValuesBecomeRawBytes)
{
    // The inverse first undoes the linearization, then the linear formula, and truncates. For
    // "truncated", 2.019 * 100 / 2 = 100.95 becomes 100. For the cube, 64^0.333 is about 3.99 and
    // becomes 3, not 4. Results too large for a byte keep their low 8 bits: 300 is 0x12C and
    // leaves 0x2C. M of 0 gives 0 instead of a division by zero.
    const InverseCase cases[] = {
        {"exact", factors(Unsigned, 2, 0, 0, -2), 2.0, 100},
        {"truncated", factors(Unsigned, 2, 0, 0, -2), 2.019, 100},
        {"two's complement", factors(TwosComplement, 1), -10.0, 0xF6},
        {"one's complement", factors(OnesComplement, 1), -10.0, 0xF5},
        {"M of 0", factors(Unsigned, 0, 5), 42.0, 0},
        {"low 8 bits", factors(Unsigned, 1), 300.0, 0x2C},
        {"beyond 16 bits", factors(Unsigned, 1), 1e9, 0x00},
        {"offset", factors(Unsigned, 63, 5, 1, -3), 12.02, 0xBE},
        {"ln", factors(Unsigned, 1, 0, 0, 0, 1), 1.0, 2},             // 2.72
        {"log10", factors(Unsigned, 1, 0, 0, 0, 2), 2.0, 100},
        {"log2", factors(Unsigned, 1, 0, 0, 0, 3), 3.0, 8},
        {"e", factors(Unsigned, 1, 0, 0, 0, 4), 55.0, 4},
        {"e of 0", factors(Unsigned, 1, 0, 0, 0, 4), 0.0, 0},
        {"exp10", factors(Unsigned, 1, 0, 0, 0, 5), 1001.0, 3},
        {"exp10 of a negative", factors(Unsigned, 1, 0, 0, 0, 5), -1.0, 0},
        {"exp2", factors(Unsigned, 1, 0, 0, 0, 6), 17.0, 4},
        {"1/x", factors(Unsigned, 1, 0, 0, 0, 7), 0.25, 4},
        {"1/x of 0", factors(Unsigned, 1, 0, 0, 0, 7), 0.0, 0},
        {"sqr", factors(Unsigned, 1, 0, 0, 0, 8), 17.0, 4},
        {"sqr of a negative", factors(Unsigned, 1, 0, 0, 0, 8), -4.0, 0},
        {"cube, exponent 0.333", factors(Unsigned, 1, 0, 0, 0, 9), 64.0, 3},
        {"sqrt", factors(Unsigned, 1, 0, 0, 0, 10), 3.0, 9},
        {"cube root", factors(Unsigned, 1, 0, 0, 0, 11), 2.0, 8},
        {"non-linear", factors(Unsigned, 1, 0, 0, 0, 0x70), 5.0, 0},
    };
    for (const InverseCase& c : cases) {
        // A nonzero start value shows that the rows expecting 0 are written, not skipped.
        unsigned char raw = 0x5A;
        EXPECT_EQ(sensor->GetValueConversion(c.sfp, raw, c.value), 0) << c.what;
        EXPECT_EQ(int(raw), int(c.raw)) << c.what;
    }
}

TEST_F(Conversion, FormulaInputIsTheLinearFormula)
{
    // With B = 7 and BExp = 2 the offset is 700, so the result is (-12 + 700) / 10 = 68.8. The
    // input is already signed here; no raw format is decoded.
    EXPECT_DOUBLE_EQ(sensor->GetFormulaInput(factors(Unsigned, 3, 7, 2, -1), -4), (3 * -4 + 700) / 10.0);
    EXPECT_DOUBLE_EQ(sensor->ReadingConversion(factors(NoReading, 3, 7), 9), 0.0);
}

struct UnitCase {
    unsigned char unit1, base, modifier;
    int length;
    const char* text; // null: nothing written
};

TEST_F(Conversion, UnitTexts)
{
    // Bits 5 to 3 of unit1 pick a rate, bits 2 and 1 how the modifier joins the base unit, and bit
    // 0 a percentage. 0x20 has rate 4, "per minute", and 0x21 shows that the rate wins over the
    // percent bit. 0x02 joins with a slash and 0x04 with an asterisk; modifier 0 or a base code of
    // 91, one past the last text, gives an empty string. The length counts the terminator: 4
    // leaves "uns".
    const UnitCase cases[] = {
        {0x20, 4, 0, 64, "per minute"},     {0x08, 4, 0, 64, "per \xB5S"},
        {0x10, 4, 0, 64, "per ms"},         {0x18, 4, 0, 64, "per s"},
        {0x28, 4, 0, 64, "per hour"},       {0x30, 4, 0, 64, "per day"},
        {0x38, 4, 0, 64, "V"},              {0x21, 4, 0, 64, "per minute"},
        {0x01, 4, 0, 64, "%"},              {0x02, 4, 22, 64, "V/second"},
        {0x04, 6, 24, 64, "Watts*hour"},    {0x02, 4, 0, 64, ""},
        {0x04, 91, 4, 64, ""},              {0x00, 0, 0, 64, "unspecified"},
        {0x00, 90, 0, 64, "uncorrectable error"}, {0x00, 91, 0, 64, ""},
        {0x80, 18, 0, 64, "RPM"},           {0x06, 4, 4, 64, nullptr},
        {0x00, 0, 0, 4, "uns"},             {0x04, 89, 90, 64, "correctable error*uncorrectable error"},
    };
    for (const UnitCase& c : cases) {
        support::FullSensor record;
        record.unit1 = c.unit1;
        record.baseUnit = c.base;
        record.modifierUnit = c.modifier;
        std::string bytes = record.bytes(1);
        // Pads the record to a fixed 64 bytes. The string must stay alive and unchanged while the
        // sensor is used below.
        bytes.resize(64, '\0');
        sensor->sdr = reinterpret_cast<unsigned char*>(bytes.data());
        char text[64];
        // If nothing is written, the buffer reads as 63 x's, which is what a row with a null text
        // expects.
        std::memset(text, 'x', sizeof text);
        text[63] = '\0';
        EXPECT_EQ(sensor->GetSensorUnit(text, c.length), 0);
        EXPECT_STREQ(text, c.text ? c.text : std::string(63, 'x').c_str()) << int(c.unit1);
    }
    // Clears the record, so the call below cannot draw on the last row, whose buffer is already
    // gone.
    sensor->sdr = static_cast<unsigned char*>(nullptr);
    char text[8] = "keep";
    EXPECT_EQ(sensor->GetSensorUnit(text, sizeof text), 0);
    EXPECT_STREQ(text, "") << "no record: unit1 reads 0xFF";
    EXPECT_EQ(sensor->GetSensorUnit(nullptr, 8), -1);
}

TEST(SensorTables, ExportedTextsByCode)
{
    EXPECT_STREQ(SensorsUnit[0], "unspecified");
    EXPECT_STREQ(SensorsUnit[18], "RPM");
    EXPECT_STREQ(SensorsUnit[67], "kliobit");
    EXPECT_STREQ(SensorsUnit[90], "uncorrectable error");
    EXPECT_STREQ(SensorsType[10], "Cooling Device");
    EXPECT_STREQ(SensorsType[41], "Battery");
    EXPECT_STREQ(SensorsEntityID[29], "fan/cooling device");
    EXPECT_STREQ(SensorsEntityID[40], "battery");
    // The bound is met exactly by "uncorrectable error", which has 19 characters, or 20 bytes with
    // its terminator.
    for (const char* text : SensorsUnit)
        EXPECT_LE(std::strlen(text), 19u);
}

// ---------------------------------------------------------------------------------------

SDR decoded(const support::FullSensor& record)
{
    std::string bytes = record.bytes(1);
    bytes.resize(64, '\0');
    // The buffer dies on return while callers go on reading the result, so this relies on SDR
    // keeping its own copy of the record.
    return SDR(reinterpret_cast<unsigned char*>(bytes.data()));
}

struct CoefficientCase {
    unsigned char low, high; // the coefficient's byte and the byte holding bits 9..8
    short value;
};

TEST(Sdr, TenBitCoefficientsAndFourBitExponents)
{
    // The top two bits of the high byte become bits 9 and 8, and the ten bits are read as two's
    // complement. 0x80 with 0x00 gives 0x200, which is -512; 0x7F with 0xFF gives 0x1FF, which is
    // 511. The lower six bits of the high byte do not count, so 0x3F with 0x05 is just 5.
    const CoefficientCase cases[] = {
        {0x00, 0x80, -512}, {0xFF, 0xC0, -1}, {0xFF, 0x7F, 511}, {0x05, 0x3F, 5},
    };
    for (const CoefficientCase& c : cases) {
        unsigned char bytes[64] = {};
        // M sits in bytes 24 and 25, B in 26 and 27, with the same layout.
        bytes[24] = c.low;
        bytes[25] = c.high;
        bytes[26] = c.low;
        bytes[27] = c.high;
        SDR sdr(bytes);
        EXPECT_EQ(sdr.GetValueM(), c.value);
        EXPECT_EQ(sdr.GetValueB(), c.value);
    }
    unsigned char bytes[64] = {};
    // One byte holds two signed nibbles: the high one, 0xF, is RExp = -1 and the low one, 0x8, is
    // BExp = -8.
    bytes[29] = 0xF8;
    SDR sdr(bytes);
    EXPECT_EQ(sdr.GetRExpValue(), -1);
    EXPECT_EQ(sdr.GetBExpValue(), -8);
    bytes[29] = 0x7F;
    // Assigning a byte buffer replaces the record held so far.
    sdr = bytes;
    EXPECT_EQ(sdr.GetRExpValue(), 7);
    EXPECT_EQ(sdr.GetBExpValue(), -1);

    // Without a record every byte reads as 0xFF, so signed values come out as -1 and the 16-bit
    // threshold word as 0xFFFF.
    SDR empty;
    EXPECT_EQ(empty.IsInitOK(), 0);
    EXPECT_EQ(empty.GetValueM(), -1);
    EXPECT_EQ(empty.GetBExpValue(), -1);
    EXPECT_EQ(empty.GetSensorNumber(), 0xFF);
    EXPECT_EQ(empty.GetThresholdInfo(), 0xFFFF);
}

TEST(Sdr, FieldsAtTheirOffsetsAndTheAnalogFormat)
{
    support::FullSensor record;
    record.number = 0x42;
    record.entity = 0x1D;
    record.type = 4;
    record.settable = 0x12;
    record.maximum = 0xEE;
    record.minimum = 0x11;
    SDR sdr = decoded(record);
    EXPECT_EQ(sdr.GetSensorRecordType(), 1);
    EXPECT_EQ(sdr.GetSensorNumber(), 0x42);
    EXPECT_EQ(sdr.GetEntityID(), 0x1D);
    EXPECT_EQ(sdr.GetSensorType(), 4);
    // The settable byte is the upper half of the word, so 0x12 becomes 0x1200; the lower half is
    // zero in this record.
    EXPECT_EQ(sdr.GetThresholdInfo(), 0x1200);
    EXPECT_EQ(sdr.GetSensorReadingMax(), 0xEE);
    EXPECT_EQ(sdr.GetSensorReadingMin(), 0x11);
    for (unsigned char unit1 : {0x00, 0x40, 0x80, 0xC0}) {
        record.unit1 = unit1;
        // Only the format with both top bits set counts as not analog; the two signed formats and
        // the unsigned one do.
        EXPECT_EQ(decoded(record).IsAnalog(), unit1 == 0xC0 ? 0 : 1) << int(unit1);
    }
    sdr = static_cast<unsigned char*>(nullptr);
    EXPECT_EQ(sdr.IsInitOK(), 0);
    EXPECT_EQ(sdr.GetSensorNumber(), 0xFF) << "no record any more";
}

struct IdCase {
    const char* name;
    int lengthCode;
    int bodyLength; // -1: the record as built
    const char* expected;
};

TEST(Sdr, IdStringIsBoundedByFifteenAndByTheRecord)
{
    // The ID text begins after 43 body bytes, so a body length of 43 + 2 leaves room for two
    // characters and one of 10 for none. A length code of 20 is capped at 15 characters.
    // GetIDstring puts a terminator at index 15 only, not after a shorter name, hence the X's that
    // follow "cpu".
    const IdCase cases[] = {
        {"abcdefghijklmnopqrst", 20, -1, "abcdefghijklmno"},
        {"cpu", 3, -1, "cpuXXXXXXXXXXXX"},
        {"abcdef", 31, -1, "abcdefXXXXXXXXX"},   // the record ends after six
        {"abcdef", 6, 43 + 2, "abXXXXXXXXXXXXX"}, // the length byte says the record ends early
        {"abcdef", 6, 10, "XXXXXXXXXXXXXXX"},
    };
    for (const IdCase& c : cases) {
        support::FullSensor record;
        record.name = c.name;
        record.idLengthCode = c.lengthCode;
        std::string bytes = record.bytes(1);
        // Changes only the length the record claims for itself; the buffer keeps all its bytes, so
        // the limit must come from that claim.
        if (c.bodyLength >= 0)
            bytes[4] = char(c.bodyLength);
        bytes.resize(64, '\0');
        SDR sdr(reinterpret_cast<unsigned char*>(bytes.data()));
        char id[20];
        // The buffer is larger than the 16 bytes GetIDstring may write, so an overrun shows up in
        // the check of index 16.
        std::memset(id, 'X', sizeof id);
        EXPECT_EQ(sdr.GetIDstring(id), 0);
        EXPECT_EQ(id[15], '\0');
        EXPECT_EQ(id[16], 'X') << "nothing written past index 15";
        EXPECT_STREQ(id, c.expected) << c.name;
    }
    EXPECT_EQ(SDR().GetIDstring(nullptr), -1);
}

// ---------------------------------------------------------------------------------------

struct StateCase {
    int type;
    unsigned char offset;
    const char* text; // null: no record
};

TEST(EventCodes, LowestSetBitNamesTheState)
{
    // The type selects a list of texts and the lowest set bit of the offset selects the entry:
    // 0x06 has bits 1 and 2 set, so bit 1 names the state. An offset of 0xFF yields no object at
    // all, while a zero offset or an entry the list lacks yields an object with an empty text. For
    // 0x6F, 0x7F and 0x80 the type alone decides the text in these rows.
    const StateCase cases[] = {
        {0x07, 0x06, "transition to Non-Critical from OK"},
        {0x07, 0x80, "Monitor"},
        {0x07, 0x00, ""},
        {0x07, 0xFF, nullptr},
        {0x6F, 0x80, "Sensor-specific"},
        {0x80, 0x01, "OEM"},
        {0x7F, 0x02, "OEM"},
        {0x01, 0x01, ""},
        {0x0C, 0x01, ""},
        {0x00, 0x10, "Unspecified"},
        {0x00, 0x00, ""},
        {0x02, 0x04, "busy"},
        {0x02, 0x08, ""},
        {0x03, 0x01, "State Diasserted"},
        {0x0A, 0x40, "Degraded"},
        {0x0B, 0x01, ""},
    };
    EventCodeTable table;
    for (const StateCase& c : cases) {
        // translate hands over a heap object that the caller has to delete, so the smart pointer
        // takes it at once.
        std::unique_ptr<EventInfo> info(table.translate(c.type, c.offset));
        if (!c.text) {
            EXPECT_EQ(info, nullptr);
            continue;
        }
        // Must be an ASSERT, since the next line dereferences the pointer.
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->desc, c.text) << c.type << " " << int(c.offset);
    }
}

TEST_F(Conversion, DeviceStatusCopiesTheStateText)
{
    char text[64] = "old";
    EXPECT_EQ(sensor->GetDeviceStatus(0x09, 0x02, text), 0);
    EXPECT_STREQ(text, "Device Enabled");
    // 0xFF has no translation, so the call fails and leaves the text of the previous call in
    // place.
    EXPECT_EQ(sensor->GetDeviceStatus(0x09, 0xFF, text), -1);
    EXPECT_STREQ(text, "Device Enabled");
}

} // namespace
