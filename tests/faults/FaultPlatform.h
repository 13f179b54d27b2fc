// A platform that makes the n-th call of one kind fail, for fault-injection tests.
#ifndef TAMRIN_TEST_FAULT_PLATFORM_H
#define TAMRIN_TEST_FAULT_PLATFORM_H

#include "support/MachineDirectory.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <map>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

namespace support {

// A port read fails as a read that nothing answers (all ones); a port write is lost; a
// sleep is cut short at once (all its seconds left); a command's output is cut to half.
enum class Fault { Open, Read, ShortRead, Seek, LongSeek, Ioctl, Iopl, OpenDirectory, ListDirectory,
                   ResolvePath, IpmiDevice, Run, PortRead, PortWrite, Sleep, ShortOutput };

inline std::ostream& operator<<(std::ostream& os, Fault fault)
{
    static const char* const names[] = {"open", "read", "short read", "seek", "64-bit seek",
                                        "ioctl", "iopl", "directory open", "directory listing",
                                        "path resolution", "IPMI device query", "command",
                                        "port read", "port write", "sleep", "short output"};
    return os << names[int(fault)];
}

class FaultPlatform : public ForwardingPlatform {
public:
    // Fails call number `failing` (from 1) of `fault`; 0 fails nothing and only counts.
    FaultPlatform(tamrin::platform::Platform& inner, Fault fault, int failing)
        : ForwardingPlatform(inner), fault_(fault), failing_(failing)
    {
    }

    // The kind a fault is counted as: a short read is a read, a short output a command.
    static Fault counted(Fault fault)
    {
        return fault == Fault::ShortRead ? Fault::Read : fault == Fault::ShortOutput ? Fault::Run : fault;
    }

    // How many calls of a kind were made.
    int calls(Fault fault) const { return calls_[size_t(counted(fault))]; }

    // What call number `n` (from 1) of a kind concerned: the path (of the descriptor),
    // the command, or the port; empty when no such call was made.
    std::string target(Fault fault, int n) const
    {
        const std::vector<std::string>& made = targets_[size_t(counted(fault))];
        return n < 1 || size_t(n) > made.size() ? std::string() : made[size_t(n - 1)];
    }

    int open(const char* path, int flags) override
    {
        if (fails(Fault::Open, EACCES, path))
            return -1;
        const int fd = ForwardingPlatform::open(path, flags);
        if (fd >= 0)
            paths_[fd] = path;
        return fd;
    }
    int close(int fd) override
    {
        paths_.erase(fd);
        return ForwardingPlatform::close(fd);
    }
    ssize_t read(int fd, void* buffer, size_t count) override
    {
        if (fails(Fault::Read, EIO, pathOf(fd)))
            return -1;
        if (fault_ == Fault::ShortRead && calls(Fault::Read) == failing_)
            count /= 2;
        return ForwardingPlatform::read(fd, buffer, count);
    }
    int64_t lseek(int fd, int64_t offset, int whence) override
    {
        return fails(Fault::Seek, EINVAL, pathOf(fd)) ? -1 : ForwardingPlatform::lseek(fd, offset, whence);
    }
    int llseek(int fd, uint32_t high, uint32_t low, int64_t* result, int whence) override
    {
        return fails(Fault::LongSeek, EINVAL, pathOf(fd)) ? -1
                                                          : ForwardingPlatform::llseek(fd, high, low, result, whence);
    }
    int ioctl(int fd, unsigned long request, void* argument) override
    {
        return fails(Fault::Ioctl, EIO, pathOf(fd)) ? -1 : ForwardingPlatform::ioctl(fd, request, argument);
    }
    int iopl(int level) override
    {
        return fails(Fault::Iopl, EPERM, "iopl " + std::to_string(level)) ? -1 : ForwardingPlatform::iopl(level);
    }
    int openDirectory(const char* path) override
    {
        return fails(Fault::OpenDirectory, EACCES, path) ? -1 : ForwardingPlatform::openDirectory(path);
    }
    int listDirectory(const char* path, std::vector<std::string>& names) override
    {
        if (fails(Fault::ListDirectory, EACCES, path)) {
            names.clear();
            return -1;
        }
        return ForwardingPlatform::listDirectory(path, names);
    }
    int resolvePath(const char* path, std::string& resolved) override
    {
        return fails(Fault::ResolvePath, EACCES, path) ? -1 : ForwardingPlatform::resolvePath(path, resolved);
    }
    int ipmiDevice(int fd, std::string& device, bool& standard) override
    {
        return fails(Fault::IpmiDevice, EBADF, pathOf(fd)) ? -1 : ForwardingPlatform::ipmiDevice(fd, device, standard);
    }
    uint8_t inb(uint16_t port) override { return fails(Fault::PortRead, 0, portName(port)) ? 0xFF : ForwardingPlatform::inb(port); }
    uint32_t inl(uint16_t port) override
    {
        return fails(Fault::PortRead, 0, portName(port)) ? 0xFFFFFFFF : ForwardingPlatform::inl(port);
    }
    void outb(uint8_t value, uint16_t port) override
    {
        if (!fails(Fault::PortWrite, 0, portName(port)))
            ForwardingPlatform::outb(value, port);
    }
    void outl(uint32_t value, uint16_t port) override
    {
        if (!fails(Fault::PortWrite, 0, portName(port)))
            ForwardingPlatform::outl(value, port);
    }
    unsigned int sleep(unsigned int seconds) override
    {
        return fails(Fault::Sleep, EINTR, "sleep") ? seconds : ForwardingPlatform::sleep(seconds);
    }
    int run(const char* command, std::string& output) override
    {
        if (fails(Fault::Run, 0, command)) {
            output.clear();
            return -1;
        }
        const int status = ForwardingPlatform::run(command, output);
        if (fault_ == Fault::ShortOutput && calls(Fault::Run) == failing_)
            output.resize(output.size() / 2);
        return status;
    }

private:
    // Counts the call and says whether it is the one to fail.
    bool fails(Fault kind, int error, const std::string& target)
    {
        const int number = ++calls_[size_t(kind)];
        targets_[size_t(kind)].push_back(target);
        if (counted(fault_) != kind || number != failing_ || fault_ == Fault::ShortRead ||
            fault_ == Fault::ShortOutput)
            return false;
        errno = error;
        return true;
    }
    std::string pathOf(int fd) const
    {
        const auto found = paths_.find(fd);
        return found == paths_.end() ? std::string() : found->second;
    }
    static std::string portName(uint16_t port) { return "port " + std::to_string(port); }

    Fault fault_;
    int failing_;
    static constexpr size_t Kinds = size_t(Fault::ShortOutput) + 1;
    std::array<int, Kinds> calls_{};
    std::array<std::vector<std::string>, Kinds> targets_; // by counted kind, in call order
    std::map<int, std::string> paths_;                   // of the open descriptors
};

// Every kind of call that `clean` saw made is among `kinds`, the kinds failed in turn.
inline void expectEveryKindFailed(const FaultPlatform& clean, const std::vector<Fault>& kinds)
{
    for (int kind = 0; kind <= int(Fault::ShortOutput); ++kind)
        if (Fault(kind) != Fault::ShortRead && Fault(kind) != Fault::ShortOutput && clean.calls(Fault(kind)) > 0) {
            EXPECT_NE(std::find(kinds.begin(), kinds.end(), Fault(kind)), kinds.end())
                << clean.calls(Fault(kind)) << " " << Fault(kind) << " calls are made but never failed";
        }
}

// Test names of kinds: "short read" gives ShortRead.
struct KindName {
    std::string operator()(const testing::TestParamInfo<Fault>& info) const
    {
        std::ostringstream text;
        text << info.param;
        std::string name;
        bool start = true;
        for (char c : text.str()) {
            if (!std::isalnum((unsigned char)c)) {
                start = true;
                continue;
            }
            name += start ? char(std::toupper((unsigned char)c)) : c;
            start = false;
        }
        return name;
    }
};

} // namespace support

#endif
