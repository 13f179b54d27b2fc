// The IDE disks on the first two channels, as the kernel's /proc/ide tree and each
// drive's identify data tell of them.
#include "storage/Disks.h"
#include "storage/storage.h"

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

namespace tamrin::storage {

namespace {

const unsigned long IdentifyRequest = 0x030D; // HDIO_GET_IDENTITY
const size_t IdentifySize = 512;              // ATA IDENTIFY DEVICE data
const size_t SerialOffset = 20;               // words 10 to 19
const size_t TextSize = 64;                   // the record's text fields

template <size_t Size> void clear(char (&field)[Size]) { std::memset(field, 0, Size); }

std::string DriveDirectory(int n)
{
    char directory[32];
    std::snprintf(directory, sizeof directory, "/proc/ide/ide%d/hd%c/", n / 2, 'a' + n);
    return directory;
}

// Reads the kernel text `name` of a drive's directory into `field`, cleared first and
// bounded by it, with its trailing newline removed. False when the file cannot be
// opened; a failed read leaves the field empty.
bool ReadKernelText(platform::Platform& machine, const std::string& directory, const char* name,
                    char (&field)[TextSize])
{
    const int fd = machine.open((directory + name).c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    clear(field);
    if (machine.read(fd, field, TextSize - 1) < 0)
        clear(field);
    StripNewline(field);
    machine.close(fd);
    return true;
}

// The kernel's sector count as bytes, in decimal.
void WriteCapacity(char (&size)[TextSize])
{
    const unsigned long long sectors = (unsigned long long)std::strtoll(size, nullptr, 0);
    clear(size);
    DecimalText(size, sizeof size, sectors << 9);
}

// Whether drive n's directory opens, asked of the channel's directory first.
bool DriveDirectoryOpens(platform::Platform& machine, int n)
{
    char channel[32];
    std::snprintf(channel, sizeof channel, "/proc/ide/ide%d/", n / 2);
    return machine.openDirectory(channel) == 0 && machine.openDirectory(DriveDirectory(n).c_str()) == 0;
}

} // namespace

bool ReadIdentifySerial(platform::Platform& machine, const std::string& device, char (&serial)[IdentifySerialSize + 1])
{
    clear(serial);
    const int fd = machine.open(device.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    unsigned char identify[IdentifySize] = {};
    const bool answered = machine.ioctl(fd, IdentifyRequest, identify) == 0;
    if (answered)
        for (size_t i = 0; i < IdentifySerialSize && identify[SerialOffset + i]; ++i)
            serial[i] = char(identify[SerialOffset + i]);
    machine.close(fd);
    return answered;
}

// A drive is a disk when its media text is "disk". The media text of a drive that is
// not stays in the record's next free slot until a disk takes the slot.
void ListIdeDisks(platform::Platform& machine, DiskList& list)
{
    list.ideTree = machine.openDirectory("/proc/ide") == 0;
    if (!list.ideTree)
        return;
    for (int n = 0; n < IdeDrives; ++n) {
        char media[TextSize];
        if (!DriveDirectoryOpens(machine, n) || !ReadKernelText(machine, DriveDirectory(n), "media", media))
            continue;
        if (std::memcmp(media, "disk", 5) != 0) {
            list.ideLeftover.assign(media, sizeof media);
            continue;
        }
        Disk disk;
        disk.name = std::string("hd") + char('a' + n);
        disk.path = "/dev/" + disk.name;
        disk.ideDrive = n;
        list.disks.push_back(disk);
        list.ideLeftover.clear();
        ++list.ide;
    }
}

void ReadIdeDrive(platform::Platform& machine, const Disk& disk, DriveInfo& entry)
{
    const std::string directory = DriveDirectory(disk.ideDrive);
    clear(entry.type);
    std::strcpy(entry.type, "hdd");
    ReadKernelText(machine, directory, "model", entry.model);
    if (!ReadKernelText(machine, directory, "capacity", entry.size))
        clear(entry.size); // no capacity: the text of a zero capacity
    WriteCapacity(entry.size);
    std::strcpy(entry.ControllerType, "ide");
    std::strcpy(entry.ControllerNo, IdePositions[disk.ideDrive]);
    char serial[IdentifySerialSize + 1];
    ReadIdentifySerial(machine, disk.path, serial);
    clear(entry.SerialNo);
    std::memcpy(entry.SerialNo, serial, sizeof serial);
}

} // namespace tamrin::storage
