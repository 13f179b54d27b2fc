// The sensor export: GetIpmiInfo fills the fan, voltage and temperature records from the
// facade's category tables, after one full discovery per facade.
#include "Tamrin.h"
#include "TamrinState.h"

#include "IPMI/IPMIsupport.h"

#include <cstring>
#include <mutex>

using namespace tamrin::face;

namespace {

typedef int (IPMIsupport::*TextAccessor)(int, char*);
typedef int (IPMIsupport::*ByteAccessor)(int, unsigned char&);
typedef int (IPMIsupport::*ThresholdAccessor)(int, SensorThresholdInfoRaw&, SensorThresholdInfoConverted&);

// The facade operations that fill the elements of one category.
struct SensorAccessors {
    int (IPMIsupport::*count)();
    TextAccessor reading;
    ByteAccessor number;
    ByteAccessor entity;
    TextAccessor max; // voltages only
    TextAccessor min;
    TextAccessor status;
    ThresholdAccessor thresholds;
    ByteAccessor type;
    TextAccessor idString;
};

const SensorAccessors fanAccessors = {
    &IPMIsupport::GetFanSensorsNum, &IPMIsupport::GetFanSpeed, &IPMIsupport::GetFanSensorNumber,
    &IPMIsupport::GetFanEntityID, nullptr, nullptr, &IPMIsupport::GetFanStatusDescription,
    &IPMIsupport::GetFanSensorThreshold, &IPMIsupport::GetFanSensorType, &IPMIsupport::GetFanIDString,
};
const SensorAccessors voltageAccessors = {
    &IPMIsupport::GetVoltSensorsNum, &IPMIsupport::GetVoltageCurrent, &IPMIsupport::GetVoltageSensorNumber,
    &IPMIsupport::GetVoltageEntityID, &IPMIsupport::GetVoltageMax, &IPMIsupport::GetVoltageMin,
    &IPMIsupport::GetVoltageStatusDescription, &IPMIsupport::GetVoltageSensorThreshold,
    &IPMIsupport::GetVoltageSensorType, &IPMIsupport::GetVoltageIDString,
};
const SensorAccessors temperatureAccessors = {
    &IPMIsupport::GetTemSensorsNum, &IPMIsupport::GetTemperatureCurrent, &IPMIsupport::GetTemperatureSensorNumber,
    &IPMIsupport::GetTemperatureEntityID, nullptr, nullptr, &IPMIsupport::GetTemperatureStatusDescription,
    &IPMIsupport::GetTemperatureSensorThreshold, &IPMIsupport::GetTemperatureSensorType,
    &IPMIsupport::GetTemperatureIDString,
};

// A text of the sensor model (up to 64 bytes) into a field of N, cut to N - 1 characters
// and a NUL. The accessor's result; on failure the field keeps what it held.
template <size_t N>
int Text(IPMIsupport& ipmi, TextAccessor get, int i, char (&field)[N])
{
    char text[64] = {};
    const int result = (ipmi.*get)(i, text);
    text[sizeof text - 1] = '\0';
    if (result == 0) {
        const size_t length = strnlen(text, N - 1);
        std::memcpy(field, text, length);
        field[length] = '\0';
    }
    return result;
}

// The element's reading, availability and state come from one answer of the BMC.
class OneReading {
public:
    explicit OneReading(Sensor& sensor) : sensor_(sensor) { sensor_.HoldReading(true); }
    ~OneReading() { sensor_.HoldReading(false); }
    OneReading(const OneReading&) = delete;
    OneReading& operator=(const OneReading&) = delete;

private:
    Sensor& sensor_;
};

// Sensor `i` of the category into element E, asked for in this order: reading, number,
// entity, range (voltages), state, thresholds, type, name.
template <typename Element>
void FillSensor(IPMIsupport& ipmi, const SensorAccessors& a, int i, Element& E, char (&reading)[16],
                SensorThresholdInfoRaw& stir, SensorThresholdInfoConverted& stic)
{
    const OneReading held(ipmi.sensor);
    Text(ipmi, a.reading, i, reading);
    (ipmi.*a.number)(i, E.sensorNumber);
    unsigned char byte = 0;
    (ipmi.*a.entity)(i, byte);
    E.DeviceID = byte;
    if (a.max) {
        Text(ipmi, a.max, i, E.max);
        Text(ipmi, a.min, i, E.min);
    }
    Text(ipmi, a.status, i, E.desc);
    (ipmi.*a.thresholds)(i, stir, stic);
    GetSensorThreshold(stir, stic, E.sti);
    (ipmi.*a.type)(i, byte);
    E.SensorType = byte;
    if (Text(ipmi, a.idString, i, E.IdString) != 0)
        E.IdString[0] = '\0';
}

// Fills `quantity` and up to N elements; -1 when the category has no sensor.
template <typename Element, size_t N>
int FillSensors(IPMIsupport& ipmi, const SensorAccessors& a, int& quantity, Element (&elements)[N],
                char (Element::*reading)[16])
{
    const int count = (ipmi.*a.count)();
    if (count == 0)
        return -1;
    quantity = count;
    SensorThresholdInfoRaw stir = {};
    SensorThresholdInfoConverted stic = {};
    for (int i = 0; i < count && i < int(N); ++i)
        FillSensor(ipmi, a, i, elements[i], elements[i].*reading, stir, stic);
    return 0;
}

struct IpmiCommand {
    unsigned long command;
    int (*fill)(IPMIsupport& ipmi, void* buffer);
};

const IpmiCommand ipmiCommands[] = {
    {INFO_FAN, [](IPMIsupport& ipmi, void* buffer) {
         FanInformation& record = *static_cast<FanInformation*>(buffer);
         return FillSensors(ipmi, fanAccessors, record.quantity, record.fan, &FAN_DEVICE::speed);
     }},
    {INFO_VOLTAGE, [](IPMIsupport& ipmi, void* buffer) {
         VoltageInformation& record = *static_cast<VoltageInformation*>(buffer);
         return FillSensors(ipmi, voltageAccessors, record.quantity, record.voltage, &VOLTAGE_PROBE::CurrentVoltage);
     }},
    {INFO_TEMPERATURE, [](IPMIsupport& ipmi, void* buffer) {
         TemperatureInformation& record = *static_cast<TemperatureInformation*>(buffer);
         return FillSensors(ipmi, temperatureAccessors, record.quantity, record.temperature,
                            &TEMPERATURE_PROBE::CurrentTemperature);
     }},
};

// The full discovery, once per facade. After a threshold export built the table of all
// sensors, only the category steps run on it: the walk never runs twice on one Sensor.
int DiscoverSensors()
{
    if (IPMIGetSensorInfoOK)
        return 0;
    Sensor& sensor = pIPMI->sensor;
    const int result = sensor.SensorsInformation ? pIPMI->GetCategorySensorsInfo(sensor.SensorsInformationSize)
                                                 : pIPMI->GetSensorInfo();
    if (result != 0)
        return -1;
    IPMIGetSensorInfoOK = 1;
    return 0;
}

int RunIpmiCommand(unsigned long command, void* buffer)
{
    if (!Supported() || !pIPMI->IsInitOK() || DiscoverSensors() != 0)
        return -1;
    for (const IpmiCommand& entry : ipmiCommands)
        if (entry.command == command)
            return entry.fill(*pIPMI, buffer);
    return 0; // not a sensor command: nothing to fill
}

} // namespace

int GetIpmiInfo(unsigned long command, void* buffer)
{
    return IpmiBoundary(-1, [&] {
        if (NoEnterIPMI || NoEnterWatchDogTimer)
            return 1;
        if (!buffer)
            return -1;
        if (NoEnterIPMI.exchange(1))
            return 1;
        const tamrin::FlagHold clear(NoEnterIPMI);
        std::lock_guard<std::recursive_mutex> hold(ipmiLock);
        return RunIpmiCommand(command, buffer);
    });
}
