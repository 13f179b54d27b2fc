#include "platform/machine/Device.h"

#include <cerrno>

namespace tamrin::platform::machine {

int Device::ioctl(unsigned long, void*)
{
    errno = ENOTTY;
    return -1;
}

} // namespace tamrin::platform::machine
