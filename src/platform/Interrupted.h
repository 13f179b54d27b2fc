// System calls on the real side are made again when a signal interrupts them before
// they did anything: an agent's timers and child signals must not fail a read, a wait
// or a driver request.
#ifndef TAMRIN_PLATFORM_INTERRUPTED_H
#define TAMRIN_PLATFORM_INTERRUPTED_H

#include <cerrno>

namespace tamrin::platform {

// `call`'s result, made again for as long as it fails with EINTR.
template <typename Call> auto retriedOnSignal(Call call)
{
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

} // namespace tamrin::platform

#endif
