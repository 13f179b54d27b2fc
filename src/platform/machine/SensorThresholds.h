// The simulated BMC's sensor thresholds: Get Sensor Thresholds answers from each
// sensor's state, Set Sensor Thresholds changes the thresholds its mask names. A sensor
// starts with the thresholds of its rule in bmc/responses; without one it has none.
#ifndef TAMRIN_MACHINE_SENSOR_THRESHOLDS_H
#define TAMRIN_MACHINE_SENSOR_THRESHOLDS_H

#include "platform/machine/BmcService.h"

#include <array>
#include <map>

namespace tamrin::platform::machine {

class SensorThresholds final : public BmcService {
public:
    // The initial answer for `sensor`: readable mask, then lower non-critical, lower
    // critical, lower non-recoverable, upper non-critical, upper critical, upper
    // non-recoverable. Missing bytes read 0.
    void seed(uint8_t sensor, const Bytes& answer);
    bool answer(const BmcRequest& request, BmcAnswer& answer) override;

private:
    std::map<uint8_t, std::array<uint8_t, 7>> sensors_;
};

} // namespace tamrin::platform::machine

#endif
