// Requests to the BMC for `capture`, one at a time, through the library's exported
// class IPMIbase (the /dev/ipmi driver, or the simulated BMC of a machine directory).
#ifndef TAMRIN_TOOL_BMC_TRANSPORT_H
#define TAMRIN_TOOL_BMC_TRANSPORT_H

#include "../Library.h" // by its path: the unit tests include this header too

#include <cstddef>
#include <string>
#include <vector>

namespace bmc {

// The request record that IPMIbase::SendTimedImbpRequest takes, byte for byte.
struct Request {
    unsigned char cmdType;
    unsigned char rsSa;
    unsigned char busType;
    unsigned char netFn;
    unsigned char rsLun;
    unsigned char* data;
    int dataLength;
};

// Room for one IPMIbase object: the interface does not say its size, so the command
// reserves more than the class has ever needed (a test holds the class to it).
constexpr size_t ObjectRoom = 1024;

struct Answer {
    unsigned char completionCode = 0;
    std::vector<unsigned char> data; // after the completion code
};

class Transport {
public:
    virtual ~Transport() = default;
    // Opens the way to the BMC; false with the reason in `why`.
    virtual bool open(std::string& why) = 0;
    // One request; false when the driver call failed or no answer came.
    virtual bool send(unsigned char netFn, unsigned char cmd,
                      const std::vector<unsigned char>& data, Answer& answer) = 0;
};

// Through the library's IPMIbase: the /dev/ipmi driver of older kernels, or the BMC of
// a simulated machine.
class LibraryTransport : public Transport {
public:
    explicit LibraryTransport(const Library& library) : library_(library) {}
    ~LibraryTransport() override;
    LibraryTransport(const LibraryTransport&) = delete;
    LibraryTransport& operator=(const LibraryTransport&) = delete;

    bool open(std::string& why) override;
    bool send(unsigned char netFn, unsigned char cmd, const std::vector<unsigned char>& data,
              Answer& answer) override;

private:
    const Library& library_;
    alignas(16) unsigned char object_[ObjectRoom] = {};
    bool made_ = false;
};

// Through the kernel's IPMI message handler (/dev/ipmi0 of current kernels): each
// request sent to the BMC's system interface, its response awaited by sequence number.
class KernelTransport : public Transport {
public:
    explicit KernelTransport(std::string device) : device_(std::move(device)) {}
    ~KernelTransport() override;
    KernelTransport(const KernelTransport&) = delete;
    KernelTransport& operator=(const KernelTransport&) = delete;

    bool open(std::string& why) override;
    bool send(unsigned char netFn, unsigned char cmd, const std::vector<unsigned char>& data,
              Answer& answer) override;

private:
    std::string device_;
    int fd_ = -1;
    long sequence_ = 0;
};

} // namespace bmc

#endif
