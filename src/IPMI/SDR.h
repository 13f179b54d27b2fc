// One sensor data record as the library reads it: the first 64 bytes of an IPMI full
// sensor record, and the decoding of its packed fields.
#ifndef TAMRIN_IPMI_SDR_H
#define TAMRIN_IPMI_SDR_H

#include "export.h"

#pragma pack(push, 1)

struct SensorRecordHeader {
    unsigned short RecordID;
    unsigned char version;
    unsigned char type;   // FULL_SENSOR_RECORD = 1
    unsigned char length; // record bytes after the header
};

struct RecordKey {
    unsigned char OwnerID;
    unsigned char OwnerLUN;
    unsigned char SensorNumber; // 0xFF is not a sensor
};

struct RecordBody {
    unsigned char EntityID;
    unsigned char EntityInstance;
    unsigned char SensorInitialization;
    unsigned char SensorCapabilities;
    unsigned char SensorType;
    unsigned char EventType;
    unsigned short ThresholdReadingMaskLow;
    unsigned short ThresholdReadingMaskUp;
    unsigned short DiscreteReadingMask; // bits 13..8: the settable-threshold mask
    unsigned char unit1;                // 7..6 analog format, 5..3 rate, 2..1 modifier use, 0 percentage
    unsigned char BaseUnit;
    unsigned char ModifierUnit;
    unsigned char linearization;
    unsigned char M;
    unsigned char tolerance; // 7..6: M bits 9..8
    unsigned char B;
    unsigned char accuracy;  // 7..6: B bits 9..8
    unsigned char accuracyExp;
    unsigned char RExp;      // 7..4: result exponent; 3..0: B exponent
    unsigned char flags;
    unsigned char NominalReading;
    unsigned char NormalMaximumReading;
    unsigned char NormalMinimumReading;
    unsigned char SensorMaximumReading;
    unsigned char SensorMinimumReading;
    unsigned char UperNonRecoverableThreshold;
    unsigned char UperCriticalThreshold;
    unsigned char UperNonCriticalThreshold;
    unsigned char LowerNonRecoverableThreshold;
    unsigned char LowerCriticalrThreshold;
    unsigned char LowerNonCriticalThreshold;
    unsigned char PositiveGoing;
    unsigned char NegativeGoing;
    unsigned short reserved;
    unsigned char OEM;
    unsigned char IDStringTypeLength; // 7..6 type; 4..0 length
    unsigned char IDString[16];
};

#pragma pack(pop)

class TAMRIN_API SDR {
public:
    // Bytes of a record that are kept.
    static constexpr int StoredBytes = 64;

    SDR();
    // Takes bytes 0..63 of `record`.
    explicit SDR(unsigned char* record);
    ~SDR();
    SDR(const SDR&) = default;
    SDR& operator=(const SDR&) = default;
    // Takes bytes 0..63 of `target`; null leaves no record.
    void operator=(unsigned char* target);

    // Each field, or 0xFF while no record is held.
    unsigned char GetSensorRecordType();
    unsigned char GetSensorNumber();
    unsigned char GetSensorType();
    unsigned char GetEventType();
    unsigned char GetEntityID();
    unsigned char GetEntityInstance();
    unsigned char GetUnit1();
    unsigned char GetBaseUnit();
    unsigned char GetModifierUnit();
    unsigned char GetLinearization();
    unsigned char GetM();
    unsigned char Gettolerance();
    unsigned char GetB();
    unsigned char Getaccuracy();
    unsigned char GetRExp();
    unsigned char GetSensorReadingMax();
    unsigned char GetSensorReadingMin();
    // DiscreteReadingMask, or 0xFFFF while no record is held.
    unsigned short GetThresholdInfo();
    unsigned char IsInitOK();

    // 1 when the sensor gives a numeric reading (analog format other than 11b).
    char IsAnalog();
    // The signed 10-bit coefficients and the signed 4-bit exponents.
    short GetValueM();
    short GetValueB();
    char GetBExpValue();
    char GetRExpValue();
    // Copies the ID string (at most 15 bytes) and terminates it at index 15.
    int GetIDstring(char* IDstring);

    SensorRecordHeader header;
    RecordKey key;
    RecordBody body;
    unsigned char InitOK;

private:
    unsigned char Field(unsigned char value) const { return InitOK ? value : 0xFF; }
};

static_assert(sizeof(SensorRecordHeader) + sizeof(RecordKey) + sizeof(RecordBody) == SDR::StoredBytes,
              "an SDR keeps 64 record bytes");

#endif
