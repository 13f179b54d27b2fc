#include "platform/IpmiDevice.h"

#include "platform/Interrupted.h"
#include "platform/IpmiDriver.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <linux/ipmi.h>
#include <poll.h>
#include <sys/ioctl.h>

namespace tamrin::platform::ipmi {

namespace {

// The standard device's names, in the order the kernel's device managers have used them.
const char* const StandardDevices[] = {
    "/dev/ipmi0",     // udev
    "/dev/ipmi/0",    // devfs
    "/dev/ipmidev/0", // older udev rules
};

class LinuxKernel final : public Kernel {
public:
    int ioctl(int fd, unsigned long request, void* argument) override
    {
        return retriedOnSignal([&] { return ::ioctl(fd, request, argument); });
    }
    int poll(int fd, int milliseconds) override
    {
        pollfd wanted = {fd, POLLIN, 0};
        const int ready = ::poll(&wanted, 1, milliseconds);
        if (ready > 0 && !(wanted.revents & POLLIN)) {
            errno = EIO; // the device went away or failed
            return -1;
        }
        return ready;
    }
    int64_t now() override
    {
        timespec time = {};
        clock_gettime(CLOCK_MONOTONIC, &time);
        return int64_t(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
    }
};

// Hands the request to the kernel's driver, addressed to the BMC through the system
// interface; the slave address and bus type of the vendor record do not apply there.
int send(Kernel& kernel, int fd, long msgid, const ipmi_send_message& message)
{
    if (message.req.data_length > IPMI_MAX_MSG_LENGTH) {
        errno = EINVAL; // the driver's length field would silently wrap
        return -1;
    }
    ipmi_system_interface_addr address = {};
    address.addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE;
    address.channel = IPMI_BMC_CHANNEL;
    address.lun = message.req.resp_lun & 0x03;
    ipmi_req request = {};
    request.addr = reinterpret_cast<unsigned char*>(&address);
    request.addr_len = sizeof address;
    request.msgid = msgid;
    request.msg.netfn = message.req.net_func;
    request.msg.cmd = message.req.cmd_type;
    request.msg.data = message.req.data;
    request.msg.data_len = static_cast<unsigned short>(message.req.data_length);
    return kernel.ioctl(fd, IPMICTL_SEND_COMMAND, &request) < 0 ? -1 : 0;
}

// One message from the driver's queue into `answer`: 1 with its length when it is the
// answer to `msgid`, 0 when it is something else (a late answer to an earlier request) or
// the queue was empty after all, -1 and errno on failure.
int receive(Kernel& kernel, int fd, long msgid, unsigned char* answer, size_t& length)
{
    ipmi_addr from = {};
    ipmi_recv message = {};
    message.addr = reinterpret_cast<unsigned char*>(&from);
    message.addr_len = sizeof from;
    message.msg.data = answer;
    message.msg.data_len = IPMI_MAX_MSG_LENGTH;
    if (kernel.ioctl(fd, IPMICTL_RECEIVE_MSG_TRUNC, &message) < 0) {
        if (errno == EAGAIN)
            return 0;
        if (errno != EMSGSIZE) // EMSGSIZE: cut to the buffer, which is all a BMC may send
            return -1;
    }
    if (message.recv_type != IPMI_RESPONSE_RECV_TYPE || message.msgid != msgid)
        return 0;
    length = message.msg.data_len < IPMI_MAX_MSG_LENGTH ? message.msg.data_len
                                                        : IPMI_MAX_MSG_LENGTH;
    return 1;
}

int remaining(int64_t deadline, int64_t now)
{
    if (deadline <= now)
        return 0;
    return deadline - now > INT_MAX ? INT_MAX : int(deadline - now);
}

} // namespace

const char* chooseDevice(const std::function<Node(const char* path)>& kind, bool& standard)
{
    standard = false;
    // devfs named the standard device /dev/ipmi/0: then /dev/ipmi is its directory.
    if (kind(VendorDevice) == Node::Other)
        return VendorDevice;
    for (const char* path : StandardDevices)
        if (kind(path) == Node::Other) {
            standard = true;
            return path;
        }
    return nullptr;
}

Kernel& realKernel()
{
    static LinuxKernel kernel;
    return kernel;
}

int transact(Kernel& kernel, int fd, long msgid, ipmi_send_message& message)
{
    if (send(kernel, fd, msgid, message) != 0)
        return -1;
    const int64_t deadline = kernel.now() + message.timeout;
    unsigned char answer[IPMI_MAX_MSG_LENGTH];
    for (;;) {
        const int ready = kernel.poll(fd, remaining(deadline, kernel.now()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        if (ready == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        size_t length = 0;
        const int received = receive(kernel, fd, msgid, answer, length);
        if (received < 0)
            return -1;
        if (received > 0)
            return fillRecord(message, answer, length);
        if (kernel.now() >= deadline) { // only answers to earlier requests came in time
            errno = ETIMEDOUT;
            return -1;
        }
    }
}

int fillRecord(ipmi_send_message& message, const unsigned char* answer, size_t length)
{
    if (length < 1) {
        errno = EPROTO; // not even a completion code
        return -1;
    }
    size_t stored = length - 1;
    if (stored > IPMI_RESPONSE_AREA_SIZE)
        stored = IPMI_RESPONSE_AREA_SIZE;
    if (stored > 0 && !message.resp_data_ptr) {
        errno = EFAULT;
        return -1;
    }
    if (stored > 0)
        std::memcpy(message.resp_data_ptr, answer + 1, stored);
    message.resp_data_len = static_cast<unsigned int>(stored);
    message.completion_code = answer[0];
    return 0;
}

} // namespace tamrin::platform::ipmi
