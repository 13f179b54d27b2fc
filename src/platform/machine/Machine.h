// A server simulated from a machine directory.
//
// The machine is a few parts, one per source (Component.h), and what they share: its
// switches (machine.conf), its clock and its open descriptors. The machine asks its
// parts in turn; what no part serves behaves as the missing device does on a real
// machine: an open fails with ENOENT, an unknown I/O port reads all ones. The BMC is
// opened through the node of the machine's IPMI driver (machine.conf's ipmi-driver): the
// vendor's /dev/ipmi, or the kernel's /dev/ipmi0, which an open of /dev/ipmi then leads
// to as on the real side. Callers on several threads are served one call at a time.
#ifndef TAMRIN_MACHINE_H
#define TAMRIN_MACHINE_H

#include "platform/Platform.h"
#include "platform/machine/Component.h"
#include "platform/machine/MachineConf.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tamrin::platform::machine {

class Machine final : public Platform {
public:
    explicit Machine(const std::string& directory);
    ~Machine() override;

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

    // While a thread holds the machine, every other thread's calls wait for the hold to
    // end, and the holder's port operations take no lock of their own: a single caller's
    // long run of them (a configuration-space scan, a fuzzer's input) takes one lock.
    // Holds nest.
    class Hold {
    public:
        explicit Hold(Machine& machine);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        Machine& machine_;
        std::thread::id previous_;
    };

    const std::string& directory() const { return directory_; }
    const MachineConf& conf() const { return conf_; }
    // Seconds that sleeping has advanced the machine's clock.
    uint64_t clock() const
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        return clock_;
    }
    // Descriptors opened and not yet closed.
    size_t openDescriptors() const
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        return files_.size();
    }

private:
    struct OpenFile {
        std::shared_ptr<Device> device;
        uint64_t position;
        const char* ipmiDevice; // the IPMI device node it stands for, or null
        bool ipmiStandard;      // whether that is the kernel's standard device
    };

    OpenFile* file(int fd);
    // The lock of one port operation: none when this thread holds the machine. Only the
    // holder stores its own ID, so a thread that finds its ID there holds the lock.
    class PortLock {
    public:
        explicit PortLock(Machine& machine) : lock_(machine.lock_), taken_(!machine.heldHere())
        {
            if (taken_)
                lock_.lock();
        }
        ~PortLock()
        {
            if (taken_)
                lock_.unlock();
        }
        PortLock(const PortLock&) = delete;
        PortLock& operator=(const PortLock&) = delete;

    private:
        std::recursive_mutex& lock_;
        const bool taken_;
    };
    bool heldHere() const
    {
        const std::thread::id holder = holder_.load(std::memory_order_relaxed);
        return holder != std::thread::id() && holder == std::this_thread::get_id();
    }
    // Opens `path` from the first part that serves it.
    int openFrom(const char* path, const char* ipmiDevice, bool ipmiStandard);

    // Held through every call: the descriptors, the clock and the parts' state (the
    // BMC's timers and thresholds, the PCI address latch) change together.
    mutable std::recursive_mutex lock_;
    std::atomic<std::thread::id> holder_{}; // the thread that holds the machine, if one does
    std::string directory_;
    MachineConf conf_;
    uint64_t clock_ = 0;
    std::vector<std::unique_ptr<Component>> parts_; // asked in this order
    std::map<int, OpenFile> files_;
};

} // namespace tamrin::platform::machine

#endif
