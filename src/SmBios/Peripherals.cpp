// Ports (type 8), power supplies (type 39), cooling devices (type 27), on-board
// devices (type 10), and voltage (type 26) and temperature (type 28) probes.
#include "SmBios/CoolingDevice.h"
#include "SmBios/Fields.h"
#include "SmBios/OnBoardDevice.h"
#include "SmBios/PortInfo.h"
#include "SmBios/Probe.h"
#include "SmBios/SmBios.h"
#include "SmBios/SysPowerSupply.h"
#include "SmBios/Texts.h"

#include <cstddef>
#include <cstring>

using namespace tamrin::smbios;

namespace {

// Answers inventory questions about ports, power supplies, fans, on-board devices and probes from
// the table that the reader holds. A typical getter finds a structure by type and position,
// counted from 1, takes a field at its offset and writes it as text into the caller's buffer; a
// structure that is not found gives -1. Supplies and probes are also filtered by a bit mask, and
// on-board devices are numbered across all their structures. Nothing found is kept between calls,
// so each getter searches again.
constexpr int MaxPorts = 128;
constexpr int MaxSupplies = 32;
constexpr int MaxRedundantSupplies = 31;
constexpr int MaxFans = 63;
// Find narrows a position to an unsigned char, so limits that a loop counts up to must stay at or
// below 255: position 257 would give the first structure again.
constexpr int MaxOnBoardStructures = 127;
constexpr int MaxProbes = 127;  // counted
// One more than is counted, so a search can still return the probe at position 128.
constexpr int ProbesSearched = 128;
constexpr uint16_t NotGiven = 0x8000;
const char NoValue[] = "SmBios can not supply this information";
// An array and not a pointer, because GetPortDecription takes its size, 4 with the NUL.
const char Ellipsis[] = "...";

Item Port(SmBios& reader, int n) { return Find(reader, SmBios::TYPE_PORT_CONNECTOR_INFO, n); }

Item Fan(SmBios& reader, int n) { return Find(reader, SmBios::TYPE_COOLING_DEVICE, n); }

// The supply test: the supply-type field (bits 13-10, lowest bit cleared) lies within
// the mask `type`.
bool PassesSupplyTest(const Structure& supply, int type)
{
    // For characteristics 0x1400 the shift gives 5 and the mask leaves 4. Types 4 and 6 then
    // accept the supply, while type 2 does not, since 4 | 2 is 6. A field of 0 or 1 leaves 0,
    // which passes for every type.
    const unsigned kind = (Word(supply, offsetof(SysPowerSupply, characteristics)) >> 10) & 0x0E;
    return (kind | unsigned(type)) == unsigned(type);
}

// The n-th supply among the first 32 that passes the supply test for `type`.
Item Supply(SmBios& reader, int type, int n)
{
    int passed = 0;
    for (int k = 1; k <= MaxSupplies; ++k) {
        Item item = Find(reader, SmBios::TYPE_SYSTEM_POWER_SUPPLY, k);
        if (!item)
            return std::nullopt;
        // Only supplies that pass are numbered: if the first and third pass, n = 2 returns the
        // third. An n below 1 never equals the count and finds nothing.
        if (PassesSupplyTest(*item, type) && ++passed == n)
            return item;
    }
    return std::nullopt;
}

int SupplyString(SmBios& reader, int type, int n, size_t offset, char* result, unsigned int length)
{
    const Item item = Supply(reader, type, n);
    return item ? CopyItemString(*item, offset, result, length) : -1;
}

// The first probe of `kind` among the first 128 whose location and status byte has
// every bit of `type` set.
Item Probe(SmBios& reader, unsigned char kind, int type)
{
    for (int n = 1; n <= ProbesSearched; ++n) {
        Item item = Find(reader, kind, n);
        if (!item)
            return std::nullopt;
        // A type of 0 matches the first probe. Type 0x03 matches the byte 0x67 as well as 0x63, so
        // table order decides between them.
        if ((Byte(*item, offsetof(VoltageProbe, LocationAndStatus)) & type) == type)
            return item;
    }
    return std::nullopt;
}

int ProbeDescription(SmBios& reader, unsigned char kind, int type, char* result, unsigned int length)
{
    const Item item = Probe(reader, kind, type);
    return item ? CopyItemString(*item, offsetof(VoltageProbe, Description), result, length) : -1;
}

int ProbeStatus(SmBios& reader, unsigned char kind, int type, char* result)
{
    const Item item = Probe(reader, kind, type);
    return item ? WriteText(StatusText(Byte(*item, offsetof(VoltageProbe, LocationAndStatus)) >> 5), result) : -1;
}

// A probe value in its unit; 0x8000 is "Unknown" and -1.
int WriteProbeValue(uint16_t value, int divisor, const char* unit, char* result)
{
    // Tested before the division, which would turn the marker into an ordinary reading: 32768 / 10
    // is 3276.
    if (value == NotGiven)
        return WriteText("Unknown", result, -1);
    // Integer division drops the remainder: 275 in tenths of a degree is written as 27.
    WriteNumber(value / divisor, unit, result);
    return 0;
}

// The present value, which firmware before SMBIOS 2.2 leaves out of the structure.
int ProbeNominal(SmBios& reader, unsigned char kind, int type, int divisor, const char* unit, char* result)
{
    const Item item = Probe(reader, kind, type);
    if (!item)
        return -1;
    // The present value starts at offset 20, so a structure of 20 formatted bytes ends just before
    // it and a full one has 22. What follows the formatted part is strings, not a reading.
    if (item->GetFormatedDataLength() <= offsetof(VoltageProbe, NominalValue))
        return WriteText(NoValue, result, -1);
    return WriteProbeValue(Word(*item, offsetof(VoltageProbe, NominalValue)), divisor, unit, result);
}

// Entries after the header; a structure too short for its header holds none.
int OnBoardCount(const Structure& item)
{
    // Each entry takes two bytes and an odd last byte is ignored: a length of 11 gives 7 / 2 = 3
    // entries.
    return item.GetFormatedDataLength() < 4 ? 0 : (item.GetFormatedDataLength() - 4) / 2;
}

// The structure that holds on-board device n, and the device's offset within it.
Item OnBoardEntry(SmBios& reader, int n, size_t& offset)
{
    // Without this test n = 0 would match the first structure, and its offset would come out as 4
    // - 2 = 2, inside the header.
    if (n < 1)
        return std::nullopt;
    int index = 0;
    for (int k = 1; k <= MaxOnBoardStructures; ++k) {
        Item item = Find(reader, SmBios::TYPE_ON_BOARD_DEVICE_INFO, k);
        if (!item)
            return std::nullopt;
        // Here index is the number of devices in the structures already passed, and it stays below
        // n. With structures of 2 and 3 devices and n = 4, the first is passed, then 2 + 3 reaches
        // 4 and the offset is 4 + 2 * (4 - 2 - 1) = 6, the second entry. A structure without
        // entries is passed over.
        if (index + OnBoardCount(*item) >= n) {
            offset = offsetof(OnBoardDeviceInfo, device) + 2 * size_t(n - index - 1);
            return item;
        }
        index += OnBoardCount(*item);
    }
    return std::nullopt;
}

} // namespace

int SmBios::GetPortQuantity() { return Count(*this, TYPE_PORT_CONNECTOR_INFO, MaxPorts); }

int SmBios::GetPortType(int n, char* result)
{
    const Item item = Port(*this, n);
    return item ? WriteText(PortTypeText(Byte(*item, offsetof(PortInfo, PortType))), result) : -1;
}

// A designator that does not fit ends in "..." within `length`.
int SmBios::GetPortDecription(int n, char* result, unsigned int length)
{
    const Item item = Port(*this, n);
    if (!item)
        return -1;
    const char* text = item->GetString(Byte(*item, offsetof(PortInfo, ExternalDesignator)));
    if (!text || !result)
        return -1;
    const size_t room = sizeof Ellipsis; // the dots and their NUL
    // A text as long as `length` leaves no place for the NUL, so it is shortened: "Keyboard" with
    // length 8 becomes "Keyb...". Below 4 bytes the dots do not fit and length - room would wrap
    // around, so such buffers get a plain bounded copy.
    if (std::strlen(text) < length || length < room) {
        CopyBounded(text, result, length);
        return 0;
    }
    std::memcpy(result, text, length - room);
    std::memcpy(result + length - room, Ellipsis, room);
    return 0;
}

// Uses the same test and limit as Supply, so the result is the highest n that the other supply
// getters find for this type.
int SmBios::GetPSQuantity(int type)
{
    int passed = 0;
    for (int k = 1; k <= MaxSupplies; ++k) {
        const Item item = Find(*this, TYPE_SYSTEM_POWER_SUPPLY, k);
        if (!item)
            break;
        passed += PassesSupplyTest(*item, type) ? 1 : 0;
    }
    return passed;
}

int SmBios::GetPSRedundantQuantity()
{
    int redundant = 0;
    for (int k = 1; k <= MaxRedundantSupplies; ++k) {
        const Item item = Find(*this, TYPE_SYSTEM_POWER_SUPPLY, k);
        if (!item)
            break;
        redundant += Byte(*item, offsetof(SysPowerSupply, PowerUnitGroup)) != 0 ? 1 : 0;
    }
    return redundant;
}

int SmBios::GetPSManufacturer(int type, int n, char* result, unsigned int length)
{
    return SupplyString(*this, type, n, offsetof(SysPowerSupply, manufacturer), result, length);
}

int SmBios::GetPSDeviceName(int type, int n, char* result, unsigned int length)
{
    return SupplyString(*this, type, n, offsetof(SysPowerSupply, DeviceName), result, length);
}

int SmBios::GetPSSerialNo(int type, int n, char* result, unsigned int length)
{
    return SupplyString(*this, type, n, offsetof(SysPowerSupply, SerialNumber), result, length);
}

int SmBios::GetPSStatus(int type, int n, char* result)
{
    const Item item = Supply(*this, type, n);
    return item ? WriteText(SupplyStatusText(Word(*item, offsetof(SysPowerSupply, characteristics)) & 0x07), result)
                : -1;
}

int SmBios::GetPSBiosEnable() { return -1; }

int SmBios::GetFanQuantity() { return Count(*this, TYPE_COOLING_DEVICE, MaxFans); }

int SmBios::GetFanStatus(int n, char* result)
{
    const Item item = Fan(*this, n);
    // The byte holds two values: 0x67 is status 3 in the top three bits and cooling type 7 in the
    // low five.
    return item ? WriteText(StatusText(Byte(*item, offsetof(CoolingDevice, TypeAndStatus)) >> 5), result) : -1;
}

int SmBios::GetFanDescription(int n, char* result)
{
    const Item item = Fan(*this, n);
    return item ? WriteText(CoolingTypeText(Byte(*item, offsetof(CoolingDevice, TypeAndStatus)) & 0x1F), result)
                : -1;
}

int SmBios::GetFanSpeed(int n, char* result)
{
    const Item item = Fan(*this, n);
    if (!item)
        return -1;
    if (item->GetFormatedDataLength() <= offsetof(CoolingDevice, NominalSpeed))
        return WriteText(NoValue, result, -1);
    const uint16_t speed = Word(*item, offsetof(CoolingDevice, NominalSpeed));
    // A fan that does not rotate has no speed to give, so this text goes out without the -1 that a
    // probe's 0x8000 passes.
    if (speed == NotGiven)
        return WriteText("Unknown or the FAN is non-rotating", result);
    WriteNumber(speed, " rpm", result);
    return 0;
}

// Must count entries and limit structures just as OnBoardEntry does, so that each n from 1 to the
// result names a device.
int SmBios::GetOnBoardDevQuantity()
{
    int devices = 0;
    for (int k = 1; k <= MaxOnBoardStructures; ++k) {
        const Item item = Find(*this, TYPE_ON_BOARD_DEVICE_INFO, k);
        if (!item)
            break;
        devices += OnBoardCount(*item);
    }
    return devices;
}

int SmBios::GetOnBoardDevBiosEnable(int n, int& result)
{
    size_t offset = 0;
    const Item item = OnBoardEntry(*this, n, offset);
    // The top bit is the enabled flag: 0x83 gives 1 here and type 3 in GetOnBoardDevType. A device
    // not found also sets 0, so only the return value tells it from a disabled one.
    result = item ? Byte(*item, offset + offsetof(OnBoardDevice, type)) >> 7 : 0;
    return item ? 0 : -1;
}

int SmBios::GetOnBoardDevType(int n, char* result)
{
    size_t offset = 0;
    const Item item = OnBoardEntry(*this, n, offset);
    return item ? WriteText(OnBoardTypeText(Byte(*item, offset + offsetof(OnBoardDevice, type)) & 0x7F), result)
                : -1;
}

// Takes no length, so the caller's buffer must have room for the whole firmware string and its
// NUL.
int SmBios::GetOnBoardDevDescription(int n, char* result)
{
    size_t offset = 0;
    const Item item = OnBoardEntry(*this, n, offset);
    if (!item)
        return -1;
    const char* text = item->GetString(Byte(*item, offset + offsetof(OnBoardDevice, Description)));
    return text ? WriteText(text, result) : -1;
}

int SmBios::GetVoltageProbeQuantity() { return Count(*this, TYPE_VOLTAGE_PROBE, MaxProbes); }

// In the voltage and temperature getters `type` is the mask that Probe matches, not a position up
// to the probe quantity.
int SmBios::GetVoltageDescription(int type, char* result, unsigned int length)
{
    return ProbeDescription(*this, TYPE_VOLTAGE_PROBE, type, result, length);
}

int SmBios::GetVoltageStatus(int type, char* result) { return ProbeStatus(*this, TYPE_VOLTAGE_PROBE, type, result); }

int SmBios::GetVoltageCurrent(int type, char* result)
{
    return ProbeNominal(*this, TYPE_VOLTAGE_PROBE, type, 1, " mv", result);
}

int SmBios::GetVoltageMax(int type, char* result)
{
    // The limits lie ahead of the present value in the structure, so they are read without the
    // length test of ProbeNominal.
    const Item item = Probe(*this, TYPE_VOLTAGE_PROBE, type);
    return item ? WriteProbeValue(Word(*item, offsetof(VoltageProbe, MaximumValue)), 1, " mv", result) : -1;
}

int SmBios::GetVoltageMin(int type, char* result)
{
    const Item item = Probe(*this, TYPE_VOLTAGE_PROBE, type);
    return item ? WriteProbeValue(Word(*item, offsetof(VoltageProbe, MinimumValue)), 1, " mv", result) : -1;
}

int SmBios::GetTemperatureProbeQuantity() { return Count(*this, TYPE_TEMPERATURE_PROBE, MaxProbes); }

int SmBios::GetTemperatureDescription(int type, char* result, unsigned int length)
{
    return ProbeDescription(*this, TYPE_TEMPERATURE_PROBE, type, result, length);
}

int SmBios::GetTemperatureStatus(int type, char* result)
{
    return ProbeStatus(*this, TYPE_TEMPERATURE_PROBE, type, result);
}

int SmBios::GetTemperatureCurrent(int type, char* result)
{
    // Temperatures are stored in tenths of a degree, hence the divisor: 350 is written as 35.
    return ProbeNominal(*this, TYPE_TEMPERATURE_PROBE, type, 10, " C", result);
}
