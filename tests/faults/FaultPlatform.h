// A platform that makes the n-th call of one kind fail, for fault-injection tests.
#ifndef TAMRIN_TEST_FAULT_PLATFORM_H
#define TAMRIN_TEST_FAULT_PLATFORM_H

#include "support/MachineDirectory.h"

#include <cerrno>
#include <map>
#include <ostream>

namespace support {

enum class Fault { Open, Read, ShortRead, Seek, LongSeek, Ioctl, Iopl, OpenDirectory, Run };

inline std::ostream& operator<<(std::ostream& os, Fault fault)
{
    static const char* const names[] = {"open", "read", "short read", "seek", "64-bit seek",
                                        "ioctl", "iopl", "directory open", "command"};
    return os << names[int(fault)];
}

class FaultPlatform : public ForwardingPlatform {
public:
    // Fails call number `failing` (from 1) of `fault`; 0 fails nothing and only counts.
    FaultPlatform(tamrin::platform::Platform& inner, Fault fault, int failing)
        : ForwardingPlatform(inner), fault_(fault), failing_(failing)
    {
    }

    // How many calls of a kind were made (a short read counts as a read).
    int calls(Fault fault) const
    {
        const auto found = calls_.find(fault == Fault::ShortRead ? Fault::Read : fault);
        return found == calls_.end() ? 0 : found->second;
    }

    int open(const char* path, int flags) override
    {
        return fails(Fault::Open, EACCES) ? -1 : ForwardingPlatform::open(path, flags);
    }
    ssize_t read(int fd, void* buffer, size_t count) override
    {
        if (fails(Fault::Read, EIO))
            return -1;
        if (fault_ == Fault::ShortRead && calls(Fault::Read) == failing_)
            count /= 2;
        return ForwardingPlatform::read(fd, buffer, count);
    }
    int64_t lseek(int fd, int64_t offset, int whence) override
    {
        return fails(Fault::Seek, EINVAL) ? -1 : ForwardingPlatform::lseek(fd, offset, whence);
    }
    int llseek(int fd, uint32_t high, uint32_t low, int64_t* result, int whence) override
    {
        return fails(Fault::LongSeek, EINVAL) ? -1 : ForwardingPlatform::llseek(fd, high, low, result, whence);
    }
    int ioctl(int fd, unsigned long request, void* argument) override
    {
        return fails(Fault::Ioctl, EIO) ? -1 : ForwardingPlatform::ioctl(fd, request, argument);
    }
    int iopl(int level) override { return fails(Fault::Iopl, EPERM) ? -1 : ForwardingPlatform::iopl(level); }
    int openDirectory(const char* path) override
    {
        return fails(Fault::OpenDirectory, EACCES) ? -1 : ForwardingPlatform::openDirectory(path);
    }
    int run(const char* command, std::string& output) override
    {
        if (fails(Fault::Run, 0)) {
            output.clear();
            return -1;
        }
        return ForwardingPlatform::run(command, output);
    }

private:
    // Counts the call and says whether it is the one to fail.
    bool fails(Fault kind, int error)
    {
        const int number = ++calls_[kind];
        if (kind != fault_ || number != failing_)
            return false;
        errno = error;
        return true;
    }

    Fault fault_;
    int failing_;
    std::map<Fault, int> calls_;
};

} // namespace support

#endif
