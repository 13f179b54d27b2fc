/* The disks current kernels list in /sys/block: the library's storage records against
   util-linux's lsblk, sfdisk and fdisk of the same machine. */
#include "check.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define MOST_DISKS 24
#define MOST_PARTITIONS 26

/* One disk as lsblk shows it (`lsblk -b -d -P`), with what the kernel shows where lsblk,
   without udev in the guest, shows nothing. */
struct PeerDisk {
    char name[32], size[32], model[64], serial[64], type[8], transport[16], firmware[64];
};

/* A sysfs text of the disk `name` (a path below /sys/block/NAME/), trimmed; "" when the
   file is missing. */
static void diskText(const char* name, const char* file, char* text, size_t size)
{
    char path[160], shown[256] = "";
    snprintf(path, sizeof path, "/sys/block/%.31s/%.64s", name, file);
    FILE* opened = fopen(path, "r");
    if (opened) {
        shown[fread(shown, 1, sizeof shown - 1, opened)] = '\0';
        fclose(opened);
    }
    snprintf(text, size, "%s", trim(shown));
}

/* The unit serial number page (SCSI VPD page 0x80) of an sd disk: its payload after the
   4-byte header, trimmed; "" without the page. */
static void unitSerial(const char* name, char* text, size_t size)
{
    char path[160];
    unsigned char page[256];
    size_t length = 0;
    snprintf(path, sizeof path, "/sys/block/%s/device/vpd_pg80", name);
    FILE* opened = fopen(path, "rb");
    if (opened) {
        length = fread(page, 1, sizeof page - 1, opened);
        fclose(opened);
    }
    const size_t payload = length >= 4 ? (size_t)(page[2] << 8 | page[3]) : 0;
    char serial[256] = "";
    if (payload > 0 && payload <= length - 4) {
        memcpy(serial, page + 4, payload);
        serial[payload] = '\0';
    }
    snprintf(text, size, "%s", trim(serial));
}

static int startsWith(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

/* Whether lsblk's whole disk `name` is one a storage inventory lists: not a loop, RAM,
   zram, device-mapper, md, CD-ROM or floppy device. */
static int inventoried(const char* name)
{
    static const char* const skipped[] = {"loop", "ram", "zram", "dm-", "md", "sr", "fd"};
    for (size_t i = 0; i < sizeof skipped / sizeof skipped[0]; ++i)
        if (startsWith(name, skipped[i]))
            return 0;
    return 1;
}

static int byName(const void* a, const void* b)
{
    return strcmp(((const struct PeerDisk*)a)->name, ((const struct PeerDisk*)b)->name);
}

/* The disks lsblk lists, sorted by name; their number, or -1 (with the reason recorded). */
static int peerDisks(struct PeerDisk* disks, int most)
{
    static char listing[8192];
    if (!expect(capture("lsblk -b -d -n -P -o NAME,SIZE,MODEL,SERIAL,TYPE,ROTA,TRAN,REV 2>&1",
                        listing, sizeof listing) == 0,
                "lsblk failed: %.200s", listing))
        return -1;
    int count = 0;
    for (char* line = strtok(listing, "\n"); line && count < most; line = strtok(NULL, "\n")) {
        struct PeerDisk* disk = &disks[count];
        char kind[16], rotational[8];
        if (!expect(pairValue(line, "NAME", disk->name, sizeof disk->name) == 0 &&
                        pairValue(line, "SIZE", disk->size, sizeof disk->size) == 0 &&
                        pairValue(line, "MODEL", disk->model, sizeof disk->model) == 0 &&
                        pairValue(line, "SERIAL", disk->serial, sizeof disk->serial) == 0 &&
                        pairValue(line, "TYPE", kind, sizeof kind) == 0 &&
                        pairValue(line, "ROTA", rotational, sizeof rotational) == 0 &&
                        pairValue(line, "TRAN", disk->transport, sizeof disk->transport) == 0 &&
                        pairValue(line, "REV", disk->firmware, sizeof disk->firmware) == 0,
                    "lsblk printed '%.100s'", line))
            return -1;
        if (strcmp(kind, "disk") != 0 || !inventoried(disk->name) || strcmp(disk->size, "0") == 0)
            continue;
        snprintf(disk->type, sizeof disk->type, "%s", strcmp(rotational, "0") == 0 ? "ssd" : "hdd");
        memmove(disk->model, trim(disk->model), strlen(trim(disk->model)) + 1);
        memmove(disk->serial, trim(disk->serial), strlen(trim(disk->serial)) + 1);
        memmove(disk->firmware, trim(disk->firmware), strlen(trim(disk->firmware)) + 1);
        /* lsblk takes a SATA or virtio disk's serial and a virtio disk's transport from
           udev, which the guest does not run: the kernel's own then. */
        if (!disk->serial[0] && startsWith(disk->name, "vd"))
            diskText(disk->name, "serial", disk->serial, sizeof disk->serial);
        if (!disk->serial[0] && startsWith(disk->name, "sd"))
            unitSerial(disk->name, disk->serial, sizeof disk->serial);
        if (!disk->transport[0] && startsWith(disk->name, "vd"))
            snprintf(disk->transport, sizeof disk->transport, "virtio");
        /* lsblk tells a parallel ATA link ("ata") from a serial one; the library names
           every disk behind libata "sata". */
        if (strcmp(disk->transport, "ata") == 0)
            snprintf(disk->transport, sizeof disk->transport, "sata");
        if (!disk->firmware[0] && startsWith(disk->name, "nvme"))
            diskText(disk->name, "device/firmware_rev", disk->firmware, sizeof disk->firmware);
        ++count;
    }
    qsort(disks, (size_t)count, sizeof *disks, byName);
    return count;
}

/* One drive entry against its disk: every field the library fills, each bounded. */
static void compareDrive(const DriveInfo* drive, const struct PeerDisk* disk, int index)
{
    const struct {
        const char* field;
        const char* got;
        size_t size;
        const char* wanted;
    } fields[] = {
        {"ControllerNo", drive->ControllerNo, sizeof drive->ControllerNo, disk->name},
        {"size", drive->size, sizeof drive->size, disk->size},
        {"model", drive->model, sizeof drive->model, disk->model},
        {"SerialNo", drive->SerialNo, sizeof drive->SerialNo, disk->serial},
        {"type", drive->type, sizeof drive->type, disk->type},
        {"ControllerType", drive->ControllerType, sizeof drive->ControllerType, disk->transport},
        {"FirmwareVersion", drive->FirmwareVersion, sizeof drive->FirmwareVersion, disk->firmware},
    };
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i)
        expect(strnlen(fields[i].got, fields[i].size) < fields[i].size &&
                   strcmp(fields[i].got, fields[i].wanted) == 0,
               "driveArray[%d] (%s): %s '%.64s', the peers show '%s'", index, disk->name,
               fields[i].field, fields[i].got, fields[i].wanted);
    expect(drive->isRaid == 0 && drive->driveOrder == 0,
           "driveArray[%d]: isRaid or driveOrder written", index);
}

/* GetInfo(INFO_STORAGE) on a current kernel: "No ide devices." (there is no /proc/ide),
   no IDE drive, and every disk lsblk lists, in name order, as quantitySCSI entries: the
   kernel name, the size in bytes in full decimal, the model, serial, "hdd" or "ssd",
   the transport and the firmware revision. */
void storageDrives(void)
{
    struct PeerDisk disks[MOST_DISKS];
    char said[128];
    const int count = peerDisks(disks, MOST_DISKS);
    if (count < 0 || !expect(access("/proc/ide", F_OK) != 0, "/proc/ide exists"))
        return;
    unsigned char* block = fenced(sizeof(StorageInformation));
    StorageInformation* drives = (StorageInformation*)(block + GUARD);
    const int result = tamrin.GetInfo(INFO_STORAGE, drives);
    libraryPrinted(said, sizeof said);
    expect(result == 0, "GetInfo(INFO_STORAGE) gives %d", result);
    expect(strcmp(said, "No ide devices.") == 0, "GetInfo(INFO_STORAGE) printed '%s'", said);
    if (expect(drives->quantityIDE == 0 && drives->quantitySCSI == count,
               "quantityIDE %d, quantitySCSI %d; lsblk lists %d disks", drives->quantityIDE,
               drives->quantitySCSI, count)) {
        for (int i = 0; i < count; ++i)
            compareDrive(&drives->driveArray[i], &disks[i], i);
        expect(isZero(&drives->driveArray[count], (size_t)(MOST_DISKS - count) * sizeof(DriveInfo)),
               "GetInfo(INFO_STORAGE) wrote past its %d drives", count);
    }
    expect(fencesIntact(block, sizeof *drives), "GetInfo(INFO_STORAGE) wrote outside the record");
    free(block);
}

/* The names the library gives the MBR types it reports, primary and logical (the two
   lists differ); an extended partition is never an entry of its own. */
static const struct {
    unsigned type;
    int logical;
    const char* name;
} mbrNames[] = {
    {0x07, 0, "HPFS/NTFS"}, {0x0B, 0, "Win95 FAT32"}, {0x82, 0, "Linux swap"}, {0x83, 0, "Linux"},
    {0x06, 1, "FAT 16"}, {0x0B, 1, "Win95 FAT32"}, {0x0C, 1, "Win95 FAT32 (LBA)"},
    {0x0E, 1, "Win95 FAT16 (LBA)"}, {0x16, 1, "Hidden FAT16"}, {0x17, 1, "Hidden HPFS/NTFS"},
    {0x82, 1, "Linux swap"}, {0x83, 1, "Linux"},
};

static const char* mbrName(unsigned type, int number)
{
    for (size_t i = 0; i < sizeof mbrNames / sizeof mbrNames[0]; ++i)
        if (mbrNames[i].type == type && mbrNames[i].logical == (number > 4))
            return mbrNames[i].name;
    return NULL;
}

/* The type name fdisk -l gives partition `device` (a GPT type), or NULL. */
static const char* fdiskType(const char* listing, const char* device, char* row, size_t size)
{
    const size_t length = strlen(device);
    for (const char* line = listing; *line;) {
        const size_t end = strcspn(line, "\n");
        if (end < size && strncmp(line, device, length) == 0 && line[length] == ' ') {
            memcpy(row, line, end);
            row[end] = '\0';
            long long start, last, sectors;
            char shown[16];
            int at = 0;
            if (sscanf(row + length, " %lld %lld %lld %15s %n", &start, &last, &sectors, shown,
                       &at) == 4 && at > 0)
                return trim(row + length + at);
            return NULL;
        }
        line += end + (line[end] == '\n');
    }
    return NULL;
}

/* A partition the library must report. */
struct PeerPartition {
    char description[64], size[32], type[64];
};

/* The partitions of the disk `name` that the library must report, after `count` of
   them, from sfdisk --dump (numbers, sizes in the disk's sectors, types), fdisk -l (GPT
   type names) and lsblk (the kernel's sizes in bytes); the new count, or -1. */
static int diskPartitions(const char* name, struct PeerPartition* partitions, int count)
{
    static char dump[8192], listing[8192], sizes[8192];
    char command[96], row[256], label[16] = "", device[48];
    long long sector = 512;
    snprintf(command, sizeof command, "sfdisk --dump /dev/%.31s 2>/dev/null", name);
    if (capture(command, dump, sizeof dump) != 0)
        return count; /* no partition table: nothing to report */
    snprintf(command, sizeof command, "fdisk -l /dev/%.31s 2>&1", name);
    if (!expect(capture(command, listing, sizeof listing) == 0, "fdisk -l /dev/%s failed: %.200s",
                name, listing))
        return -1;
    snprintf(command, sizeof command, "lsblk -b -n -P -o NAME,SIZE /dev/%.31s 2>&1", name);
    if (!expect(capture(command, sizes, sizeof sizes) == 0, "lsblk /dev/%s failed: %.200s", name,
                sizes))
        return -1;
    for (char* line = strtok(dump, "\n"); line; line = strtok(NULL, "\n")) {
        long long start, length;
        char type[64];
        int number = 0;
        if (sscanf(line, "label: %15s", label) == 1 ||
            sscanf(line, "sector-size: %lld", &sector) == 1)
            continue;
        if (sscanf(line, "%47s : start= %lld, size= %lld, type=%63[^, ]", device, &start, &length,
                   type) != 4)
            continue;
        const char* digits = device + strlen(device);
        while (digits > device && digits[-1] >= '0' && digits[-1] <= '9')
            --digits;
        number = atoi(digits);
        const int gpt = strcmp(label, "gpt") == 0;
        const char* shown = gpt ? fdiskType(listing, device, row, sizeof row)
                                : mbrName((unsigned)strtoul(type, NULL, 16), number);
        if (!gpt && !shown)
            continue; /* an extended partition, or a type the library does not report */
        if (!expect(shown != NULL, "fdisk -l shows no type of %s", device))
            return -1;
        if (count >= MOST_PARTITIONS)
            return count;
        struct PeerPartition* partition = &partitions[count++];
        snprintf(partition->description, sizeof partition->description, "%s", device);
        snprintf(partition->size, sizeof partition->size, "%lld", length * sector);
        /* A type fdisk has no name for is shown by its GUID, upper case as sfdisk prints it. */
        snprintf(partition->type, sizeof partition->type, "%s",
                 strcmp(shown, "unknown") == 0 ? type : shown);
        /* The kernel's size of the partition, in bytes, as lsblk shows it. */
        char named[96], kernel[32] = "";
        snprintf(named, sizeof named, "NAME=\"%s\"", strrchr(device, '/') + 1);
        const char* at = strstr(sizes, named);
        if (!expect(at && pairValue(at, "SIZE", kernel, sizeof kernel) == 0 &&
                        strcmp(kernel, partition->size) == 0,
                    "%s: sfdisk gives %s bytes, lsblk %s", device, partition->size,
                    at ? kernel : "nothing"))
            return -1;
    }
    return count;
}

/* GetInfo(INFO_PARTITION) on a current kernel: the partitions of every disk lsblk lists,
   in name order and each disk's table order, as sfdisk shows them: "/dev/" names as the
   kernel gives them, sizes in bytes in full decimal, and types: an MBR type by the
   library's name for it (the reported ones only), a GPT type by fdisk's name, or its
   GUID where fdisk has none. At most 26 in all. */
void storagePartitions(void)
{
    struct PeerDisk disks[MOST_DISKS];
    static struct PeerPartition partitions[MOST_PARTITIONS];
    int count = 0;
    const int listed = peerDisks(disks, MOST_DISKS);
    for (int i = 0; i < listed && count >= 0; ++i)
        count = diskPartitions(disks[i].name, partitions, count);
    if (listed < 0 || count < 0)
        return;
    unsigned char* block = fenced(sizeof(PartitionInformation));
    PartitionInformation* record = (PartitionInformation*)(block + GUARD);
    char said[128];
    const int result = tamrin.GetInfo(INFO_PARTITION, record);
    libraryPrinted(said, sizeof said);
    expect(result == 0, "GetInfo(INFO_PARTITION) gives %d", result);
    if (expect(record->quantity == count, "the partition quantity is %d, the peers show %d",
               record->quantity, count))
        for (int i = 0; i < count; ++i) {
            const PARTITION* entry = &record->partition[i];
            expect(strncmp(entry->description, partitions[i].description, 64) == 0 &&
                       strncmp(entry->size, partitions[i].size, 64) == 0 &&
                       strncmp(entry->FileSystem, partitions[i].type, 64) == 0,
                   "partition %d: '%.64s' '%.64s' '%.64s', the peers show '%s' '%s' '%s'", i,
                   entry->description, entry->size, entry->FileSystem,
                   partitions[i].description, partitions[i].size, partitions[i].type);
            expect(isZero(entry->label, sizeof entry->label) &&
                       isZero(entry->used, sizeof entry->used) && entry->isSystem == 0,
                   "partition %d: label, used or isSystem written", i);
        }
    expect(fencesIntact(block, sizeof *record), "GetInfo(INFO_PARTITION) wrote outside the record");
    free(block);
}

/* The lab's disks as the lab made them: each present with its logical sector size and
   size, its serial where the kernel shows it, and a partition table sfdisk reads, so
   that the peers the records are held against see the lab's disks. */
void currentDisksMachine(void)
{
    const struct Settings* lab = settings("/lab/disks.expect");
    struct PeerDisk disks[MOST_DISKS];
    const int listed = peerDisks(disks, MOST_DISKS);
    if (!expect(lab && lab->count > 0, "/lab/disks.expect is missing") || listed < 0)
        return;
    expect(listed == lab->count, "lsblk lists %d disks, the lab made %d", listed, lab->count);
    for (int i = 0; i < lab->count; ++i) {
        char name[32], serial[64], path[96], command[80], dump[4096];
        long long sector = 0, bytes = 0;
        if (!expect(sscanf(lab->line[i], "%31[^=]=%lld|%63[^|]|%lld", name, &sector, serial,
                           &bytes) == 4,
                    "/lab/disks.expect: '%s'", lab->line[i]))
            return;
        const struct PeerDisk* disk = NULL;
        for (int d = 0; d < listed && !disk; ++d)
            if (strcmp(disks[d].name, name) == 0)
                disk = &disks[d];
        if (!expect(disk != NULL, "lsblk does not list %s", name))
            continue;
        snprintf(path, sizeof path, "/sys/block/%s/queue/logical_block_size", name);
        const long long logical = sysfsNumber(path);
        snprintf(path, sizeof path, "/sys/block/%s/size", name);
        const long long sectors = sysfsNumber(path);
        expect(logical == sector && sectors * 512 == bytes && atoll(disk->size) == bytes,
               "%s: %lld-byte sectors, %lld bytes (lsblk %s); the lab made %lld, %lld", name,
               logical, sectors * 512, disk->size, sector, bytes);
        expect(strcmp(disk->serial, serial) == 0, "%s: serial '%s', the lab set '%s'", name,
               disk->serial, serial);
        snprintf(command, sizeof command, "sfdisk --dump /dev/%.31s 2>&1", name);
        char wanted[32];
        snprintf(wanted, sizeof wanted, "sector-size: %lld", sector);
        expect(capture(command, dump, sizeof dump) == 0 && strstr(dump, wanted) != NULL,
               "sfdisk --dump /dev/%s: %.200s", name, dump);
    }
}
