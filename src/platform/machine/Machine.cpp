#include "platform/machine/Machine.h"

#include "platform/machine/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace tamrin::platform::machine {

namespace {

// Descriptors of the simulated machine start above the standard streams.
constexpr int FirstDescriptor = 3;

} // namespace

Machine::Machine(const std::string& directory)
{
    struct stat status;
    if (::stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        complain(directory, 0, "not a machine directory; simulating a machine without any "
                               "source");
        return;
    }
    conf_.load(directory);
    memory_.load(directory);
}

Machine::OpenFile* Machine::file(int fd)
{
    const auto found = files_.find(fd);
    if (found == files_.end()) {
        errno = EBADF;
        return nullptr;
    }
    return &found->second;
}

int Machine::openDevice(Device& device)
{
    int fd = FirstDescriptor;
    while (files_.count(fd))
        ++fd;
    files_[fd] = {&device, 0};
    return fd;
}

int Machine::openPhysicalMemory()
{
    Access access = conf_.devmem;
    if (access == Access::Default)
        access = memory_.described() ? Access::Present : Access::Absent;
    switch (access) {
    case Access::Denied:
        errno = EACCES;
        return -1;
    case Access::Present:
        return openDevice(memory_);
    default:
        errno = ENOENT;
        return -1;
    }
}

int Machine::open(const char* path, int)
{
    if (std::strcmp(path, "/dev/mem") == 0)
        return openPhysicalMemory();
    errno = ENOENT;
    return -1;
}

ssize_t Machine::read(int fd, void* buffer, size_t count)
{
    OpenFile* open = file(fd);
    if (!open)
        return -1;
    const ssize_t got = open->device->readAt(open->position, buffer, count);
    if (got > 0)
        open->position += uint64_t(got);
    return got;
}

int64_t Machine::lseek(int fd, int64_t offset, int whence)
{
    OpenFile* open = file(fd);
    if (!open)
        return -1;
    int64_t position;
    if (whence == SEEK_SET)
        position = offset;
    else if (whence == SEEK_CUR)
        position = int64_t(open->position) + offset;
    else {
        errno = EINVAL;
        return -1;
    }
    if (position < 0) {
        errno = EINVAL;
        return -1;
    }
    open->position = uint64_t(position);
    return position;
}

int Machine::llseek(int fd, uint32_t offsetHigh, uint32_t offsetLow, int64_t* result, int whence)
{
    const int64_t position =
        lseek(fd, int64_t((uint64_t(offsetHigh) << 32) | offsetLow), whence);
    if (position < 0)
        return -1;
    *result = position;
    return 0;
}

int Machine::close(int fd)
{
    if (!file(fd))
        return -1;
    files_.erase(fd);
    return 0;
}

int Machine::ioctl(int fd, unsigned long request, void* argument)
{
    OpenFile* open = file(fd);
    if (!open)
        return -1;
    return open->device->ioctl(request, argument);
}

int Machine::openDirectory(const char*)
{
    errno = ENOENT;
    return -1;
}

int Machine::iopl(int level)
{
    if (level < 0 || level > 3) {
        errno = EINVAL;
        return -1;
    }
    if (!conf_.ioplAllowed) {
        errno = EPERM;
        return -1;
    }
    return 0;
}

uint8_t Machine::inb(uint16_t) { return 0xFF; }

uint32_t Machine::inl(uint16_t) { return 0xFFFFFFFF; }

void Machine::outb(uint8_t, uint16_t) {}

void Machine::outl(uint32_t, uint16_t) {}

unsigned int Machine::sleep(unsigned int seconds)
{
    clock_ += seconds;
    return 0;
}

int Machine::run(const char*, std::string& output)
{
    output.clear();
    return 127; // the shell's "command not found"
}

} // namespace tamrin::platform::machine
