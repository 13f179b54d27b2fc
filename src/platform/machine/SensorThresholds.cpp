/*
 * Keeps seven bytes of state for each seeded sensor and answers two sensor commands from them. Get
 * returns the whole state and Set changes it in place, so later Gets see the new values. A sensor
 * must be seeded before its requests succeed.
 */
#include "platform/machine/SensorThresholds.h"

#include <cstddef>

namespace tamrin::platform::machine {

namespace {

constexpr size_t Thresholds = 6;

} // namespace

// Bytes after the seventh are dropped; seeding a sensor again discards what Set changed.
void SensorThresholds::seed(uint8_t sensor, const Bytes& answer)
{
    std::array<uint8_t, 7> state{};
    for (size_t i = 0; i < state.size() && i < answer.size(); ++i)
        state[i] = answer[i];
    sensors_[sensor] = state;
}

bool SensorThresholds::answer(const BmcRequest& request, BmcAnswer& answer)
{
    if (request.netFn != netfn::SensorEvent ||
        (request.cmd != sensor::GetSensorThresholds && request.cmd != sensor::SetSensorThresholds))
        return false;
    // Set needs all 8 bytes even when its mask names a single threshold.
    const size_t needed = request.cmd == sensor::GetSensorThresholds ? 1 : 2 + Thresholds;
    if (request.data.size() < needed) {
        answer = {cc::RequestLengthInvalid, {}};
        return true;
    }
    const auto found = sensors_.find(request.data[0]);
    if (found == sensors_.end()) { // a sensor without thresholds
        answer = {cc::InvalidCommand, {}};
        return true;
    }
    std::array<uint8_t, 7>& state = found->second;
    if (request.cmd == sensor::SetSensorThresholds) {
        // Request: sensor, mask, then the six thresholds in the order of the answer.
        const uint8_t mask = request.data[1];
        // Mask 0x09 copies request bytes 2 and 5 to state bytes 1 and 4; state[0], the readable
        // mask, stays as seeded.
        for (size_t i = 0; i < Thresholds; ++i)
            if (mask & (1u << i))
                state[1 + i] = request.data[2 + i];
        answer = {cc::Ok, {}};
        return true;
    }
    answer = {cc::Ok, Bytes(state.begin(), state.end())};
    return true;
}

} // namespace tamrin::platform::machine
