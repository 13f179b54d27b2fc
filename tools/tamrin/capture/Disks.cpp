// Disks: those the library lists (the IDE disks of /proc/ide, then the whole disks of
// /sys/block), each with the kernel's files that the storage readers consult, its
// identify data, and in a sparse image of the disk's size exactly the blocks that the
// partition reader reads, at their own offsets: the master boot record, every extended
// boot record, both GUID headers and their arrays, found by that reader itself.
#include "Capture.h"

#include "platform/Platform.h"
#include "storage/Disks.h"
#include "storage/PartitionTable.h"
#include "storage/storage.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/hdreg.h>
#include <unistd.h>

namespace {

using tamrin::platform::Platform;
using namespace tamrin::storage;

constexpr size_t IdentifySize = 512; // what HDIO_GET_IDENTITY fills

// The /proc/ide directory of IDE drive `n` (0 to 3: hda to hdd on the first two channels).
std::string ideDirectory(int n)
{
    return "/proc/ide/ide" + std::to_string(n / 2) + "/hd" + std::string(1, char('a' + n)) + "/";
}

// The machine's file at `path`, kept at `file` of the directory, when it can be read.
bool copyFile(Capturer& capturer, const std::string& path, const std::string& file)
{
    Bytes bytes;
    int error = 0;
    return readFile(*capturer.machine, path.c_str(), bytes, error) && store(capturer, file, bytes, path);
}

// The texts of /proc/ide that the IDE reader reads of each drive.
void captureIdeTree(Capturer& capturer)
{
    storeDirectory(capturer, "proc/ide");
    for (int n = 0; n < IdeDrives; ++n) {
        const std::string directory = ideDirectory(n);
        for (const char* file : {"media", "model", "capacity"})
            copyFile(capturer, directory + file, directory.substr(1) + file);
    }
}

// An IDE disk's size from the kernel's sector count, or 0 when it is not a number.
uint64_t ideCapacity(Capturer& capturer, const Disk& disk)
{
    Bytes text;
    int error = 0;
    const std::string path = ideDirectory(disk.ideDrive) + "capacity";
    if (!readFile(*capturer.machine, path.c_str(), text, error))
        return 0;
    const std::string digits(text.begin(), text.end());
    char* end = nullptr;
    errno = 0;
    const unsigned long long sectors = std::strtoull(digits.c_str(), &end, 10);
    if (end == digits.c_str() || errno || (*end && *end != '\n') || sectors > (~0ULL >> 9))
        return 0;
    return uint64_t(sectors) * SectorSize;
}

// The 512-byte sectors of the ranges the partition reader read, read again from the disk.
Sectors sectorsRead(Platform& machine, const Disk& disk, const std::vector<std::pair<uint64_t, uint64_t>>& ranges)
{
    std::vector<uint64_t> numbers;
    for (const auto& range : ranges)
        for (uint64_t at = range.first / SectorSize; at * SectorSize < range.first + range.second; ++at)
            numbers.push_back(at);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    Sectors sectors;
    const int fd = machine.open(disk.path.c_str(), O_RDONLY);
    if (fd < 0)
        return sectors;
    for (const uint64_t number : numbers) {
        const uint64_t offset = number * SectorSize;
        int64_t reached = 0;
        Bytes sector(SectorSize, 0);
        if (machine.llseek(fd, uint32_t(offset >> 32), uint32_t(offset), &reached, SEEK_SET) == 0 &&
            machine.read(fd, sector.data(), SectorSize) == ssize_t(SectorSize))
            sectors.push_back({number, sector});
    }
    machine.close(fd);
    return sectors;
}

// The disk's image: the blocks its partition tables were read from.
void captureTables(Capturer& capturer, const Disk& disk)
{
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    ReadPartitions(*capturer.machine, disk, [&](uint64_t offset, uint64_t length) { ranges.push_back({offset, length}); });
    const Sectors sectors = sectorsRead(*capturer.machine, disk, ranges);
    if (sectors.empty()) {
        const int fd = capturer.machine->open(disk.path.c_str(), O_RDONLY);
        const std::string why = fd < 0 ? std::strerror(errno) : "no partition table sector could be read";
        if (fd >= 0)
            capturer.machine->close(fd);
        capturer.fail(disk.path, why, "run as root to read the disk's boot records");
        return;
    }
    const uint64_t size = disk.ideDrive >= 0 ? ideCapacity(capturer, disk) : disk.sectors * 512;
    if (!size)
        capturer.note(disk.path, "no sector count", "the image ends at its last table block");
    storeSparse(capturer, disk.path.substr(1), size, sectors,
                std::to_string(sectors.size()) + " sectors of the partition tables of " + disk.path +
                    ", sparse");
}

// The identify data that HDIO_GET_IDENTITY gives for the disk, beside its image. Made-up
// files answer it from DEVICE.identify beside the disk, as machine directories do.
bool identify(Capturer& capturer, const Disk& disk, Bytes& data, int& error)
{
    Platform& machine = *capturer.machine;
    if (capturer.madeUp())
        return readFile(machine, (disk.path + ".identify").c_str(), data, error) &&
               (data.size() == IdentifySize || ((error = EINVAL), false));
    const int fd = machine.open(disk.path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return false;
    }
    data.assign(IdentifySize, 0);
    const bool answered = machine.ioctl(fd, HDIO_GET_IDENTITY, data.data()) == 0;
    error = errno;
    machine.close(fd);
    return answered;
}

void captureIdentify(Capturer& capturer, const Disk& disk)
{
    Bytes data;
    int error = 0;
    if (identify(capturer, disk, data, error))
        store(capturer, disk.path.substr(1) + ".identify", data, "identify data of " + disk.path);
    else if (disk.ideDrive >= 0)
        capturer.note(disk.path, std::string("no identify data: ") + std::strerror(error),
                      "its serial number is not captured");
}

std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> parts;
    for (size_t at = 0; at < path.size();) {
        const size_t slash = path.find('/', at);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at)
            parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// `target` as a link in the directory `from` names it (both absolute paths of the machine).
std::string relative(const std::string& from, const std::string& target)
{
    const std::vector<std::string> here = components(from), there = components(target);
    size_t common = 0;
    while (common < here.size() && common < there.size() && here[common] == there[common])
        ++common;
    std::string path;
    for (size_t i = common; i < here.size(); ++i)
        path += "../";
    for (size_t i = common; i < there.size(); ++i)
        path += there[i] + (i + 1 < there.size() ? "/" : "");
    return path;
}

// The kernel's files of a /sys/block disk; its `device` link as a link to its own
// directory, whose files are kept there.
void captureSysBlock(Capturer& capturer, const Disk& disk)
{
    const std::string link = SysDirectory(disk) + "device";
    std::string resolved;
    const bool linked = capturer.machine->resolvePath(link.c_str(), resolved) == 0;
    for (const std::string& path : SysBlockFiles(disk)) {
        if (path == link)
            continue;
        std::string file = path;
        if (linked && path.compare(0, link.size() + 1, link + "/") == 0)
            file = resolved + path.substr(link.size());
        copyFile(capturer, path, file.substr(1));
    }
    // The link's directory is there even when none of its files could be read. A
    // "device" that is a directory itself (no link) is recorded as one.
    if (linked && storeDirectory(capturer, resolved.substr(1)) && resolved != link)
        storeLink(capturer, link.substr(1), relative(SysDirectory(disk), resolved),
                  link + ", which tells how the disk is attached");
}

} // namespace

void captureDisks(Capturer& capturer)
{
    const DiskList list = ListDisks(*capturer.machine);
    if (list.ideTree)
        captureIdeTree(capturer);
    if (list.disks.empty())
        capturer.note("disks", list.ideTree ? "none listed" : "none listed; /proc/ide: not present", "");
    for (const Disk& disk : list.disks) {
        if (disk.ideDrive < 0)
            captureSysBlock(capturer, disk);
        captureTables(capturer, disk);
        captureIdentify(capturer, disk);
    }
}
