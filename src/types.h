/*
 * The records that cross the library's boundary.
 *
 * Callers are compiled elsewhere, so every record here is a contract at the level of
 * bytes. They are laid out by the 32-bit x86 rules on every target: `double` aligned
 * to 4 inside a record, and 32-bit integers where i386 has `long`. The assertions at
 * the end hold the layout to its sizes on both builds.
 *
 * Every text field is a char array holding NUL-terminated text; several fillers copy
 * text without a terminator, so callers pass zero-filled records.
 */
#ifndef TAMRIN_TYPES_H
#define TAMRIN_TYPES_H

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 4)

/* Board and BIOS identity. */
typedef struct {
    char ProductName[32];
    char RomVersion[32];
    char RomReleaseDate[16];
    char RomVendor[32];
    char SerialNo[16];
    char AssetTag[32];     /* no filler writes it */
    char Manufacturer[32];
    char RevisionLevel[16]; /* no filler writes it */
} BaseBoardInformation;

/* System identity. */
typedef struct {
    char SysProductName[32];
    char manufacturer[32];
    char version[16];
} SysInformation;

typedef struct {
    char MaxSize[16];
    char InstalledSize[16];
    char speed[16];
    char designation[32];
} CACHE;

typedef struct {
    char family[48];
    char stepping[16]; /* no filler writes it */
    char MaxSpeed[16];
    char CurrentSpeed[16];
    char ExternalClock[16];
    char manufacturer[48];
    char UsageRate[16]; /* no filler writes it */
    CACHE cache[3];     /* level 1, 2 and 3 */
    int IsUHT;
    int IsDisabled;
} CPU;

typedef struct {
    int quantity;
    CPU cpu[8];
} ProcessorInformation;

typedef struct {
    char size[16];
    char speed[16];
    char type[24];
    char TypeDetail[32];
    char manufacturer[32];
    int SlotNumber;
} BANK;

typedef struct {
    int TotalSize;
    int quantity;
    BANK bank[16];
} MemoryInformation;

typedef struct {
    char type[48];
    char description[32];
} PORT;

typedef struct {
    int quantity;
    PORT port[32];
} IOInformation;

typedef struct {
    char manufacturer[32];
    char ProductName[32]; /* no filler writes it */
    char DeviceName[32];
    char ProductVersion[16]; /* no filler writes it */
    char SerialNo[16];
    char status[16];
    char BiosEnable[8]; /* no filler writes it */
} SYS_POWER;

typedef struct {
    int TotalNumber;
    int RedundantNumber;
    SYS_POWER PowerSupply[8];
} SystemPowerInformation;

typedef struct {
    char DeviceName[16];
    char SerialNo[32];
    char ProductName[16];
    char BiosStatus[16];
    char Remain[16];
    char current[16];
} UPSInfor;

typedef struct {
    int quantity;
    UPSInfor ups[16];
} UPSInformation;

/* The thresholds of one sensor, converted to the sensor's unit. */
typedef struct {
    int DeviceID;
    int SensorType;
    double UpperNonRecoverThresholdValue;
    double UpperCriticalThresholdValue;
    double UpperNonCriticalThresholdValue;
    double LowerNonRecoverThreshold;
    double LowerCriticalThreshold;
    double LowerNonCriticalThreshold;
    double MaxThreshold;
    double MinThreshold;
    char readableFlag;
    char settableFlag;
} SensorThresholdInfo;

typedef struct {
    int quantity;
    SensorThresholdInfo SensorThreshold[64];
} SensorThresholdInformation;

/* One sensor; the three kinds differ only in the name of the reading field. */
#define TAMRIN_SENSOR_RECORD(name, reading) \
    typedef struct {                        \
        unsigned char sensorNumber;         \
        char status;                        \
        int DeviceID;                       \
        int SensorType;                     \
        char desc[64];                      \
        char reading[16];                   \
        char min[16];                       \
        char max[16];                       \
        char IdString[16];                  \
        SensorThresholdInfo sti;            \
    } name

TAMRIN_SENSOR_RECORD(FAN_DEVICE, speed);
TAMRIN_SENSOR_RECORD(VOLTAGE_PROBE, CurrentVoltage);
TAMRIN_SENSOR_RECORD(TEMPERATURE_PROBE, CurrentTemperature);
#undef TAMRIN_SENSOR_RECORD

typedef struct {
    int quantity;
    FAN_DEVICE fan[16];
} FanInformation;

typedef struct {
    int quantity;
    VOLTAGE_PROBE voltage[32];
} VoltageInformation;

typedef struct {
    int quantity;
    TEMPERATURE_PROBE temperature[32];
} TemperatureInformation;

/* One PCI function. */
typedef struct {
    int BiosEnable; /* no filler writes it */
    char model[64];
    char type[64];
    char desc[32];
    int IRQ;
    int32_t MemBase; /* no filler writes it */
    int32_t IOBase;
    int DMAChannel; /* no filler writes it */
    int Duplex;     /* no filler writes it */
    int revision;
    char status[256];
} DEV;

typedef struct {
    int quantity;
    DEV dev[64];
} DeviceInformation;

typedef struct {
    int isRaid;           /* no filler writes it */
    uint32_t driveOrder;  /* no filler writes it */
    char type[64];
    char size[64];
    char model[64];
    char ControllerType[64];
    char ControllerNo[64];
    char SerialNo[64];
    char FirmwareVersion[64]; /* disks of /sys/block only */
} DriveInfo;

typedef struct {
    int quantityIDE;
    int quantitySCSI; /* the disks of /sys/block, after the IDE disks */
    DriveInfo driveArray[24];
} StorageInformation;

typedef struct {
    char description[64];
    char label[64]; /* no filler writes it */
    char size[64];
    char used[64]; /* no filler writes it */
    char FileSystem[64];
    int isSystem; /* no filler writes it */
} PARTITION;

typedef struct {
    int quantity;
    PARTITION partition[26];
} PartitionInformation;

typedef struct {
    int quantity;
    int UsageRate[8];
} CpuUsageRageInformation;

#pragma pack(pop)

#ifdef __cplusplus
#define TAMRIN_LAYOUT(condition, what) static_assert(condition, what)
#else
#define TAMRIN_LAYOUT(condition, what) _Static_assert(condition, what)
#endif

TAMRIN_LAYOUT(sizeof(BaseBoardInformation) == 208, "BaseBoardInformation");
TAMRIN_LAYOUT(sizeof(SysInformation) == 80, "SysInformation");
TAMRIN_LAYOUT(sizeof(CACHE) == 80, "CACHE");
TAMRIN_LAYOUT(sizeof(CPU) == 424, "CPU");
TAMRIN_LAYOUT(sizeof(ProcessorInformation) == 3396, "ProcessorInformation");
TAMRIN_LAYOUT(sizeof(BANK) == 124, "BANK");
TAMRIN_LAYOUT(sizeof(MemoryInformation) == 1992, "MemoryInformation");
TAMRIN_LAYOUT(sizeof(PORT) == 80, "PORT");
TAMRIN_LAYOUT(sizeof(IOInformation) == 2564, "IOInformation");
TAMRIN_LAYOUT(sizeof(SYS_POWER) == 152, "SYS_POWER");
TAMRIN_LAYOUT(sizeof(SystemPowerInformation) == 1224, "SystemPowerInformation");
TAMRIN_LAYOUT(sizeof(UPSInfor) == 112, "UPSInfor");
TAMRIN_LAYOUT(sizeof(UPSInformation) == 1796, "UPSInformation");
TAMRIN_LAYOUT(sizeof(SensorThresholdInfo) == 76, "SensorThresholdInfo");
TAMRIN_LAYOUT(sizeof(SensorThresholdInformation) == 4868, "SensorThresholdInformation");
TAMRIN_LAYOUT(sizeof(FAN_DEVICE) == 216, "FAN_DEVICE");
TAMRIN_LAYOUT(sizeof(VOLTAGE_PROBE) == 216, "VOLTAGE_PROBE");
TAMRIN_LAYOUT(sizeof(TEMPERATURE_PROBE) == 216, "TEMPERATURE_PROBE");
TAMRIN_LAYOUT(sizeof(FanInformation) == 3460, "FanInformation");
TAMRIN_LAYOUT(sizeof(VoltageInformation) == 6916, "VoltageInformation");
TAMRIN_LAYOUT(sizeof(TemperatureInformation) == 6916, "TemperatureInformation");
TAMRIN_LAYOUT(sizeof(DEV) == 444, "DEV");
TAMRIN_LAYOUT(sizeof(DeviceInformation) == 28420, "DeviceInformation");
TAMRIN_LAYOUT(sizeof(DriveInfo) == 456, "DriveInfo");
TAMRIN_LAYOUT(sizeof(StorageInformation) == 10952, "StorageInformation");
TAMRIN_LAYOUT(sizeof(PARTITION) == 324, "PARTITION");
TAMRIN_LAYOUT(sizeof(PartitionInformation) == 8428, "PartitionInformation");
TAMRIN_LAYOUT(sizeof(CpuUsageRageInformation) == 36, "CpuUsageRageInformation");

/* The offsets that an 8-aligned double or a 64-bit long would move. */
TAMRIN_LAYOUT(offsetof(FAN_DEVICE, DeviceID) == 4, "FAN_DEVICE.DeviceID");
TAMRIN_LAYOUT(offsetof(FAN_DEVICE, sti) == 140, "FAN_DEVICE.sti");
TAMRIN_LAYOUT(offsetof(SensorThresholdInfo, UpperNonRecoverThresholdValue) == 8,
              "SensorThresholdInfo.UpperNonRecoverThresholdValue");
TAMRIN_LAYOUT(offsetof(SensorThresholdInfo, readableFlag) == 72, "SensorThresholdInfo.readableFlag");
TAMRIN_LAYOUT(offsetof(CPU, cache) == 176, "CPU.cache");
TAMRIN_LAYOUT(offsetof(CPU, IsUHT) == 416, "CPU.IsUHT");
TAMRIN_LAYOUT(offsetof(BANK, SlotNumber) == 120, "BANK.SlotNumber");
TAMRIN_LAYOUT(offsetof(DEV, IRQ) == 164, "DEV.IRQ");
TAMRIN_LAYOUT(offsetof(DEV, IOBase) == 172, "DEV.IOBase");
TAMRIN_LAYOUT(offsetof(DEV, status) == 188, "DEV.status");
TAMRIN_LAYOUT(offsetof(DriveInfo, type) == 8, "DriveInfo.type");
TAMRIN_LAYOUT(offsetof(PARTITION, isSystem) == 320, "PARTITION.isSystem");
TAMRIN_LAYOUT(offsetof(SystemPowerInformation, PowerSupply) == 8, "SystemPowerInformation.PowerSupply");

#undef TAMRIN_LAYOUT

#endif
