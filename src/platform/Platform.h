// The one way the library reaches the machine it runs on.
//
// Every file, device, ioctl, I/O port, privilege change, sleep and shell command goes
// through a Platform. The calls keep the shape and error convention of the system calls
// they stand for (a negative result and errno), so the library's algorithms read as
// "open /dev/mem, seek to 0xF0000, read 0xFFF0 bytes" whichever side answers.
//
// Two sides exist: LinuxPlatform, the real system calls, and machine::Machine, a server
// simulated from a machine directory. The process picks one on first use: the machine
// named by TAMRIN_MACHINE when that is set, the real Linux interfaces otherwise.
#ifndef TAMRIN_PLATFORM_H
#define TAMRIN_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tamrin::platform {

class Platform {
public:
    virtual ~Platform() = default;

    virtual int open(const char* path, int flags) = 0;
    virtual ssize_t read(int fd, void* buffer, size_t count) = 0;
    // Position seek. Offsets are carried in 64 bits on every build so that physical
    // addresses above 2 GiB survive on i386.
    virtual int64_t lseek(int fd, int64_t offset, int whence) = 0;
    // The 64-bit seek of block devices: the offset in two halves, the new position
    // stored through `result`; 0 or -1.
    virtual int llseek(int fd, uint32_t offsetHigh, uint32_t offsetLow, int64_t* result,
                       int whence) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    // 0 when `path` is a directory that can be opened, else -1 and errno.
    virtual int openDirectory(const char* path) = 0;
    // The names of the entries of directory `path`, without "." and "..", in the
    // directory's own order (none in particular: a reader that needs an order sorts).
    // 0, or -1 and errno; `names` is emptied first.
    virtual int listDirectory(const char* path, std::vector<std::string>& names) = 0;
    // The path that `path` leads to with every symbolic link, "." and ".." resolved, as
    // realpath gives it (a sysfs disk's "device" link leads to the controller's device
    // directory, "/sys/devices/pci0000:00/.../ata1/host0/target0:0:0/0:0:0:0"). 0, or -1
    // and errno (ENOENT when a step does not exist), `resolved` then untouched.
    virtual int resolvePath(const char* path, std::string& resolved) = 0;
    // What a descriptor opened for "/dev/ipmi" reaches: `device` the node opened
    // ("/dev/ipmi" for the vendor driver, "/dev/ipmi0" or another name of the kernel's
    // standard IPMI device), `standard` whether it is the kernel's standard device, whose
    // driver has found the BMC itself. 0, or -1 and errno (EBADF when `fd` is not an open
    // IPMI descriptor), the out values then untouched.
    virtual int ipmiDevice(int fd, std::string& device, bool& standard) = 0;

    virtual int iopl(int level) = 0;
    virtual uint8_t inb(uint16_t port) = 0;
    virtual uint32_t inl(uint16_t port) = 0;
    virtual void outb(uint8_t value, uint16_t port) = 0;
    virtual void outl(uint32_t value, uint16_t port) = 0;

    // Sleeps; the seconds left when it was cut short (the real side sleeps them all).
    virtual unsigned int sleep(unsigned int seconds) = 0;
    // Runs `command` with /bin/sh, in an environment of its own (PATH=/usr/bin:/bin,
    // LC_ALL=C: platform/Shell.h), and collects what it prints on standard output.
    // Returns the command's exit status, or -1 when it could not be run.
    virtual int run(const char* command, std::string& output) = 0;
};

// A descriptor of a platform, closed however the code that holds it ends: a refused
// allocation midway leaves no file or device open.
class Opened {
public:
    Opened(Platform& platform, int fd) : platform_(platform), fd_(fd) {}
    ~Opened()
    {
        if (fd_ >= 0)
            platform_.close(fd_);
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    int fd() const { return fd_; }

private:
    Platform& platform_;
    int fd_;
};

// The platform of this process, chosen on first use.
Platform& current();

// Frees the chosen platform, when the library is unloaded; a use after it chooses again.
void forget();

// Hands the process another platform (tests); null returns to the chosen one.
// The caller keeps ownership and keeps it alive while installed.
void install(Platform* platform);

} // namespace tamrin::platform

#endif
