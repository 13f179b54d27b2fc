#include "platform/machine/SensorThresholds.h"

#include <cstddef>

namespace tamrin::platform::machine {

namespace {

constexpr uint8_t SensorNetFn = 0x04;
constexpr uint8_t SetSensorThresholds = 0x26;
constexpr uint8_t GetSensorThresholds = 0x27;
constexpr size_t Thresholds = 6;

} // namespace

void SensorThresholds::seed(uint8_t sensor, const Bytes& answer)
{
    std::array<uint8_t, 7> state{};
    for (size_t i = 0; i < state.size() && i < answer.size(); ++i)
        state[i] = answer[i];
    sensors_[sensor] = state;
}

bool SensorThresholds::answer(const BmcRequest& request, BmcAnswer& answer)
{
    if (request.netFn != SensorNetFn ||
        (request.cmd != GetSensorThresholds && request.cmd != SetSensorThresholds))
        return false;
    const size_t needed = request.cmd == GetSensorThresholds ? 1 : 2 + Thresholds;
    if (request.data.size() < needed) {
        answer = {CC_REQUEST_LENGTH_INVALID, {}};
        return true;
    }
    const auto found = sensors_.find(request.data[0]);
    if (found == sensors_.end()) { // a sensor without thresholds
        answer = {CC_INVALID_COMMAND, {}};
        return true;
    }
    std::array<uint8_t, 7>& state = found->second;
    if (request.cmd == SetSensorThresholds) {
        // Request: sensor, mask, then the six thresholds in the order of the answer.
        const uint8_t mask = request.data[1];
        for (size_t i = 0; i < Thresholds; ++i)
            if (mask & (1u << i))
                state[1 + i] = request.data[2 + i];
        answer = {CC_OK, {}};
        return true;
    }
    answer = {CC_OK, Bytes(state.begin(), state.end())};
    return true;
}

} // namespace tamrin::platform::machine
