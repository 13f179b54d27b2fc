// How people see the sections whose records say little by their own layout: the
// sensors as ipmitool lists them (readings with their units, a state, each threshold
// or "na"), the thresholds with the sensors' names, PCI functions as lspci shows them,
// the drives of both kinds, and the BMC's firmware revision.
#ifndef TAMRIN_TOOL_TABLES_H
#define TAMRIN_TOOL_TABLES_H

#include "Output.h"
#include "PciFacade.h"

#include <string>
#include <vector>

// The six thresholds of a SensorThresholdInfo from lowest to highest: their column for
// people, their metric label and where they lie. Its doubles are 4-aligned, as the
// i386 layout has them, so they are read and written through their offsets.
struct ThresholdColumn {
    const char* label;  // "LNR"
    const char* metric; // "lower_non_recoverable"
    size_t offset;
};
extern const ThresholdColumn thresholdColumns[6];
double thresholdValue(const SensorThresholdInfo& info, const ThresholdColumn& column);
void setThresholdValue(SensorThresholdInfo& info, const ThresholdColumn& column, double value);

// The sensors a kind's record holds, each read as a fan's: the three sensor records
// share one layout but the name of the reading.
std::vector<FAN_DEVICE> sensorsIn(const Section& section);

void showSensors(const Section& section);
// `names`: the sensor's name of each element of the thresholds record, or empty.
void showThresholds(const Section& section, const std::vector<std::string>& names);
// `found`: the functions the scanner class finds (empty without it).
void showPci(const Section& section, const std::vector<pci::Function>& found);
// The IDE drives by position and bus, then the disks of /sys/block by kernel name and
// transport, each with model, size, serial number and firmware.
void showStorage(const Section& section);
void showBmcVersion(const Section& section);

// The name of each element of a thresholds record, from the sensor records of the
// three kinds: both list the sensors in the order the BMC's repository gives them.
std::vector<std::string> thresholdNames(const SensorThresholdInformation& thresholds,
                                        const std::vector<const Section*>& sensors);

#endif
