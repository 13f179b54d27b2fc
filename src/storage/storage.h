// The disks of the machine: the IDE disks on the first two channels, as the kernel's
// /proc/ide tree and each drive's identify data tell of them, then the disks that
// current kernels list in /sys/block.
#ifndef TAMRIN_STORAGE_H
#define TAMRIN_STORAGE_H

#include "export.h"
#include "types.h"

// Positions on the two channels, drive index n = 0 to 3 (hda to hdd): the ControllerNo
// texts of the IDE entries.
extern const char* const IdePositions[4];
const int IdeDrives = 4;

// Fills `SI` with the disks found, from driveArray[0] on without gaps: quantityIDE IDE
// disks, then quantitySCSI others.
TAMRIN_API void GetStorageInfo(StorageInformation* SI);
// Removes one trailing newline.
TAMRIN_API void stripret(char* str);
// `dig` as decimal digits without leading zeros and a NUL, in the 13 bytes `str` holds:
// twelve digit places, so 0 and values of 10^12 and more (outside its range) give the
// empty text.
TAMRIN_API void lltostr(char* str, unsigned long long dig);
// The same text with every digit, bounded by a field of `size` bytes; the fillers use it,
// since a partition of the boot-record format reaches 2.2 * 10^12 bytes.
void DecimalText(char* field, size_t size, unsigned long long dig);
// What stripret does, for the library's own readers (storage/Text.cpp, with DecimalText).
void StripNewline(char* str);

#endif
