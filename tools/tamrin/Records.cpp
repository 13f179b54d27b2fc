/*
 * Describes the library's records as tables, one Field per member with its key, label, kind,
 * offset and size, so that generic code can walk a record without knowing its struct. The readers
 * at the end take the raw bytes of a record and a Field and return the text, number or element
 * count found there. The kind decides how the bytes are decoded, and an array names its counters
 * by key, which elements() looks up in the same table. Changing a member's type therefore means
 * checking its kind here too.
 */
#include "Records.h"

#include "types.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

// One descriptor line per record member.
#define TEXT(R, f, label) Field{#f, label, Kind::Text, offsetof(R, f), sizeof(R::f)}
// For a text that holds a bare figure: the unit is kept beside it in the table, not in the record.
#define TEXT_IN(R, f, label, unit) Field{#f, label, Kind::Text, offsetof(R, f), sizeof(R::f), unit}
#define NEVER_TEXT(R, f, label) Field{#f, label, Kind::Text, offsetof(R, f), sizeof(R::f), "", true}
// A reading is stored as characters, like Text, and empty() tests it the same way; the separate
// kind lets it be told from ordinary text.
#define READING(R, f, label) Field{#f, label, Kind::Reading, offsetof(R, f), sizeof(R::f)}
// The size is recorded, but integer() and real() choose the width from the kind. Byte, Mask and
// Code read one byte, Threshold and Double read a double, and the other numeric kinds read four
// bytes, so the kind must fit the member.
#define NUMBER(R, f, kind, label, unit) Field{#f, label, kind, offsetof(R, f), sizeof(R::f), unit}
#define NEVER_NUMBER(R, f, kind, label) Field{#f, label, kind, offsetof(R, f), sizeof(R::f), "", true}
// Offsets in the nested type count from the start of the nested struct, so its fields are read
// with the record pointer moved on by this field's offset.
#define NESTED(R, f, label, type) \
    Field{#f, label, Kind::Record, offsetof(R, f), sizeof(R::f), "", false, &type}
// The size here is that of one element, not of the whole array, so element i starts at offset + i
// * size. The capacity comes from the declared array and follows it if it grows. The count is the
// key of a counter in the same record type, spelled exactly as the member is.
#define ARRAY(R, f, label, E, type, count)                                                \
    Field{#f, label, Kind::Array, offsetof(R, f), sizeof(E), "", false, &type,            \
          sizeof(R::f) / sizeof(E), count}

const RecordType BaseBoardType = {"BaseBoardInformation", sizeof(BaseBoardInformation), {
    TEXT(BaseBoardInformation, Manufacturer, "Manufacturer"),
    TEXT(BaseBoardInformation, ProductName, "Product"),
    NEVER_TEXT(BaseBoardInformation, RevisionLevel, "Revision"),
    TEXT(BaseBoardInformation, SerialNo, "Serial number"),
    NEVER_TEXT(BaseBoardInformation, AssetTag, "Asset tag"),
    TEXT(BaseBoardInformation, RomVendor, "BIOS vendor"),
    TEXT(BaseBoardInformation, RomVersion, "BIOS version"),
    TEXT(BaseBoardInformation, RomReleaseDate, "BIOS date"),
}};

const RecordType SysType = {"SysInformation", sizeof(SysInformation), {
    TEXT(SysInformation, manufacturer, "Manufacturer"),
    TEXT(SysInformation, SysProductName, "Product"),
    TEXT(SysInformation, version, "Version"),
}};

const RecordType CacheType = {"CACHE", sizeof(CACHE), {
    TEXT(CACHE, designation, "Designation"),
    TEXT(CACHE, InstalledSize, "Installed"),
    TEXT(CACHE, MaxSize, "Maximum"),
    TEXT(CACHE, speed, "Speed"),
}};

// The cache array has no counter, so elements() gives 3 for each processor and unused entries have
// to be recognised by their empty fields. Its capacity is written out by hand and must agree with
// the struct.
const RecordType CpuType = {"CPU", sizeof(CPU), {
    TEXT(CPU, family, "Family"),
    TEXT(CPU, manufacturer, "Manufacturer"),
    NEVER_TEXT(CPU, stepping, "Stepping"),
    TEXT(CPU, CurrentSpeed, "Current speed"),
    TEXT(CPU, MaxSpeed, "Maximum speed"),
    TEXT(CPU, ExternalClock, "External clock"),
    NEVER_TEXT(CPU, UsageRate, "Usage"),
    Field{"cache", "Cache", Kind::Array, offsetof(CPU, cache), sizeof(CACHE), "", false,
          &CacheType, 3, nullptr},
    NUMBER(CPU, IsUHT, Kind::Flag, "State not reported", ""),
    NUMBER(CPU, IsDisabled, Kind::Flag, "Disabled", ""),
}, true};

const RecordType ProcessorType = {"ProcessorInformation", sizeof(ProcessorInformation), {
    NUMBER(ProcessorInformation, quantity, Kind::Int, "Processors", ""),
    ARRAY(ProcessorInformation, cpu, "Processor", CPU, CpuType, "quantity"),
}};

const RecordType BankType = {"BANK", sizeof(BANK), {
    NUMBER(BANK, SlotNumber, Kind::Int, "Slot", ""),
    TEXT(BANK, size, "Size"),
    TEXT(BANK, type, "Type"),
    TEXT(BANK, TypeDetail, "Detail"),
    TEXT(BANK, speed, "Speed"),
    TEXT(BANK, manufacturer, "Manufacturer"),
}};

// TotalSize is a plain number and needs its unit from the table; a bank's size is text and is
// given none.
const RecordType MemoryType = {"MemoryInformation", sizeof(MemoryInformation), {
    NUMBER(MemoryInformation, TotalSize, Kind::Int, "Total size", "MB"),
    NUMBER(MemoryInformation, quantity, Kind::Int, "Banks", ""),
    ARRAY(MemoryInformation, bank, "Bank", BANK, BankType, "quantity"),
}};

const RecordType PortType = {"PORT", sizeof(PORT), {
    TEXT(PORT, description, "Designator"),
    TEXT(PORT, type, "Type"),
}};

const RecordType IoType = {"IOInformation", sizeof(IOInformation), {
    NUMBER(IOInformation, quantity, Kind::Int, "Ports", ""),
    ARRAY(IOInformation, port, "Port", PORT, PortType, "quantity"),
}};

const RecordType SupplyType = {"SYS_POWER", sizeof(SYS_POWER), {
    TEXT(SYS_POWER, DeviceName, "Device"),
    TEXT(SYS_POWER, manufacturer, "Manufacturer"),
    NEVER_TEXT(SYS_POWER, ProductName, "Product"),
    NEVER_TEXT(SYS_POWER, ProductVersion, "Version"),
    TEXT(SYS_POWER, SerialNo, "Serial number"),
    TEXT(SYS_POWER, status, "Status"),
    NEVER_TEXT(SYS_POWER, BiosEnable, "BIOS enable"),
}};

// The supplies are counted by TotalNumber alone; RedundantNumber is shown but does not lengthen
// the list.
const RecordType PowerType = {"SystemPowerInformation", sizeof(SystemPowerInformation), {
    NUMBER(SystemPowerInformation, TotalNumber, Kind::Int, "Supplies", ""),
    NUMBER(SystemPowerInformation, RedundantNumber, Kind::Int, "Redundant", ""),
    ARRAY(SystemPowerInformation, PowerSupply, "Supply", SYS_POWER, SupplyType, "TotalNumber"),
}};

// The six limits and the Min and Max are doubles, while the two flag members are single-byte
// masks. A limit of exactly 0 counts as empty, so zero cannot be told from a limit that was not
// set.
const RecordType ThresholdType = {"SensorThresholdInfo", sizeof(SensorThresholdInfo), {
    NUMBER(SensorThresholdInfo, DeviceID, Kind::Int, "Entity", ""),
    NUMBER(SensorThresholdInfo, SensorType, Kind::Int, "Type", ""),
    NUMBER(SensorThresholdInfo, LowerNonRecoverThreshold, Kind::Threshold, "LNR", ""),
    NUMBER(SensorThresholdInfo, LowerCriticalThreshold, Kind::Threshold, "LC", ""),
    NUMBER(SensorThresholdInfo, LowerNonCriticalThreshold, Kind::Threshold, "LNC", ""),
    NUMBER(SensorThresholdInfo, UpperNonCriticalThresholdValue, Kind::Threshold, "UNC", ""),
    NUMBER(SensorThresholdInfo, UpperCriticalThresholdValue, Kind::Threshold, "UC", ""),
    NUMBER(SensorThresholdInfo, UpperNonRecoverThresholdValue, Kind::Threshold, "UNR", ""),
    NEVER_NUMBER(SensorThresholdInfo, MinThreshold, Kind::Double, "Min"),
    NEVER_NUMBER(SensorThresholdInfo, MaxThreshold, Kind::Double, "Max"),
    NEVER_NUMBER(SensorThresholdInfo, readableFlag, Kind::Mask, "Readable"),
    NEVER_NUMBER(SensorThresholdInfo, settableFlag, Kind::Mask, "Settable"),
}};

// Both threshold sets use the same nested type, so their inner keys are identical and only the
// outer keys, before and after, keep them apart.
const RecordType ChangedSensorType = {"ChangedSensor", sizeof(ChangedSensor), {
    NUMBER(ChangedSensor, sensorNumber, Kind::Byte, "Number", ""),
    TEXT(ChangedSensor, IdString, "Sensor"),
    TEXT(ChangedSensor, unit, "Unit"),
    NUMBER(ChangedSensor, setFlag, Kind::Mask, "Set", ""),
    NUMBER(ChangedSensor, movedFlag, Kind::Mask, "Moved", ""),
    NESTED(ChangedSensor, before, "Before", ThresholdType),
    NESTED(ChangedSensor, after, "After", ThresholdType),
}};

const RecordType ThresholdChangeType = {"ThresholdChange", sizeof(ThresholdChange), {
    NUMBER(ThresholdChange, result, Kind::Int, "Result", ""),
    NUMBER(ThresholdChange, quantity, Kind::Int, "Sensors", ""),
    ARRAY(ThresholdChange, sensor, "Sensor", ChangedSensor, ChangedSensorType, "quantity"),
}};

const RecordType ThresholdListType = {"SensorThresholdInformation",
                                      sizeof(SensorThresholdInformation), {
    NUMBER(SensorThresholdInformation, quantity, Kind::Int, "Sensors", ""),
    ARRAY(SensorThresholdInformation, SensorThreshold, "Sensor", SensorThresholdInfo,
          ThresholdType, "quantity"),
}};

// The three sensor records share one layout but the name of the reading.
#define SENSOR_TYPE(name, R, reading, label)                                     \
    const RecordType name = {#R, sizeof(R), {                                      \
        NUMBER(R, sensorNumber, Kind::Byte, "Number", ""),                         \
        TEXT(R, IdString, "Sensor"),                                               \
        READING(R, reading, label),                                                \
        TEXT(R, desc, "State"),                                                    \
        READING(R, min, "Minimum"),                                                \
        READING(R, max, "Maximum"),                                                \
        NUMBER(R, DeviceID, Kind::Int, "Entity", ""),                              \
        NUMBER(R, SensorType, Kind::Int, "Type", ""),                              \
        NEVER_NUMBER(R, status, Kind::Byte, "Status"),                             \
        NESTED(R, sti, "Thresholds", ThresholdType),                               \
    }}

// The reading's member name passes through to READING and becomes the key as well, so these three
// types have the keys speed, CurrentVoltage and CurrentTemperature where the other keys are the
// same. Code that handles all three must find the reading by its kind or take the key from the
// table.
SENSOR_TYPE(FanDeviceType, FAN_DEVICE, speed, "Speed");
SENSOR_TYPE(VoltageProbeType, VOLTAGE_PROBE, CurrentVoltage, "Voltage");
SENSOR_TYPE(TemperatureProbeType, TEMPERATURE_PROBE, CurrentTemperature, "Temperature");

const RecordType FanType = {"FanInformation", sizeof(FanInformation), {
    NUMBER(FanInformation, quantity, Kind::Int, "Fans", ""),
    ARRAY(FanInformation, fan, "Fan", FAN_DEVICE, FanDeviceType, "quantity"),
}};

const RecordType VoltageType = {"VoltageInformation", sizeof(VoltageInformation), {
    NUMBER(VoltageInformation, quantity, Kind::Int, "Voltages", ""),
    ARRAY(VoltageInformation, voltage, "Probe", VOLTAGE_PROBE, VoltageProbeType, "quantity"),
}};

const RecordType TemperatureType = {"TemperatureInformation", sizeof(TemperatureInformation), {
    NUMBER(TemperatureInformation, quantity, Kind::Int, "Temperatures", ""),
    ARRAY(TemperatureInformation, temperature, "Probe", TEMPERATURE_PROBE, TemperatureProbeType,
          "quantity"),
}};

// IRQ and revision are signed integers, but the base addresses are Hex, which integer() reads as
// unsigned so that a high address does not turn negative.
const RecordType DevType = {"DEV", sizeof(DEV), {
    TEXT(DEV, desc, "Position"),
    TEXT(DEV, model, "Class"),
    TEXT(DEV, type, "Subclass"),
    NUMBER(DEV, revision, Kind::Int, "Rev", ""),
    NUMBER(DEV, IRQ, Kind::Int, "IRQ", ""),
    NUMBER(DEV, IOBase, Kind::Hex, "BAR0", ""),
    NEVER_NUMBER(DEV, MemBase, Kind::Hex, "Memory"),
    NEVER_NUMBER(DEV, BiosEnable, Kind::Int, "Enabled"),
    NEVER_NUMBER(DEV, DMAChannel, Kind::Int, "DMA"),
    NEVER_NUMBER(DEV, Duplex, Kind::Int, "Duplex"),
    TEXT(DEV, status, "Status"),
}};

const RecordType DeviceType = {"DeviceInformation", sizeof(DeviceInformation), {
    NUMBER(DeviceInformation, quantity, Kind::Int, "Functions", ""),
    ARRAY(DeviceInformation, dev, "Function", DEV, DevType, "quantity"),
}};

// ControllerNo is an IDE drive's position ("Primary Master") or a disk's kernel name
// ("sda"), ControllerType its bus or transport ("ide", "sata", "nvme").
const RecordType DriveType = {"DriveInfo", sizeof(DriveInfo), {
    TEXT(DriveInfo, ControllerNo, "Position"),
    TEXT(DriveInfo, ControllerType, "Bus"),
    TEXT(DriveInfo, type, "Type"),
    TEXT(DriveInfo, model, "Model"),
    TEXT_IN(DriveInfo, size, "Size", "bytes"),
    TEXT(DriveInfo, SerialNo, "Serial number"),
    TEXT(DriveInfo, FirmwareVersion, "Firmware"),
    NEVER_NUMBER(DriveInfo, isRaid, Kind::Flag, "RAID"),
    NEVER_NUMBER(DriveInfo, driveOrder, Kind::UInt, "Order"),
}};

// The IDE drives come first, then the disks of /sys/block.
const RecordType StorageType = {"StorageInformation", sizeof(StorageInformation), {
    NUMBER(StorageInformation, quantityIDE, Kind::Int, "IDE drives", ""),
    NUMBER(StorageInformation, quantitySCSI, Kind::Int, "Other drives", ""),
    ARRAY(StorageInformation, driveArray, "Drive", DriveInfo, DriveType,
          "quantityIDE+quantitySCSI"),
}};

// The size is text with its unit supplied here, as for drives; the used text has no unit in the
// table.
const RecordType PartitionEntryType = {"PARTITION", sizeof(PARTITION), {
    TEXT(PARTITION, description, "Device"),
    TEXT(PARTITION, FileSystem, "Type"),
    TEXT_IN(PARTITION, size, "Size", "bytes"),
    NEVER_TEXT(PARTITION, label, "Label"),
    NEVER_TEXT(PARTITION, used, "Used"),
    NEVER_NUMBER(PARTITION, isSystem, Kind::Flag, "System"),
}};

const RecordType PartitionType = {"PartitionInformation", sizeof(PartitionInformation), {
    NUMBER(PartitionInformation, quantity, Kind::Int, "Partitions", ""),
    ARRAY(PartitionInformation, partition, "Partition", PARTITION, PartitionEntryType,
          "quantity"),
}};

// The elements are bare ints with no record type of their own, so the field is written out instead
// of using ARRAY. The 8 must match the array in the struct, since elements() relies on it as the
// upper limit: a quantity of 12 gives 8 figures.
const RecordType CpuUsageType = {"CpuUsageRageInformation", sizeof(CpuUsageRageInformation), {
    NUMBER(CpuUsageRageInformation, quantity, Kind::Int, "Processors", ""),
    Field{"UsageRate", "Busy", Kind::IntList, offsetof(CpuUsageRageInformation, UsageRate),
          sizeof(int), "%", false, nullptr, 8, "quantity"},
}};

const RecordType BmcVersionType = {"BmcVersion", sizeof(BmcVersion), {
    NUMBER(BmcVersion, major, Kind::Byte, "Firmware major", ""),
    NUMBER(BmcVersion, minor, Kind::Byte, "Firmware minor", ""),
}};

// The watchdog's time-out actions, as the BMC codes them.
const char* const watchdogActions[] = {
    "none",        /* 0x00 */
    "reset",       /* 0x01 hard reset */
    "power-off",   /* 0x02 power down */
    "power-cycle", /* 0x03 */
};

// Taken here, where the array's bound is known; it is 4, so codes 0 to 3 have a name and a larger
// one must not be used as an index.
const size_t watchdogActionCount = std::size(watchdogActions);

// The action is a one-byte index into the names above, and the table's length travels with the
// field so that a reader can check the code first. Action 0 has the name "none" but still counts
// as empty.
const RecordType WatchdogType = {"WatchdogState", sizeof(WatchdogState), {
    Field{"action", "Action", Kind::Code, offsetof(WatchdogState, action), 1, "", false, nullptr,
          1, nullptr, watchdogActions, std::size(watchdogActions)},
    NUMBER(WatchdogState, timeout, Kind::Int, "Time-out", "ms"),
    NUMBER(WatchdogState, remaining, Kind::Int, "Remaining", "ms"),
}};

const RecordType FruType = {"FruTexts", sizeof(FruTexts), {
    TEXT(FruTexts, BoardManufacturer, "Board manufacturer"),
    TEXT(FruTexts, BoardProductName, "Board product"),
    TEXT(FruTexts, BoardSerialNumber, "Board serial number"),
    TEXT(FruTexts, BoardPartNumber, "Board part number"),
    TEXT(FruTexts, ChassisPartNumber, "Chassis part number"),
    TEXT(FruTexts, ChassisSerialNumber, "Chassis serial number"),
    TEXT(FruTexts, ProductManufacturerName, "Product manufacturer"),
    TEXT(FruTexts, ProductName, "Product"),
    TEXT(FruTexts, ProductPartName, "Product part number"),
    TEXT(FruTexts, ProductVersion, "Product version"),
    TEXT(FruTexts, ProductSerialNumber, "Product serial number"),
    TEXT(FruTexts, ProductAssetTag, "Asset tag"),
}};

// Channel medium types (IPMI), by code.
const char* const channelMedia[] = {
    "reserved",           /* 0x00 */
    "IPMB (I2C)",         /* 0x01 */
    "ICMB v1.0",          /* 0x02 */
    "ICMB v0.9",          /* 0x03 */
    "802.3 LAN",          /* 0x04 */
    "serial/modem",       /* 0x05 */
    "other LAN",          /* 0x06 */
    "PCI SMBus",          /* 0x07 */
    "SMBus v1.0/1.1",     /* 0x08 */
    "SMBus v2.0",         /* 0x09 */
    "USB 1.x",            /* 0x0A */
    "USB 2.x",            /* 0x0B */
    "system interface",   /* 0x0C */
};

// Channel protocol types (IPMI), by code.
const char* const channelProtocols[] = {
    "n/a",                /* 0x00 */
    "IPMB-1.0",           /* 0x01 */
    "ICMB-1.0",           /* 0x02 */
    "reserved",           /* 0x03 */
    "IPMI-SMBus",         /* 0x04 */
    "KCS",                /* 0x05 */
    "SMIC",               /* 0x06 */
    "BT-10",              /* 0x07 */
    "BT-15",              /* 0x08 */
    "TMode",              /* 0x09 */
};

// Medium and protocol are separate codes with tables of different lengths, 13 and 10 names. Medium
// 4 is "802.3 LAN", while protocol 4 is "IPMI-SMBus", so each field must keep its own table.
const RecordType ChannelType = {"Channel", sizeof(Channel), {
    NUMBER(Channel, channelNumber, Kind::Byte, "Channel", ""),
    Field{"channelMediatype", "Medium", Kind::Code, offsetof(Channel, channelMediatype), 1, "",
          false, nullptr, 1, nullptr, channelMedia, std::size(channelMedia)},
    Field{"channelProtocoltype", "Protocol", Kind::Code, offsetof(Channel, channelProtocoltype), 1,
          "", false, nullptr, 1, nullptr, channelProtocols, std::size(channelProtocols)},
}};

// The lanChannel number stands after the list and has no part in its length. It is read as a
// signed int, so a negative value comes through as such.
const RecordType ChannelListType = {"ChannelList", sizeof(ChannelList), {
    NUMBER(ChannelList, quantity, Kind::Int, "Channels", ""),
    ARRAY(ChannelList, channel, "Channel", Channel, ChannelType, "quantity"),
    NUMBER(ChannelList, lanChannel, Kind::Int, "LAN channel", ""),
}};

// The firmware's entry points, by what the library found.
const char* const entryPointKinds[] = {
    "none found",                          /* 0 NoEntryPoint */
    "SMBIOS, anchor _SM_",                 /* 1 SmbiosEntryPoint */
    "legacy DMI only, anchor _DMI_",       /* 2 LegacyEntryPoint */
};

// The kind is one byte, although IsSmBiosSupport beside it is read as four. Kind 0 has a name to
// show, yet empty() reports it as empty.
const RecordType EntryPointType = {"EntryPoint", sizeof(EntryPoint), {
    NUMBER(EntryPoint, IsSmBiosSupport, Kind::Flag, "SMBIOS entry point", ""),
    Field{"kind", "Entry point", Kind::Code, offsetof(EntryPoint, kind), 1, "", false, nullptr, 1,
          nullptr, entryPointKinds, std::size(entryPointKinds)},
}};

const RecordType SocketCountType = {"SocketCount", sizeof(SocketCount), {
    NUMBER(SocketCount, quantity, Kind::Int, "Populated sockets", ""),
}};

const RecordType MemoryUsageType = {"MemoryUsage", sizeof(MemoryUsage), {
    NUMBER(MemoryUsage, percent, Kind::Int, "Memory in use", "%"),
}};

// The search for the terminator stops at the member's size, so a text that fills its member needs
// none. A 4-byte member holding "ABCD" gives four characters, and one holding "AB", a zero and a
// leftover byte gives "AB". The result is a copy and does not depend on the record afterwards.
std::string text(const unsigned char* record, const Field& field)
{
    const char* start = reinterpret_cast<const char*>(record + field.offset);
    return std::string(start, strnlen(start, field.size));
}

// Widens any integer kind to long long, so signed and unsigned 32-bit values both fit. The caller
// must pass a numeric kind: text or a double would have its first four bytes returned as a number.
long long integer(const unsigned char* record, const Field& field)
{
    const unsigned char* at = record + field.offset;
    switch (field.kind) {
    case Kind::Byte:
        return *at;
    case Kind::Mask:
    case Kind::Code:
        return *at;
    // Read as unsigned to keep the top bit as part of the value: the bytes of 0xFEB00000 give
    // 4272947200, where a signed read would give -22020096.
    case Kind::UInt:
    case Kind::Hex: {
        uint32_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    // Int and Flag come here. The bytes are copied out, not read through a cast pointer, because a
    // record may lie at an address that is not aligned for an int.
    default: {
        int32_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    }
}

// For Double and Threshold only; it copies the full width of a double whatever size the field
// gives.
double real(const unsigned char* record, const Field& field)
{
    double value;
    std::memcpy(&value, record + field.offset, sizeof value);
    return value;
}

// Tells how many elements of an array may be read, which is never more than the array has room
// for. Loops over an array should take their limit from here and not from the counter in the
// record.
size_t elements(const unsigned char* record, const RecordType& type, const Field& field)
{
    if (!field.count)
        return field.capacity;
    // The counters named, "quantity" or "quantityIDE+quantitySCSI"; one that is
    // negative counts none.
    long long total = 0;
    // Each pass handles one counter name. For "quantityIDE+quantitySCSI" the first pass takes 11
    // characters and the second 12, and the loop ends at the terminator.
    for (const char* name = field.count; *name;) {
        const size_t length = std::strcspn(name, "+");
        // The lengths are compared as well as the characters, so that "quantity" does not match a
        // key that merely begins with it. A name that matches no key adds nothing, and a misspelt
        // counter therefore shows up as an empty list.
        for (const Field& counter : type.fields)
            if (std::strlen(counter.key) == length && std::strncmp(counter.key, name, length) == 0)
                total += std::max(integer(record, counter), 0LL);
        // Steps over the plus sign only when there is one; after the last name it stops on the
        // terminator and not past it.
        name += length + (name[length] == '+');
    }
    // A count may say more than the array holds (all the sensors of a kind).
    return size_t(std::min(total, (long long)field.capacity));
}

// Says whether a field holds nothing worth showing, judged from its bytes alone. It cannot tell a
// value that was left at zero from one that was really read as zero.
bool empty(const unsigned char* record, const Field& field)
{
    switch (field.kind) {
    case Kind::Text:
    case Kind::Reading:
        // The first byte is enough, since text() would stop there too; bytes left behind it do not
        // matter.
        return record[field.offset] == 0;
    case Kind::Double:
    case Kind::Threshold:
        return real(record, field) == 0;
    // Containers are not looked into. An array with no elements still returns false here, so a
    // caller that wants to skip it has to ask elements().
    case Kind::Record:
    case Kind::Array:
    case Kind::IntList:
        return false;
    default:
        // Covers the integer kinds, so a flag that is off, a mask with no bits set and code 0 all
        // count as empty.
        return integer(record, field) == 0;
    }
}
