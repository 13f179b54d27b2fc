// The SDR repository protocol of the sensor model: the repository's information, a
// reservation, one record (whole, or in parts under a reservation), and the walk that
// describes every full sensor record.
#include "IPMI/Sensor.h"
#include "IPMI/SensorParts.h"

#include "platform/IpmiDriver.h"

#include <cstring>
#include <memory>

using namespace tamrin::ipmi::model;
using tamrin::ipmi::DriverSlaveAddress;
namespace cc = tamrin::ipmi::cc;

namespace {

constexpr int WholeRecord = 0xFF;        // a Get SDR count asking for the whole record
constexpr int RecordBufferSize = 256;
constexpr int RecordSpace = IPMI_RESPONSE_AREA_SIZE - 2; // record bytes one answer can carry
constexpr int RecordHeaderBytes = 5;     // record ID, version, type, length
constexpr int PartBytes = 16;            // what BMCs that refuse whole records still serve
constexpr int ReservationAttempts = 4;   // starts of one record after cancelled reservations
constexpr int EntityInstanceBase = 0x60; // device-relative instances 0x60..0x7F

unsigned short Little16(const unsigned char* bytes) { return static_cast<unsigned short>(bytes[0] | bytes[1] << 8); }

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

int Sensor::ReserveSDRRepository(unsigned short& reservationID)
{
    if (!IsInitOK())
        return -1;
    int length = 0;
    if (Transact(STORAGE_CMD, Reserve_SDR_Repository, DriverSlaveAddress, nullptr, 0, length) != 0 || length < 2)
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
    const unsigned char completionCode = Transact(STORAGE_CMD, Get_SDR, DriverSlaveAddress, data, 6, length);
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
    if ((completionCode == cc::CannotReturnBytes || completionCode == cc::Unspecified) &&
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
            if (completionCode == cc::CannotReturnBytes && piece > 1) {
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
        if (completionCode == cc::ReservationCancelled)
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
    return 0;
}
