/*
 * Supplies the default ioctl, which refuses every request, and file-like reads over bytes held in
 * memory.
 */
#include "platform/machine/Device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tamrin::platform::machine {

int Device::ioctl(unsigned long, void*)
{
    errno = ENOTTY;
    return -1;
}

ssize_t HeldBytes::readAt(uint64_t position, void* buffer, size_t count)
{
    // Returning here also keeps the subtraction below from wrapping. With 10 bytes held, asking
    // for 8 at position 6 gives 4.
    if (position >= bytes_.size())
        return 0;
    const size_t got = std::min(count, size_t(bytes_.size() - position));
    std::memcpy(buffer, bytes_.data() + position, got);
    return ssize_t(got);
}

} // namespace tamrin::platform::machine
