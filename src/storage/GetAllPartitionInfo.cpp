#include "storage/partition.h"

#include "Boundary.h"
#include "platform/Platform.h"
#include "storage/storage.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

tamrin::platform::Platform& machine() { return tamrin::platform::current(); }

const unsigned long long SectorSize = 512;
const unsigned long long TableOffset = 446; // the partition table within a boot record
const unsigned char ExtendedType = 0x0F;     // the one kind of extended partition followed

struct PartitionType {
    unsigned char sys_ind;
    const char* text;
};

const PartitionType primaryTypes[] = {
    {0x07, "HPFS/NTFS"},
    {0x0B, "Win95 FAT32"},
    {0x82, "Linux swap"},
    {0x83, "Linux"},
};

const PartitionType logicalTypes[] = {
    {0x06, "FAT 16"},
    {0x0B, "Win95 FAT32"},
    {0x0C, "Win95 FAT32 (LBA)"},
    {0x0E, "Win95 FAT16 (LBA)"},
    {0x16, "Hidden FAT16"},
    {0x17, "Hidden HPFS/NTFS"},
    {0x82, "Linux swap"},
    {0x83, "Linux"},
};

template <size_t Count> const char* TypeText(const PartitionType (&types)[Count], unsigned char sys_ind)
{
    for (const PartitionType& type : types)
        if (type.sys_ind == sys_ind)
            return type.text;
    return nullptr;
}

unsigned long long Field(const unsigned char (&bytes)[4])
{
    unsigned long long value = 0;
    valueofarray(const_cast<unsigned char*>(bytes), &value);
    return value;
}

// Reads the table entry `slot` (0 to 3) of the boot record at `sector`.
bool ReadEntry(int fd, unsigned long long sector, int slot, partition& entry)
{
    const unsigned long long position = sector * SectorSize + TableOffset + 16 * unsigned(slot);
    long long reached = 0;
    if (_llseek(unsigned(fd), (unsigned long)(position >> 32), (unsigned long)(position & 0xFFFFFFFF),
                &reached, SEEK_SET) != 0)
        return false;
    return machine().read(fd, &entry, sizeof entry) == ssize_t(sizeof entry);
}

// Appends one recognised partition; the record holds MaxPartitions at most.
void AddPartition(PartitionInformation* PI, int* nr_part, const char* text, unsigned long long bytes,
                  const char* dev, int number)
{
    if (*nr_part >= MaxPartitions)
        return;
    PARTITION& entry = PI->partition[*nr_part];
    std::snprintf(entry.FileSystem, sizeof entry.FileSystem, "%s", text);
    DecimalText(entry.size, sizeof entry.size, bytes);
    std::snprintf(entry.description, sizeof entry.description, "%s%d", dev, number);
    ++*nr_part;
}

// The disk name of a drive's position text, or null.
const char* DiskName(const char* ControllerNo)
{
    static const char* const names[IdeDrives] = {"hda", "hdb", "hdc", "hdd"};
    for (int n = 0; n < IdeDrives; ++n)
        if (std::strcmp(ControllerNo, IdePositions[n]) == 0)
            return names[n];
    return nullptr;
}

// The four primary entries of one disk, with the logical partitions of an extended
// entry at its place. A failed read ends the disk.
void ReadDisk(int fd, char* dev, PartitionInformation* PI, int* nr_part, part_info* prime_pi,
              part_info* logic_pi)
{
    for (int slot = 0; slot < 4; ++slot) {
        partition entry;
        if (!ReadEntry(fd, 0, slot, entry))
            return;
        if (entry.sys_ind == 0)
            continue;
        prime_pi[slot].filesys = entry.sys_ind;
        if (const char* text = TypeText(primaryTypes, entry.sys_ind))
            AddPartition(PI, nr_part, text, Field(entry.size4) * SectorSize, dev, slot + 1);
        else if (entry.sys_ind == ExtendedType)
            get_logic_info_from_ext(fd, entry, logic_pi, PI, nr_part, dev);
    }
}

} // namespace

void valueofarray(unsigned char* arr, unsigned long long* value)
{
    *value = (unsigned long long)arr[0] | (unsigned long long)arr[1] << 8 |
             (unsigned long long)arr[2] << 16 | (unsigned long long)arr[3] << 24;
}

// The seam's 64-bit seek: the split system call on i386, lseek itself on x86_64.
int _llseek(unsigned int fd, unsigned long offset_high, unsigned long offset_low, long long* result,
            unsigned int origin)
{
    return tamrin::AtBoundary(-1, [&] {
        int64_t position = 0;
        const int status = machine().llseek(int(fd), uint32_t(offset_high), uint32_t(offset_low),
                                            &position, int(origin));
        if (status == 0)
            *result = position;
        return status;
    });
}

// Each extended boot record lies at the extended partition's first sector plus the
// start of the link entry before it; the first at the extended partition's first
// sector. The walk stops at a failed read, at MaxLogicalPartitions, and at a link that
// leads outside the extended partition or back to a record already read.
int get_logic_info_from_ext(int fd, partition ext, part_info* pi, PartitionInformation* PI,
                            int* nr_part, char* dev)
{
    if (ext.sys_ind == 0)
        return 0;
    const unsigned long long first = Field(ext.start4);
    const unsigned long long end = first + Field(ext.size4);
    unsigned long long records[MaxLogicalPartitions];
    unsigned long long record = first;
    int k = 0;
    while (k < MaxLogicalPartitions) {
        partition logical, link;
        if (!ReadEntry(fd, record, 0, logical))
            break;
        records[k++] = record;
        pi[k - 1].filesys = logical.sys_ind;
        const unsigned long long bytes = Field(logical.size4) * SectorSize;
        pi[k - 1].size = bytes;
        if (const char* text = TypeText(logicalTypes, logical.sys_ind))
            AddPartition(PI, nr_part, text, bytes, dev, k + 4);
        if (!ReadEntry(fd, record, 1, link) || link.sys_ind == 0)
            break;
        record = first + Field(link.start4);
        if (record >= end)
            break;
        bool seen = false;
        for (int i = 0; i < k; ++i)
            seen = seen || records[i] == record;
        if (seen)
            break;
    }
    return k;
}

namespace {

// The partitions of every IDE disk, into the record.
void ListPartitions(PartitionInformation* PI)
{
    part_info prime_pi[4], logic_pi[MaxLogicalPartitions];
    for (part_info& note : prime_pi)
        note.size = 0;
    for (part_info& note : logic_pi)
        note.size = 0;
    int nr_part = 0;
    StorageInformation disks;
    std::memset(&disks, 0, sizeof disks);
    GetStorageInfo(&disks);
    for (int d = 0; d < disks.quantityIDE; ++d) {
        const char* name = DiskName(disks.driveArray[d].ControllerNo);
        if (!name)
            continue;
        char dev[16];
        std::snprintf(dev, sizeof dev, "/dev/%s", name);
        const int fd = machine().open(dev, O_RDONLY);
        if (fd < 0)
            continue;
        ReadDisk(fd, dev, PI, &nr_part, prime_pi, logic_pi);
        machine().close(fd);
    }
    PI->quantity = nr_part;
}

} // namespace

// An exception (a refused allocation) ends the listing, never the caller.
void GetAllPartitionInfo(PartitionInformation* PI)
{
    tamrin::AtBoundary([&] { ListPartitions(PI); });
}
