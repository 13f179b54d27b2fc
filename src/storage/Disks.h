// The disks of the machine, as both storage readers see them: the IDE disks of the
// kernel's /proc/ide tree, then the whole disks that current kernels list in /sys/block.
// The list names each disk; the attributes are read by whoever fills a record.
#ifndef TAMRIN_STORAGE_DISKS_H
#define TAMRIN_STORAGE_DISKS_H

#include "platform/Platform.h"
#include "types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tamrin::storage {

// How a disk is attached, from the kernel's name for it and the path of its device.
enum class Transport { Ide, Sata, Sas, Scsi, Usb, Nvme, Virtio, Xen, Mmc };

struct Disk {
    std::string name; // the kernel's: hda, sda, nvme0n1
    std::string path; // its block device: /dev/sda
    Transport transport = Transport::Ide;
    int ideDrive = -1;        // 0 to 3 for hda to hdd, -1 for the disks of /sys/block
    uint64_t sectors = 0;     // the kernel's size in 512-byte units; 0 for IDE disks (not read here)
    uint32_t blockSize = 512; // logical block size: what its partition tables count in
};

struct DiskList {
    bool ideTree = false;    // /proc/ide could be opened
    std::vector<Disk> disks; // the IDE disks first, in position order, then /sys/block's by name
    int ide = 0;             // how many of them are IDE disks
    // The media text of the last IDE drive read after the last disk when it was not a
    // disk: the IDE walk leaves it in the record's next free slot.
    std::string ideLeftover;
};

const size_t MaxDisks = 24; // entries of StorageInformation

// The disks of `machine`, at most MaxDisks. Prints nothing.
DiskList ListDisks(platform::Platform& machine);
// The same for the exported fillers, which say "No ide devices." without /proc/ide.
DiskList ListDisksForRecord(platform::Platform& machine);

// The sources of the list, in its order: each appends its disks to `list`.
void ListIdeDisks(platform::Platform& machine, DiskList& list);
void ListSysBlockDisks(platform::Platform& machine, DiskList& list);

// Fills a record's entry for a disk of each source (the fields it knows, each bounded by
// its field; a file that cannot be read leaves its field empty).
void ReadIdeDrive(platform::Platform& machine, const Disk& disk, DriveInfo& entry);
void ReadSysBlockDrive(platform::Platform& machine, const Disk& disk, DriveInfo& entry);

// The serial number of a drive's ATA identify data (HDIO_GET_IDENTITY on `device`):
// words 10 to 19 as the kernel returns them, in reading order, up to a NUL. Empty and
// false when the device cannot be opened or gives no identify data.
const size_t IdentifySerialSize = 20;
bool ReadIdentifySerial(platform::Platform& machine, const std::string& device, char (&serial)[IdentifySerialSize + 1]);

// The kernel's files that the list and ReadSysBlockDrive consult for a /sys/block disk,
// including its `device` link (which the list resolves), for whoever records them.
std::vector<std::string> SysBlockFiles(const Disk& disk);

// The directory of a /sys/block disk: /sys/block/NAME/.
std::string SysDirectory(const Disk& disk);

// The bytes of the kernel's file `path` (one read, as the kernel's attributes are
// read); false when it cannot be opened or read.
bool ReadSysFile(platform::Platform& machine, const std::string& path, std::string& bytes);
// `text` without its surrounding blanks (and so without its trailing newline).
std::string Trimmed(const std::string& text);
// The unsigned decimal number of a kernel text file; false when there is none.
bool ReadSysNumber(platform::Platform& machine, const std::string& path, uint64_t& value);

} // namespace tamrin::storage

#endif
