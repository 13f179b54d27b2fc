/*
 * Answers platform calls with Linux system calls, taking paths below the root; an empty root
 * leaves them unchanged. Opening the vendor IPMI path may land on the kernel's standard device
 * instead: open records that choice by descriptor, ioctl consults it to translate vendor requests,
 * ipmiDevice reports it and close drops it. IPMI descriptors must therefore be opened, used and
 * closed through the same object.
 */
#include "platform/LinuxPlatform.h"

#include "platform/IpmiDriver.h"
#include "platform/IpmiDevice.h"
#include "platform/Interrupted.h"
#include "platform/Shell.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/io.h>
#include <cstring>
#include <ctime>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tamrin::platform {

namespace {

// stat follows links, so a link to a directory counts as a directory. Other failures, such as a
// denied search, also read as Missing.
ipmi::Node nodeKind(const std::string& path)
{
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0)
        return ipmi::Node::Missing;
    return S_ISDIR(status.st_mode) ? ipmi::Node::Directory : ipmi::Node::Other;
}

} // namespace

int LinuxPlatform::open(const char* path, int flags)
{
    if (std::strcmp(path, ipmi::VendorDevice) != 0)
        return retriedOnSignal([&] { return ::open(below(path).c_str(), flags | O_CLOEXEC); });
    // The vendor driver's device, or the kernel's standard one in its place.
    bool standard = false;
    const char* device =
        ipmi::chooseDevice([this](const char* name) { return nodeKind(below(name)); }, standard);
    if (!device) {
        errno = ENOENT;
        return -1;
    }
    const int fd = retriedOnSignal([&] { return ::open(below(device).c_str(), flags | O_CLOEXEC); });
    // Assignment replaces whatever this number held before. `device` points to a string constant,
    // so the stored pointer stays valid; message ids start at 1.
    if (fd >= 0)
        ipmi_[fd] = {device, standard, 1};
    return fd;
}

ssize_t LinuxPlatform::read(int fd, void* buffer, size_t count)
{
    return retriedOnSignal([&] { return ::read(fd, buffer, count); });
}

int64_t LinuxPlatform::lseek(int fd, int64_t offset, int whence)
{
    return ::lseek64(fd, offset, whence);
}

// `result` is written only on success. The halves join as high times 2^32 plus low: 1 and 0x10
// give 0x100000010.
int LinuxPlatform::llseek(int fd, uint32_t offsetHigh, uint32_t offsetLow, int64_t* result,
                          int whence)
{
#ifdef SYS__llseek
    // i386: the split 64-bit seek system call.
    loff_t position = 0;
    if (syscall(SYS__llseek, fd, static_cast<unsigned long>(offsetHigh),
                static_cast<unsigned long>(offsetLow), &position, whence) != 0)
        return -1;
    *result = position;
    return 0;
#else
    // x86_64 has no split call: lseek itself takes 64 bits.
    const off64_t position = ::lseek64(
        fd, static_cast<off64_t>((static_cast<uint64_t>(offsetHigh) << 32) | offsetLow), whence);
    if (position < 0)
        return -1;
    *result = position;
    return 0;
#endif
}

int LinuxPlatform::close(int fd)
{
    // The entry goes before the number is released, since a stale one would translate requests on
    // an unrelated file that gets the same number. The close is not retried on EINTR: Linux has
    // freed the descriptor by then, and a second call could close another's.
    ipmi_.erase(fd);
    return ::close(fd);
}

int LinuxPlatform::ioctl(int fd, unsigned long request, void* argument)
{
    const auto found = ipmi_.find(fd);
    if (found == ipmi_.end() || !found->second.standard || request != IPMI_SEND_MESSAGE_REQUEST)
        return retriedOnSignal([&] { return ::ioctl(fd, request, argument); });
    // A fresh id per request tells late answers apart: if request 1 times out and its answer
    // arrives while request 2 waits, transact skips it.
    return ipmi::transact(ipmi::realKernel(), fd, static_cast<long>(found->second.nextMessage++),
                          *static_cast<ipmi_send_message*>(argument));
}

int LinuxPlatform::openDirectory(const char* path)
{
    DIR* directory = ::opendir(below(path).c_str());
    if (!directory)
        return -1;
    ::closedir(directory);
    return 0;
}

int LinuxPlatform::listDirectory(const char* path, std::vector<std::string>& names)
{
    names.clear();
    DIR* directory = ::opendir(below(path).c_str());
    if (!directory)
        return -1;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
        // Cleared again because push_back may change errno, which would make the normal end look
        // like a failure.
        errno = 0;
    }
    const int error = errno; // readdir's end and its failure differ only here
    ::closedir(directory);
    if (error) {
        names.clear();
        errno = error;
        return -1;
    }
    return 0;
}

int LinuxPlatform::resolvePath(const char* path, std::string& resolved)
{
    char* real = ::realpath(below(path).c_str(), nullptr);
    if (!real)
        return -1;
    std::string found = real;
    std::free(real);
    if (!root_.empty()) {
        // Named as below the root; a link that leads out of it leads nowhere there.
        char* top = ::realpath(root_.c_str(), nullptr);
        // `found` has its links resolved, so the root is resolved too; otherwise a root reached
        // through a link would not match.
        const std::string base = top ? top : root_;
        std::free(top);
        // The prefix must end at a slash: with base /m/a, /m/ab/x is outside, while /m/a/sys
        // becomes /sys and /m/a itself becomes /.
        if (found.compare(0, base.size(), base) != 0 ||
            (found.size() > base.size() && found[base.size()] != '/')) {
            errno = ENOENT;
            return -1;
        }
        found = found.size() == base.size() ? "/" : found.substr(base.size());
    }
    resolved = found;
    return 0;
}

int LinuxPlatform::ipmiDevice(int fd, std::string& device, bool& standard)
{
    const auto found = ipmi_.find(fd);
    if (found == ipmi_.end()) {
        errno = EBADF;
        return -1;
    }
    device = found->second.device;
    standard = found->second.standard;
    return 0;
}

int LinuxPlatform::iopl(int level)
{
    if (!root_.empty()) {
        errno = EPERM; // made-up files have no ports behind them
        return -1;
    }
    return ::iopl(level);
}

// Port access needs a successful iopl or equivalent permission first; without it the instruction
// faults and the process gets a signal, not an error result.
uint8_t LinuxPlatform::inb(uint16_t port) { return ::inb(port); }

uint32_t LinuxPlatform::inl(uint16_t port) { return ::inl(port); }

void LinuxPlatform::outb(uint8_t value, uint16_t port) { ::outb(value, port); }

void LinuxPlatform::outl(uint32_t value, uint16_t port) { ::outl(value, port); }

// The whole interval on the monotonic clock, resumed after every interruption: a signal
// neither shortens the wait nor makes it longer than asked.
unsigned int LinuxPlatform::sleep(unsigned int seconds)
{
    timespec until = {};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += time_t(seconds);
    // clock_nanosleep returns its error instead of setting errno. The deadline is absolute, so
    // repeating the call needs no remaining time.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    return 0;
}

int LinuxPlatform::run(const char* command, std::string& output)
{
    output.clear();
    if (!root_.empty()) {
        errno = ENOENT; // nor programs
        return -1;
    }
    return runShell(command, SystemPath, output);
}

} // namespace tamrin::platform
