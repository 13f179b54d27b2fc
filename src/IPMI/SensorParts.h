// What the files of the sensor model (Sensor*.cpp) share: the markers and sizes of its
// entries, the analog data format of a record, and the formatting of its texts.
#ifndef TAMRIN_IPMI_SENSOR_PARTS_H
#define TAMRIN_IPMI_SENSOR_PARTS_H

#include "IPMI/SensorRecords.h"

namespace tamrin::ipmi::model {

constexpr int TextSize = 64;                       // every text field of a SensorDescription
constexpr unsigned char NoSensor = 0xFF;           // a sensor number that names no sensor
constexpr unsigned char SensorSpecificType = 0x6F; // event/reading type: sensor-specific states

// Analog data formats, bits 7..6 of unit1.
enum { FORMAT_UNSIGNED = 0, FORMAT_ONES_COMPLEMENT = 1, FORMAT_TWOS_COMPLEMENT = 2, FORMAT_NONE = 3 };

inline int Format(const SensorFormulaParameter& sfp) { return (sfp.Unit1 >> 6) & 3; }

// Formats into a text field of TextSize bytes, cutting what does not fit.
__attribute__((format(printf, 2, 3))) void Print(char* result, const char* format, ...);

} // namespace tamrin::ipmi::model

#endif
