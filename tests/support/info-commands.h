/*
 * Every GetInfo command with the size of the record it names, for C programs that run
 * them all (the export checks on the demo machine and in the lab's guests).
 */
#ifndef TAMRIN_INFO_COMMANDS_H
#define TAMRIN_INFO_COMMANDS_H

#include "Tamrin.h"
#include "types.h"

#include <stddef.h>

static const struct {
    unsigned long command;
    size_t size;
} InfoCommands[] = {
    {INFO_BASEBOARD, sizeof(BaseBoardInformation)},
    {INFO_PROCESSOR, sizeof(ProcessorInformation)},
    {INFO_MEMORY, sizeof(MemoryInformation)},
    {INFO_IO_PORT, sizeof(IOInformation)},
    {INFO_PCI_DEVICE, sizeof(DeviceInformation)},
    {INFO_STORAGE, sizeof(StorageInformation)},
    {INFO_PARTITION, sizeof(PartitionInformation)},
    {INFO_POWER_SUPPLY, sizeof(SystemPowerInformation)},
    {INFO_UPS, sizeof(SystemPowerInformation)},
    {INFO_FAN, sizeof(FanInformation)},
    {INFO_VOLTAGE, sizeof(VoltageInformation)},
    {INFO_TEMPERATURE, sizeof(TemperatureInformation)},
    {INFO_SYSTEM, sizeof(SysInformation)},
};

#endif
