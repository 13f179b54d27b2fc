// The threshold exports: the thresholds of every sensor or of one entity and sensor type
// into a SensorThresholdInformation, setting one threshold, and the copy of the model's
// thresholds into the exported record.
#include "Tamrin.h"
#include "TamrinState.h"

#include "IPMI/IPMIsupport.h"

#include <cstring>
#include <mutex>

using namespace tamrin::face;

namespace {

// What the three threshold exports ask first: the BMC, the record (the listing exports
// clear it), the repository's record count, and the table of all sensors on this facade.
int OpenThresholds(void* buffer, bool listing, int& RecordCount)
{
    // Setting a threshold has no record to fill and passes null, so the buffer is required only
    // for a listing.
    if (!Supported() || (listing && !buffer))
        return -1;
    // Zeroing also sets quantity to 0, the index where the first element goes. A failure after
    // this point leaves the caller an empty record, not its old contents.
    if (listing)
        std::memset(buffer, 0, sizeof(SensorThresholdInformation));
    int version = 0;
    RecordCount = 0;
    // RecordCount counts repository records of every kind, so it is an upper bound on the sensors,
    // not their number.
    if (!pIPMI->IsInitOK() || pIPMI->GetSDRRepositoryInfo(RecordCount, version) != 0)
        return -1;
    // The repository walk is made only when no table exists yet; later calls reuse the table.
    if (!pIPMI->sensor.SensorsInformation && pIPMI->GetSensorNumbers(RecordCount) != 0)
        return -1;
    return 0;
}

// OpenThresholds, then the positions and numbers of the sensors of one entity and type.
int OpenSensors(void* buffer, bool listing, int deviceID, int sensorType, SensorNumberInfo& sni)
{
    int RecordCount = 0;
    if (OpenThresholds(buffer, listing, RecordCount) != 0)
        return -1;
    // Only the low byte takes part in the lookup: a deviceID of 0x107 finds the sensors of entity
    // 0x07.
    const unsigned char entity = static_cast<unsigned char>(deviceID);
    const unsigned char type = static_cast<unsigned char>(sensorType);
    return pIPMI->GetSensorNumberInfo(entity, type, RecordCount, sni) != 0 ? -1 : 0;
}

// Adds the thresholds of the sensor at `position` as the next element; false when the
// position is not in the table.
bool AddThresholds(SensorThresholdInformation& record, int position, int deviceID, int sensorType)
{
    SensorThresholdInfoRaw stir = {};
    SensorThresholdInfoConverted stic = {};
    if (pIPMI->GetThreshold(position, stir, stic) != 0)
        return false;
    // The slot is taken only after the lookup succeeded, so a failed position leaves no gap. The
    // caller must keep quantity below the array's size.
    SensorThresholdInfo& element = record.SensorThreshold[record.quantity++];
    GetSensorThreshold(stir, stic, element);
    // Replaces the IDs just copied from the model with the caller's own full int values.
    element.DeviceID = deviceID;
    element.SensorType = sensorType;
    return true;
}

// The most elements either listing writes into one record.
const int ThresholdElements = 64;

int ListThresholds(int deviceID, int sensorType, void* buffer)
{
    SensorNumberInfo sni = {};
    if (OpenSensors(buffer, true, deviceID, sensorType, sni) != 0)
        return -1;
    const int count = sni.quantity < ThresholdElements ? sni.quantity : ThresholdElements;
    if (count == 0)
        return -1;
    SensorThresholdInformation& record = *static_cast<SensorThresholdInformation*>(buffer);
    // A position that yields no thresholds is skipped, so quantity can end below count while the
    // result is still 0.
    for (int i = 0; i < count; ++i)
        AddThresholds(record, sni.sensorOrder[i], deviceID, sensorType);
    return 0;
}

// Applies one value to every sensor of the entity and type, in table order. The first failure ends
// the loop with -1, and sensors already set keep their new threshold.
int SetThresholds(int deviceID, int sensorType, int thresholdFlag, double thresholdValue)
{
    SensorNumberInfo sni = {};
    if (OpenSensors(nullptr, false, deviceID, sensorType, sni) != 0)
        return -1;
    unsigned char thresholdValueRaw = 0;
    for (int i = 0; i < sni.quantity; ++i) {
        SensorThresholdInfoRaw stir = {};
        SensorThresholdInfoConverted stic = {};
        SensorFormulaParameter sfp = {};
        // The set request carries all six thresholds, so the current ones are loaded first and
        // only the chosen one is then replaced.
        if (pIPMI->GetThreshold(sni.sensorOrder[i], stir, stic) != 0)
            return -1;
        // Conversion factors belong to the single sensor, so the same thresholdValue can become a
        // different raw byte for each one.
        pIPMI->GetSensorFormulaParameter(sni.sensorOrder[i], sfp);
        // The order matters: the value becomes a raw byte, the byte goes into stir, and only then
        // is stir sent. A failed step stops the ones after it.
        if (pIPMI->GetValueConversion(sfp, thresholdValueRaw, thresholdValue) != 0 ||
            pIPMI->SetThresholdOrder(stir, thresholdFlag, thresholdValueRaw) != 0 ||
            pIPMI->SetSensorThreshold(sni.sensorNumber[i], stir) != 0)
            return -1;
    }
    return 0;
}

} // namespace

// Copies the converted values, not the raw bytes or the readable and settable masks. It cannot
// fail, so callers ignore the result.
int GetSensorThreshold(SensorThresholdInfoRaw stir, SensorThresholdInfoConverted stic, SensorThresholdInfo& sti)
{
    sti.DeviceID = stir.deviceID;
    sti.SensorType = stir.sensorType;
    sti.UpperNonRecoverThresholdValue = stic.UpperNonRecoverThresholdValue;
    sti.UpperCriticalThresholdValue = stic.UpperCriticalThresholdValue;
    sti.UpperNonCriticalThresholdValue = stic.UpperNonCriticalThresholdValue;
    sti.LowerNonRecoverThreshold = stic.LowerNonRecoverThreshold;
    sti.LowerCriticalThreshold = stic.LowerCriticalThreshold;
    sti.LowerNonCriticalThreshold = stic.LowerNonCriticalThreshold;
    sti.MaxThreshold = stic.MaxThreshold;
    sti.MinThreshold = stic.MinThreshold;
    return 0;
}

// Has no entry flag, so a concurrent call waits for ipmiLock instead of returning 1.
int GetAllThresholdInfo(void* buffer)
{
    return IpmiBoundary(-1, [&] {
        std::lock_guard<std::recursive_mutex> hold(ipmiLock);
        int RecordCount = 0;
        if (OpenThresholds(buffer, true, RecordCount) != 0)
            return -1;
        SensorThresholdInformation& record = *static_cast<SensorThresholdInformation*>(buffer);
        // Bounds the positions tried, not the elements found: with 100 records only positions 0 to
        // 63 are looked up.
        for (int position = 0; position < RecordCount && position < ThresholdElements; ++position) {
            SensorThresholdInfoRaw stir = {};
            SensorThresholdInfoConverted stic = {};
            if (pIPMI->GetThreshold(position, stir, stic) == 0)
                GetSensorThreshold(stir, stic, record.SensorThreshold[record.quantity++]);
        }
        return 0;
    });
}

int GetThresholdInfo(int deviceID, int sensorType, void* buffer)
{
    return IpmiBoundary(-1, [&] {
        // The exchange tests and sets the flag in one step, so of two simultaneous callers one
        // proceeds and the other gets 1 at once. That return comes before FlagHold is built, so a
        // refused call never touches the running call's flag.
        if (NoEnterGetThreshold.exchange(1))
            return 1;
        const tamrin::FlagHold clear(NoEnterGetThreshold);
        std::lock_guard<std::recursive_mutex> hold(ipmiLock);
        return ListThresholds(deviceID, sensorType, buffer);
    });
}

int SetThresholdInfo(int deviceID, int sensorType, int thresholdFlag, double thresholdValue)
{
    return IpmiBoundary(-1, [&] {
        // A separate flag from the listing's, so a set and a listing do not refuse each other;
        // they take turns on ipmiLock.
        if (NoEnterSetThreshold.exchange(1))
            return 1;
        const tamrin::FlagHold clear(NoEnterSetThreshold);
        std::lock_guard<std::recursive_mutex> hold(ipmiLock);
        return SetThresholds(deviceID, sensorType, thresholdFlag, thresholdValue);
    });
}
