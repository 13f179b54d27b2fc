// The vendor IPMI driver's request on kernels that offer only the standard IPMI device.
//
// The library opens "/dev/ipmi" and sends each request with ioctl 0xC0045301, one
// synchronous call with the vendor's record (platform/IpmiDriver.h). Current kernels have no
// such device; their IPMI driver offers /dev/ipmi0 (or /dev/ipmi/0, /dev/ipmidev/0),
// which takes a request, answers it later as a message, and leaves the waiting to the
// caller. This is the vendor call carried out on that device.
#ifndef TAMRIN_PLATFORM_IPMI_DEVICE_H
#define TAMRIN_PLATFORM_IPMI_DEVICE_H

#include <cstddef>
#include <cstdint>
#include <functional>

struct ipmi_send_message;

namespace tamrin::platform::ipmi {

// The vendor driver's device.
constexpr const char* VendorDevice = "/dev/ipmi";

// What a path names, as far as the choice of device cares.
enum class Node { Missing, Directory, Other };

// The device to open for VendorDevice: the vendor device itself where it exists (and is
// not the directory of the standard device), else the first standard device that
// exists, else null. `standard` tells whether the choice is a standard device.
const char* chooseDevice(const std::function<Node(const char* path)>& kind, bool& standard);

// The calls the translation makes on the standard device: the real ones, or a fake.
class Kernel {
public:
    virtual ~Kernel() = default;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    // Waits up to `milliseconds` for a message: 1 when one is there, 0 on time-out,
    // -1 and errno on failure.
    virtual int poll(int fd, int milliseconds) = 0;
    // A monotonic clock in milliseconds.
    virtual int64_t now() = 0;
};

Kernel& realKernel();

// Carries out one vendor request on the standard device `fd`, under message id `msgid`
// (unique per descriptor): sends it to the BMC through the system interface, waits up
// to the record's time-out (in milliseconds) for its answer, skipping answers to earlier
// requests, and fills the record. 0, or -1 and errno (ETIMEDOUT when no answer came).
int transact(Kernel& kernel, int fd, long msgid, ipmi_send_message& message);

// Fills the record's out fields as the vendor driver does, from an answer of the standard
// device: its completion code and then the response bytes, `length` in all. The response
// is cut to the caller's area (IPMI_RESPONSE_AREA_SIZE). 0, or -1 and errno when the
// answer has no completion code.
int fillRecord(ipmi_send_message& message, const unsigned char* answer, size_t length);

} // namespace tamrin::platform::ipmi

#endif
