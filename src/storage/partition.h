// The partitions of the disks: the master boot record of each disk and the chain of
// extended boot records of its extended partitions, or its GUID partition table.
#ifndef TAMRIN_PARTITION_H
#define TAMRIN_PARTITION_H

#include "export.h"
#include "types.h"

// One 16-byte entry of a boot record's partition table (at byte 446 of the sector).
struct partition {
    unsigned char boot_ind;   // boot indicator
    unsigned char head;       // start head
    unsigned char sector;     // start sector and cylinder bits
    unsigned char cyl;        // start cylinder
    unsigned char sys_ind;    // partition type; 0: an empty entry
    unsigned char end_head;
    unsigned char end_sector;
    unsigned char end_cyl;
    unsigned char start4[4]; // first sector, little-endian, relative (see the walk)
    unsigned char size4[4];  // number of sectors, little-endian
};

static_assert(sizeof(partition) == 16, "a partition-table entry is 16 bytes");

// The reader's note about one partition.
struct part_info {
    int flag;                // not used
    unsigned long long size; // bytes
    char lable[50];          // not used
    char used[50];           // not used
    unsigned char filesys;   // the entry's type
};

const int MaxLogicalPartitions = 64; // one extended chain is read this far at most
const int MaxPartitions = 26;        // entries of PartitionInformation

// Fills `PI` with the recognised partitions of every disk that GetStorageInfo lists.
TAMRIN_API void GetAllPartitionInfo(PartitionInformation* PI);
// Walks the extended partition `ext` of the open device `fd` (`dev` its path, such as
// /dev/hda), noting each logical partition in `pi` and appending the recognised ones to
// `PI` at *nr_part. Returns the number of logical partitions read.
TAMRIN_API int get_logic_info_from_ext(int fd, partition ext, part_info* pi,
                                       PartitionInformation* PI, int* nr_part, char* dev);
// An unsigned little-endian 32-bit number.
TAMRIN_API void valueofarray(unsigned char* arr, unsigned long long* value);
// The 64-bit seek of block devices: 0 with the new position in *result, or -1 and errno.
TAMRIN_API int _llseek(unsigned int fd, unsigned long offset_high, unsigned long offset_low,
                       long long* result, unsigned int origin);

#endif
