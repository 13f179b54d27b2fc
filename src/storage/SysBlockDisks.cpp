// The whole disks that current kernels list in /sys/block: SATA, SAS, SCSI and USB disks
// (sd*), NVMe namespaces, virtio, Xen and MMC disks, with the attributes the kernel shows.
#include "storage/Disks.h"
#include "storage/storage.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

namespace tamrin::storage {

namespace {

// The names of the whole disks listed: '@' stands for one or more lower-case letters,
// '#' for one or more digits. Loop, RAM, zram, device-mapper, md, CD-ROM and floppy
// devices, NVMe paths (nvme0c0n1) and an MMC disk's boot and rpmb areas match none.
struct DiskName {
    const char* pattern;
    Transport transport;
};

const DiskName diskNames[] = {
    {"sd@", Transport::Scsi}, // made precise by the path of its device
    {"nvme#n#", Transport::Nvme},
    {"vd@", Transport::Virtio},
    {"xvd@", Transport::Xen},
    {"mmcblk#", Transport::Mmc},
};

// What an sd* disk's device path passes through, first match wins.
struct Bus {
    const char* pattern; // of one step of the path; '*' ends it with anything
    Transport transport;
};

const Bus buses[] = {
    {"ata#", Transport::Sata}, // libata
    {"usb#", Transport::Usb},
    {"end_device-*", Transport::Sas},
};

// The record's texts and the kernel's files of each transport (paths below the disk's
// directory; null: the kernel has none).
struct TransportFiles {
    Transport transport;
    const char* text;
    const char* model;
    const char* serial;
    const char* firmware;
};

const TransportFiles transportFiles[] = {
    {Transport::Sata, "sata", "device/model", "device/vpd_pg80", "device/rev"},
    {Transport::Sas, "sas", "device/model", "device/vpd_pg80", "device/rev"},
    {Transport::Scsi, "scsi", "device/model", "device/vpd_pg80", "device/rev"},
    {Transport::Usb, "usb", "device/model", "device/vpd_pg80", "device/rev"},
    {Transport::Nvme, "nvme", "device/model", "device/serial", "device/firmware_rev"},
    {Transport::Virtio, "virtio", "device/model", "serial", nullptr},
    {Transport::Xen, "xen", "device/model", nullptr, nullptr},
    {Transport::Mmc, "mmc", "device/name", "device/serial", "device/fwrev"},
};

const char* const SizeFile = "size";
const char* const BlockSizeFile = "queue/logical_block_size";
const char* const RotationalFile = "queue/rotational";
const char* const DeviceLink = "device";
const char* const UnitSerialPage = "device/vpd_pg80";

const size_t TextSize = 64;                   // the record's text fields
const uint64_t MostSectors = UINT64_MAX >> 9; // more would not count in bytes
const size_t PageHeader = 4;                  // of a SCSI VPD page: device, page code, length (2)
const uint8_t UnitSerialCode = 0x80;

bool Matches(const char* pattern, const std::string& text)
{
    size_t at = 0;
    for (const char* p = pattern; *p; ++p) {
        if (*p == '*')
            return true;
        const bool letters = *p == '@', digits = *p == '#';
        if (!letters && !digits) {
            if (at >= text.size() || text[at] != *p)
                return false;
            ++at;
            continue;
        }
        const size_t start = at;
        while (at < text.size() && (letters ? std::islower((unsigned char)text[at]) != 0
                                            : std::isdigit((unsigned char)text[at]) != 0))
            ++at;
        if (at == start)
            return false;
    }
    return at == text.size();
}

const TransportFiles& FilesOf(Transport transport)
{
    for (const TransportFiles& files : transportFiles)
        if (files.transport == transport)
            return files;
    return transportFiles[2]; // scsi
}

// An sd* disk's transport, from the steps of the path its device link resolves to.
Transport SdTransport(platform::Platform& machine, const Disk& disk)
{
    std::string path;
    if (machine.resolvePath((SysDirectory(disk) + DeviceLink).c_str(), path) != 0)
        return Transport::Scsi;
    for (const Bus& bus : buses) {
        std::istringstream steps(path);
        for (std::string step; std::getline(steps, step, '/');)
            if (Matches(bus.pattern, step))
                return bus.transport;
    }
    return Transport::Scsi;
}

// The logical block size the kernel counts a disk's tables in; 512 unless it names
// another power of two that a block device can have.
uint32_t LogicalBlockSize(platform::Platform& machine, const Disk& disk)
{
    uint64_t size = 0;
    if (!ReadSysNumber(machine, SysDirectory(disk) + BlockSizeFile, size) || size < 512 || size > 65536 ||
        (size & (size - 1)) != 0)
        return 512;
    return uint32_t(size);
}

// Copies `text` into a record field, cleared first and bounded by it.
void SetField(char (&field)[TextSize], const std::string& text)
{
    std::memset(field, 0, TextSize);
    std::memcpy(field, text.data(), std::min(text.size(), TextSize - 1));
}

// The text of a kernel file of the disk's directory up to a NUL, without surrounding
// blanks; the empty text when there is none.
std::string SysText(platform::Platform& machine, const Disk& disk, const char* file)
{
    std::string text;
    if (file)
        ReadSysFile(machine, SysDirectory(disk) + file, text);
    return Trimmed(text.substr(0, text.find('\0')));
}

// The unit serial number page: a 4-byte header whose last two bytes give the length of
// the serial number that follows. False when the disk has no such page.
bool UnitSerialNumber(platform::Platform& machine, const Disk& disk, std::string& serial)
{
    std::string page;
    if (!ReadSysFile(machine, SysDirectory(disk) + UnitSerialPage, page) || page.size() < PageHeader ||
        uint8_t(page[1]) != UnitSerialCode)
        return false;
    const size_t length = size_t(uint8_t(page[2])) << 8 | uint8_t(page[3]);
    const std::string payload = page.substr(PageHeader, length);
    serial = Trimmed(payload.substr(0, payload.find('\0')));
    return true;
}

std::string SerialNumber(platform::Platform& machine, const Disk& disk)
{
    const TransportFiles& files = FilesOf(disk.transport);
    if (!files.serial || std::strcmp(files.serial, UnitSerialPage) != 0)
        return SysText(machine, disk, files.serial);
    std::string serial;
    if (UnitSerialNumber(machine, disk, serial))
        return serial;
    char identify[IdentifySerialSize + 1];
    if (disk.transport == Transport::Sata && ReadIdentifySerial(machine, disk.path, identify))
        return Trimmed(identify);
    return std::string();
}

} // namespace

void ListSysBlockDisks(platform::Platform& machine, DiskList& list)
{
    std::vector<std::string> names;
    if (machine.listDirectory("/sys/block", names) != 0)
        return;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (list.disks.size() >= MaxDisks)
            break;
        const auto kind = std::find_if(std::begin(diskNames), std::end(diskNames),
                                       [&](const DiskName& d) { return Matches(d.pattern, name); });
        if (kind == std::end(diskNames))
            continue;
        Disk disk;
        disk.name = name;
        disk.path = "/dev/" + name;
        if (!ReadSysNumber(machine, SysDirectory(disk) + SizeFile, disk.sectors) || disk.sectors == 0 ||
            disk.sectors > MostSectors)
            continue;
        disk.transport = kind->transport == Transport::Scsi ? SdTransport(machine, disk) : kind->transport;
        disk.blockSize = LogicalBlockSize(machine, disk);
        list.disks.push_back(disk);
    }
}

void ReadSysBlockDrive(platform::Platform& machine, const Disk& disk, DriveInfo& entry)
{
    const TransportFiles& files = FilesOf(disk.transport);
    const std::string rotational = SysText(machine, disk, RotationalFile);
    SetField(entry.type, rotational == "1" ? "hdd" : rotational == "0" ? "ssd" : "");
    std::memset(entry.size, 0, sizeof entry.size);
    DecimalText(entry.size, sizeof entry.size, disk.sectors << 9);
    SetField(entry.model, SysText(machine, disk, files.model));
    SetField(entry.ControllerType, files.text);
    SetField(entry.ControllerNo, disk.name);
    SetField(entry.SerialNo, SerialNumber(machine, disk));
    SetField(entry.FirmwareVersion, SysText(machine, disk, files.firmware));
}

std::vector<std::string> SysBlockFiles(const Disk& disk)
{
    const TransportFiles& files = FilesOf(disk.transport);
    std::vector<std::string> paths;
    for (const char* file : {SizeFile, BlockSizeFile, RotationalFile, DeviceLink, files.model, files.serial,
                             files.firmware})
        if (file)
            paths.push_back(SysDirectory(disk) + file);
    return paths;
}

} // namespace tamrin::storage
