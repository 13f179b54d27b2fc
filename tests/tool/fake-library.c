/*
 * A libTamrin.so that answers every export with fixed records, so the tamrin command's
 * mapping of every record, its exit statuses and its terminal behaviour are tested
 * before the real fillers land. FAKE_FAIL=smbios|bmc|load makes those sources fail the
 * way the library reports them; FAKE_LOG names a file that gets one line per call that
 * changes something. Built with FAKE_FRAME_ONLY it has only the first exports, as the
 * earliest libraries had.
 */
#include "Tamrin.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The field must be an array, as sizeof gives its room. strncpy pads a short text with zeros but
   never touches the last byte, so a text as long as the field ends in a zero only if the record
   came zeroed. */
#define PUT(field, text) strncpy(field, text, sizeof field - 1)

/* The match is exact and names one source: FAKE_FAIL=bmc fails bmc alone, and a list such as
   "bmc,load" matches nothing. Unset, nothing fails. */
static int failing(const char* source)
{
    const char* fail = getenv("FAKE_FAIL");
    return fail && strcmp(fail, source) == 0;
}

#ifndef FAKE_FRAME_ONLY
/* Opening for append and closing again on each call keeps the lines in call order, after those of
   earlier runs. Without FAKE_LOG, or when the file cannot be opened, the line is dropped silently. */
static void note(const char* line)
{
    const char* path = getenv("FAKE_LOG");
    FILE* log = path ? fopen(path, "a") : NULL;
    if (log) {
        fprintf(log, "%s\n", line);
        fclose(log);
    }
}
#endif

int IsSmBiosSupport(void) { return !failing("smbios"); }
int release(void) { return 0; }

/* Only three texts are written; the others keep what the caller's buffer held. */
static void system_record(SysInformation* s)
{
    /* Firmware text is outside input: a quote, a backslash, an escape sequence, Latin-1. */
    PUT(s->manufacturer, "Caf\xe9 \"Q\" \\ \x1b[31m");
    PUT(s->SysProductName, "FK-1");
    PUT(s->version, "1");
}

/* Two processors alike but for IsDisabled on the second. cache[1] is skipped and cache[2] gets a
   designation without a size, so a reader meets a filled, an unwritten and a half-filled entry. */
static void processors(ProcessorInformation* p)
{
    p->quantity = 2;
    for (int i = 0; i < 2; ++i) {
        CPU* cpu = &p->cpu[i];
        PUT(cpu->family, "Intel Xeon");
        PUT(cpu->manufacturer, "Intel");
        PUT(cpu->CurrentSpeed, "2400 MHZ");
        PUT(cpu->MaxSpeed, "3600 MHZ");
        PUT(cpu->ExternalClock, "100 MHZ");
        PUT(cpu->cache[0].designation, "L1-Cache");
        PUT(cpu->cache[0].InstalledSize, "64 KB");
        PUT(cpu->cache[2].designation, "Bios Not Provide");
    }
    p->cpu[1].IsDisabled = 1;
}

/* The first device has every field this function knows; the second gets only desc and model, so
   the mapping is also tried on a sparse record. */
static void pci(DeviceInformation* d)
{
    d->quantity = 2;
    PUT(d->dev[0].desc, "bus:0, dev:3, func:0");
    PUT(d->dev[0].model, "Network controller");
    PUT(d->dev[0].type, "Ethernet controller");
    d->dev[0].IRQ = 11;
    /* The address is above the largest int32_t, so it is stored as -21233664; a reader must
       convert it to unsigned 32 bits to get 0xfebc0000 back. */
    d->dev[0].IOBase = (int32_t)0xfebc0000u;
    d->dev[0].revision = 2;
    PUT(d->dev[0].status, "Capabilities List;Speed=Fast;");
    PUT(d->dev[1].desc, "bus:0, dev:31, func:2");
    PUT(d->dev[1].model, "Mass storage controller");
}

/* An unknown command returns 0 with the buffer untouched, unless the smbios failure is on, which
   turns it into -1. */
int GetInfo(unsigned long command, void* buffer)
{
    /* These three commands do not depend on the smbios source: under FAKE_FAIL=smbios they still
       answer, while system, baseboard, processor and memory fail. */
    if (command != INFO_PCI_DEVICE && command != INFO_STORAGE && command != INFO_PARTITION &&
        failing("smbios")) {
        /* perror adds a colon and the text of errno after this string, newline included, so the
           message takes two lines of standard error. */
        perror("open /dev/mem\n");
        return -1;
    }
    switch (command) {
    case INFO_SYSTEM:
        system_record(buffer);
        break;
    case INFO_BASEBOARD:
        PUT(((BaseBoardInformation*)buffer)->Manufacturer, "Fake Boards");
        PUT(((BaseBoardInformation*)buffer)->SerialNo, "FB-0001");
        break;
    case INFO_PROCESSOR:
        processors(buffer);
        break;
    case INFO_MEMORY: {
        MemoryInformation* m = buffer;
        /* The total agrees with the banks below: 2 x 4096 = 8192. */
        m->TotalSize = 8192;
        m->quantity = 2;
        for (int i = 0; i < 2; ++i) {
            PUT(m->bank[i].size, "4096 MB");
            PUT(m->bank[i].type, "DDR");
            PUT(m->bank[i].TypeDetail, "SynchronousCMOS");
            /* Slots count from 1, so bank[0] is slot 1. */
            m->bank[i].SlotNumber = i + 1;
        }
        break;
    }
    case INFO_PCI_DEVICE:
        pci(buffer);
        break;
    case INFO_STORAGE: {
        StorageInformation* s = buffer;
        /* No newline ends the text, so whatever is written to standard output next continues the
           same line. */
        fputs("No ide devices.", stdout); /* the library's own words, on standard output */
        s->quantityIDE = 1;
        PUT(s->driveArray[0].type, "hdd");
        /* This number does not fit in 32 bits (at most 4294967295), so code that parses the text
           needs a wider type. */
        PUT(s->driveArray[0].size, "40020664320");
        PUT(s->driveArray[0].model, "FAKE DISK 40");
        PUT(s->driveArray[0].ControllerType, "ide");
        PUT(s->driveArray[0].ControllerNo, "Primary Master");
        break;
    }
    case INFO_PARTITION: {
        PartitionInformation* p = buffer;
        p->quantity = 1;
        PUT(p->partition[0].description, "/dev/hda1");
        PUT(p->partition[0].size, "1073741824");
        PUT(p->partition[0].FileSystem, "Linux");
        break;
    }
    }
    return 0;
}

#ifndef FAKE_FRAME_ONLY
/* A C function spelled with the decorated C++ name, so that a lookup of GetCpuQuantity() by symbol
   finds it. The 2 agrees with the quantity that processors() gives. */
int _Z14GetCpuQuantityv(void) { return 2; }
int IsIpmiSupport(void) { return !failing("bmc"); }

/* Writes five fields and leaves the rest alone; the two threshold exports below clear their list
   before they call it. */
static void sensor_thresholds(SensorThresholdInfo* t, int entity, int type)
{
    t->DeviceID = entity;
    t->SensorType = type;
    t->UpperCriticalThresholdValue = 90;
    t->UpperNonCriticalThresholdValue = 85.5;
    t->LowerCriticalThreshold = 5;
}

int GetIpmiInfo(unsigned long command, void* buffer)
{
    if (failing("bmc"))
        return -1;
    if (command == INFO_FAN) {
        FanInformation* f = buffer;
        f->quantity = 20; /* more than the record holds */
        /* Entries 0 to 15 get numbers 0x30 to 0x3F and names FAN1 to FAN16, although quantity says
           20. A reader has to stop at the array's end, not at quantity. */
        for (int i = 0; i < 16; ++i) {
            f->fan[i].sensorNumber = (unsigned char)(0x30 + i);
            snprintf(f->fan[i].IdString, sizeof f->fan[i].IdString, "FAN%d", i + 1);
            PUT(f->fan[i].speed, "5400 RPM");
            PUT(f->fan[i].desc, "ok");
            f->fan[i].DeviceID = 29;
            f->fan[i].SensorType = 4;
        }
        return 0;
    }
    if (command == INFO_TEMPERATURE) {
        TemperatureInformation* t = buffer;
        t->quantity = 1;
        t->temperature[0].sensorNumber = 0x01;
        PUT(t->temperature[0].IdString, "CPU \"1\" Temp");
        PUT(t->temperature[0].CurrentTemperature, "45 degrees C");
        PUT(t->temperature[0].desc, "ok");
        /* The pair 3 and 1 is the one GetThresholdInfo accepts; the fans' 29 and 4 is the second
           that GetAllThresholdInfo lists. Keep them equal across these functions. */
        t->temperature[0].DeviceID = 3;
        t->temperature[0].SensorType = 1;
        sensor_thresholds(&t->temperature[0].sti, 3, 1);
        return 0;
    }
    return -1; /* no voltage sensors on this BMC */
}

int GetAllThresholdInfo(void* buffer)
{
    SensorThresholdInformation* list = buffer;
    /* Cleared before the failure test, so a failed call still leaves an empty list with quantity
       0. */
    memset(list, 0, sizeof *list);
    if (failing("bmc"))
        return -1;
    list->quantity = 2;
    sensor_thresholds(&list->SensorThreshold[0], 3, 1);
    sensor_thresholds(&list->SensorThreshold[1], 29, 4);
    return 0;
}

int GetThresholdInfo(int deviceID, int sensorType, void* buffer)
{
    SensorThresholdInformation* list = buffer;
    memset(list, 0, sizeof *list);
    /* Only entity 3 with type 1 has an answer; any other pair, the fans' 29 and 4 included,
       returns -1 with an empty list. */
    if (failing("bmc") || deviceID != 3 || sensorType != 1)
        return -1;
    list->quantity = 1;
    sensor_thresholds(&list->SensorThreshold[0], 3, 1);
    return 0;
}

int SetThresholdInfo(int deviceID, int sensorType, int thresholdFlag, double thresholdValue)
{
    char line[128];
    /* %g drops trailing zeros: 85.5 is logged as 85.5 and 90.0 as 90. */
    snprintf(line, sizeof line, "SetThresholdInfo %d %d %d %g", deviceID, sensorType,
             thresholdFlag, thresholdValue);
    /* Logged before the outcome is decided, so a call that fails leaves its line too. The value is
       not kept: the threshold reads go on giving the fixed figures. */
    note(line);
    return failing("bmc") ? -1 : 0;
}

int SetWatchDogTimer(unsigned char timerAction, int timeOutValue)
{
    char line[64];
    snprintf(line, sizeof line, "SetWatchDogTimer %d %d", timerAction, timeOutValue);
    note(line);
    return failing("bmc") ? -1 : 0;
}

int ResetWatchDogTimer(void)
{
    note("ResetWatchDogTimer");
    return failing("bmc") ? -1 : 0;
}

int StopWatchDogTimer(void)
{
    note("StopWatchDogTimer");
    return failing("bmc") ? -1 : 0;
}

int GetWatchDogTimer(unsigned char* action, int* timeout, int* remaining)
{
    /* On failure the three outputs are left unwritten. */
    if (failing("bmc"))
        return -1;
    *action = 1;
    *timeout = 60000;
    *remaining = 42000;
    return 0;
}

int GetBMCVersion(unsigned char* major, unsigned char* minor)
{
    if (failing("bmc"))
        return -1;
    *major = 1;
    *minor = 4;
    return 0;
}

int GetCpuUsageRate(int interval, void* buffer)
{
    CpuUsageRageInformation* usage = buffer;
    memset(usage, 0, sizeof *usage);
    /* The failure returns before the sleep, so a failing test does not wait out the interval. */
    if (failing("load")) {
        puts("File open failed!");
        return -1;
    }
    /* A real wait: an interval of 2 holds the caller for two seconds unless a signal cuts it
       short. */
    sleep((unsigned)interval);
    usage->quantity = 2;
    usage->UsageRate[0] = 3;
    usage->UsageRate[1] = 97;
    return 0;
}

/* IPMIsupport::SetUserInfo by its decorated name, so that `bmc user set` gets as far as
   its password prompt; the command does not call it. */
int _ZN11IPMIsupport11SetUserInfoEhPKcS1_(void) { return -1; }

/* The return value is the figure itself, so -1 is the sole sign of failure. */
int GetMemUsageRate(void)
{
    if (failing("load"))
        return -1; /* the library says nothing when free's figures cannot be read */
    return 50;
}
#endif
