// Disks that nobody vouches for: the input is cut at its first NULs into the kernel's
// media, model and capacity texts of the primary master, and the disk's first sectors
// (its boot records), then the storage and partition commands run on fenced records.
#include "Tamrin.h"
#include "fuzz/FuzzMachine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> input = fuzz::parts(data, size, 4);
    fuzz::FuzzMachine machine({{"proc/ide/ide0/hda/media", input[0]},
                               {"proc/ide/ide0/hda/model", input[1]},
                               {"proc/ide/ide0/hda/capacity", input[2]},
                               {"dev/hda", input[3]}});
    fuzz::fenced(sizeof(StorageInformation), [](void* record) { GetInfo(INFO_STORAGE, record); });
    fuzz::fenced(sizeof(PartitionInformation), [](void* record) { GetInfo(INFO_PARTITION, record); });
    return 0;
}
