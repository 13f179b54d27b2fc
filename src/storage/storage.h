// The IDE disks on the first two channels, as the kernel's /proc/ide tree and each
// drive's identify data tell of them.
#ifndef TAMRIN_STORAGE_H
#define TAMRIN_STORAGE_H

#include "export.h"
#include "types.h"

// Positions on the two channels, drive index n = 0 to 3 (hda to hdd). The partition
// reader turns these texts back into device names.
extern const char* const IdePositions[4];
const int IdeDrives = 4;

// Fills `SI` with the disks found, from driveArray[0] on without gaps.
TAMRIN_API void GetStorageInfo(StorageInformation* SI);
// Removes one trailing newline.
TAMRIN_API void stripret(char* str);
// `dig` as decimal digits without leading zeros and a NUL; 0 gives the empty text.
// `str` holds at least LltostrSize bytes.
TAMRIN_API void lltostr(char* str, unsigned long long dig);
const int LltostrSize = 21; // the 20 digits of 2^64 - 1 and the NUL

#endif
