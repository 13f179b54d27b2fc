// The sensor model's requests to the BMC: a reading and its states, the thresholds of a
// sensor read and set, and the BMC's firmware revision.
#include "IPMI/Sensor.h"
#include "IPMI/SensorParts.h"

#include <cstring>

using namespace tamrin::ipmi::model;
using tamrin::ipmi::DriverSlaveAddress;

namespace {

// The answer kept while a sensor's reading is held (HoldReading): beside the exported
// class rather than in it, whose layout callers compiled elsewhere allocate; a sweep runs
// on one thread, so each thread keeps its own.
struct HeldReading {
    const Sensor* owner; // the sensor model holding, or null
    bool answered;       // a request was sent while holding
    unsigned char number;
    unsigned char code;
    int length;
    unsigned char bytes[3]; // the reading, its flags and state bits 7..0: all a reader takes
};
thread_local HeldReading held;

} // namespace

void Sensor::HoldReading(bool hold)
{
    held = HeldReading();
    held.owner = hold ? this : nullptr;
}

unsigned char Sensor::SensorReading(unsigned char number, int& length, const unsigned char*& answer)
{
    const bool holding = held.owner == this;
    if (holding && held.answered && held.number == number) {
        length = held.length;
        answer = held.bytes;
        return held.code;
    }
    const unsigned char code = Transact(SENSER_EVENT_CMD, Get_sensor_reading, DriverSlaveAddress, &number, 1, length);
    answer = ResponseBuffer;
    if (holding) {
        held.answered = true;
        held.number = number;
        held.code = code;
        held.length = length;
        std::memcpy(held.bytes, ResponseBuffer, sizeof held.bytes);
    }
    return code;
}

int Sensor::ReadSensor(unsigned char number, unsigned char& value)
{
    if (!IsInitOK())
        return -1;
    int length = 0;
    const unsigned char* answer = nullptr;
    if (SensorReading(number, length, answer) != 0 || length < 1)
        return -1; // an answer without the reading byte is no reading
    value = answer[0];
    return 0;
}

int Sensor::GetSensorStatus(unsigned char number, unsigned char eventType, unsigned char& offset)
{
    if (!IsInitOK())
        return -1;
    int length = 0;
    const unsigned char* answer = nullptr;
    if (SensorReading(number, length, answer) != 0)
        return -1;
    const bool discrete = (eventType >= 0x02 && eventType <= 0x0B) || eventType == SensorSpecificType;
    if (length < (discrete ? 3 : 1))
        return -1; // the state byte read below did not arrive
    offset = discrete ? answer[2] : 0;
    return 0;
}

int Sensor::GetSensorThreshold(unsigned char number, SensorFormulaParameter sfp,
                               SensorThresholdInfoRaw& stir, SensorThresholdInfoConverted& stic)
{
    if (number == NoSensor)
        return -1;
    stir = SensorThresholdInfoRaw();
    stic = SensorThresholdInfoConverted();
    int length = 0;
    if (Transact(SENSER_EVENT_CMD, get_sensor_threshold, DriverSlaveAddress, &number, 1, length) != 0 ||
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
    return Transact(SENSER_EVENT_CMD, set_sensor_threshold, DriverSlaveAddress, data, 8, length) == 0 ? 0 : -1;
}

int Sensor::GetDeviceID(unsigned char* majorFirmwareRevision, unsigned char* minorFirmwareRevision)
{
    if (!IsInitOK() || !majorFirmwareRevision || !minorFirmwareRevision)
        return -1;
    int length = 0;
    // The answer must reach the two revision bytes: a cut answer is no revision.
    if (Transact(APP_CMD, get_device_id, tamrin::ipmi::BmcAddress, nullptr, 0, length) != 0 || length < 4)
        return -1;
    *majorFirmwareRevision = ResponseBuffer[2] & 0x7F; // bit 7: device available
    const unsigned char minor = ResponseBuffer[3];      // two BCD digits
    *minorFirmwareRevision = static_cast<unsigned char>((minor >> 4) * 10 + (minor & 0x0F));
    return 0;
}

