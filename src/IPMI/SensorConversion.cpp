// The sensor model's conversions: raw bytes to values and back by the record's formula
// and linearization, and the unit text of a record.
#include "IPMI/Sensor.h"
#include "IPMI/SensorParts.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

using namespace tamrin::ipmi::model;

namespace {

constexpr int LastLinearization = 11;
constexpr int LastUnit = 90;
constexpr double LinearizationE = 2.72;    // the base of the exponential linearizations
constexpr double ReadCubeRoot = 0.33;
constexpr double WriteCubeRoot = 0.333;

// A result rounded to double. The 32-bit x87 unit keeps more precision in its registers,
// which would make a conversion end on another side of a whole number on i386 than on
// x86_64 (2.0 with RExp -2 gave raw 99 there, 100 here).
double Rounded(double value)
{
    volatile double stored = value;
    return stored;
}

double PowerOfTen(int exponent) { return Rounded(std::pow(10.0, exponent)); }

// Rate units, bits 5..3 of unit1; 0 and 7 name none.
const char* const RateNames[8] = {
    /* 0 */ nullptr, "per \xB5S", "per ms", "per s", "per minute", "per hour", "per day",
    /* 7 */ nullptr,
};

bool IsUnitCode(unsigned char code) { return code >= 1 && code <= LastUnit; }

void Write(char* result, int length, const char* text)
{
    if (length > 0)
        std::snprintf(result, size_t(length), "%s", text);
}

} // namespace

void tamrin::ipmi::model::Print(char* result, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(result, TextSize, format, arguments);
    va_end(arguments);
}

double Sensor::GetFormulaInput(SensorFormulaParameter sfp, int RawReadingValue)
{
    const double offset = Rounded(sfp.B * PowerOfTen(sfp.BExp));
    return Rounded(Rounded(sfp.M * double(RawReadingValue) + offset) * PowerOfTen(sfp.RExp));
}

double Sensor::ReadingConversion(SensorFormulaParameter sfp, unsigned char RawReadingValue)
{
    int x = RawReadingValue;
    switch (Format(sfp)) {
    case FORMAT_ONES_COMPLEMENT:
        if (x >= 0x80)
            x -= 255;
        break;
    case FORMAT_TWOS_COMPLEMENT:
        if (x >= 0x80)
            x -= 256;
        break;
    case FORMAT_NONE:
        return 0.0;
    }
    return GetFormulaInput(sfp, x);
}

int Sensor::GetReadingConversion(SensorFormulaParameter sfp, unsigned char RawReadingValue,
                                 double& ConvertedReadingValue)
{
    const int L = sfp.SensorLinearization & 0x7F;
    if (L > LastLinearization) {
        ConvertedReadingValue = 0.0;
        return 0;
    }
    const double y = ReadingConversion(sfp, RawReadingValue);
    double value = y;
    switch (L) {
    case 0: /* linear */ break;
    case 1: /* ln */ value = y > 0 ? std::log(y) : 0.0; break;
    case 2: /* log10 */ value = y > 0 ? std::log10(y) : 0.0; break;
    case 3: /* log2 */ value = y > 0 ? std::log10(y) / std::log10(2.0) : 0.0; break;
    case 4: /* e */ value = std::pow(LinearizationE, y); break;
    case 5: /* exp10 */ value = std::pow(10.0, y); break;
    case 6: /* exp2 */ value = std::pow(2.0, y); break;
    case 7: /* 1/x */ value = y != 0 ? 1.0 / y : 0.0; break;
    case 8: /* sqr */ value = std::pow(y, 2.0); break;
    case 9: /* cube */ value = std::pow(y, 3.0); break;
    case 10: /* sqrt */ value = y >= 0 ? std::sqrt(y) : 0.0; break;
    case 11: /* cube root */ value = std::pow(y, ReadCubeRoot); break;
    }
    ConvertedReadingValue = value;
    return 0;
}

int Sensor::GetRawValue(SensorFormulaParameter sfp, double convertedValue, unsigned char& rawValue)
{
    if (sfp.M == 0) {
        rawValue = 0;
        return 0;
    }
    const double unscaled = Rounded(convertedValue / PowerOfTen(sfp.RExp));
    const double q = Rounded(Rounded(unscaled - Rounded(sfp.B * PowerOfTen(sfp.BExp))) / sfp.M);
    // Out of 16 bits, or not a number: the lowest 16-bit value.
    const int whole = q > -32769.0 && q < 32768.0 ? int(q) : -32768;
    rawValue = static_cast<unsigned char>(whole & 0xFF);
    return 0;
}

int Sensor::ValueConversion(SensorFormulaParameter sfp, unsigned char& RawReadingValue)
{
    if (Format(sfp) == FORMAT_ONES_COMPLEMENT && (RawReadingValue & 0x80))
        RawReadingValue = static_cast<unsigned char>(RawReadingValue - 1);
    return 0;
}

int Sensor::GetValueConversion(SensorFormulaParameter sfp, unsigned char& RawReadingValue,
                               double ConvertedReadingValue)
{
    const double v = ConvertedReadingValue;
    const int L = sfp.SensorLinearization & 0x7F;
    // Logarithms, reciprocal and square root have no inverse outside their domain.
    const bool outside = (L >= 4 && L <= 6 && v <= 0) || (L == 7 && v == 0) || (L == 8 && v < 0);
    if (L > LastLinearization || outside) {
        RawReadingValue = 0;
        return 0;
    }
    double input = v;
    switch (L) {
    case 0: break;
    case 1: input = std::pow(LinearizationE, v); break;
    case 2: input = std::pow(10.0, v); break;
    case 3: input = std::pow(2.0, v); break;
    case 4: input = std::log(v); break;
    case 5: input = std::log10(v); break;
    case 6: input = std::log10(v) / std::log10(2.0); break;
    case 7: input = 1.0 / v; break;
    case 8: input = std::sqrt(v); break;
    case 9: input = std::pow(v, WriteCubeRoot); break;
    case 10: input = std::pow(v, 2.0); break;
    case 11: input = std::pow(v, 3.0); break;
    }
    GetRawValue(sfp, input, RawReadingValue);
    ValueConversion(sfp, RawReadingValue);
    return 0;
}

int Sensor::GetSensorFormulaParameter(unsigned char sensorOrder, SensorFormulaParameter& sfp)
{
    return GetSensorFormulaParameter(int(sensorOrder), sfp);
}

int Sensor::GetSensorFormulaParameter(int sensorOrder, SensorFormulaParameter& sfp)
{
    if (!InTable(sensorOrder))
        return -1;
    sfp = SensorsInformation[sensorOrder].sfp;
    return 0;
}

int Sensor::GetSensorUnit(char* result, int length)
{
    if (!result)
        return -1;
    const unsigned char unit1 = sdr.GetUnit1();
    const unsigned char base = sdr.GetBaseUnit();
    const unsigned char modifier = sdr.GetModifierUnit();
    if (unit1 == 0xFF) {
        Write(result, length, "");
        return 0;
    }
    if (const char* rate = RateNames[(unit1 >> 3) & 7]) {
        Write(result, length, rate);
        return 0;
    }
    if (unit1 & 0x01) {
        Write(result, length, "%");
        return 0;
    }
    char combined[TextSize];
    switch ((unit1 >> 1) & 3) {
    case 0: // base unit alone
        Write(result, length, base <= LastUnit ? SensorsUnit[base] : "");
        break;
    case 1: // base per modifier
    case 2: // base times modifier
        combined[0] = '\0';
        if (IsUnitCode(base) && IsUnitCode(modifier))
            Print(combined, ((unit1 >> 1) & 3) == 1 ? "%s/%s" : "%s*%s", SensorsUnit[base],
                  SensorsUnit[modifier]);
        Write(result, length, combined);
        break;
    default: // 11b: nothing
        break;
    }
    return 0;
}
