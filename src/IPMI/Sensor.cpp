#include "IPMI/Sensor.h"

#include "IPMI/EventCodeTable.h"
#include "platform/IpmiDriver.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

const char* SensorsUnit[91] = {
    /* 0 */ "unspecified", "degree C", "degree F", "degree K", "V",
    /* 5 */ "Amps", "Watts", "Joules", "Coulombs", "VA",
    /* 10 */ "Nits", "lumen", "lux", "Candela", "kPa",
    /* 15 */ "PSI", "Newton", "CFM", "RPM", "Hz",
    /* 20 */ "microsecond", "millisecond", "second", "minute", "hour",
    /* 25 */ "day", "week", "mil", "inches", "feet",
    /* 30 */ "cu in", "cu feet", "mm", "cm", "m",
    /* 35 */ "cu cm", "cu m", "liters", "fluid ounce", "radians",
    /* 40 */ "steradians", "revolutions", "cycles", "gravities", "ounce",
    /* 45 */ "pound", "ft-lb", "oz-in", "gauss", "gilberts",
    /* 50 */ "henry", "millihenry", "farad", "microfarad", "ohms",
    /* 55 */ "siements", "mole", "becquerel", "PPM", "reserved",
    /* 60 */ "Decibels", "DbA", "DbC", "gray", "sievert",
    /* 65 */ "color temp deg K", "bit", "kliobit", "megabit", "gigabit",
    /* 70 */ "byte", "kilobyte", "megabyte", "gigabyte", "word",
    /* 75 */ "dword", "qword", "line", "hit", "miss",
    /* 80 */ "retry", "reset", "overrun/overflow", "underrun", "collision",
    /* 85 */ "packets", "messages", "characters", "error", "correctable error",
    /* 90 */ "uncorrectable error",
};

const char* SensorsType[42] = {
    /* 0x00 */ "reserved", "Temperature", "Voltage", "Current",
    /* 0x04 */ "Fan", "Physical Security", "Platform Security Violation Attempt", "Processor",
    /* 0x08 */ "Power Supply", "Power Unit", "Cooling Device", "other Units-based Sensor",
    /* 0x0C */ "Memory", "Drive Slot", "POST Memory Resize", "System Firmware Progress",
    /* 0x10 */ "Event Logging Disabled", "Watchdog1", "System Event", "Critical Interrupt",
    /* 0x14 */ "Button", "Module/Board", "Microcontroller/Coprocessor", "Add-in Card",
    /* 0x18 */ "Chassis", "Chip Set", "Other FRU", "Cable/Interconnect",
    /* 0x1C */ "Terminator", "System Boot Initiated", "Boot Error", "OS Boot",
    /* 0x20 */ "OS Critical Stop", "Slot/Connector", "System ACPI Power State", "Watchdog2",
    /* 0x24 */ "Platform Alert", "Entity Presence", "Monitor ASIC/IC", "LAN",
    /* 0x28 */ "Management Subsystem Health", "Battery",
};

const char* SensorsEntityID[41] = {
    /* 0x00 */ "unspecified", "other", "Unknown", "processor",
    /* 0x04 */ "disk/disk bay", "periphereral bay", "system management module", "system board",
    /* 0x08 */ "memory module", "processor module", "power supply", "add-in card",
    /* 0x0C */ "front panel board", "back panel board", "power system board", "drive backplane",
    /* 0x10 */ "system internal expansion board", "other system board", "processor board",
    /* 0x13 */ "power unit/power domain", "power module/DC-to-DC converter",
    /* 0x15 */ "power management/power distribution board", "chassis back panel board",
    /* 0x17 */ "system chassis", "sub-chassis", "other chassis board", "Disk Drive Bay",
    /* 0x1B */ "Peripheral Bay", "Device Bay", "fan/cooling device", "cooling unit",
    /* 0x1F */ "cable/interconnect", "memory device", "System Management Software", "BIOS",
    /* 0x23 */ "Operating System", "system bus", "Group", "Remote Management Communication Device",
    /* 0x27 */ "External Environment", "battery",
};

namespace {

constexpr unsigned char SlaveAddress = 0xFF;
constexpr unsigned char BmcAddress = 0x20;  // requests to the BMC itself
constexpr int TextSize = 64;               // every text field of a SensorDescription
constexpr unsigned char NoSensor = 0xFF;   // a sensor number that names no sensor
constexpr unsigned char NoReading = 0xFF;  // a raw reading that says nothing
constexpr int LastLinearization = 11;
constexpr int LastUnit = 90;
constexpr unsigned char SensorSpecificType = 0x6F;
constexpr unsigned char AvailabilityType = 0x0A;
constexpr unsigned char ProcessorPresent = 0x80; // processor sensor state bit 7
constexpr unsigned char AvailabilityRunning = 0x01;
constexpr unsigned char AvailabilityOnLine = 0x08;
constexpr double LinearizationE = 2.72;    // the base of the exponential linearizations
constexpr double ReadCubeRoot = 0.33;
constexpr double WriteCubeRoot = 0.333;

// Analog data formats, bits 7..6 of unit1.
enum { FORMAT_UNSIGNED = 0, FORMAT_ONES_COMPLEMENT = 1, FORMAT_TWOS_COMPLEMENT = 2, FORMAT_NONE = 3 };

int Format(const SensorFormulaParameter& sfp) { return (sfp.Unit1 >> 6) & 3; }

// A result rounded to double. The 32-bit x87 unit keeps more precision in its registers,
// which would make a conversion end on another side of a whole number on i386 than on
// x86_64 (2.0 with RExp -2 gave raw 99 there, 100 here).
double Rounded(double value)
{
    volatile double stored = value;
    return stored;
}

double PowerOfTen(int exponent) { return Rounded(std::pow(10.0, exponent)); }

// A value truncated toward zero, kept inside int: BMC factors can make any value.
int Truncated(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return int(value);
}

// Rate units, bits 5..3 of unit1; 0 and 7 name none.
const char* const RateNames[8] = {
    /* 0 */ nullptr, "per \xB5S", "per ms", "per s", "per minute", "per hour", "per day",
    /* 7 */ nullptr,
};

bool IsUnitCode(unsigned char code) { return code >= 1 && code <= LastUnit; }

// Formats into a text field of TextSize bytes, cutting what does not fit.
__attribute__((format(printf, 2, 3))) void Print(char* result, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(result, TextSize, format, arguments);
    va_end(arguments);
}

void Write(char* result, int length, const char* text)
{
    if (length > 0)
        std::snprintf(result, size_t(length), "%s", text);
}

} // namespace

// ---------------------------------------------------------------------------------------
// The model and its classification

Sensor::Sensor()
    : sdr(), TSInfo(), VSInfo(), FSInfo(), PSInfo(), SensorsInformation(nullptr),
      SensorsInformationSize(0), SensorType(),
      EntityID(), RecordType()
{
    InitIpmiBase();
}

Sensor::~Sensor() { delete[] SensorsInformation; }

int Sensor::Classify(int RecordCount, unsigned char type, bool numericOnly, int& quantity,
                     SensorDescription* table)
{
    if (RecordCount < 1)
        return -1;
    int slot = 0;
    for (int i = 0; InTable(i) && i < RecordCount && slot < SensorTableSize; ++i) {
        const SensorDescription& entry = SensorsInformation[i];
        if (entry.SensorType != type || (numericOnly && entry.isAnalogReading != 0))
            continue;
        table[slot++] = entry;
        ++quantity;
    }
    return 0;
}

int Sensor::GetTemSensorsInfo(int RecordCount)
{
    return Classify(RecordCount, SENSOR_TYPE_TEMPERATURE, true, TSInfo.quantity, TSInfo.sd);
}

int Sensor::GetVoltSensorsInfo(int RecordCount)
{
    return Classify(RecordCount, SENSOR_TYPE_VOLTAGE, false, VSInfo.quantity, VSInfo.sd);
}

int Sensor::GetFanSensorsInfo(int RecordCount)
{
    return Classify(RecordCount, SENSOR_TYPE_FAN, false, FSInfo.quantity, FSInfo.sd);
}

int Sensor::GetProcessorSensorInfo(int RecordCount)
{
    return Classify(RecordCount, SENSOR_TYPE_PROCESSOR, false, PSInfo.quantity, PSInfo.sd);
}

int Sensor::GetSensorNumberInfo(unsigned char deviceID, unsigned char sensorType, int recordNumber,
                                SensorNumberInfo& sni)
{
    sni = SensorNumberInfo();
    for (int i = 0; InTable(i) && i < recordNumber && sni.quantity < SensorTableSize; ++i) {
        const SensorDescription& entry = SensorsInformation[i];
        if (entry.SensorEntityID != deviceID || entry.SensorType != sensorType)
            continue;
        sni.sensorOrder[sni.quantity] = i;
        sni.sensorNumber[sni.quantity] = entry.SensorNumbers;
        ++sni.quantity;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Conversion and units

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

// ---------------------------------------------------------------------------------------
// Readings and states

int Sensor::ReadSensor(unsigned char number, unsigned char& value)
{
    if (!IsInitOK())
        return -1;
    int length = 0;
    if (Transact(SENSER_EVENT_CMD, Get_sensor_reading, SlaveAddress, &number, 1, length) != 0 || length < 1)
        return -1; // an answer without the reading byte is no reading
    value = ResponseBuffer[0];
    return 0;
}

int Sensor::GetSensorStatus(unsigned char number, unsigned char eventType, unsigned char& offset)
{
    if (!IsInitOK())
        return -1;
    int length = 0;
    if (Transact(SENSER_EVENT_CMD, Get_sensor_reading, SlaveAddress, &number, 1, length) != 0)
        return -1;
    const bool discrete = (eventType >= 0x02 && eventType <= 0x0B) || eventType == SensorSpecificType;
    if (length < (discrete ? 3 : 1))
        return -1; // the state byte read below did not arrive
    offset = discrete ? ResponseBuffer[2] : 0;
    return 0;
}

int Sensor::GetDeviceStatus(unsigned char type, unsigned char offset, char* status)
{
    EventCodeTable table;
    EventInfo* info = table.translate(type, offset);
    if (!info)
        return -1;
    if (status)
        std::strcpy(status, info->desc);
    delete info;
    return 0;
}

int Sensor::FormatRange(int n, unsigned char raw, char* result)
{
    if (!result || !SensorsInformation)
        return -1;
    const SensorDescription& entry = SensorsInformation[n];
    const int format = Format(entry.sfp);
    if ((format == FORMAT_UNSIGNED && raw == 0xFF) || (format == FORMAT_TWOS_COMPLEMENT && raw == 0x7F)) {
        Print(result, "%X%s", raw, entry.SensorUnit);
        return 0;
    }
    double v = 0.0;
    GetReadingConversion(entry.sfp, raw, v);
    if (sdr.GetSensorType() == SENSOR_TYPE_FAN)
        Print(result, "%d%s", Truncated(v), entry.SensorUnit);
    else
        Print(result, "%.2f%s", v, entry.SensorUnit);
    return 0;
}

int Sensor::ReadSensorMax(int n, char* result) { return FormatRange(n, sdr.GetSensorReadingMax(), result); }

int Sensor::ReadSensorMin(int n, char* result) { return FormatRange(n, sdr.GetSensorReadingMin(), result); }

SensorDescription& Sensor::Entry(Category category, int n)
{
    switch (category) {
    case CATEGORY_FAN:
        return FSInfo.sd[n];
    case CATEGORY_VOLTAGE:
        return VSInfo.sd[n];
    default:
        return TSInfo.sd[n];
    }
}

int Sensor::StatusDescription(const SensorDescription& entry, char* result)
{
    if (!result)
        return -1;
    const unsigned char eventType = entry.SensorEventReadingCode;
    unsigned char offset = 0;
    if (GetSensorStatus(entry.SensorNumbers, eventType, offset) != 0)
        offset = 0;
    if (GetDeviceStatus(eventType, offset, result) != 0)
        result[0] = '\0';
    return 0;
}

// A processor sensor of the same instance said, at discovery, that the processor is absent.
bool Sensor::ProcessorAbsent(const SensorDescription& entry)
{
    const int count = PSInfo.quantity < SensorTableSize ? PSInfo.quantity : SensorTableSize;
    for (int i = 0; i < count; ++i) {
        const SensorDescription& processor = PSInfo.sd[i];
        if (processor.SensorEntityInstance == entry.SensorEntityInstance &&
            processor.SensorEventReadingCode == SensorSpecificType &&
            !(processor.SensorCodeOffset & ProcessorPresent))
            return true;
    }
    return false;
}

// Steps that decide whether a present reading can be given; false means "Unknown".
bool Sensor::PresentRawReading(Category category, const SensorDescription& entry, unsigned char& raw)
{
    if (entry.SensorNumbers == NoSensor || entry.isAnalogReading == 1)
        return false;
    if (ReadSensor(entry.SensorNumbers, raw) != 0)
        return false;
    if (entry.SensorEntityID == ENTITY_PROCESSOR && ProcessorAbsent(entry))
        return false;
    if (entry.SensorEventReadingCode == AvailabilityType) {
        unsigned char offset = 0;
        if (GetSensorStatus(entry.SensorNumbers, AvailabilityType, offset) != 0)
            offset = 0;
        if (!(offset & (AvailabilityRunning | AvailabilityOnLine)))
            return false;
        if (category == CATEGORY_FAN && raw == NoReading)
            return false;
    }
    return category == CATEGORY_FAN || raw != NoReading;
}

int Sensor::PresentReading(Category category, int n, char* result)
{
    if (!result)
        return -1;
    unsigned char raw = 0;
    if (n < 0 || n >= SensorTableSize || !PresentRawReading(category, Entry(category, n), raw)) {
        std::strcpy(result, "Unknown");
        return 0;
    }
    const SensorDescription& entry = Entry(category, n);
    double v = 0.0;
    GetReadingConversion(entry.sfp, raw, v);
    if (category != CATEGORY_FAN)
        Print(result, "%.2f%s", v, entry.SensorUnit);
    else if (std::strcmp(entry.SensorUnit, SensorsUnit[0]) != 0 && std::strcmp(entry.SensorUnit, "%") != 0)
        Print(result, "%d%s", Truncated(v), entry.SensorUnit);
    else if (entry.SensorReadingMaxD == 0.0)
        std::strcpy(result, "Unknown");
    else // a share of the sensor's maximum
        Print(result, "%d%%", Truncated(v / entry.SensorReadingMaxD * 100));
    return 0;
}

int Sensor::GetFanEntityID(int n, unsigned char& result) { result = FSInfo.sd[n].SensorEntityID; return 0; }
int Sensor::GetVoltageEntityID(int n, unsigned char& result) { result = VSInfo.sd[n].SensorEntityID; return 0; }
int Sensor::GetTemperatureEntityID(int n, unsigned char& result) { result = TSInfo.sd[n].SensorEntityID; return 0; }
int Sensor::GetFanSensorNumber(int n, unsigned char& result) { result = FSInfo.sd[n].SensorNumbers; return 0; }
int Sensor::GetVoltageSensorNumber(int n, unsigned char& result) { result = VSInfo.sd[n].SensorNumbers; return 0; }
int Sensor::GetTemperatureSensorNumber(int n, unsigned char& result) { result = TSInfo.sd[n].SensorNumbers; return 0; }
int Sensor::GetFanSensorType(int n, unsigned char& result) { result = FSInfo.sd[n].SensorType; return 0; }
int Sensor::GetVoltageSensorType(int n, unsigned char& result) { result = VSInfo.sd[n].SensorType; return 0; }
int Sensor::GetTemperatureSensorType(int n, unsigned char& result) { result = TSInfo.sd[n].SensorType; return 0; }

namespace {

int CopyText(char* result, const char* text)
{
    if (!result)
        return -1;
    std::strcpy(result, text);
    return 0;
}

} // namespace

int Sensor::GetFanIDString(int n, char* result) { return CopyText(result, FSInfo.sd[n].IDString); }
int Sensor::GetVoltageIDString(int n, char* result) { return CopyText(result, VSInfo.sd[n].IDString); }
int Sensor::GetTemperatureIDString(int n, char* result) { return CopyText(result, TSInfo.sd[n].IDString); }
int Sensor::GetVoltageMax(int n, char* result) { return CopyText(result, VSInfo.sd[n].SensorReadingMax); }
int Sensor::GetVoltageMin(int n, char* result) { return CopyText(result, VSInfo.sd[n].SensorReadingMin); }

int Sensor::GetFanStatusDescription(int n, char* result) { return StatusDescription(FSInfo.sd[n], result); }
int Sensor::GetVoltageStatusDescription(int n, char* result) { return StatusDescription(VSInfo.sd[n], result); }
int Sensor::GetTemperatureStatusDescription(int n, char* result) { return StatusDescription(TSInfo.sd[n], result); }

int Sensor::GetFanSpeed(int n, char* result) { return PresentReading(CATEGORY_FAN, n, result); }
int Sensor::GetVoltageCurrent(int n, char* result) { return PresentReading(CATEGORY_VOLTAGE, n, result); }
int Sensor::GetTemperatureCurrent(int n, char* result) { return PresentReading(CATEGORY_TEMPERATURE, n, result); }

int Sensor::GetFanStatus(int n, char& result)
{
    unsigned char value = 0;
    result = ReadSensor(FSInfo.sd[n].SensorNumbers, value) == 0 && value != 0 ? STATUS_NORMAL : STATUS_ERROR;
    return 0;
}

int Sensor::GetProcessorTemperature(char*) { return 0; }
int Sensor::GetProcessorVoltage(char*) { return 0; }

// ---------------------------------------------------------------------------------------
// Thresholds

int Sensor::GetSensorThreshold(unsigned char number, SensorFormulaParameter sfp,
                               SensorThresholdInfoRaw& stir, SensorThresholdInfoConverted& stic)
{
    if (number == NoSensor)
        return -1;
    stir = SensorThresholdInfoRaw();
    stic = SensorThresholdInfoConverted();
    int length = 0;
    if (Transact(SENSER_EVENT_CMD, get_sensor_threshold, SlaveAddress, &number, 1, length) != 0 ||
        length < 7)
        return -1; // the mask and the six thresholds, or no thresholds at all
    const unsigned char* answer = ResponseBuffer;
    stir.readableFlag = stic.readableFlag = answer[0] & 0x3F;
    struct {
        unsigned char& raw;
        double& converted;
    } const thresholds[] = {
        /* 1 */ {stir.LowerNonCriticalThreshold, stic.LowerNonCriticalThreshold},
        /* 2 */ {stir.LowerCriticalThreshold, stic.LowerCriticalThreshold},
        /* 3 */ {stir.LowerNonRecoverThreshold, stic.LowerNonRecoverThreshold},
        /* 4 */ {stir.UpperNonCriticalThresholdValue, stic.UpperNonCriticalThresholdValue},
        /* 5 */ {stir.UpperCriticalThresholdValue, stic.UpperCriticalThresholdValue},
        /* 6 */ {stir.UpperNonRecoverThresholdValue, stic.UpperNonRecoverThresholdValue},
    };
    for (int i = 0; i < 6; ++i) {
        thresholds[i].raw = answer[1 + i];
        GetReadingConversion(sfp, answer[1 + i], thresholds[i].converted);
    }
    return 0;
}

int Sensor::SetSensorThreshold(unsigned char number, SensorThresholdInfoRaw stir)
{
    if (number == NoSensor)
        return -1;
    const unsigned char data[8] = {
        number,
        stir.settableFlag,
        stir.LowerNonCriticalThreshold,
        stir.LowerCriticalThreshold,
        stir.LowerNonRecoverThreshold,
        stir.UpperNonCriticalThresholdValue,
        stir.UpperCriticalThresholdValue,
        stir.UpperNonRecoverThresholdValue,
    };
    int length = 0;
    return Transact(SENSER_EVENT_CMD, set_sensor_threshold, SlaveAddress, data, 8, length) == 0 ? 0 : -1;
}

namespace {

int CopyThresholds(const SensorDescription& entry, SensorThresholdInfoRaw& stir,
                   SensorThresholdInfoConverted& stic)
{
    stir = entry.stir;
    stic = entry.stic;
    return 0;
}

} // namespace

int Sensor::GetThreshold(int sensorOrder, SensorThresholdInfoRaw& stir, SensorThresholdInfoConverted& stic)
{
    return InTable(sensorOrder) ? CopyThresholds(SensorsInformation[sensorOrder], stir, stic) : -1;
}

int Sensor::GetFanSensorThreshold(int sensorOrder, SensorThresholdInfoRaw& stir,
                                  SensorThresholdInfoConverted& stic)
{
    return CopyThresholds(FSInfo.sd[sensorOrder], stir, stic);
}

int Sensor::GetVoltageSensorThreshold(int sensorOrder, SensorThresholdInfoRaw& stir,
                                      SensorThresholdInfoConverted& stic)
{
    return CopyThresholds(VSInfo.sd[sensorOrder], stir, stic);
}

int Sensor::GetTemperatureSensorThreshold(int sensorOrder, SensorThresholdInfoRaw& stir,
                                          SensorThresholdInfoConverted& stic)
{
    return CopyThresholds(TSInfo.sd[sensorOrder], stir, stic);
}

// ---------------------------------------------------------------------------------------
// The SDR repository

namespace {

constexpr int WholeRecord = 0xFF;        // a Get SDR count asking for the whole record
constexpr int RecordBufferSize = 256;
constexpr int RecordSpace = IPMI_RESPONSE_AREA_SIZE - 2; // record bytes one answer can carry
constexpr int RecordHeaderBytes = 5;     // record ID, version, type, length
constexpr int PartBytes = 16;            // what BMCs that refuse whole records still serve
constexpr int ReservationAttempts = 4;   // starts of one record after cancelled reservations
constexpr unsigned char CannotReturnBytes = 0xCA;
constexpr unsigned char UnspecifiedError = 0xFF;
constexpr unsigned char ReservationCancelled = 0xC5;
constexpr int EntityInstanceBase = 0x60; // device-relative instances 0x60..0x7F

unsigned short Little16(const unsigned char* bytes) { return static_cast<unsigned short>(bytes[0] | bytes[1] << 8); }

} // namespace

int Sensor::GetSDRRepositoryInfo(int& RecordCount, int& version)
{
    if (!IsInitOK())
        return -1;
    int length = 0;
    if (Transact(STORAGE_CMD, Get_SDR_RepositoryInfo, SlaveAddress, nullptr, 0, length) != 0 || length < 3)
        return -1; // the version and the record count, or no answer
    version = ResponseBuffer[0];
    RecordCount = ResponseBuffer[1] + 256 * ResponseBuffer[2];
    return 0;
}

int Sensor::ReserveSDRRepository(unsigned short& reservationID)
{
    if (!IsInitOK())
        return -1;
    int length = 0;
    if (Transact(STORAGE_CMD, Reserve_SDR_Repository, SlaveAddress, nullptr, 0, length) != 0 || length < 2)
        return -1; // a reservation is two bytes
    reservationID = Little16(ResponseBuffer);
    return 0;
}

// One Get SDR for `count` bytes at `offset`; the completion code. On 0, `got` record
// bytes (never more than `count`) are in `into` and `next` is the next record's ID.
int Sensor::ReadSDRPart(unsigned short reserveID, int RecordID, int offset, int count,
                        unsigned char* into, int& got, unsigned short& next)
{
    const unsigned char data[6] = {
        static_cast<unsigned char>(reserveID & 0xFF), static_cast<unsigned char>(reserveID >> 8),
        static_cast<unsigned char>(RecordID & 0xFF), static_cast<unsigned char>((RecordID >> 8) & 0xFF),
        static_cast<unsigned char>(offset), static_cast<unsigned char>(count),
    };
    int length = 0;
    const unsigned char completionCode = Transact(STORAGE_CMD, Get_SDR, SlaveAddress, data, 6, length);
    if (completionCode != 0)
        return completionCode;
    got = length > 2 ? length - 2 : 0;
    if (got > count)
        got = count;
    std::memcpy(into, ResponseBuffer + 2, size_t(got));
    next = Little16(ResponseBuffer);
    return 0;
}

short Sensor::GetSDR(unsigned short reserveID, int RecordID, unsigned char* RecordData, int length)
{
    if (!IsInitOK() || RecordID < 0)
        return -1;
    const int space = length < RecordSpace ? length : RecordSpace;
    unsigned char record[RecordBufferSize];
    int got = 0;
    unsigned short next = 0;
    const int completionCode = ReadSDRPart(reserveID, RecordID, 0, length & 0xFF, record, got, next);
    if ((completionCode == CannotReturnBytes || completionCode == UnspecifiedError) &&
        (length & 0xFF) == WholeRecord)
        return GetSDRInParts(RecordID, RecordData, length);
    if (completionCode != 0)
        return -1;
    if (got > space)
        got = space;
    std::memcpy(RecordData, record, size_t(got));
    // What the answer did not carry reads as zero, never as the previous record.
    if (space > got)
        std::memset(RecordData + got, 0, size_t(space - got));
    return short(next);
}

// Many BMCs cannot return a whole record in one answer (ipmi_sim serves 33 bytes, many
// boards 16): under a reservation, the header, then the rest in pieces, smaller again
// when the BMC still refuses; a cancelled reservation starts the record again.
short Sensor::GetSDRInParts(int RecordID, unsigned char* RecordData, int length)
{
    const int space = length < RecordSpace ? length : RecordSpace;
    unsigned char record[RecordBufferSize] = {};
    for (int attempt = 0; attempt < ReservationAttempts; ++attempt) {
        unsigned short reservation = 0;
        if (ReserveSDRRepository(reservation) != 0)
            return -1;
        int offset = 0;
        int end = RecordHeaderBytes < space ? RecordHeaderBytes : space;
        int piece = PartBytes;
        unsigned short next = 0;
        int completionCode = 0;
        while (offset < end) {
            const int count = end - offset < piece ? end - offset : piece;
            int got = 0;
            completionCode = ReadSDRPart(reservation, RecordID, offset, count, record + offset, got, next);
            if (completionCode == CannotReturnBytes && piece > 1) {
                piece /= 2;
                continue;
            }
            if (completionCode != 0)
                break;
            if (got == 0)
                return -1; // nothing more comes: the record is shorter than it says
            offset += got;
            if (offset >= RecordHeaderBytes && end == RecordHeaderBytes) {
                const int whole = RecordHeaderBytes + record[4];
                end = whole < space ? whole : space;
            }
        }
        if (completionCode == ReservationCancelled)
            continue;
        if (completionCode != 0)
            return -1;
        std::memcpy(RecordData, record, size_t(end));
        if (space > end)
            std::memset(RecordData + end, 0, size_t(space - end));
        return short(next);
    }
    return -1;
}

int Sensor::GetDeviceID(unsigned char* majorFirmwareRevision, unsigned char* minorFirmwareRevision)
{
    if (!IsInitOK() || !majorFirmwareRevision || !minorFirmwareRevision)
        return -1;
    int length = 0;
    // The answer must reach the two revision bytes: a cut answer is no revision.
    if (Transact(APP_CMD, get_device_id, BmcAddress, nullptr, 0, length) != 0 || length < 4)
        return -1;
    *majorFirmwareRevision = ResponseBuffer[2] & 0x7F; // bit 7: device available
    const unsigned char minor = ResponseBuffer[3];      // two BCD digits
    *minorFirmwareRevision = static_cast<unsigned char>((minor >> 4) * 10 + (minor & 0x0F));
    return 0;
}

void Sensor::Describe(SensorDescription& entry, int index)
{
    entry.SensorNumbers = sdr.GetSensorNumber();
    entry.sfp.Unit1 = sdr.GetUnit1();
    entry.sfp.M = sdr.GetValueM();
    entry.sfp.B = sdr.GetValueB();
    entry.sfp.BExp = sdr.GetBExpValue();
    entry.sfp.RExp = sdr.GetRExpValue();
    entry.sfp.SensorLinearization = sdr.GetLinearization();

    entry.SensorEventReadingCode = sdr.GetEventType();
    if (entry.SensorEventReadingCode == SensorSpecificType &&
        GetSensorStatus(entry.SensorNumbers, SensorSpecificType, entry.SensorCodeOffset) != 0)
        entry.SensorCodeOffset = 0xFF;
    entry.isAnalogReading = sdr.IsAnalog() == 0 ? 1 : 0;
    entry.SensorType = sdr.GetSensorType();
    const unsigned char entity = sdr.GetEntityID();
    entry.SensorEntityID = entity == 0xFF ? 0 : entity;
    const unsigned char instance = sdr.GetEntityInstance();
    entry.SensorEntityInstance = instance >= EntityInstanceBase && instance <= 0x7F
                                     ? static_cast<unsigned char>(instance - EntityInstanceBase)
                                     : instance;
    GetSensorUnit(entry.SensorUnit, TextSize);

    if (entry.isAnalogReading == 0) {
        GetReadingConversion(entry.sfp, sdr.GetSensorReadingMax(), entry.SensorReadingMaxD);
        ReadSensorMax(index, entry.SensorReadingMax);
        ReadSensorMin(index, entry.SensorReadingMin);
    }

    GetSensorThreshold(entry.SensorNumbers, entry.sfp, entry.stir, entry.stic);
    entry.stir.deviceID = entry.stic.deviceID = entry.SensorEntityID;
    entry.stir.sensorType = entry.stic.sensorType = entry.SensorType;
    entry.stir.settableFlag = entry.stic.settableFlag =
        static_cast<unsigned char>((sdr.GetThresholdInfo() >> 8) & 0x3F);

    if (sdr.GetIDstring(entry.IDString) != 0)
        entry.IDString[0] = '\0';
}

int Sensor::GetSensorNumbers(int RecordCount)
{
    if (!IsInitOK() || RecordCount < 1)
        return -1;
    delete[] SensorsInformation;
    SensorsInformation = new SensorDescription[RecordCount]();
    SensorsInformationSize = RecordCount;
    unsigned char* RecordData = new unsigned char[RecordBufferSize]();
    int NextRecordID = 0;
    int SensorsNum = 0;
    for (int i = 0; i < RecordCount; ++i) {
        NextRecordID = GetSDR(0, NextRecordID, RecordData, WholeRecord);
        sdr = RecordData;
        if (sdr.GetSensorRecordType() != FULL_SENSOR_RECORD || sdr.GetSensorNumber() == NoSensor)
            continue;
        Describe(SensorsInformation[SensorsNum], SensorsNum);
        ++SensorsNum;
        if (NextRecordID == -1)
            break;
    }
    delete[] RecordData;
    return 0;
}
