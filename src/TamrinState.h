// The process-wide state of the flat interface, shared by the files of its exports: the
// BMC facade, its lock and the guard flags (the table reader stays inside Tamrin.cpp).
//
// The guard flags are taken with one atomic exchange, so that of two callers on different
// threads exactly one finds the flag clear. They refuse re-entry; what they do not keep
// apart (the reader beside IsSmBiosSupport, the facade beside the exports of other
// flags, release beside everything) the locks serialise. The locks are taken again by a
// call made on the same thread from inside a running one (a platform that calls back),
// which then runs as it would without them.
#ifndef TAMRIN_STATE_H
#define TAMRIN_STATE_H

#include "Boundary.h"
#include "Tamrin.h"

#include <atomic>
#include <mutex>

class IPMIsupport;

namespace tamrin::face {

extern IPMIsupport* pIPMI;                    // the one BMC facade, created by IsIpmiSupport
extern std::atomic<int> NoEnterIPMI;          // set while GetIpmiInfo or a watchdog or identity export runs
extern std::atomic<int> NoEnterWatchDogTimer; // set by SetWatchDogTimer and GetWatchDogTimer; holds GetIpmiInfo off
extern std::atomic<int> NoEnterGetThreshold;  // set while GetThresholdInfo runs
extern std::atomic<int> NoEnterSetThreshold;  // set while SetThresholdInfo runs
// Held while pIPMI is created, used or destroyed: the facade's request record and
// response buffers, the driver handle and the sensor tables serve one request at a time.
extern std::recursive_mutex ipmiLock;
// 1 once the full discovery (the table of all sensors and the category tables) ran on
// pIPMI. The table alone, which the threshold exports need, is pIPMI's sensor table
// itself. Both go with the facade in release.
extern int IPMIGetSensorInfoOK;

// IsIpmiSupport with ipmiLock held: the facade, made if there is none yet; 1 when it
// reaches a BMC.
int Supported();

// Destroys the facade, if any, and forgets its discovery (release, and an IPMI export
// left by an exception: a facade interrupted half way through a discovery or a request
// is not trusted again).
void DiscardFacade();

// An IPMI export's body, its failure result when the body throws.
template <typename Body>
int IpmiBoundary(int failure, Body body)
{
    return AtBoundary(failure, body, DiscardFacade);
}

// A watchdog or identity request on the facade, 0 or -1. A release since the probe
// leaves a new facade to make (the same answer the probe had on one thread).
template <typename Call>
int Locked(Call call)
{
    std::lock_guard<std::recursive_mutex> hold(ipmiLock);
    return Supported() && call() == 0 ? 0 : -1;
}

// The flag handling of the watchdog and identity exports that leave GetIpmiInfo be.
template <typename Call>
int WithIpmiFlag(Call call)
{
    if (!IsIpmiSupport())
        return -1;
    return IpmiBoundary(-1, [&] {
        if (NoEnterIPMI.exchange(1))
            return 1;
        const FlagHold clear(NoEnterIPMI);
        return Locked(call);
    });
}

} // namespace tamrin::face

#endif
