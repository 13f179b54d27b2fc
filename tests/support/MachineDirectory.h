// A machine directory made in a test, and the platforms tests hand the library.
#ifndef TAMRIN_TEST_MACHINE_DIRECTORY_H
#define TAMRIN_TEST_MACHINE_DIRECTORY_H

#include "platform/Platform.h"
#include "platform/machine/Machine.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace support {

// A fresh directory under the system's temporary folder, removed with its contents.
class MachineDirectory {
public:
    MachineDirectory();
    ~MachineDirectory();
    MachineDirectory(const MachineDirectory&) = delete;
    MachineDirectory& operator=(const MachineDirectory&) = delete;

    const std::string& path() const { return path_; }
    // Writes `bytes` to the file `name` (folders made as needed).
    void write(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

// Forwards every call to another platform; tests override the call they break.
class ForwardingPlatform : public tamrin::platform::Platform {
public:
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
    int iopl(int level) override { return inner_.iopl(level); }
    uint8_t inb(uint16_t port) override { return inner_.inb(port); }
    uint32_t inl(uint16_t port) override { return inner_.inl(port); }
    void outb(uint8_t value, uint16_t port) override { inner_.outb(value, port); }
    void outl(uint32_t value, uint16_t port) override { inner_.outl(value, port); }
    unsigned int sleep(unsigned int seconds) override { return inner_.sleep(seconds); }
    int run(const char* command, std::string& output) override { return inner_.run(command, output); }

private:
    tamrin::platform::Platform& inner_;
};

// A test that runs the library on a machine directory of its own. Files are written
// first, then boot() starts the machine and hands it to the library; the library's
// state is released after each test.
class MachineTest : public ::testing::Test {
protected:
    void TearDown() override;
    // Starts the machine of `directory` and hands it to the library.
    tamrin::platform::machine::Machine& boot();
    // Hands the library another platform instead (one that wraps the machine).
    void use(tamrin::platform::Platform& platform);

    MachineDirectory directory;
    std::unique_ptr<tamrin::platform::machine::Machine> machine;
};

} // namespace support

#endif
