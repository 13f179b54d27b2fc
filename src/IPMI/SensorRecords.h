// The records of the sensor model: conversion factors, thresholds, one discovered sensor,
// the category tables and the result of a lookup.
#ifndef TAMRIN_IPMI_SENSOR_RECORDS_H
#define TAMRIN_IPMI_SENSOR_RECORDS_H

// The conversion factors of one sensor.
struct SensorFormulaParameter {
    unsigned char Unit1;               // 7..6 analog format, 5..3 rate, 2..1 modifier use, 0 percentage
    unsigned char SensorLinearization; // bits 6..0 select the linearization
    short M;                           // signed 10 bits
    short B;                           // signed 10 bits
    char BExp;                         // signed 4 bits
    char RExp;                         // signed 4 bits
};

// Threshold mask bits of readableFlag and settableFlag.
enum {
    THRESHOLD_LOWER_NON_CRITICAL = 0x01,
    THRESHOLD_LOWER_CRITICAL = 0x02,
    THRESHOLD_LOWER_NON_RECOVERABLE = 0x04,
    THRESHOLD_UPPER_NON_CRITICAL = 0x08,
    THRESHOLD_UPPER_CRITICAL = 0x10,
    THRESHOLD_UPPER_NON_RECOVERABLE = 0x20,
};

struct SensorThresholdInfoRaw {
    int deviceID;   // entity ID
    int sensorType;
    unsigned char UpperNonRecoverThresholdValue;
    unsigned char UpperCriticalThresholdValue;
    unsigned char UpperNonCriticalThresholdValue;
    unsigned char LowerNonRecoverThreshold;
    unsigned char LowerCriticalThreshold;
    unsigned char LowerNonCriticalThreshold;
    unsigned char MaxThreshold; // not filled here
    unsigned char MinThreshold; // not filled here
    unsigned char readableFlag;
    unsigned char settableFlag;
    int changeTrend; // not filled here
};

struct SensorThresholdInfoConverted {
    int deviceID;
    int sensorType;
    double UpperNonRecoverThresholdValue;
    double UpperCriticalThresholdValue;
    double UpperNonCriticalThresholdValue;
    double LowerNonRecoverThreshold;
    double LowerCriticalThreshold;
    double LowerNonCriticalThreshold;
    double MaxThreshold;
    double MinThreshold;
    unsigned char readableFlag;
    unsigned char settableFlag;
    int changeTrend;
};

// One discovered sensor.
struct SensorDescription {
    unsigned char SensorNumbers;
    unsigned char SensorEntityInstance;   // 0x60..0x7F stored less 0x60
    unsigned char SensorEntityID;         // 0xFF stored as 0
    unsigned char SensorType;
    unsigned char SensorEventReadingCode;
    unsigned char SensorCodeOffset;       // type 0x6F: the state byte at discovery, 0xFF unread
    unsigned char SensorDeviceStatus;     // not used
    double SensorReadingMaxD;
    int isAnalogReading;                  // 1: no numeric reading
    char IDString[64];
    char SensorReadingValue[64];          // not used
    char SensorUnit[64];
    char SensorReadingMax[64];
    char SensorReadingMin[64];
    SensorFormulaParameter sfp;
    SensorThresholdInfoRaw stir;
    SensorThresholdInfoConverted stic;
};

constexpr int SensorTableSize = 64;

typedef struct _TemSensorsInfo {
    int quantity;
    SensorDescription sd[SensorTableSize];
} TemSensorsInfo;

typedef struct _VoltSensorsInfo {
    int quantity;
    SensorDescription sd[SensorTableSize];
} VoltSensorsInfo;

typedef struct _FanSensorsInfo {
    int quantity;
    SensorDescription sd[SensorTableSize];
} FanSensorsInfo;

typedef struct _ProcessorSensorsInfo {
    int quantity;
    SensorDescription sd[SensorTableSize];
} ProcessorSensorsInfo;

// The sensors of one entity and type.
struct SensorNumberInfo {
    int quantity;
    int sensorOrder[SensorTableSize];            // indices into the discovered sensors
    unsigned char sensorNumber[SensorTableSize];
};

#endif
