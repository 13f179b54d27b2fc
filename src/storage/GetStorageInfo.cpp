#include "storage/storage.h"

#include "Boundary.h"
#include "Messages.h"
#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

const char* const IdePositions[IdeDrives] = {
    /* hda */ "Primary Master",
    /* hdb */ "Primary Slave",
    /* hdc */ "Secondry Master",
    /* hdd */ "Secondry Slave",
};

namespace {

tamrin::platform::Platform& machine() { return tamrin::platform::current(); }

const unsigned long IdentifyRequest = 0x030D; // HDIO_GET_IDENTITY
const size_t IdentifySize = 512;              // ATA IDENTIFY DEVICE data
const size_t SerialOffset = 20;               // words 10 to 19
const size_t SerialLength = 20;

template <size_t Size> void clear(char (&field)[Size]) { std::memset(field, 0, Size); }

// Reads the kernel text `name` of a drive's directory into `field`, cleared first and
// bounded by it, with its trailing newline removed. False when the file cannot be
// opened; a failed read leaves the field empty.
template <size_t Size> bool ReadKernelText(const char* directory, const char* name, char (&field)[Size])
{
    char path[64];
    std::snprintf(path, sizeof path, "%s%s", directory, name);
    const int fd = machine().open(path, O_RDONLY);
    if (fd < 0)
        return false;
    clear(field);
    if (machine().read(fd, field, Size - 1) < 0)
        clear(field);
    stripret(field);
    machine().close(fd);
    return true;
}

// The serial number of identify data, or the empty text when the drive gives none.
void ReadSerialNumber(int n, char (&SerialNo)[64])
{
    clear(SerialNo);
    char device[16];
    std::snprintf(device, sizeof device, "/dev/hd%c", 'a' + n);
    const int fd = machine().open(device, O_RDONLY);
    if (fd < 0)
        return;
    unsigned char identify[IdentifySize] = {};
    if (machine().ioctl(fd, IdentifyRequest, identify) == 0)
        for (size_t i = 0; i < SerialLength && identify[SerialOffset + i]; ++i)
            SerialNo[i] = char(identify[SerialOffset + i]);
    machine().close(fd);
}

// The kernel's sector count as bytes, in decimal.
void WriteCapacity(char (&size)[64])
{
    const unsigned long long sectors = (unsigned long long)std::strtoll(size, nullptr, 0);
    clear(size);
    DecimalText(size, sizeof size, sectors << 9);
}

// Fills `slot` from drive n's directory; false when the drive is not a disk.
bool ReadDisk(int n, const char* directory, DriveInfo& slot)
{
    if (!ReadKernelText(directory, "media", slot.type) || std::memcmp(slot.type, "disk", 5) != 0)
        return false;
    std::strcpy(slot.type, "hdd");
    ReadKernelText(directory, "model", slot.model);
    if (!ReadKernelText(directory, "capacity", slot.size))
        clear(slot.size); // no capacity: the text of a zero capacity
    WriteCapacity(slot.size);
    std::strcpy(slot.ControllerType, "ide");
    std::strcpy(slot.ControllerNo, IdePositions[n]);
    ReadSerialNumber(n, slot.SerialNo);
    return true;
}

} // namespace

void stripret(char* str)
{
    const size_t length = std::strlen(str);
    if (length && str[length - 1] == '\n')
        str[length - 1] = '\0';
}

namespace {

// The IDE drives that /proc/ide lists, into the record.
void ListDrives(StorageInformation* SI)
{
    if (machine().openDirectory("/proc/ide") != 0) {
        std::fputs(tamrin::messages::NoIdeDevices, stdout);
        SI->quantityIDE = 0;
        return;
    }
    int found = 0;
    for (int n = 0; n < IdeDrives; ++n) {
        char directory[32];
        std::snprintf(directory, sizeof directory, "/proc/ide/ide%d/", n / 2);
        if (machine().openDirectory(directory) != 0)
            continue;
        std::snprintf(directory + std::strlen(directory), 8, "hd%c/", 'a' + n);
        if (machine().openDirectory(directory) != 0)
            continue;
        // A drive that is not a disk leaves its media text in the slot for the next.
        if (ReadDisk(n, directory, SI->driveArray[found]))
            ++found;
    }
    SI->quantityIDE = found;
}

} // namespace

// An exception (a refused allocation) ends the listing, never the caller.
void GetStorageInfo(StorageInformation* SI)
{
    tamrin::AtBoundary([&] { ListDrives(SI); });
}
