// The BMC's sensors as the library models them: one description per full sensor record
// of the SDR repository, the temperature, voltage, fan and processor tables, reading
// conversion and units, present readings and states, thresholds, and the repository walk.
#ifndef TAMRIN_IPMI_SENSOR_H
#define TAMRIN_IPMI_SENSOR_H

#include "IPMI/IPMIbase.h"
#include "IPMI/SDR.h"
#include "IPMI/SensorRecords.h"
#include "export.h"

// Unit texts by IPMI unit code; sensor type and entity names by code.
extern "C" TAMRIN_API const char* SensorsUnit[91];
extern "C" TAMRIN_API const char* SensorsType[42];
extern "C" TAMRIN_API const char* SensorsEntityID[41];

class TAMRIN_API Sensor : public IPMIbase {
public:
    Sensor();
    ~Sensor();

    // Classification: fills one table from the first RecordCount discovered sensors.
    int GetTemSensorsInfo(int RecordCount);
    int GetVoltSensorsInfo(int RecordCount);
    int GetFanSensorsInfo(int RecordCount);
    int GetProcessorSensorInfo(int RecordCount);
    // The discovered sensors of one entity and sensor type.
    int GetSensorNumberInfo(unsigned char deviceID, unsigned char sensorType, int recordNumber,
                            SensorNumberInfo& sni);

    // Conversion of raw bytes to values and back, and the unit text of the record in sdr.
    double GetFormulaInput(SensorFormulaParameter sfp, int RawReadingValue);
    double ReadingConversion(SensorFormulaParameter sfp, unsigned char RawReadingValue);
    int GetReadingConversion(SensorFormulaParameter sfp, unsigned char RawReadingValue,
                             double& ConvertedReadingValue);
    int GetRawValue(SensorFormulaParameter sfp, double convertedValue, unsigned char& rawValue);
    int ValueConversion(SensorFormulaParameter sfp, unsigned char& RawReadingValue);
    int GetValueConversion(SensorFormulaParameter sfp, unsigned char& RawReadingValue,
                           double ConvertedReadingValue);
    int GetSensorFormulaParameter(unsigned char sensorOrder, SensorFormulaParameter& sfp);
    // The same for any position of the table: repositories hold more than 256 records.
    int GetSensorFormulaParameter(int sensorOrder, SensorFormulaParameter& sfp);
    int GetSensorUnit(char* result, int length);

    // Sensor requests, state texts and range texts.
    int ReadSensor(unsigned char number, unsigned char& value);
    int GetSensorStatus(unsigned char number, unsigned char eventType, unsigned char& offset);
    int GetDeviceStatus(unsigned char type, unsigned char offset, char* status);
    int ReadSensorMax(int n, char* result);
    int ReadSensorMin(int n, char* result);
    // While held, the one Get Sensor Reading answer of a sensor serves every request for
    // it: a sweep holds it around each element, so that the element's reading,
    // availability and state come from one answer. Released, every request asks the BMC.
    void HoldReading(bool hold);

    // Per-category accessors; n indexes the category table. Texts take up to 64 bytes.
    int GetFanEntityID(int n, unsigned char& result);
    int GetVoltageEntityID(int n, unsigned char& result);
    int GetTemperatureEntityID(int n, unsigned char& result);
    int GetFanSensorNumber(int n, unsigned char& result);
    int GetVoltageSensorNumber(int n, unsigned char& result);
    int GetTemperatureSensorNumber(int n, unsigned char& result);
    int GetFanSensorType(int n, unsigned char& result);
    int GetVoltageSensorType(int n, unsigned char& result);
    int GetTemperatureSensorType(int n, unsigned char& result);
    int GetFanIDString(int n, char* result);
    int GetVoltageIDString(int n, char* result);
    int GetTemperatureIDString(int n, char* result);
    int GetFanStatusDescription(int n, char* result);
    int GetVoltageStatusDescription(int n, char* result);
    int GetTemperatureStatusDescription(int n, char* result);
    int GetFanSpeed(int n, char* result);
    int GetVoltageCurrent(int n, char* result);
    int GetTemperatureCurrent(int n, char* result);
    int GetVoltageMax(int n, char* result);
    int GetVoltageMin(int n, char* result);
    int GetFanStatus(int n, char& result);
    int GetProcessorTemperature(char* result);
    int GetProcessorVoltage(char* result);

    // Thresholds: the two requests and copies of the stored records.
    int GetSensorThreshold(unsigned char number, SensorFormulaParameter sfp,
                           SensorThresholdInfoRaw& stir, SensorThresholdInfoConverted& stic);
    int SetSensorThreshold(unsigned char number, SensorThresholdInfoRaw stir);
    int GetThreshold(int sensorOrder, SensorThresholdInfoRaw& stir, SensorThresholdInfoConverted& stic);
    int GetFanSensorThreshold(int sensorOrder, SensorThresholdInfoRaw& stir,
                              SensorThresholdInfoConverted& stic);
    int GetVoltageSensorThreshold(int sensorOrder, SensorThresholdInfoRaw& stir,
                                  SensorThresholdInfoConverted& stic);
    int GetTemperatureSensorThreshold(int sensorOrder, SensorThresholdInfoRaw& stir,
                                      SensorThresholdInfoConverted& stic);

    // The SDR repository: its information, a reservation, one record, and the walk.
    int GetSDRRepositoryInfo(int& RecordCount, int& version);
    int ReserveSDRRepository(unsigned short& reservationID);
    short GetSDR(unsigned short reserveID, int RecordID, unsigned char* RecordData, int length);
    int GetSensorNumbers(int RecordCount);

    // The BMC's firmware revision (Get Device ID): major, and minor from its BCD byte.
    int GetDeviceID(unsigned char* majorFirmwareRevision, unsigned char* minorFirmwareRevision);

    SDR sdr;
    TemSensorsInfo TSInfo;
    VoltSensorsInfo VSInfo;
    FanSensorsInfo FSInfo;
    ProcessorSensorsInfo PSInfo;
    SensorDescription* SensorsInformation;
    int SensorsInformationSize; // entries of SensorsInformation: the walk's record count

    enum {
        SENSOR_TYPE_TEMPERATURE = 1,
        SENSOR_TYPE_VOLTAGE = 2,
        SENSOR_TYPE_FAN = 4,
        SENSOR_TYPE_PROCESSOR = 7,
        SENSOR_TYPE_POWER_SUPPLY = 8,
        SENSOR_TYPE_POWER_UNIT = 9,
        SENSOR_TYPE_COOLING_DEVICE = 10,
    } SensorType;
    enum {
        ENTITY_PROCESSOR = 3,
        ENTITY_DISK = 4,
        ENTITY_PERIPHERAL = 5,
        ENTITY_SYSTEM_BOARD = 7,
        ENTITY_MEMORY_MODULE = 8,
        ENTITY_POWER_SUPPLY = 10,
        ENTITY_FAN = 29,
    } EntityID;
    enum { FULL_SENSOR_RECORD = 1 } RecordType;

private:
    // The repository reading's way to the BMC through Transact (SensorRepository.cpp).
    friend class SensorLink;

    enum Category { CATEGORY_FAN, CATEGORY_VOLTAGE, CATEGORY_TEMPERATURE };

    bool InTable(int position) const { return SensorsInformation && position >= 0 && position < SensorsInformationSize; }
    int Classify(int RecordCount, unsigned char type, bool numericOnly, int& quantity,
                 SensorDescription* table);
    SensorDescription& Entry(Category category, int n);
    int StatusDescription(const SensorDescription& entry, char* result);
    int PresentReading(Category category, int n, char* result);
    bool ProcessorAbsent(const SensorDescription& entry);
    bool PresentRawReading(Category category, const SensorDescription& entry, unsigned char& raw);
    int FormatRange(int n, unsigned char raw, char* result);
    // Get Sensor Reading for `number` (or the held answer): the completion code, the
    // answer's length and its bytes.
    unsigned char SensorReading(unsigned char number, int& length, const unsigned char*& answer);
    void Describe(SensorDescription& entry, int index);
};

#endif
