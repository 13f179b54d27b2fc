/*
 * Keeps the LAN parameters that requests write and answers reads from the same map, so a read
 * succeeds only after a write to that channel and selector. Requests for another network function
 * or command are declined with false. A request it takes returns true even when the answer carries
 * an error code.
 */
#include "platform/machine/LanConfiguration.h"

#include <cstddef>

namespace tamrin::platform::machine {

namespace {

constexpr uint8_t ParameterRevision = 0x11;
constexpr uint8_t ChannelBits = 0x0F;
constexpr uint8_t CC_PARAMETER_NOT_SUPPORTED = 0x80;

} // namespace

bool LanConfiguration::answer(const BmcRequest& request, BmcAnswer& answer)
{
    if (request.netFn != netfn::Transport ||
        (request.cmd != transport::SetLanParameters && request.cmd != transport::GetLanParameters))
        return false;
    if (request.cmd == transport::SetLanParameters) {
        // Channel, selector, then the parameter's data.
        if (request.data.size() < 3) {
            answer = {cc::RequestLengthInvalid, {}};
            return true;
        }
        // Only the low four bits pick the channel, so 0x81 and 0x01 reach the same entry. A second
        // write replaces the whole earlier value.
        parameters_[{uint8_t(request.data[0] & ChannelBits), request.data[1]}] =
            Bytes(request.data.begin() + 2, request.data.end());
        answer = {cc::Ok, {}};
        return true;
    }
    // Channel, selector, set selector, block selector.
    if (request.data.size() < 4) {
        answer = {cc::RequestLengthInvalid, {}};
        return true;
    }
    const auto found = parameters_.find({uint8_t(request.data[0] & ChannelBits), request.data[1]});
    if (found == parameters_.end()) {
        answer = {CC_PARAMETER_NOT_SUPPORTED, {}};
        return true;
    }
    answer = {cc::Ok, {ParameterRevision}};
    answer.data.insert(answer.data.end(), found->second.begin(), found->second.end());
    return true;
}

} // namespace tamrin::platform::machine
