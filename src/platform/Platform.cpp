#include "platform/Platform.h"

#include "platform/LinuxPlatform.h"
#include "platform/machine/Machine.h"

#include <atomic>
#include <cstdlib>
#include <memory>

namespace tamrin::platform {

namespace {

Platform* installed = nullptr;
std::atomic<Platform*> chosenPlatform{nullptr};

// Read once: a machine directory replaces the real interfaces for the whole process.
// secure_getenv keeps a set-user-ID caller on the real machine.
Platform* choose()
{
    const char* directory = secure_getenv("TAMRIN_MACHINE");
    if (directory && *directory)
        return new machine::Machine(directory);
    return new LinuxPlatform;
}

// The first platform made is kept. No thread waits while another makes one (reading a
// machine directory takes a while): two first callers each make one, and the one that
// comes second drops its own.
Platform& chosen()
{
    Platform* platform = chosenPlatform.load(std::memory_order_acquire);
    if (platform)
        return *platform;
    std::unique_ptr<Platform> made(choose());
    if (chosenPlatform.compare_exchange_strong(platform, made.get(), std::memory_order_acq_rel))
        return *made.release();
    return *platform;
}

} // namespace

Platform& current() { return installed ? *installed : chosen(); }

void install(Platform* platform) { installed = platform; }

void forget() { delete chosenPlatform.exchange(nullptr); }

} // namespace tamrin::platform
