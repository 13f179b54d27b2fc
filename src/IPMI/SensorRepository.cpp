// The SDR repository of the sensor model: the repository's information, a reservation
// and one record (whole, or in parts under a reservation) as IPMI/SdrReading.h reads
// them, and the walk that describes every full sensor record, one sdr::Walk whose
// knowledge of the BMC serves every record.
#include "IPMI/Sensor.h"
#include "IPMI/SensorParts.h"
#include "IPMI/SdrReading.h"

#include <cstring>
#include <memory>

using namespace tamrin::ipmi::model;
namespace sdr = tamrin::ipmi::sdr;
using tamrin::ipmi::DriverSlaveAddress;

namespace {

constexpr int RecordBufferSize = 256;
constexpr int EntityInstanceBase = 0x60; // device-relative instances 0x60..0x7F

} // namespace

int Sensor::GetSDRRepositoryInfo(int& RecordCount, int& version)
{
    if (!IsInitOK())
        return -1;
    int length = 0;
    if (Transact(STORAGE_CMD, Get_SDR_RepositoryInfo, DriverSlaveAddress, nullptr, 0, length) != 0 || length < 3)
        return -1; // the version and the record count, or no answer
    version = ResponseBuffer[0];
    RecordCount = ResponseBuffer[1] + 256 * ResponseBuffer[2];
    return 0;
}

// The sensor model's way to the BMC, through the object's driver record and response
// buffer, for the repository reading it shares with others.
class SensorLink final : public tamrin::ipmi::sdr::Link {
public:
    explicit SensorLink(Sensor& sensor) : sensor_(sensor) {}
    int transact(uint8_t cmd, const unsigned char* data, int length, const unsigned char*& response,
                 int& responseLength) override
    {
        const int completionCode =
            sensor_.Transact(Sensor::STORAGE_CMD, cmd, DriverSlaveAddress, data, length, responseLength);
        response = sensor_.ResponseBuffer;
        return completionCode;
    }

private:
    Sensor& sensor_;
};

int Sensor::ReserveSDRRepository(unsigned short& reservationID)
{
    if (!IsInitOK())
        return -1;
    SensorLink link(*this);
    return sdr::Reserve(link, reservationID);
}

namespace {

// Fills the rest of the caller's `length` bytes after `got` with zeros: what the answer
// did not carry reads as zero, never as the previous record.
void ClearAfter(unsigned char* RecordData, int got, int length)
{
    const int space = length < sdr::RecordSpace ? length : sdr::RecordSpace;
    if (space > got)
        std::memset(RecordData + got, 0, size_t(space - got));
}

} // namespace

short Sensor::GetSDR(unsigned short reserveID, int RecordID, unsigned char* RecordData, int length)
{
    if (!IsInitOK() || RecordID < 0)
        return -1;
    SensorLink link(*this);
    int got = 0;
    unsigned short next = 0;
    if (sdr::ReadRecord(link, reserveID, RecordID, length, RecordData, got, next) != 0)
        return -1;
    ClearAfter(RecordData, got, length);
    return short(next);
}

namespace {

// One record of the walk into RecordData, as GetSDR reads it with reservation 0 and the
// whole record asked for, but with what the walk has learnt of the BMC.
short WalkRecord(SensorLink& link, sdr::Walk& walk, int RecordID, unsigned char* RecordData)
{
    if (RecordID < 0)
        return -1;
    int got = 0;
    unsigned short next = 0;
    if (sdr::ReadWalkRecord(link, walk, RecordID, sdr::WholeRecord, RecordData, got, next) != 0)
        return -1;
    ClearAfter(RecordData, got, sdr::WholeRecord);
    return short(next);
}

} // namespace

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
    SensorsInformation = nullptr; // nothing dangles if the new table is refused
    SensorsInformation = new SensorDescription[RecordCount]();
    SensorsInformationSize = RecordCount;
    const std::unique_ptr<unsigned char[]> record(new unsigned char[RecordBufferSize]());
    unsigned char* RecordData = record.get();
    int NextRecordID = 0;
    int SensorsNum = 0;
    SensorLink link(*this);
    sdr::Walk walk;
    for (int i = 0; i < RecordCount; ++i) {
        NextRecordID = WalkRecord(link, walk, NextRecordID, RecordData);
        sdr = RecordData;
        if (sdr.GetSensorRecordType() != FULL_SENSOR_RECORD || sdr.GetSensorNumber() == NoSensor)
            continue;
        Describe(SensorsInformation[SensorsNum], SensorsNum);
        ++SensorsNum;
        if (NextRecordID == -1)
            break;
    }
    return 0;
}
