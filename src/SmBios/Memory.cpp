// Memory: the controller (type 5) with its modules (type 6), and the memory devices
// (type 17) of newer firmware; the summary of populated banks built from either.
#include "SmBios/Fields.h"
#include "SmBios/MemController.h"
#include "SmBios/MemDevice.h"
#include "SmBios/MemModule.h"
#include "SmBios/SmBios.h"
#include "SmBios/Texts.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstring>

using namespace tamrin::smbios;

namespace {

constexpr int MaxStructures = 255;     // of one type, the most GetItem can name
constexpr int MaxModuleHandle = 127;   // larger module handles are not believed
constexpr int BankCount = 16;          // banks the summary holds
constexpr uint16_t NoDevice = 0;
constexpr uint16_t SizeNotGiven = 0xFFFF;
constexpr uint16_t SizeInKB = 0x8000;

// Only the first controller is ever consulted; modules listed by a second one are not reached
// through it.
Item Controller(SmBios& reader) { return Find(reader, SmBios::TYPE_MEMORY_CONTROLLER, 1); }

Item Device(SmBios& reader, int n) { return Find(reader, SmBios::TYPE_MEMORY_DEVICE, n); }

// Modules are found by handle, unlike devices, which are found by ordinal.
Item Module(SmBios& reader, int handle)
{
    return FindByHandle(reader, SmBios::TYPE_MEMORY_MODULE, handle, MaxStructures);
}

uint8_t ListedModules(const Structure& controller)
{
    return Byte(controller, offsetof(MemController, NumberOfPopulatedSlot));
}

// The controller's k-th module handle (k from 0). A count that claims more handles than
// the structure holds names nothing beyond it: those read as 0, as any absent field.
uint16_t ModuleHandleAt(const Structure& controller, int k)
{
    // Handles start at offset 15, two bytes each. A structure of length 19 holds k = 0 and 1; k =
    // 2 would need bytes 19 and 20 and gives 0. Checking both bytes also keeps half a handle from
    // being read as a small one.
    const size_t offset = offsetof(MemController, ModuleHandles) + 2 * size_t(k);
    return offset + 2 <= controller.GetFormatedDataLength() ? Word(controller, offset) : 0;
}

// A module's size in MB, 0 for the codes without a size. Codes of 2^31 MB and more
// (no module is that large) are taken as sizes that cannot be determined.
unsigned long long ModuleMegabytes(uint8_t coded)
{
    // Bit 7 is not part of the size: 0x09 and 0x89 both give 512 MB. Code 0 gives 1 MB, so a
    // result of 0 can only mean no size.
    const unsigned exponent = coded & 0x7F;
    return exponent >= 31 ? 0 : 1ull << exponent;
}

// Whether `text` with every character outside '0' to 'z' left out (as SmBios::trim
// leaves it) is `trimmed`; the text itself is the table's and stays as it is.
bool EqualsTrimmed(const char* text, const char* trimmed)
{
    // "DIMM 1" equals "DIMM1", since the space is passed over. If `trimmed` ends first, its NUL
    // differs from the next kept character and the comparison stops before reading beyond it.
    for (; *text; ++text) {
        if (*text < '0' || *text > 'z')
            continue;
        if (*trimmed++ != *text)
            return false;
    }
    return *trimmed == 0;
}

// Accepts null because GetString gives null for a missing string. The match is case-sensitive.
bool Contains(const char* text, const char* part) { return text && std::strstr(text, part); }

// A memory device's size in MB; 0 when missing, empty or not given.
int DeviceMegabytes(uint16_t coded)
{
    // Tested before the unit bit, which 0xFFFF also has set; otherwise it would come out as 31 MB.
    if (coded == SizeNotGiven)
        return 0;
    // 0x8400 is 1024 KB and gives 1; amounts below 1024 KB round down to 0.
    const int amount = coded & 0x7FFF;
    return coded & SizeInKB ? amount / 1024 : amount;
}

// ROM, FLASH, EEPROM, FEPROM, EPROM and RDRAM do not count as installed memory.
bool CountsAsMemory(uint8_t type) { return !(type >= 0x08 && type <= 0x0C) && type != 0x11; }

// The slot a locator names: a last digit d, or d followed by 'A' (4d + 1) or 'B' (4d + 2).
void ApplySlotNumber(const char* locator, int& SlotNumber)
{
    // The scan goes on after a match, so the last fitting digit wins: "DIMM12" gives 2, "DIMM3"
    // gives 3 and "DIMM2A" gives 9. Without a match SlotNumber keeps its value.
    for (const char* c = locator; *c; ++c) {
        if (!std::isdigit(static_cast<unsigned char>(*c)))
            continue;
        const int d = *c - '0';
        if (c[1] == 0)
            SlotNumber = d;
        else if (c[1] == 'A')
            SlotNumber = 4 * d + 1;
        else if (c[1] == 'B')
            SlotNumber = 4 * d + 2;
    }
}

} // namespace

int SmBios::ExistMemCtl() { return Controller(*this) ? 1 : 0; }

// True only if the controller lists at least one module and none of the listed handles is 0. A
// count that exceeds the structure's length fails too, since the handles beyond it read as 0.
// Handles above MaxModuleHandle still pass here.
int SmBios::ExistMemModule()
{
    const Item controller = Controller(*this);
    if (!controller || ListedModules(*controller) == 0)
        return 0;
    for (int k = 0; k < ListedModules(*controller); ++k)
        if (ModuleHandleAt(*controller, k) == 0)
            return 0;
    return 1;
}

int SmBios::ExistMemDev()
{
    // Looks for the first device whose locators look like a memory slot. The search ends with 0 at
    // the first device that is missing or has no bank locator string.
    for (int n = 1; n <= MaxStructures; ++n) {
        const Item item = Device(*this, n);
        if (!item)
            return 0;
        const char* bank = item->GetString(Byte(*item, offsetof(MemDevice, BankLocator)));
        if (!bank)
            return 0;
        const char* device = item->GetString(Byte(*item, offsetof(MemDevice, DeviceLocator)));
        // Masks off the unit bit, so 0x8000 counts as unsized while 0xFFFF counts as sized. Only
        // the "BANK" test depends on it.
        const bool sized = (Word(*item, offsetof(MemDevice, size)) & 0x7FFF) != 0;
        if (Contains(bank, "Bank") || (Contains(bank, "BANK") && sized) || Contains(device, "Dimm") ||
            Contains(device, "DIMM"))
            return 1;
    }
    return 0;
}

int SmBios::GetValidMemModuleHandle(int n)
{
    // n counts from 0. An index out of range and a handle that is not believed both give 0, which
    // callers treat as the end of the list.
    const Item controller = Controller(*this);
    if (!controller || n < 0 || n >= ListedModules(*controller))
        return 0;
    const uint16_t handle = ModuleHandleAt(*controller, n);
    return handle >= 1 && handle <= MaxModuleHandle ? handle : 0;
}

int SmBios::GetMemModuleQuantity()
{
    // Counts up to the first handle that is 0 or too large: handles 5, 6, 200, 7 give 2. The loop
    // ends at the latest at the listed count, where the handle lookup gives 0.
    int n = 0;
    while (GetValidMemModuleHandle(n) != 0)
        ++n;
    return n;
}

int SmBios::GetMemModuleSize(int handle, char* result)
{
    if (handle == 0)
        return -1;
    const Item item = Module(*this, handle);
    if (!item)
        return -1;
    // A code without a size still returns 0 but leaves the result untouched, so callers must start
    // with an empty text to notice it, as RecordModules does. The cast is in range because sizes
    // stop at 2^30 MB.
    const unsigned long long megabytes = ModuleMegabytes(Byte(*item, offsetof(MemModule, IntalledSize)));
    if (megabytes)
        WriteNumber(int(megabytes), " MB", result);
    return 0;
}

int SmBios::GetMemModuleSpeed(int handle, char* result)
{
    const Item item = Module(*this, handle);
    if (!item)
        return -1;
    // A speed that is not given is reported as -1, like a missing module, and nothing is written.
    const uint8_t speed = Byte(*item, offsetof(MemModule, CurrentSpeed));
    if (speed == 0)
        return -1;
    WriteNumber(speed, " ns", result);
    return 0;
}

int SmBios::GetMemModuleType(int handle, char* result)
{
    const Item item = Module(*this, handle);
    if (!item)
        return -1;
    // Type bits without a text leave the result as it was and still count as success.
    if (const char* text = ModuleTypeText(Word(*item, offsetof(MemModule, CurrentMemType))))
        WriteText(text, result);
    return 0;
}

int SmBios::GetMemBankConnector(int handle)
{
    const Item item = Module(*this, handle);
    // The raw byte, 0 to 255, so -1 stays distinct as the sign of a missing module.
    return item ? Byte(*item, offsetof(MemModule, bankConnections)) : -1;
}

int SmBios::GetMemModuleLocate(int handle, char* result, unsigned int length)
{
    const Item item = Module(*this, handle);
    // The designation is accepted only as string number 1; with another number nothing is copied.
    // The copy carries no terminator, so the caller's buffer must be zeroed first.
    if (!item || Byte(*item, offsetof(MemModule, designation)) != 1)
        return -1;
    return CopyItemString(*item, offsetof(MemModule, designation), result, length);
}

// Returns -1 for no such device, 1 for a device without a usable size and 0 when a size was
// written. RecordDevices uses the difference to stop, skip or record.
int SmBios::GetMemDevSize(int n, char* result)
{
    const Item item = Device(*this, n);
    if (!item)
        return -1;
    const uint16_t size = Word(*item, offsetof(MemDevice, size));
    if (size == NoDevice)
        return WriteText("No Mem Device", result, 1);
    if (size == SizeNotGiven)
        return WriteText("Unknown", result, 1);
    // Catches 0x8000, zero KB, without writing a text.
    if ((size & 0x7FFF) == 0)
        return 1;
    // The amount keeps its own unit here: 0x8200 gives "512 KB" and 0x0400 gives "1024 MB".
    WriteNumber(size & 0x7FFF, size & SizeInKB ? " KB" : " MB", result);
    return 0;
}

int SmBios::GetMemDevSize(int n)
{
    const Item item = Device(*this, n);
    // Always in MB, and 0 for a missing device as well as for one without a size; use the text
    // form to tell them apart.
    return item ? DeviceMegabytes(Word(*item, offsetof(MemDevice, size))) : 0;
}

int SmBios::GetMemDevType(int n, char* result)
{
    const Item item = Device(*this, n);
    return item ? WriteText(DeviceTypeText(Byte(*item, offsetof(MemDevice, MemoryType))), result) : -1;
}

int SmBios::GetMemDevTypeDetail(int n, char* result)
{
    const Item item = Device(*this, n);
    if (!item)
        return -1;
    AppendTypeDetailText(Word(*item, offsetof(MemDevice, TypeDetail)), result);
    return 0;
}

int SmBios::GetMemDevSpeed(int n, char* result)
{
    const Item item = Device(*this, n);
    if (!item)
        return -1;
    const uint16_t speed = Word(*item, offsetof(MemDevice, Speed));
    if (speed == 0)
        return -1;
    WriteNumber(speed, " MHZ", result);
    return 0;
}

int SmBios::GetMemDevManufacturer(int n, char* result, unsigned int length)
{
    const Item item = Device(*this, n);
    // Copied without a terminator, as CopyBounded does, so the result buffer must hold zeros
    // beforehand.
    return item ? CopyItemString(*item, offsetof(MemDevice, manufacture), result, length) : -1;
}

int SmBios::GetMemDevLocator(int n, char* result, unsigned int length)
{
    const Item item = Device(*this, n);
    if (!item || Byte(*item, offsetof(MemDevice, DeviceLocator)) != 1)
        return -1;
    return CopyItemString(*item, offsetof(MemDevice, DeviceLocator), result, length);
}

int SmBios::GetProperMemDev(char* name)
{
    if (!name)
        return 0;
    // Gives the ordinal of the first device whose locator matches, or 0. The walk also ends with 0
    // at a device whose locator is not string number 1, so devices behind it are not compared.
    for (int n = 1; n <= MaxStructures; ++n) {
        const Item item = Device(*this, n);
        if (!item || Byte(*item, offsetof(MemDevice, DeviceLocator)) != 1)
            return 0;
        const char* locator = item->GetString(1);
        if (!locator)
            return 0;
        // Changes the caller's text in place. Repeating it each round does no more, since a
        // trimmed name has nothing left to remove.
        trim(name);
        if (EqualsTrimmed(locator, name))
            return n;
    }
    return 0;
}

// Counted wide: a 16-bit count of megabytes would report 64 GB as nothing.
int SmBios::GetMemoryTotalSize()
{
    // One of the two sums stays 0: devices are added only if the modules gave nothing, so memory
    // described by both structure types is not counted twice.
    unsigned long long modules = 0, devices = 0; // MB; devices only without module sizes
    for (int n = 1; n <= MaxStructures; ++n) {
        const Item item = Find(*this, TYPE_MEMORY_MODULE, n);
        if (!item)
            break;
        // Walks all type 6 structures, whether or not the controller lists them, so the total can
        // exceed the sum of the recorded banks.
        modules += ModuleMegabytes(Byte(*item, offsetof(MemModule, IntalledSize)));
    }
    for (int n = 1; modules == 0 && n <= MaxStructures; ++n) {
        const Item item = Device(*this, n);
        if (!item)
            break;
        if (CountsAsMemory(Byte(*item, offsetof(MemDevice, MemoryType))))
            devices += unsigned(DeviceMegabytes(Word(*item, offsetof(MemDevice, size))));
    }
    // Two modules of 2^30 MB already make 2^31, one more than an int holds, hence the cap.
    return int(std::min<unsigned long long>(modules + devices, INT_MAX));
}

namespace {

void RecordModules(SmBios& reader, LocalMemInfo& summary)
{
    const int modules = reader.GetMemModuleQuantity();
    // Asked once before the loop; it decides whether modules may be matched with type 17 devices
    // at all.
    const bool devices = reader.ExistMemDev() == 1;
    for (int n = 0; n < modules && summary.quantity < BankCount; ++n) {
        const int handle = reader.GetValidMemModuleHandle(n);
        Scratch size;
        reader.GetMemModuleSize(handle, size.text);
        // The empty text, not the return value, marks a module without a size. Skipping before a
        // bank is taken keeps the recorded banks contiguous.
        if (!size.text[0])
            continue;
        BankInfo& bank = summary.bank[summary.quantity++];
        size.To(bank.size);
        Scratch type, speed;
        reader.GetMemModuleType(handle, type.text);
        type.To(bank.type);
        reader.GetMemModuleSpeed(handle, speed.text);
        speed.To(bank.speed);

        // Zeroed because the copy adds no NUL; at most 63 characters are copied, so the last byte
        // ends the text.
        char locator[64] = {};
        reader.GetMemModuleLocate(handle, locator, sizeof locator);
        // Must come before GetProperMemDev, which trims the locator in place. Trimming would join
        // "1 A" into "1A" and change the slot from none to 5.
        ApplySlotNumber(locator, bank.SlotNumber);
        // The module itself has no type detail or manufacturer; they come from the device with the
        // same locator and stay empty if there is none.
        const int device = devices ? reader.GetProperMemDev(locator) : 0;
        if (device) {
            Scratch detail;
            reader.GetMemDevTypeDetail(device, detail.text);
            detail.To(bank.TypeDetail);
            reader.GetMemDevManufacturer(device, bank.manufacturer, sizeof bank.manufacturer);
        }
    }
}

void RecordDevices(SmBios& reader, LocalMemInfo& summary)
{
    for (int n = 1; n <= MaxStructures && summary.quantity < BankCount; ++n) {
        Scratch size;
        const int sized = reader.GetMemDevSize(n, size.text);
        // Only a missing device gives -1, so this is the end of the list.
        if (sized == -1)
            break;
        if (sized == 1)
            continue;
        // ROM and flash devices with a size are recorded here too, though GetMemoryTotalSize
        // leaves them out.
        BankInfo& bank = summary.bank[summary.quantity++];
        size.To(bank.size);
        Scratch type, detail, speed;
        reader.GetMemDevType(n, type.text);
        type.To(bank.type);
        reader.GetMemDevTypeDetail(n, detail.text);
        detail.To(bank.TypeDetail);
        reader.GetMemDevSpeed(n, speed.text);
        speed.To(bank.speed);
        reader.GetMemDevManufacturer(n, bank.manufacturer, sizeof bank.manufacturer);

        char locator[64] = {};
        reader.GetMemDevLocator(n, locator, sizeof locator);
        // Here the locator is trimmed before the slot is derived, unlike in RecordModules, so
        // "DIMM 2 B" gives 10.
        SmBios::trim(locator);
        ApplySlotNumber(locator, bank.SlotNumber);
    }
}

} // namespace

int SmBios::GetMemoryInformation(LocalMemInfo* buffer)
{
    if (!buffer)
        return -1;
    // The zeroing is relied on later: quantity counts up from 0, manufacturer copies bring no NUL,
    // and SlotNumber stays 0 when no slot is derived.
    std::memset(buffer, 0, sizeof *buffer);
    // Modules take precedence; devices are recorded only if the controller or its module list is
    // unusable.
    if (ExistMemCtl() && ExistMemModule()) {
        RecordModules(*this, *buffer);
    } else if (ExistMemDev()) {
        RecordDevices(*this, *buffer);
    } else {
        // The total is still filled in although the call reports -1, so a caller may use it
        // without any banks.
        buffer->TotalSize = GetMemoryTotalSize();
        return -1;
    }
    buffer->TotalSize = GetMemoryTotalSize();
    return 0;
}
