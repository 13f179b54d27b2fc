// A platform that hands every call to another one; tests and fuzz targets override the
// call they change.
#ifndef TAMRIN_TEST_FORWARDING_PLATFORM_H
#define TAMRIN_TEST_FORWARDING_PLATFORM_H

#include "platform/Platform.h"

namespace support {

// Overriding one call leaves the rest going straight to the inner platform. An override sees only
// calls made through this object, not those the inner platform makes on itself.
class ForwardingPlatform : public tamrin::platform::Platform {
public:
    // Only a reference is kept, so the inner platform must outlive this object. Forwarders can be
    // stacked, each wrapping the one before.
    explicit ForwardingPlatform(tamrin::platform::Platform& inner) : inner_(inner) {}
    int open(const char* path, int flags) override { return inner_.open(path, flags); }
    ssize_t read(int fd, void* buffer, size_t count) override { return inner_.read(fd, buffer, count); }
    int64_t lseek(int fd, int64_t offset, int whence) override { return inner_.lseek(fd, offset, whence); }
    int llseek(int fd, uint32_t high, uint32_t low, int64_t* result, int whence) override
    {
        return inner_.llseek(fd, high, low, result, whence);
    }
    int close(int fd) override { return inner_.close(fd); }
    int ioctl(int fd, unsigned long request, void* argument) override
    {
        return inner_.ioctl(fd, request, argument);
    }
    int openDirectory(const char* path) override { return inner_.openDirectory(path); }
    // The caller's own list is handed on, so the inner platform fills it directly; an override can
    // change the names after the inner call returns.
    int listDirectory(const char* path, std::vector<std::string>& names) override
    {
        return inner_.listDirectory(path, names);
    }
    int resolvePath(const char* path, std::string& resolved) override
    {
        return inner_.resolvePath(path, resolved);
    }
    int ipmiDevice(int fd, std::string& device, bool& standard) override
    {
        return inner_.ipmiDevice(fd, device, standard);
    }
    int iopl(int level) override { return inner_.iopl(level); }
    uint8_t inb(uint16_t port) override { return inner_.inb(port); }
    uint32_t inl(uint16_t port) override { return inner_.inl(port); }
    // The value comes before the port, here and in outl; an override must keep that order, since
    // swapped integers would still compile.
    void outb(uint8_t value, uint16_t port) override { inner_.outb(value, port); }
    void outl(uint32_t value, uint16_t port) override { inner_.outl(value, port); }
    unsigned int sleep(unsigned int seconds) override { return inner_.sleep(seconds); }
    int run(const char* command, std::string& output) override { return inner_.run(command, output); }

private:
    // Not owned: destroying the forwarder leaves the inner platform as it is.
    tamrin::platform::Platform& inner_;
};

} // namespace support

#endif
