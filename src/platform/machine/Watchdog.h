// The simulated BMC's watchdog timer: Set, Reset and Get Watchdog Timer, the countdown
// running in the machine's simulated time (sleeping advances it).
#ifndef TAMRIN_MACHINE_WATCHDOG_H
#define TAMRIN_MACHINE_WATCHDOG_H

#include "platform/machine/BmcService.h"

namespace tamrin::platform::machine {

class Watchdog final : public BmcService {
public:
    // `clock`: the machine's simulated seconds.
    explicit Watchdog(const uint64_t& clock) : clock_(clock) {}
    bool answer(const BmcRequest& request, BmcAnswer& answer) override;

private:
    BmcAnswer set(const Bytes& data);
    BmcAnswer reset();
    BmcAnswer get();
    // Counts the running timer down to now; at zero it stops and records its expiry.
    void advance();

    const uint64_t& clock_;
    bool initialized_ = false;
    bool running_ = false;
    uint8_t use_ = 0;         // timer use, bits 2..0; bit 7 don't log
    uint8_t actions_ = 0;
    uint8_t pretimeout_ = 0;
    uint8_t expired_ = 0;     // timer-use expiration flags
    uint16_t initial_ = 0;    // 100 ms units
    uint16_t present_ = 0;
    uint64_t since_ = 0;      // the simulated second present_ was last brought up to
    unsigned expiries_ = 0;   // time-outs that fired, each carrying out its action
};

} // namespace tamrin::platform::machine

#endif
