#include "storage/partition.h"

#include "Boundary.h"
#include "platform/Platform.h"
#include "storage/Disks.h"
#include "storage/PartitionTable.h"
#include "storage/storage.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

using namespace tamrin::storage;

tamrin::platform::Platform& machine() { return tamrin::platform::current(); }

const uint32_t SectorSize = 512;

unsigned long long Field(const unsigned char (&bytes)[4])
{
    unsigned long long value = 0;
    valueofarray(const_cast<unsigned char*>(bytes), &value);
    return value;
}

// Appends one listed partition; the record holds MaxPartitions at most.
void AddPartition(PartitionInformation* PI, int* nr_part, const FoundPartition& found, const std::string& name)
{
    if (*nr_part >= MaxPartitions)
        return;
    PARTITION& entry = PI->partition[*nr_part];
    std::snprintf(entry.FileSystem, sizeof entry.FileSystem, "%s", found.type.c_str());
    DecimalText(entry.size, sizeof entry.size, found.bytes);
    std::snprintf(entry.description, sizeof entry.description, "%s", name.c_str());
    ++*nr_part;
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

// The chain of an IDE disk's extended partition, as the partition reader walks it.
int get_logic_info_from_ext(int fd, partition ext, part_info* pi, PartitionInformation* PI,
                            int* nr_part, char* dev)
{
    if (ext.sys_ind == 0)
        return 0;
    return tamrin::AtBoundary(0, [&] { // an exception ends the walk
        PlatformBlocks disk(machine(), fd, SectorSize, 0);
        const std::vector<FoundPartition> chain =
            ReadChain(disk, Field(ext.start4), Field(ext.size4), TableRules::Ide);
        for (size_t k = 0; k < chain.size(); ++k) {
            pi[k].filesys = chain[k].sys_ind;
            pi[k].size = chain[k].bytes;
            if (!chain[k].type.empty())
                AddPartition(PI, nr_part, chain[k], dev + std::to_string(chain[k].number));
        }
        return int(chain.size());
    });
}

namespace {

// The partitions of every listed disk, in the list's order.
void ListPartitions(PartitionInformation* PI)
{
    int nr_part = 0;
    for (const Disk& disk : ListDisksForRecord(machine()).disks)
        for (const FoundPartition& found : ReadPartitions(machine(), disk))
            if (!found.type.empty())
                AddPartition(PI, &nr_part, found, PartitionName(disk, found.number));
    PI->quantity = nr_part;
}

} // namespace

// An exception (a refused allocation) ends the listing, never the caller.
void GetAllPartitionInfo(PartitionInformation* PI)
{
    tamrin::AtBoundary([&] { ListPartitions(PI); });
}
