// IDE disks: /proc/ide's texts of each drive, and of each disk the boot records the
// partition reader reads (a sparse image) and its identify data.
#include "Capture.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether `name` is one of /proc/ide's: a channel "ideN" or a drive "hdX".
bool named(const std::string& name, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    return name.size() == length + 1 && name.compare(0, length, prefix) == 0 &&
           name[length] >= (*prefix == 'i' ? '0' : 'a') && name[length] <= (*prefix == 'i' ? '9' : 'z');
}

constexpr size_t TableOffset = 446;           // the partition table within a boot record
constexpr int MaxLogicalPartitions = 64;      // one extended chain is read this far at most
constexpr unsigned long IdentifyRequest = 0x030D; // HDIO_GET_IDENTITY
constexpr size_t IdentifySize = 512;

// The kinds of extended partition whose chain of boot records is kept: the reader
// follows 0x0F, and the others hold the same chain for readers that follow them.
bool extended(unsigned char type) { return type == 0x05 || type == 0x0F || type == 0x85; }

struct Entry16 {
    unsigned char type;
    uint64_t start, size; // sectors
};

Entry16 tableEntry(const Bytes& sector, int slot)
{
    const size_t at = TableOffset + 16 * size_t(slot);
    return {sector[at + 4], dword(sector, at + 8), dword(sector, at + 12)};
}

// The sectors that hold a disk's boot records: the master boot record, and for each
// extended entry its chain, walked as the reader walks it: each extended boot record at
// the extended partition's first sector plus the start of the link before it, stopping
// at an unreadable sector, after 64 records, and at a link that leads outside the
// extended partition or back to a record already read.
Sectors bootRecords(const std::string& device, int& error)
{
    Sectors records;
    Bytes mbr;
    if (!readAt(device, 0, SectorSize, mbr, error))
        return records;
    records.push_back({0, mbr});
    for (int slot = 0; slot < 4; ++slot) {
        const Entry16 ext = tableEntry(mbr, slot);
        if (!extended(ext.type))
            continue;
        const uint64_t first = ext.start, end = ext.start + ext.size;
        std::vector<uint64_t> seen;
        for (uint64_t record = first; seen.size() < size_t(MaxLogicalPartitions);) {
            Bytes sector;
            int ignored = 0;
            if (!readAt(device, record * SectorSize, SectorSize, sector, ignored))
                break;
            seen.push_back(record);
            records.push_back({record, sector});
            const Entry16 link = tableEntry(sector, 1);
            record = first + link.start;
            if (link.type == 0 || record >= end ||
                std::find(seen.begin(), seen.end(), record) != seen.end())
                break;
        }
    }
    return records;
}

// The disk's size in bytes from the kernel's sector count, or 0 when it is not a number.
uint64_t capacity(const Bytes& text)
{
    const std::string digits(text.begin(), text.end());
    char* end = nullptr;
    errno = 0;
    const unsigned long long sectors = std::strtoull(digits.c_str(), &end, 10);
    if (end == digits.c_str() || errno || (*end && *end != '\n') || sectors > (~0ULL >> 9))
        return 0;
    return uint64_t(sectors) * SectorSize;
}

// the request from DEVICE.identify beside its disk, as machine directories do.
bool identify(const Capturer& capturer, const std::string& device, Bytes& data, int& error)
{
    if (!capturer.root.empty() && readWhole(device + ".identify", data, error))
        return data.size() == IdentifySize || ((error = EINVAL), false);
    const int fd = open(device.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return false;
    }
    data.assign(IdentifySize, 0);
    const bool ok = ioctl(fd, IdentifyRequest, data.data()) == 0;
    error = errno;
    close(fd);
    return ok;
}

void captureDisk(Capturer& capturer, const std::string& drive, const Bytes& capacityText)
{
    const std::string live = "/dev/" + drive, device = capturer.path(live);
    int error = 0;
    const auto records = bootRecords(device, error);
    if (records.empty()) {
        capturer.fail(live, std::strerror(error), "run as root to read the disk's boot records");
        return;
    }
    const uint64_t size = capacity(capacityText);
    if (!size)
        capturer.note(live, "no sector count in /proc/ide", "the image ends at its last boot record");
    storeSparse(capturer, "dev/" + drive, size, records,
                std::to_string(records.size()) + " boot records of " + live + ", sparse");
    Bytes data;
    if (identify(capturer, device, data, error))
        store(capturer, "dev/" + drive + ".identify", data, "identify data of " + live);
    else
        capturer.note(live, std::string("no identify data: ") + std::strerror(error),
                      "its serial number is not captured");
}

} // namespace

void captureIde(Capturer& capturer)
{
    const std::string ide = capturer.path("/proc/ide");
    struct stat status;
    if (stat(ide.c_str(), &status) != 0) {
        capturer.note("/proc/ide", "not present", "this kernel has no IDE driver");
        return;
    }
    for (const std::string& channel : entries(ide)) {
        if (!named(channel, "ide"))
            continue;
        for (const std::string& drive : entries(ide + "/" + channel)) {
            if (!named(drive, "hd"))
                continue;
            Bytes texts[3]; // media, model, capacity
            const char* const files[] = {"media", "model", "capacity"};
            for (size_t i = 0; i < 3; ++i) {
                const std::string relative = "proc/ide/" + channel + "/" + drive + "/" + files[i];
                int error = 0;
                if (readWhole(capturer.path("/" + relative), texts[i], error))
                    store(capturer, relative, texts[i], "/" + relative);
            }
            // The reader takes the drive for a disk when its media text is "disk".
            const std::string media(texts[0].begin(), texts[0].end());
            if (media == "disk" || media == "disk\n")
                captureDisk(capturer, drive, texts[2]);
        }
    }
}
