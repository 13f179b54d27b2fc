// Something an open descriptor of the simulated machine reads from.
#ifndef TAMRIN_MACHINE_DEVICE_H
#define TAMRIN_MACHINE_DEVICE_H

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace tamrin::platform::machine {

class Device {
public:
    virtual ~Device() = default;
    // Reads at `position`; the count read, or -1 and errno.
    virtual ssize_t readAt(uint64_t position, void* buffer, size_t count) = 0;
    // The ioctl requests the device understands; -1 and errno otherwise.
    virtual int ioctl(unsigned long request, void* argument);
};

} // namespace tamrin::platform::machine

#endif
