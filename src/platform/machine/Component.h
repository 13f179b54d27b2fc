// One source of the simulated machine: physical memory, the BMC, I/O ports, files,
// commands. The machine asks its parts in turn; each answers the calls that reach its
// source and declines the rest, so a part knows nothing of the others.
#ifndef TAMRIN_MACHINE_COMPONENT_H
#define TAMRIN_MACHINE_COMPONENT_H

#include "platform/machine/Device.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tamrin::platform::machine {

class Component {
public:
    virtual ~Component() = default;

    // Opening `path`: false when this part does not serve it; else true with either
    // the device to read or, when the open fails, a null device and `error` set.
    virtual bool open(const std::string& path, std::shared_ptr<Device>& device, int& error)
    {
        (void)path, (void)device, (void)error;
        return false;
    }
    // Whether `path` is a directory: false when this part does not serve it; else true,
    // with `error` 0 for a directory or the errno an opendir would give.
    virtual bool openDirectory(const std::string& path, int& error)
    {
        (void)path, (void)error;
        return false;
    }
    // The entries of directory `path`: false when this part does not serve it; else true,
    // with `error` 0 and the names added to `names`, or the errno a listing would give.
    virtual bool listDirectory(const std::string& path, std::vector<std::string>& names, int& error)
    {
        (void)path, (void)names, (void)error;
        return false;
    }
    // Where `path` leads: false when this part does not serve it; else true, with
    // `error` 0 and the resolved path, or the errno a realpath would give.
    virtual bool resolvePath(const std::string& path, std::string& resolved, int& error)
    {
        (void)path, (void)resolved, (void)error;
        return false;
    }
    // I/O ports: true when this part answers the port.
    virtual bool inb(uint16_t port, uint8_t& value) { (void)port, (void)value; return false; }
    virtual bool inl(uint16_t port, uint32_t& value) { (void)port, (void)value; return false; }
    virtual bool outb(uint8_t value, uint16_t port) { (void)value, (void)port; return false; }
    virtual bool outl(uint32_t value, uint16_t port) { (void)value, (void)port; return false; }
    // A shell command: true when this part ran it, with its output and exit status.
    virtual bool run(const std::string& command, std::string& output, int& status)
    {
        (void)command, (void)output, (void)status;
        return false;
    }
};

} // namespace tamrin::platform::machine

#endif
