// The sensor model: the category tables classified from the table of all sensors, the
// present readings, ranges and states of their sensors, and the per-category accessors.
#include "IPMI/Sensor.h"
#include "IPMI/SensorParts.h"

#include "IPMI/EventCodeTable.h"

#include <cmath>
#include <cstring>

using namespace tamrin::ipmi::model;

namespace {

constexpr unsigned char NoReading = 0xFF;  // a raw reading that says nothing
constexpr unsigned char AvailabilityType = 0x0A;
constexpr unsigned char ProcessorPresent = 0x80; // processor sensor state bit 7
constexpr unsigned char AvailabilityRunning = 0x01;
constexpr unsigned char AvailabilityOnLine = 0x08;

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

} // namespace

// ---------------------------------------------------------------------------------------
// The model and its classification

Sensor::Sensor()
    : sdr(), TSInfo(), VSInfo(), FSInfo(), PSInfo(), SensorsInformation(nullptr),
      SensorsInformationSize(0), SensorType(),
      EntityID(), RecordType()
{
    // SensorsInformation is still null here, so InTable rejects every position until a table has
    // been allocated.
    InitIpmiBase();
}

// The object owns the array; deleting null is harmless when no table was ever built.
Sensor::~Sensor() { delete[] SensorsInformation; }

// Copies matching entries into consecutive slots of a category table, in discovery order. The
// copies are independent of SensorsInformation, so a later change there needs a new classification
// to show up. A RecordCount above the discovered number is harmless because InTable ends the loop;
// below 1 it returns -1 with table and quantity untouched.
int Sensor::Classify(int RecordCount, unsigned char type, bool numericOnly, int& quantity,
                     SensorDescription* table)
{
    if (RecordCount < 1)
        return -1;
    int slot = 0;
    for (int i = 0; InTable(i) && i < RecordCount && slot < SensorTableSize; ++i) {
        const SensorDescription& entry = SensorsInformation[i];
        // With numericOnly, entries whose isAnalogReading is non-zero are passed over; they stay
        // in SensorsInformation.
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
    // Run this before asking for present readings: ProcessorAbsent looks in PSInfo, and with that
    // table empty it reports no processor as absent.
    return Classify(RecordCount, SENSOR_TYPE_PROCESSOR, false, PSInfo.quantity, PSInfo.sd);
}

int Sensor::GetSensorNumberInfo(unsigned char deviceID, unsigned char sensorType, int recordNumber,
                                SensorNumberInfo& sni)
{
    // Results of an earlier call are cleared first, so no match gives a quantity of 0 and still
    // returns 0.
    sni = SensorNumberInfo();
    for (int i = 0; InTable(i) && i < recordNumber && sni.quantity < SensorTableSize; ++i) {
        const SensorDescription& entry = SensorsInformation[i];
        if (entry.SensorEntityID != deviceID || entry.SensorType != sensorType)
            continue;
        // The position in SensorsInformation is kept beside the sensor number, so it can be passed
        // to GetThreshold or GetSensorFormulaParameter. It is not a slot in a category table.
        sni.sensorOrder[sni.quantity] = i;
        sni.sensorNumber[sni.quantity] = entry.SensorNumbers;
        ++sni.quantity;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Readings, ranges and states

int Sensor::GetDeviceStatus(unsigned char type, unsigned char offset, char* status)
{
    EventCodeTable table;
    // The translated entry belongs to this method, which deletes it after copying the text. A null
    // status is allowed and merely tests whether the code has a translation.
    EventInfo* info = table.translate(type, offset);
    if (!info)
        return -1;
    if (status)
        std::strcpy(status, info->desc);
    delete info;
    return 0;
}

// The raw limit comes from the record currently in sdr, while factors and unit come from table
// entry n. Both must describe the same sensor, and n must be a valid position, or the text mixes
// two sensors.
int Sensor::FormatRange(int n, unsigned char raw, char* result)
{
    if (!result || !SensorsInformation)
        return -1;
    const SensorDescription& entry = SensorsInformation[n];
    const int format = Format(entry.sfp);
    // The highest raw code of these two formats is printed as hexadecimal without conversion:
    // unsigned 0xFF becomes "FF" plus the unit, two's complement 0x7F becomes "7F" plus the unit.
    if ((format == FORMAT_UNSIGNED && raw == 0xFF) || (format == FORMAT_TWOS_COMPLEMENT && raw == 0x7F)) {
        Print(result, "%X%s", raw, entry.SensorUnit);
        return 0;
    }
    double v = 0.0;
    GetReadingConversion(entry.sfp, raw, v);
    // Fans are recognised by the record in sdr, not by the entry, and get whole numbers; other
    // types get two decimals.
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
    // A failed status request is treated as state offset 0, so the text is then the one for offset
    // 0. If the code has no translation the result is an empty string, and the method still
    // returns 0.
    if (GetSensorStatus(entry.SensorNumbers, eventType, offset) != 0)
        offset = 0;
    if (GetDeviceStatus(eventType, offset, result) != 0)
        result[0] = '\0';
    return 0;
}

// A processor sensor of the same instance said, at discovery, that the processor is absent.
bool Sensor::ProcessorAbsent(const SensorDescription& entry)
{
    // Classify adds to quantity without resetting it, so repeated classification can carry it past
    // the table size; the clamp keeps the index inside sd.
    const int count = PSInfo.quantity < SensorTableSize ? PSInfo.quantity : SensorTableSize;
    for (int i = 0; i < count; ++i) {
        const SensorDescription& processor = PSInfo.sd[i];
        // Instances must match, and the state byte saved in the table is tested, with no new
        // request. A saved 0x80 means present and 0x00 absent; when no processor entry matches,
        // the reading is allowed.
        if (processor.SensorEntityInstance == entry.SensorEntityInstance &&
            processor.SensorEventReadingCode == SensorSpecificType &&
            !(processor.SensorCodeOffset & ProcessorPresent))
            return true;
    }
    return false;
}

// The checks that decide whether a present reading can be given; false means "Unknown".
bool Sensor::PresentRawReading(Category category, const SensorDescription& entry, unsigned char& raw)
{
    // These two cases are decided from the stored entry, which spares a request to the BMC.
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
        // The mask is 0x09, so either the running or the on-line bit is enough. A failed status
        // request leaves offset at 0 and therefore makes the reading unknown.
        if (!(offset & (AvailabilityRunning | AvailabilityOnLine)))
            return false;
        if (category == CATEGORY_FAN && raw == NoReading)
            return false;
    }
    // Raw 0xFF counts as a real value for a fan unless it is an availability sensor, handled
    // above; for voltage and temperature it means no reading.
    return category == CATEGORY_FAN || raw != NoReading;
}

int Sensor::PresentReading(Category category, int n, char* result)
{
    if (!result)
        return -1;
    unsigned char raw = 0;
    // The range test must stay first: it stops Entry from indexing outside the table. An
    // unavailable reading is reported as the text "Unknown" with return value 0, so callers must
    // look at the text and not just the result.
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

// In these accessors n must already be a valid slot of the category table; unlike PresentReading,
// they index it directly.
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
    // The raw byte decides, without conversion: a failed request and a raw 0 both give
    // STATUS_ERROR, and the method itself returns 0 either way.
    result = ReadSensor(FSInfo.sd[n].SensorNumbers, value) == 0 && value != 0 ? STATUS_NORMAL : STATUS_ERROR;
    return 0;
}

int Sensor::GetProcessorTemperature(char*) { return 0; }
int Sensor::GetProcessorVoltage(char*) { return 0; }

// ---------------------------------------------------------------------------------------
// Copies of the stored thresholds

namespace {

// Hands out the raw and converted thresholds stored in the entry, without asking the BMC.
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
    // Here sensorOrder is a position in SensorsInformation, and one outside it returns -1 with
    // both outputs unchanged.
    return InTable(sensorOrder) ? CopyThresholds(SensorsInformation[sensorOrder], stir, stic) : -1;
}

int Sensor::GetFanSensorThreshold(int sensorOrder, SensorThresholdInfoRaw& stir,
                                  SensorThresholdInfoConverted& stic)
{
    // Here, and in the voltage and temperature versions, sensorOrder is a slot of the category
    // table. The same sensor usually has another index in GetThreshold: the first fan is slot 0
    // even if it was discovered at position 12.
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
