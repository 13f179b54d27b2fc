/* The legacy machines' IDE disk: the library's storage records against the kernel. */
#include "check.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The number in a sysfs attribute file, or -1. */
long long sysfsNumber(const char* path)
{
    long long number = -1;
    FILE* file = fopen(path, "r");
    if (file) {
        if (fscanf(file, "%lld", &number) != 1)
            number = -1;
        fclose(file);
    }
    return number;
}

/* The kernel has no /proc/ide and shows the lab's IDE disk as a SCSI disk with the lab's
   partitions, the primary, the extended and the logical one; on a current machine, the
   lab's disks as the lab made them (currentDisksMachine). */
void storageMachine(void)
{
    if (access("/lab/disks.expect", F_OK) == 0) {
        currentDisksMachine();
        return;
    }
    const struct Settings* lab = settings("/lab/disk.expect");
    expect(access("/proc/ide", F_OK) != 0, "/proc/ide exists");
    if (!expect(lab && lab->count > 0, "/lab/disk.expect is missing") ||
        !expect(access("/dev/sda", F_OK) == 0, "/dev/sda is missing"))
        return;
    for (int i = 0; i < lab->count; ++i) {
        char name[32], path[96];
        long long first = 0, sectors = 0;
        if (!expect(sscanf(lab->line[i], "%31[^=]=%lld+%lld", name, &first, &sectors) == 3,
                    "/lab/disk.expect: '%s'", lab->line[i]))
            return;
        snprintf(path, sizeof path, "/sys/block/sda/%s/start", name);
        const long long start = sysfsNumber(path);
        snprintf(path, sizeof path, "/sys/block/sda/%s/size", name);
        const long long size = sysfsNumber(path);
        expect(start == first && size == sectors,
               "%s: the kernel shows %lld+%lld, the lab wrote %lld+%lld", name, start, size,
               first, sectors);
    }
}

/* On these kernels the library finds no IDE disk: it says "No ide devices." and lists
   nothing, for the drives and for the partitions, though the disk is there as /dev/sda
   with the lab's partitions (storage.machine). */
void storageRecords(void)
{
    char said[128];
    if (!expect(access("/proc/ide", F_OK) != 0, "/proc/ide exists") ||
        !expect(access("/dev/sda", F_OK) == 0, "/dev/sda is missing"))
        return;
    unsigned char* block = fenced(sizeof(StorageInformation));
    StorageInformation* drives = (StorageInformation*)(block + GUARD);
    drives->quantityIDE = 7;
    int result = tamrin.GetInfo(INFO_STORAGE, drives);
    libraryPrinted(said, sizeof said);
    expect(result == 0, "GetInfo(INFO_STORAGE) gives %d", result);
    expect(strcmp(said, "No ide devices.") == 0, "GetInfo(INFO_STORAGE) printed '%s'", said);
    expect(drives->quantityIDE == 0, "quantityIDE is %d", drives->quantityIDE);
    expect(isZero(&drives->quantitySCSI, sizeof *drives - offsetof(StorageInformation, quantitySCSI)),
           "GetInfo(INFO_STORAGE) wrote a drive");
    expect(fencesIntact(block, sizeof *drives), "GetInfo(INFO_STORAGE) wrote outside the record");
    free(block);

    block = fenced(sizeof(PartitionInformation));
    PartitionInformation* partitions = (PartitionInformation*)(block + GUARD);
    partitions->quantity = 9;
    result = tamrin.GetInfo(INFO_PARTITION, partitions);
    libraryPrinted(said, sizeof said);
    expect(result == 0, "GetInfo(INFO_PARTITION) gives %d", result);
    expect(strcmp(said, "No ide devices.") == 0, "GetInfo(INFO_PARTITION) printed '%s'", said);
    expect(partitions->quantity == 0, "the partition quantity is %d", partitions->quantity);
    expect(isZero(partitions->partition, sizeof partitions->partition),
           "GetInfo(INFO_PARTITION) wrote a partition");
    expect(fencesIntact(block, sizeof *partitions),
           "GetInfo(INFO_PARTITION) wrote outside the record");
    free(block);
}
