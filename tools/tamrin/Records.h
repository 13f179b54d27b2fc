// How each record of the library's interface reads: its fields, in order, with the
// name an agent knows them by (the member name, also the JSON key), a label for
// people and the unit the number or text is in. The output layer walks these
// descriptions over a record's bytes, so a record shows as soon as the library fills it.
#ifndef TAMRIN_TOOL_RECORDS_H
#define TAMRIN_TOOL_RECORDS_H

#include "types.h"

#include <cstddef>
#include <string>
#include <vector>

enum class Kind {
    Text,    // char[n], up to its first NUL, never past its size
    Int,     // int / int32_t
    UInt,    // uint32_t
    Hex,     // uint32_t shown in hex (addresses, registers)
    Byte,    // unsigned char
    Mask,    // char holding a bit mask, shown in hex
    Code,    // unsigned char code: for people followed by its text from `names`
    Flag,    // int, 0 or 1: "no" or "yes" for people
    Double,  // double, 4-aligned in the record
    Threshold, // a double threshold; 0 is none given ("na" for people)
    Reading, // char[n] of a reading with its unit ("45.00degree C"), for people apart
    Record,  // one nested record
    Array,   // records, as many as `count` says (at most `capacity`)
    IntList, // ints, as many as `count` says (at most `capacity`)
};

struct RecordType;

struct Field {
    const char* key;
    const char* label;
    Kind kind;
    size_t offset;
    size_t size;                        // of the field, or of one element
    const char* unit = "";              // for people: "MB", "%", "bytes"
    bool unwritten = false;             // no filler writes it: hidden from people while empty
    const RecordType* element = nullptr; // Record and Array
    size_t capacity = 1;                // Array and IntList
    const char* count = nullptr;        // the keys of the fields that count them ("a+b"), or null
    const char* const* names = nullptr; // Code: the text of each code, from 0
    size_t nameCount = 0;
};

struct RecordType {
    const char* name;
    size_t size;
    std::vector<Field> fields;
    bool blocks = false; // elements shown as blocks of lines rather than table rows
};

// Reading a field out of a record's bytes (the bytes may be unaligned).
std::string text(const unsigned char* record, const Field& field);
long long integer(const unsigned char* record, const Field& field);
double real(const unsigned char* record, const Field& field);
// The number of elements of an Array or IntList field that hold data.
size_t elements(const unsigned char* record, const RecordType& type, const Field& field);
// Whether a scalar field holds nothing (empty text, zero).
bool empty(const unsigned char* record, const Field& field);

// The records of the library (types.h) ...
extern const RecordType BaseBoardType, SysType, ProcessorType, MemoryType, IoType, PowerType,
    FanType, VoltageType, TemperatureType, DeviceType, StorageType, PartitionType,
    ThresholdListType, CpuUsageType;

// ... and three small ones that hold what non-record exports answer.
extern const char* const watchdogActions[]; // by code: "none", "reset", ...
extern const size_t watchdogActionCount;
struct BmcVersion {
    unsigned char major;
    unsigned char minor;
};
struct WatchdogState {
    unsigned char action;
    int timeout;   // ms
    int remaining; // ms
};
struct MemoryUsage {
    int percent;
};
extern const RecordType BmcVersionType, WatchdogType, MemoryUsageType;

// What the class IPMIsupport answers: the FRU inventory's texts, each as its accessor
// wrote it (at most 63 characters) ...
struct FruTexts {
    char BoardManufacturer[64];
    char BoardProductName[64];
    char BoardSerialNumber[64];
    char BoardPartNumber[64];
    char ChassisPartNumber[64];
    char ChassisSerialNumber[64];
    char ProductManufacturerName[64];
    char ProductName[64];
    char ProductPartName[64];
    char ProductVersion[64];
    char ProductSerialNumber[64];
    char ProductAssetTag[64];
};
// ... and the channels that Get Channel Info describes (channels 1 to 7), with the one
// that the library takes for the LAN channel.
struct Channel {
    unsigned char channelNumber;
    unsigned char channelMediatype;
    unsigned char channelProtocoltype;
};
struct ChannelList {
    int quantity;
    Channel channel[7];
    int lanChannel; // 0: none of them is an 802.3 LAN
};
extern const RecordType FruType, ChannelListType;

// What set-threshold changed: each sensor of the entity and type, its thresholds before
// and after (read back from the BMC), which the change set and which the ordering moved
// (threshold mask bits), and what SetThresholdInfo answered.
struct ChangedSensor {
    unsigned char sensorNumber;
    char IdString[16];
    char unit[16];
    unsigned char setFlag;
    unsigned char movedFlag;
    SensorThresholdInfo before;
    SensorThresholdInfo after;
};
struct ThresholdChange {
    int result;
    int quantity;
    ChangedSensor sensor[64];
};
extern const RecordType ThresholdChangeType;

// What IsSmBiosSupport answered, and the kind of entry point that implies.
enum : unsigned char { NoEntryPoint = 0, SmbiosEntryPoint = 1, LegacyEntryPoint = 2 };
struct EntryPoint {
    int IsSmBiosSupport;
    unsigned char kind;
};
// What GetCpuQuantity answered.
struct SocketCount {
    int quantity;
};
extern const RecordType EntryPointType, SocketCountType;

#endif
