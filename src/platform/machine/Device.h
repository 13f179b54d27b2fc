// Something an open descriptor of the simulated machine reads from.
#ifndef TAMRIN_MACHINE_DEVICE_H
#define TAMRIN_MACHINE_DEVICE_H

#include <cstddef>
#include <cstdint>
#include <string>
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

// Bytes that the machine makes rather than reads from its directory, read as a file is.
class HeldBytes final : public Device {
public:
    explicit HeldBytes(std::string bytes) : bytes_(std::move(bytes)) {}
    ssize_t readAt(uint64_t position, void* buffer, size_t count) override;

private:
    std::string bytes_;
};

} // namespace tamrin::platform::machine

#endif
