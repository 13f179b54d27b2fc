// Disks that nobody vouches for: the input is cut at its first NULs into the kernel's
// media, model and capacity texts of the primary master, the size and logical block size
// texts of a current disk, and a disk image, which both disks hold: the IDE disk's boot
// records are read by the IDE rules, the current disk's as its kernel reads them (boot
// records on 512- or 4096-byte blocks, GUID headers and their arrays). Then the storage
// and partition commands run on fenced records.
#include "Tamrin.h"
#include "fuzz/FuzzMachine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> input = fuzz::parts(data, size, 6);
    fuzz::FuzzMachine machine({{"proc/ide/ide0/hda/media", input[0]},
                               {"proc/ide/ide0/hda/model", input[1]},
                               {"proc/ide/ide0/hda/capacity", input[2]},
                               {"sys/block/sda/size", input[3]},
                               {"sys/block/sda/queue/logical_block_size", input[4]},
                               {"dev/hda", input[5]},
                               {"dev/sda", input[5]}});
    fuzz::fenced(sizeof(StorageInformation), [](void* record) { GetInfo(INFO_STORAGE, record); });
    fuzz::fenced(sizeof(PartitionInformation), [](void* record) { GetInfo(INFO_PARTITION, record); });
    return 0;
}
