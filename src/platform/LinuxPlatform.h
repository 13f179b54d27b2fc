// The real side of the platform: the Linux system calls themselves.
//
// A LinuxPlatform may be rooted: its paths are then taken below a directory of made-up
// files, it grants no I/O privilege and runs no command (the command's capture is tested
// on such machines).
#ifndef TAMRIN_LINUX_PLATFORM_H
#define TAMRIN_LINUX_PLATFORM_H

#include "platform/Platform.h"

#include <map>
#include <string>

namespace tamrin::platform {

class LinuxPlatform final : public Platform {
public:
    LinuxPlatform() = default;
    // Every path below `root`.
    explicit LinuxPlatform(std::string root) : root_(std::move(root)) {}

    int open(const char* path, int flags) override;
    ssize_t read(int fd, void* buffer, size_t count) override;
    int64_t lseek(int fd, int64_t offset, int whence) override;
    int llseek(int fd, uint32_t offsetHigh, uint32_t offsetLow, int64_t* result,
               int whence) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    int openDirectory(const char* path) override;
    int listDirectory(const char* path, std::vector<std::string>& names) override;
    int resolvePath(const char* path, std::string& resolved) override;
    int ipmiDevice(int fd, std::string& device, bool& standard) override;
    int iopl(int level) override;
    uint8_t inb(uint16_t port) override;
    uint32_t inl(uint16_t port) override;
    void outb(uint8_t value, uint16_t port) override;
    void outl(uint32_t value, uint16_t port) override;
    unsigned int sleep(unsigned int seconds) override;
    int run(const char* command, std::string& output) override;

private:
    std::string below(const char* path) const { return root_ + path; }

    std::string root_; // empty: this machine itself
    struct IpmiDescriptor {
        const char* device;        // the node opened
        bool standard;             // the kernel's standard device: requests are translated
        unsigned long nextMessage; // the message id of its next request there
    };
    // The descriptors opened for "/dev/ipmi".
    std::map<int, IpmiDescriptor> ipmi_;
};

} // namespace tamrin::platform

#endif
