// Building SDR repositories (the `ipmitool sdr dump` format) and talking to the
// simulated BMC in tests.
#ifndef TAMRIN_TEST_SDR_H
#define TAMRIN_TEST_SDR_H

#include "platform/Platform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace support {

// One full sensor record (type 1); the fields a test does not set are zero.
struct FullSensor {
    uint8_t number = 1;
    uint8_t entity = 7;
    uint8_t instance = 1;
    uint8_t type = 1;         // temperature
    uint8_t eventType = 0x01; // threshold
    uint8_t unit1 = 0x00;     // unsigned, no rate, no modifier
    uint8_t baseUnit = 1;     // degree C
    uint8_t modifierUnit = 0;
    uint8_t linearization = 0;
    int m = 1;                // signed 10 bits
    int b = 0;                // signed 10 bits
    int bExp = 0;             // signed 4 bits
    int rExp = 0;             // signed 4 bits
    uint8_t maximum = 0xFF;
    uint8_t minimum = 0x00;
    uint8_t settable = 0;     // threshold mask
    std::string name = "sensor";
    int recordType = 1;       // another value makes a record of that type, same bytes
    int idLengthCode = -1;    // -1: the name's length

    // The record with its 5-byte header.
    std::string bytes(uint16_t id) const;
};

// A fan: sensor type 4 on entity 29, 50 RPM per count.
FullSensor fanSensor(uint8_t number, const char* name = "fan");

// Records back to back, IDs 1, 2, ... in order.
std::string repository(const std::vector<FullSensor>& sensors);
// A record of another type: header and `body` bytes.
std::string record(uint16_t id, uint8_t type, const std::string& body);

// One request through /dev/ipmi of `platform`, as the driver takes it.
struct Answer {
    int result;                // the ioctl's
    uint8_t completionCode;
    std::vector<uint8_t> data; // after the completion code
};
Answer send(tamrin::platform::Platform& platform, uint8_t netFn, uint8_t cmd,
            const std::vector<uint8_t>& data);

} // namespace support

#endif
