// Readings and units as administrators read them from ipmitool: the number, a space,
// the unit in words ("45.00 degrees C", "12.00 Volts", "4800 RPM"), and "na" where the
// sensor gives nothing.
#ifndef TAMRIN_TOOL_UNITS_H
#define TAMRIN_TOOL_UNITS_H

#include "types.h"

#include <string>

// The library's unit text ("degree C", "V") as ipmitool names it ("degrees C", "Volts").
std::string unitInWords(const std::string& unit);

// A reading as the library writes it ("45.00degree C"): the number and the unit apart;
// "na" for a text without a number ("Unknown") or the sensor's mark of no value
// ("FFV": the raw byte 0xFF).
std::string readingInWords(const std::string& text);

// Splits a reading into its number and its unit text; false when it holds no number or
// only the mark of no value.
bool splitReading(const std::string& text, double& value, std::string& unit);

// The state of a reading against the sensor's thresholds, as ipmitool names it: "ok",
// "nc" (non-critical), "cr" (critical), "nr" (non-recoverable); "na" without a reading.
// A threshold of 0 is none (the records carry no mask of the thresholds a sensor has).
std::string sensorState(const std::string& reading, const SensorThresholdInfo& thresholds);

#endif
