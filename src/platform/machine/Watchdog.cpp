/*
 * Answers three watchdog commands from a countdown that is settled only when one of them arrives.
 * Set loads the countdown, Reset starts it and Get reports it, and each calls advance() before
 * changing or reporting it, so an expiry already due is recorded first. Reset is refused until a
 * Set has been accepted.
 */
#include "platform/machine/Watchdog.h"

namespace tamrin::platform::machine {

namespace {

constexpr uint8_t DontStop = 0x40;        // Set: leave a running timer running
constexpr uint8_t Running = 0x40;         // Get: the timer runs
constexpr uint8_t UseBits = 0x07;
constexpr unsigned TicksPerSecond = 10;   // the countdown counts 100 ms
constexpr uint8_t CC_NOT_INITIALIZED = 0x80; // Reset before any Set

} // namespace

bool Watchdog::answer(const BmcRequest& request, BmcAnswer& answer)
{
    if (request.netFn != netfn::App)
        return false;
    switch (request.cmd) {
    case app::SetWatchdogTimer:
        answer = request.data.size() < 6 ? BmcAnswer{cc::RequestLengthInvalid, {}} : set(request.data);
        return true;
    case app::ResetWatchdogTimer:
        answer = reset();
        return true;
    case app::GetWatchdogTimer:
        answer = get();
        return true;
    default:
        return false;
    }
}

void Watchdog::advance()
{
    const uint64_t now = clock_;
    if (running_) {
        // With 50 ticks left, 3 seconds make 30 and leave 20, while 5 seconds reach 50 and expire.
        // A running countdown of zero expires here even when no time has passed.
        const uint64_t elapsed = (now - since_) * TicksPerSecond;
        if (elapsed >= present_) {
            present_ = 0;
            running_ = false;
            expired_ |= uint8_t(1u << (use_ & UseBits));
            ++expiries_;
        } else {
            present_ = uint16_t(present_ - elapsed);
        }
    }
    // Moved even while stopped, so a later Reset does not count the idle time.
    since_ = now;
}

// Use, actions, pre-time-out interval, expiration flags to clear, initial countdown.
BmcAnswer Watchdog::set(const Bytes& data)
{
    advance();
    use_ = data[0];
    actions_ = data[1];
    pretimeout_ = data[2];
    expired_ = uint8_t(expired_ & ~data[3]);
    initial_ = uint16_t(data[4] | data[5] << 8);
    present_ = initial_;
    if (!(data[0] & DontStop))
        running_ = false;
    initialized_ = true;
    return {cc::Ok, {}};
}

BmcAnswer Watchdog::reset()
{
    if (!initialized_)
        return {CC_NOT_INITIALIZED, {}};
    advance();
    present_ = initial_;
    running_ = true;
    return {cc::Ok, {}};
}

BmcAnswer Watchdog::get()
{
    advance();
    // Bit 6 of use_ may still hold DontStop from Set, so the live running state replaces it.
    const uint8_t use = uint8_t((use_ & ~Running) | (running_ ? Running : 0));
    return {cc::Ok,
            {use, actions_, pretimeout_, expired_, uint8_t(initial_ & 0xFF), uint8_t(initial_ >> 8),
             uint8_t(present_ & 0xFF), uint8_t(present_ >> 8)}};
}

} // namespace tamrin::platform::machine
