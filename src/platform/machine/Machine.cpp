/*
 * Serves each platform call by asking an ordered list of parts until one takes it; directory
 * listings instead gather entries from every part that serves the path. An open leaves a
 * descriptor that ties a device to a read position, and read, lseek and ioctl then work on that
 * entry. Parts report failure through an error number, which becomes errno here. Calls that touch
 * descriptors, clock or parts run under one recursive mutex, which a Hold can keep across many
 * calls.
 */
#include "platform/machine/Machine.h"

#include "platform/machine/Bmc.h"
#include "platform/machine/Commands.h"
#include "platform/machine/FileTree.h"
#include "platform/machine/PciConfigSpace.h"
#include "platform/machine/PhysicalMemory.h"
#include "platform/machine/Ports.h"
#include "platform/machine/ProcessorLoad.h"
#include "platform/machine/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace tamrin::platform::machine {

namespace {

// Descriptors of the simulated machine start above the standard streams.
constexpr int FirstDescriptor = 3;

// The node through which the parts serve the BMC.
constexpr const char* BmcNode = "/dev/ipmi";

// The IPMI device nodes of each driver; the first is where an open of "/dev/ipmi" leads,
// as the real side chooses it (the kernel's driver has no /dev/ipmi).
struct IpmiNodes {
    IpmiDriver driver;
    bool standard;
    const char* nodes[2];
};

// The first node of a row is the name reported for the descriptor, whichever name was opened: with
// the kernel driver, both /dev/ipmi0 and /dev/ipmi report /dev/ipmi0.
const IpmiNodes ipmiNodes[] = {
    {IpmiDriver::Vendor, false, {"/dev/ipmi", nullptr}},
    {IpmiDriver::Kernel, true, {"/dev/ipmi0", "/dev/ipmi"}},
};

const IpmiNodes& ipmiNodesOf(IpmiDriver driver)
{
    for (const IpmiNodes& entry : ipmiNodes)
        if (entry.driver == driver)
            return entry;
    return ipmiNodes[0];
}

} // namespace

Machine::Machine(const std::string& directory) : directory_(directory)
{
    // Without a directory the parts list stays empty, so every later open fails with ENOENT, ports
    // read all ones and commands return 127. Construction itself does not fail.
    struct stat status;
    if (::stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        complain(directory, 0, "not a machine directory; simulating a machine without any "
                               "source");
        return;
    }
    // The switches are loaded first because the parts built below are handed conf_. The order of
    // the pushes matters as well: for most calls the first part that accepts wins.
    conf_.load(directory);
    parts_.push_back(std::make_unique<PhysicalMemory>(directory, conf_));
    parts_.push_back(std::make_unique<Bmc>(directory, conf_, clock_));
    parts_.push_back(std::make_unique<Ports>(directory)); // named ports win over the devices'
    auto pci = std::make_unique<PciConfigSpace>(directory);
    // The kernel's view of PCI, from pci.txt, unless the directory holds its own.
    std::map<std::string, std::string> derived;
    if (!exists(directory + "/sys/bus/pci"))
        derived = pci->sysfsFiles();
    // The derived files have to be taken before this line, since the move leaves `pci` null.
    parts_.push_back(std::move(pci));
    parts_.push_back(std::make_unique<ProcessorLoad>(directory, clock_)); // before the files
    parts_.push_back(std::make_unique<FileTree>(directory, std::move(derived)));
    parts_.push_back(std::make_unique<Commands>(directory));
}

Machine::~Machine() = default;

// Saving the previous holder is what lets holds nest: the outermost saves an empty ID and an inner
// one saves this thread's own, so ending the inner hold leaves the thread marked as holder.
Machine::Hold::Hold(Machine& machine) : machine_(machine)
{
    machine_.lock_.lock();
    previous_ = machine_.holder_.load();
    machine_.holder_.store(std::this_thread::get_id());
}

Machine::Hold::~Hold()
{
    // The holder is restored while the lock is still owned. After the unlock, another thread could
    // already have stored its ID, and this store would overwrite it.
    machine_.holder_.store(previous_);
    machine_.lock_.unlock();
}

// The pointer leads into files_ and is good only until that descriptor is closed, so callers use
// it under the lock. An unknown descriptor gives null with errno already set.
Machine::OpenFile* Machine::file(int fd)
{
    const auto found = files_.find(fd);
    if (found == files_.end()) {
        errno = EBADF;
        return nullptr;
    }
    return &found->second;
}

int Machine::open(const char* path, int)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // A name of the configured driver is translated to the one node the parts know. Any other path
    // goes to the parts unchanged; with the vendor driver that includes /dev/ipmi0.
    const IpmiNodes& ipmi = ipmiNodesOf(conf_.ipmiDriver);
    for (const char* node : ipmi.nodes)
        if (node && std::strcmp(path, node) == 0)
            return openFrom(BmcNode, ipmi.nodes[0], ipmi.standard);
    return openFrom(path, nullptr, false);
}

int Machine::openFrom(const char* path, const char* ipmiDevice, bool ipmiStandard)
{
    for (const auto& part : parts_) {
        std::shared_ptr<Device> device;
        int error = 0;
        if (!part->open(path, device, error))
            continue;
        // A part that returns true without a device has claimed the path and refused it. The
        // search ends there, so its error is not hidden by a later part or by ENOENT.
        if (!device) {
            errno = error;
            return -1;
        }
        // Takes the lowest free number, as POSIX open does: with 3 and 5 open, the next is 4.
        int fd = FirstDescriptor;
        while (files_.count(fd))
            ++fd;
        files_[fd] = {device, 0, ipmiDevice, ipmiStandard};
        return fd;
    }
    errno = ENOENT;
    return -1;
}

ssize_t Machine::read(int fd, void* buffer, size_t count)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    OpenFile* open = file(fd);
    if (!open)
        return -1;
    const ssize_t got = open->device->readAt(open->position, buffer, count);
    // Only bytes actually delivered move the position; end of data and errors leave it where it
    // was.
    if (got > 0)
        open->position += uint64_t(got);
    return got;
}

int64_t Machine::lseek(int fd, int64_t offset, int whence)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    OpenFile* open = file(fd);
    if (!open)
        return -1;
    // SEEK_END is refused with EINVAL, like any unknown origin. A negative result is refused too
    // and leaves the position as it was, while a position past the device's end is accepted here
    // and left to the next read.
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
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // High 1 and low 0x10 make 0x100000010. Two halves that together have the top bit set form a
    // negative offset, so 0xFFFFFFFF and 0xFFFFFFFC with SEEK_CUR step back 4 bytes. lseek takes
    // the lock again, which the recursive mutex permits.
    const int64_t position =
        lseek(fd, int64_t((uint64_t(offsetHigh) << 32) | offsetLow), whence);
    if (position < 0)
        return -1;
    *result = position;
    return 0;
}

int Machine::close(int fd)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!file(fd))
        return -1;
    files_.erase(fd);
    return 0;
}

int Machine::ioctl(int fd, unsigned long request, void* argument)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    OpenFile* open = file(fd);
    if (!open)
        return -1;
    return open->device->ioctl(request, argument);
}

int Machine::openDirectory(const char* path)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (const auto& part : parts_) {
        int error = 0;
        if (!part->openDirectory(path, error))
            continue;
        // Zero from the part means the directory can be opened. No descriptor is created, so there
        // is nothing to close afterwards.
        errno = error;
        return error ? -1 : 0;
    }
    errno = ENOENT;
    return -1;
}

int Machine::listDirectory(const char* path, std::vector<std::string>& names)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    names.clear();
    // Every part that serves the directory adds its entries.
    int error = ENOENT;
    // One successful part is enough, whatever the others report. If all fail, the first error
    // other than ENOENT is kept: ENOENT followed by EACCES gives EACCES.
    bool listed = false;
    for (const auto& part : parts_) {
        int failure = 0;
        if (!part->listDirectory(path, names, failure))
            continue;
        listed = listed || failure == 0;
        if (failure && error == ENOENT)
            error = failure;
    }
    if (listed)
        return 0;
    // A part may have added names before another outcome was known; a failed call hands back an
    // empty list.
    names.clear();
    errno = error;
    return -1;
}

int Machine::resolvePath(const char* path, std::string& resolved)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (const auto& part : parts_) {
        int error = 0;
        // Collected in a local so that the caller's string changes only on success.
        std::string found;
        if (!part->resolvePath(path, found, error))
            continue;
        if (error) {
            errno = error;
            return -1;
        }
        resolved = found;
        return 0;
    }
    errno = ENOENT;
    return -1;
}

int Machine::ipmiDevice(int fd, std::string& device, bool& standard)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    OpenFile* open = file(fd);
    // A descriptor that is open on something other than the IPMI node gets EBADF as well.
    if (!open || !open->ipmiDevice) {
        errno = EBADF;
        return -1;
    }
    device = open->ipmiDevice;
    standard = open->ipmiStandard;
    return 0;
}

int Machine::iopl(int level)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // The range is checked before the permission, so level 4 gives EINVAL even where iopl is
    // denied.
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

uint8_t Machine::inb(uint16_t port)
{
    const PortLock hold(*this);
    uint8_t value = 0xFF; // nothing answers: the bus floats high
    for (const auto& part : parts_)
        if (part->inb(port, value))
            break;
    return value;
}

uint32_t Machine::inl(uint16_t port)
{
    const PortLock hold(*this);
    uint32_t value = 0xFFFFFFFF;
    for (const auto& part : parts_)
        if (part->inl(port, value))
            break;
    return value;
}

void Machine::outb(uint8_t value, uint16_t port)
{
    // A write goes to the first part that accepts the port; one that no part accepts is dropped
    // silently.
    const PortLock hold(*this);
    for (const auto& part : parts_)
        if (part->outb(value, port))
            break;
}

void Machine::outl(uint32_t value, uint16_t port)
{
    const PortLock hold(*this);
    for (const auto& part : parts_)
        if (part->outl(value, port))
            break;
}

// Returns at once: only the simulated clock moves. Zero means, as with sleep(3), that no seconds
// were left unslept.
unsigned int Machine::sleep(unsigned int seconds)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    clock_ += seconds;
    return 0;
}

int Machine::run(const char* command, std::string& output)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    output.clear();
    int status = 0;
    for (const auto& part : parts_)
        if (part->run(command, output, status))
            return status;
    return 127; // the shell's "command not found"
}

} // namespace tamrin::platform::machine
