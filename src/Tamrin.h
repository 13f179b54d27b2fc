/*
 * The library's flat interface: the functions a management agent resolves by name.
 *
 * Every record argument is a `void*` to one of the records of types.h, which the caller
 * allocates (zero-filled) and owns; the command or export names the record to pass.
 * Results: 0 success, -1 failure, 1 when the call was refused because another call of
 * the same kind is still running.
 */
#ifndef TAMRIN_H
#define TAMRIN_H

#include "export.h"
#include "types.h"

/* GetInfo commands: one bit each, compared for equality, never as a mask. */
#define INFO_BASEBOARD    0x00010000UL /* BaseBoardInformation */
#define INFO_PROCESSOR    0x00020000UL /* ProcessorInformation */
#define INFO_MEMORY       0x00040000UL /* MemoryInformation */
#define INFO_IO_PORT      0x00080000UL /* IOInformation */
#define INFO_PCI_DEVICE   0x00100000UL /* DeviceInformation */
#define INFO_STORAGE      0x00200000UL /* StorageInformation */
#define INFO_PARTITION    0x00400000UL /* PartitionInformation */
#define INFO_POWER_SUPPLY 0x00800000UL /* SystemPowerInformation */
#define INFO_UPS          0x01000000UL /* laid out as SystemPowerInformation */
#define INFO_FAN          0x02000000UL /* FanInformation */
#define INFO_VOLTAGE      0x04000000UL /* VoltageInformation */
#define INFO_TEMPERATURE  0x08000000UL /* TemperatureInformation */
#define INFO_SYSTEM       0x10000000UL /* SysInformation */

/* 1 when the firmware offers an SMBIOS entry point ("_SM_"), else 0. */
TAMRIN_C_API int IsSmBiosSupport(void);

/* Fills the record that `command` selects. */
TAMRIN_C_API int GetInfo(unsigned long command, void* buffer);

#ifdef __cplusplus
/* The number of populated processor sockets with a known state; 0 without a table.
   Exported under its C++ (decorated) name. */
TAMRIN_API int GetCpuQuantity();
#endif

/* Forgets the firmware table and the BMC connection; the next call reads them afresh. */
TAMRIN_C_API int release(void);

/* The BMC's sensors, thresholds, watchdog and firmware revision, over IPMI. */
/* 1 when the IPMI driver answers and a KCS or SMIC interface is present, else 0. */
TAMRIN_C_API int IsIpmiSupport(void);
/* Fills a FanInformation, VoltageInformation or TemperatureInformation (INFO_FAN,
   INFO_VOLTAGE, INFO_TEMPERATURE) from the BMC's sensors. */
TAMRIN_C_API int GetIpmiInfo(unsigned long command, void* buffer);
/* Thresholds, into a SensorThresholdInformation: of every sensor in discovery order, or of
   the sensors of one IPMI entity ID and sensor type. */
TAMRIN_C_API int GetAllThresholdInfo(void* buffer);
TAMRIN_C_API int GetThresholdInfo(int deviceID, int sensorType, void* buffer);
/* Sets one threshold, given in the sensor's unit, on every sensor of that entity and
   type; its neighbours move so that the thresholds stay in ascending order.
   thresholdFlag: 0 lower non-critical, 1 lower critical, 2 lower non-recoverable,
   3 upper non-critical, 4 upper critical, 5 upper non-recoverable. */
TAMRIN_C_API int SetThresholdInfo(int deviceID, int sensorType, int thresholdFlag, double thresholdValue);
/* The BMC watchdog: arm and start (action 0 none, 1 hard reset, 2 power down, 3 power
   cycle; time-out 10000 to 999000 ms), feed, stop, and read (times in ms). */
TAMRIN_C_API int SetWatchDogTimer(unsigned char timerAction, int timeOutValue);
TAMRIN_C_API int ResetWatchDogTimer(void);
TAMRIN_C_API int StopWatchDogTimer(void);
TAMRIN_C_API int GetWatchDogTimer(unsigned char* timerAcion, int* timeOutValue, int* presentTimerOutValue);
/* The BMC's firmware revision: 1 and 4 for revision 1.04. */
TAMRIN_C_API int GetBMCVersion(unsigned char* majorFirmwareRevision, unsigned char* minorFirmwareRevision);

/* Processor and memory load. */
/* Percent busy of each processor (at most 8) over `interval` seconds, into a
   CpuUsageRageInformation; 0, or -1 (the record then holds zeros). */
TAMRIN_C_API int GetCpuUsageRate(int interval, void* buffer);
/* One sample of processor `nr_cpu`'s counters in /proc/stat: 0, or -1. */
TAMRIN_C_API int RetrieveCpuTime(int nr_cpu);
/* 1 once a processor has been sampled in this process. */
#ifdef __cplusplus
extern "C" TAMRIN_API int ExecuteFirstTime;
#else
extern TAMRIN_API int ExecuteFirstTime;
#endif
/* Percent of physical memory in use, as `free` reports it; -1 when unknown. */
TAMRIN_C_API int GetMemUsageRate(void);

#ifdef __cplusplus
/* A sensor's thresholds as the sensor model holds them, into the exported record (all but
   readableFlag and settableFlag). Exported under its C++ name. */
struct SensorThresholdInfoRaw;
struct SensorThresholdInfoConverted;
TAMRIN_API int GetSensorThreshold(SensorThresholdInfoRaw stir, SensorThresholdInfoConverted stic,
                                  SensorThresholdInfo& sti);
#endif

#ifdef __cplusplus
/* PCI functions in words (exported under their C++ names). */
TAMRIN_API int GetPciInfo(DeviceInformation* buffer);
/* Copies at most TargetBufLen - 1 bytes of `source`, without a terminator. */
TAMRIN_API void CopyString(char* target, const char* source, unsigned int TargetBufLen);
#endif

#endif
