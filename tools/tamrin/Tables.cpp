/*
 * Prints sections whose records need more than the generic field walk: sensors, thresholds, PCI
 * functions, drives and the BMC version. Each show function prints the title first and stops there
 * if the section was not answered; otherwise it copies the record out of its bytes, limits the
 * quantity to the array's size and builds rows of text under a header row for printTable. The six
 * threshold columns are defined once and drive reading, writing, comparing and printing alike.
 * thresholdNames pairs nameless threshold entries with sensor records, and showThresholds expects
 * its result in the same order.
 */
#include "Tables.h"

#include "Units.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>

// The order runs from the lowest limit to the highest and has to match the header texts "LNR" to
// "UNR" that the tables below spell out, because addThresholds appends the values in this order.
const ThresholdColumn thresholdColumns[6] = {
    {"LNR", "lower_non_recoverable", offsetof(SensorThresholdInfo, LowerNonRecoverThreshold)},
    {"LC", "lower_critical", offsetof(SensorThresholdInfo, LowerCriticalThreshold)},
    {"LNC", "lower_non_critical", offsetof(SensorThresholdInfo, LowerNonCriticalThreshold)},
    {"UNC", "upper_non_critical", offsetof(SensorThresholdInfo, UpperNonCriticalThresholdValue)},
    {"UC", "upper_critical", offsetof(SensorThresholdInfo, UpperCriticalThresholdValue)},
    {"UNR", "upper_non_recoverable", offsetof(SensorThresholdInfo, UpperNonRecoverThresholdValue)},
};

double thresholdValue(const SensorThresholdInfo& info, const ThresholdColumn& column)
{
    double value;
    // Copied through bytes instead of a double pointer, because a double in these records is only
    // 4-aligned.
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&info) + column.offset, sizeof value);
    return value;
}

void setThresholdValue(SensorThresholdInfo& info, const ThresholdColumn& column, double value)
{
    std::memcpy(reinterpret_cast<unsigned char*>(&info) + column.offset, &value, sizeof value);
}

namespace {

// The three sensor records share one layout but the name of the reading; each is read
// as a fan's.
static_assert(sizeof(FAN_DEVICE) == sizeof(VOLTAGE_PROBE) &&
                  sizeof(FAN_DEVICE) == sizeof(TEMPERATURE_PROBE),
              "the sensor records differ");
// Equal sizes alone would not do: sensorsIn copies any of the three kinds into FAN_DEVICE, so
// speed has to lie where the voltage or temperature reading is.
static_assert(offsetof(FAN_DEVICE, speed) == offsetof(VOLTAGE_PROBE, CurrentVoltage) &&
                  offsetof(FAN_DEVICE, speed) == offsetof(TEMPERATURE_PROBE, CurrentTemperature),
              "the readings lie apart");

std::string number(double value)
{
    char text[32];
    // %g keeps six significant digits and drops trailing zeros: 12.50 prints as 12.5 and 3000.0 as
    // 3000.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The records carry no mask of the thresholds a sensor has: 0 stands for none.
std::string threshold(double value) { return value == 0 ? "na" : number(value); }

// The array's size comes from its type, so a field filled to the last byte without a NUL is still
// read only to its end. A plain char pointer does not fit this template.
template <size_t N>
std::string text(const char (&field)[N])
{
    return printable(std::string(field, strnlen(field, N)));
}

// A title, and "not readable" when the source did not answer; false then.
bool titled(const Section& section)
{
    std::printf("%s\n", section.title.c_str());
    if (section.status == Section::Answered)
        return true;
    // Only the source of the first problem is named here.
    std::printf("  not readable%s\n",
                section.problems.empty() ? "" : (": " + section.problems[0].source).c_str());
    return false;
}

void addThresholds(std::vector<std::string>& row, const SensorThresholdInfo& info)
{
    for (const auto& column : thresholdColumns)
        row.push_back(threshold(thresholdValue(info, column)));
}

bool noThresholds(const SensorThresholdInfo& info)
{
    for (const auto& column : thresholdColumns)
        if (thresholdValue(info, column) != 0)
            return false;
    return true;
}

} // namespace

// Works for the three sensor kinds only: it relies on the int quantity at the start of the record
// and on the array being the second field of the type.
std::vector<FAN_DEVICE> sensorsIn(const Section& section)
{
    int quantity;
    std::memcpy(&quantity, section.record.data(), sizeof quantity);
    const Field& array = section.type->fields[1];
    // A negative quantity gives no sensors, and one above the capacity is cut to it: 70 with room
    // for 64 gives 64. The sign is tested first, as -1 cast to size_t would pass for a huge count.
    const size_t count = quantity <= 0 ? 0 : std::min(size_t(quantity), array.capacity);
    std::vector<FAN_DEVICE> sensors(count);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(&sensors[i], section.record.data() + array.offset + i * sizeof(FAN_DEVICE),
                    sizeof(FAN_DEVICE));
    return sensors;
}

void showSensors(const Section& section)
{
    if (!titled(section))
        return;
    int quantity;
    std::memcpy(&quantity, section.record.data(), sizeof quantity);
    const Field& array = section.type->fields[1];
    // This is the quantity as the library reported it, which can be larger than the number of rows
    // below.
    printTable({{section.type->fields[0].label, std::to_string(quantity)}}, "  ");
    const std::vector<FAN_DEVICE> sensors = sensorsIn(section);
    const size_t count = sensors.size();
    bool ranges = false;
    // One sensor with a minimum or maximum is enough to show both columns for the whole table,
    // since each row needs the same cells as the header.
    for (const FAN_DEVICE& sensor : sensors)
        ranges = ranges || sensor.min[0] || sensor.max[0];
    // The reading's heading is taken from the record type, so that voltages and temperatures get
    // their own label although they are read as fans.
    std::vector<std::string> header{"Number", "Sensor", array.element->fields[2].label, "State"};
    if (ranges)
        header.insert(header.end(), {"Minimum", "Maximum"});
    header.insert(header.end(), {"Entity", "Type", "LNR", "LC", "LNC", "UNC", "UC", "UNR"});
    std::vector<std::vector<std::string>> rows{header};
    for (const FAN_DEVICE& sensor : sensors) {
        // The reading is kept raw here, because sensorState and readingInWords both work from the
        // library's text; it is made printable only for the cell.
        const std::string reading(sensor.speed, strnlen(sensor.speed, sizeof sensor.speed));
        // The library's text of the state where it has one; else the thresholds'.
        const std::string state = sensor.desc[0] ? text(sensor.desc) : sensorState(reading, sensor.sti);
        std::vector<std::string> row{std::to_string(sensor.sensorNumber), text(sensor.IdString),
                                     printable(readingInWords(reading)), state};
        if (ranges)
            row.insert(row.end(), {printable(readingInWords(std::string(sensor.min, strnlen(sensor.min, 16)))),
                                   printable(readingInWords(std::string(sensor.max, strnlen(sensor.max, 16))))});
        // The cells are appended in the order of the header: the optional range, entity and type,
        // then the six thresholds.
        row.insert(row.end(), {std::to_string(sensor.DeviceID), std::to_string(sensor.SensorType)});
        addThresholds(row, sensor.sti);
        rows.push_back(row);
    }
    if (count)
        printTable(rows, "  ");
}

std::vector<std::string> thresholdNames(const SensorThresholdInformation& thresholds,
                                        const std::vector<const Section*>& sensors)
{
    // One kind's sensors with the position after the last one matched, so that no sensor gives its
    // name twice.
    struct Listed {
        std::vector<FAN_DEVICE> sensors;
        size_t next = 0;
    };
    std::vector<Listed> kinds;
    // A section that was not answered still gets an entry, but an empty one, so it simply never
    // matches.
    for (const Section* section : sensors)
        kinds.push_back({section->status == Section::Answered ? sensorsIn(*section)
                                                              : std::vector<FAN_DEVICE>(),
                         0});
    // Threshold entries carry no sensor number, so entity, type and all six limits together serve
    // as the key. The doubles are compared exactly, as both sides are taken from the library's
    // records without any arithmetic.
    const auto same = [](const SensorThresholdInfo& a, const SensorThresholdInfo& b) {
        if (a.DeviceID != b.DeviceID || a.SensorType != b.SensorType)
            return false;
        for (const auto& column : thresholdColumns)
            if (thresholdValue(a, column) != thresholdValue(b, column))
                return false;
        return true;
    };
    std::vector<std::string> names;
    const int count = std::min(std::max(thresholds.quantity, 0), 64);
    for (int i = 0; i < count; ++i) {
        std::string name;
        // The first sensor after those named already that has these thresholds.
        for (Listed& kind : kinds) {
            // The search uses its own index, so a kind without a match keeps its position for the
            // next entry. Two fans with equal limits are told apart by order: the first entry
            // takes sensor 0 and sets next to 1, the second starts there and takes sensor 1.
            size_t at = kind.next;
            while (at < kind.sensors.size() &&
                   !same(kind.sensors[at].sti, thresholds.SensorThreshold[i]))
                ++at;
            if (at < kind.sensors.size()) {
                name = text(kind.sensors[at].IdString);
                kind.next = at + 1;
                break;
            }
        }
        // An entry without a match adds an empty name, which keeps names[i] in step with
        // SensorThreshold[i].
        names.push_back(name);
    }
    return names;
}

void showThresholds(const Section& section, const std::vector<std::string>& names)
{
    if (!titled(section))
        return;
    const auto list = recordOf<SensorThresholdInformation>(section);
    std::vector<std::vector<std::string>> rows{
        {"Sensor", "Entity", "Type", "LNR", "LC", "LNC", "UNC", "UC", "UNR"}};
    const int count = std::min(std::max(list.quantity, 0), 64);
    for (int i = 0; i < count; ++i) {
        const SensorThresholdInfo& info = list.SensorThreshold[i];
        // The listing fills a position with no sensor behind it with zeros.
        if (info.DeviceID == 0 && info.SensorType == 0 && noThresholds(info))
            continue;
        // Names are looked up by the position i in the record, not by the row, because skipped
        // entries make the two differ. Missing and empty names both show as "-".
        std::vector<std::string> row{size_t(i) < names.size() && !names[size_t(i)].empty()
                                         ? names[size_t(i)]
                                         : "-",
                                     std::to_string(info.DeviceID), std::to_string(info.SensorType)};
        addThresholds(row, info);
        rows.push_back(row);
    }
    // The header row is subtracted, so this counts the sensors listed, not the record's quantity
    // with its blank positions.
    printTable({{"Sensors", std::to_string(rows.size() - 1)}}, "  ");
    if (rows.size() > 1)
        printTable(rows, "  ");
}

void showPci(const Section& section, const std::vector<pci::Function>& found)
{
    if (!titled(section))
        return;
    const auto list = recordOf<DeviceInformation>(section);
    printTable({{"Functions", std::to_string(list.quantity)}}, "  ");
    std::vector<std::vector<std::string>> rows{
        {"Position", "Class", "Subclass", "IDs", "Revision", "IRQ", "BAR0", "Status"}};
    const int count = std::min(std::max(list.quantity, 0), 64);
    for (int i = 0; i < count; ++i) {
        const DEV& dev = list.dev[i];
        // The -1 values stay if the description cannot be parsed.
        int bus = -1, device = -1, function = -1;
        char position[16] = "?", ids[16] = "", revision[16], bar[16];
        // All three numbers have to be read before a position is shown, else it stays "?". "bus:0,
        // dev:31, func:3" becomes "00:1f.3", the hexadecimal form that lspci uses.
        if (std::sscanf(dev.desc, "bus:%d, dev:%d, func:%d", &bus, &device, &function) == 3)
            std::snprintf(position, sizeof position, "%02x:%02x.%x", unsigned(bus) & 0xFF,
                          unsigned(device) & 0x1F, unsigned(function) & 7);
        // The record has no vendor and device IDs, so they are looked up by position in the
        // separately scanned list; without a match the cell stays empty.
        for (const pci::Function& f : found)
            if (f.bus == bus && f.device == device && f.function == function)
                std::snprintf(ids, sizeof ids, "[%04x:%04x]", f.vendorId, f.deviceId);
        std::snprintf(revision, sizeof revision, "rev %02x", unsigned(dev.revision) & 0xFF);
        std::snprintf(bar, sizeof bar, "0x%08x", uint32_t(dev.IOBase));
        rows.push_back({position, text(dev.model), text(dev.type), ids, revision,
                        std::to_string(dev.IRQ), bar, text(dev.status)});
    }
    if (count)
        printTable(rows, "  ");
}

namespace {

// A drive as people read it: its position or kernel name, its bus or transport, then what
// the library read of it.
std::vector<std::string> driveRow(const DriveInfo& drive)
{
    const std::string size = text(drive.size);
    // The unit is added only to a size that is there; " bytes" alone would keep an otherwise empty
    // column from being dropped.
    return {text(drive.ControllerNo), text(drive.ControllerType), text(drive.type), text(drive.model),
            size.empty() ? size : size + " bytes", text(drive.SerialNo), text(drive.FirmwareVersion)};
}

// The rows without the columns that no row fills (IDE drives have no firmware text).
std::vector<std::vector<std::string>> withoutEmptyColumns(std::vector<std::vector<std::string>> rows)
{
    // Goes from the last column to the first, so that an erased column shifts only those already
    // checked. With seven columns it visits 6 down to 0. It needs rows[0], the header, to exist.
    for (size_t column = rows[0].size(); column-- > 0;) {
        bool used = false;
        // Starts at 1 because the header is never empty and would mark each column as used.
        for (size_t row = 1; row < rows.size() && !used; ++row)
            used = !rows[row][column].empty();
        if (!used)
            for (auto& row : rows)
                row.erase(row.begin() + std::ptrdiff_t(column));
    }
    return rows;
}

void printDrives(const DriveInfo* drives, size_t count, const char* name, const char* bus)
{
    // Returning here also keeps withoutEmptyColumns from getting a header alone, all of whose
    // columns it would remove.
    if (!count)
        return;
    std::vector<std::vector<std::string>> rows{
        {name, bus, "Type", "Model", "Size", "Serial number", "Firmware"}};
    for (size_t i = 0; i < count; ++i)
        rows.push_back(driveRow(drives[i]));
    printTable(withoutEmptyColumns(rows), "  ");
}

} // namespace

void showStorage(const Section& section)
{
    if (!titled(section))
        return;
    const auto storage = recordOf<StorageInformation>(section);
    printTable({{section.type->fields[0].label, std::to_string(storage.quantityIDE)},
                {section.type->fields[1].label, std::to_string(storage.quantitySCSI)}},
               "  ");
    // The IDE drives come first in the array, the disks of /sys/block after them.
    const size_t held = std::size(storage.driveArray);
    // Both counts are limited to the array: IDE drives take what they need first, and the others
    // get at most the remaining slots, so the two ranges neither overlap nor pass the end.
    const size_t ide = std::min(size_t(std::max(storage.quantityIDE, 0)), held);
    const size_t other = std::min(size_t(std::max(storage.quantitySCSI, 0)), held - ide);
    printDrives(storage.driveArray, ide, "Position", "Bus");
    printDrives(storage.driveArray + ide, other, "Disk", "Transport");
}

void showBmcVersion(const Section& section)
{
    if (!titled(section))
        return;
    const auto version = recordOf<BmcVersion>(section);
    // As ipmitool mc info gives it: the minor revision in two digits.
    char revision[16];
    // The padding matters: major 1 with minor 5 prints as 1.05, which without it would read as
    // 1.5.
    std::snprintf(revision, sizeof revision, "%u.%02u", version.major, version.minor);
    printTable({{"Firmware revision", revision}}, "  ");
}
