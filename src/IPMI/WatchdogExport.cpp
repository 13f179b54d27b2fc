// The watchdog exports: arm and start, feed, stop and read the BMC's watchdog timer.
#include "Tamrin.h"
#include "TamrinState.h"

#include "IPMI/IPMIsupport.h"

using namespace tamrin::face;

namespace {

// The flag handling of the watchdog exports that hold GetIpmiInfo off: the watchdog flag
// is set before NoEnterIPMI is tested, so a refused call leaves it set.
template <typename Call>
int WithWatchdogFlags(Call call)
{
    if (!IsIpmiSupport())
        return -1;
    return IpmiBoundary(-1, [&] {
        NoEnterWatchDogTimer = 1;
        if (NoEnterIPMI.exchange(1))
            return 1;
        const tamrin::FlagHold clearWatchdog(NoEnterWatchDogTimer);
        const tamrin::FlagHold clearIpmi(NoEnterIPMI);
        return Locked(call);
    });
}

// StopWatchDogTimer: no time-out action, 180 s, and no reset, so the timer stays stopped.
const int StoppedTimeout = 180000;

} // namespace

int SetWatchDogTimer(unsigned char timerAction, int timeOutValue)
{
    return WithWatchdogFlags([&] {
        return pIPMI->SetWatchDogTimer(timerAction, timeOutValue) == 0 ? pIPMI->ResetWatchDogTimer() : -1;
    });
}

int ResetWatchDogTimer(void)
{
    return WithIpmiFlag([] { return pIPMI->ResetWatchDogTimer(); });
}

int StopWatchDogTimer(void)
{
    return WithIpmiFlag([] { return pIPMI->SetWatchDogTimer(0, StoppedTimeout); });
}

int GetWatchDogTimer(unsigned char* timerAcion, int* timeOutValue, int* presentTimerOutValue)
{
    if (!timerAcion || !timeOutValue || !presentTimerOutValue)
        return -1;
    return WithWatchdogFlags([&] {
        int action = 0, initial = 0, present = 0;
        if (pIPMI->GetWatchDogTimer(action, initial, present) != 0)
            return -1;
        *timerAcion = static_cast<unsigned char>(action & 0xFF);
        *timeOutValue = initial;
        *presentTimerOutValue = present;
        return 0;
    });
}
