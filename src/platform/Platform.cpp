#include "platform/Platform.h"

#include "platform/LinuxPlatform.h"
#include "platform/machine/Machine.h"

#include <cstdlib>

namespace tamrin::platform {

namespace {

Platform* installed = nullptr;

// Read once: a machine directory replaces the real interfaces for the whole process.
// secure_getenv keeps a set-user-ID caller on the real machine.
Platform& chosen()
{
    static Platform* const platform = []() -> Platform* {
        const char* directory = secure_getenv("TAMRIN_MACHINE");
        if (directory && *directory)
            return new machine::Machine(directory);
        return new LinuxPlatform;
    }();
    return *platform;
}

} // namespace

Platform& current() { return installed ? *installed : chosen(); }

void install(Platform* platform) { installed = platform; }

} // namespace tamrin::platform
