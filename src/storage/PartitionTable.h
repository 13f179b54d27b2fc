// The partition tables of one disk: the master boot record with the chain of extended
// boot records, and the GUID partition table that a protective boot record announces.
// Each walk reads whole blocks through a BlockDevice and stops where the table can no
// longer be read or is damaged; what it found until then stands.
#ifndef TAMRIN_STORAGE_PARTITION_TABLE_H
#define TAMRIN_STORAGE_PARTITION_TABLE_H

#include "storage/BlockDevice.h"
#include "storage/Disks.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tamrin::storage {

struct FoundPartition {
    unsigned number = 0;  // as the kernel numbers it
    uint64_t bytes = 0;
    uint8_t sys_ind = 0;  // the boot-record type; 0 for a GUID table's entry
    std::string type;     // the text listed for it; empty: a type that is not listed
};

// The rules of a table. IDE disks keep the boot-record reading they always had: 512-byte
// sectors, no signature check, only type 0x0F followed as an extended partition, no GUID
// tables. The disks of /sys/block are read as their kernel reads them.
enum class TableRules { Ide, Current };

// Every partition of the disk in table order, with the logical partitions of an
// extended partition at its place.
std::vector<FoundPartition> ReadTable(BlockDevice& disk, TableRules rules);

// The logical partitions of the extended partition that starts at block `first` and
// holds `blocks`, in chain order, numbered from 5: at most MaxLogicalPartitions, and none
// past a record that cannot be read, a link that leaves the partition or leads back.
std::vector<FoundPartition> ReadChain(BlockDevice& disk, uint64_t first, uint64_t blocks, TableRules rules);

// The partitions of the GUID table of `disk`: the primary header at block 1 or, when it is
// damaged, the backup at the last block; nothing when both are.
std::vector<FoundPartition> ReadGpt(BlockDevice& disk);

// The partitions of a listed disk, read through `machine` on its device; `observe` is
// told of every block range read. Prints nothing.
std::vector<FoundPartition> ReadPartitions(platform::Platform& machine, const Disk& disk,
                                           const ReadObserver& observe = {});

// The kernel's device name of partition `number`: /dev/sda1, /dev/nvme0n1p5.
std::string PartitionName(const Disk& disk, unsigned number);

// The IEEE 802.3 CRC-32 of the GUID tables.
uint32_t Crc32(const unsigned char* bytes, size_t length);

// The names of the common GUID partition types, as fdisk prints them.
struct GptTypeName {
    const char* guid; // upper-case text form
    const char* name;
};
extern const GptTypeName GptTypeNames[];
extern const size_t GptTypeNameCount;

// The text form of a GUID as stored on disk (its first three fields little-endian).
std::string GuidText(const unsigned char* guid);

} // namespace tamrin::storage

#endif
