/*
 * What the check program's parts share: the library's exports as check.c resolved them,
 * the running check's outcome, the peer tools' outputs, and the check functions the
 * table of check.c lists. Each part is one subject: peers.c, smbios.c, pci.c, disk.c,
 * load.c, bmc.c, core.c, exports.c.
 */
#ifndef LAB_CHECK_H
#define LAB_CHECK_H

#include "Tamrin.h"
#include "classes.h"
#include "fenced.h"

#include <stddef.h>

typedef int (*GetInfoFunction)(unsigned long, void*);
typedef int (*VoidFunction)(void);
typedef int (*UsageFunction)(int, void*);

/* The exports, resolved by name; the later ones stay null until the library has them. */
struct Exports {
    GetInfoFunction GetInfo;
    VoidFunction IsSmBiosSupport;
    VoidFunction release;
    VoidFunction IsIpmiSupport;
    GetInfoFunction GetIpmiInfo;
    UsageFunction GetCpuUsageRate;
    VoidFunction GetMemUsageRate;
    int (*GetAllThresholdInfo)(void*);
    int (*GetThresholdInfo)(int, int, void*);
    int (*SetThresholdInfo)(int, int, int, double);
    int (*SetWatchDogTimer)(unsigned char, int);
    VoidFunction ResetWatchDogTimer;
    VoidFunction StopWatchDogTimer;
    int (*GetWatchDogTimer)(unsigned char*, int*, int*);
    int (*GetBMCVersion)(unsigned char*, unsigned char*);
};
extern struct Exports tamrin;

/* Whether the IPMI core's classes were found (classes.cpp), else the name missing. */
extern const char* missingClassMember;

/* Whether the library is held to what it must do on current machines (check.c's usage):
   its firmware, PCI and IPMI, and its disks; and the kind of BMC the lab gave the machine. */
extern int currentFirmware, currentDisks;
extern const char* bmcKind;

/* The check being run: its first failure, or why it was skipped. */
struct Outcome {
    int failed;
    int skipped;
    char why[512];
};
extern struct Outcome current;

/* Records a failure of the running check unless `condition` holds; the first one is
   the one reported. Gives `condition`. */
int __attribute__((format(printf, 2, 3))) expect(int condition, const char* format, ...);
/* Marks the running check as one that cannot run yet, and says why. */
void skip(const char* why);
/* What the library printed on standard output since the last call, cut to `size` - 1. */
void libraryPrinted(char* text, size_t size);

/* ---- the peers (peers.c) ---- */

/* What the lab built the machine with: the lines "KIND=VALUE" of an expect file. */
struct Settings {
    int count;
    char line[64][256];
};

int capture(const char* command, char* text, size_t size);
int dmidecode(const char* keyword, char* text, size_t size);
const struct Settings* settings(const char* path);
const char* labSetting(const char* keyword);
int split(char* text, char separator, char** fields, int most);
int findRow(const char* output, const char* name, char separator, char* row, size_t size,
            char** fields, int most);
const char* peerValue(const char* output, const char* name, char* row, size_t size);
char* trim(char* text);
int countLines(const char* output, const char* text);
int pairValue(const char* line, const char* key, char* value, size_t size);
int kernelArgument(const char* word);
const char* lockdownMode(void);

/* ---- the disks (disk.c, disks.c) ---- */

long long sysfsNumber(const char* path);
void currentDisksMachine(void);

/* ---- shared by the IPMI checks (core.c) ---- */

int classesFound(void);
int ipmiExportsFound(void);

/* ---- the checks ---- */

void smbiosSupport(void);
void smbiosBoard(void);
void smbiosSystem(void);
void smbiosAfterRelease(void);
void everyCommandStaysInItsRecord(void);
void smbiosCounts(void);
void smbiosMemorySources(void);
void machineAccess(void);
void pciMachine(void);
void pciRecord(void);
void storageMachine(void);
void storageRecords(void);
void storageDrives(void);
void storagePartitions(void);
void cpuLoad(void);
void memoryLoad(void);
void noBmcMachine(void);
void bmcMachine(void);
void ipmiSimPeer(void);
void coreDeviceId(void);
void coreRepository(void);
void coreNoInterface(void);
void noBmcLibrary(void);
void ipmiSensors(void);
void ipmiThresholds(void);
void ipmiSetThreshold(void);
void ipmiFru(void);
void ipmiSupport(void);
void ipmiVersion(void);
void ipmiWatchdog(void);

#endif
