// Where PCI configuration space is read from: configuration mechanism #1 through the
// I/O ports, or, where the process may not use ports (kernel lockdown, a container), the
// kernel's sysfs view of each function. Each is a small table of functions, one file
// each, tried in turn; on one machine both give the same bytes in the same order.
//
// The scanner and the tamrin command's capture both read through these; nothing here
// prints. Internal to the library: none of it is exported.
#ifndef TAMRIN_PCI_CONFIG_SOURCE_H
#define TAMRIN_PCI_CONFIG_SOURCE_H

#include "platform/Platform.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tamrin::pci {

// Domain 0 as the scan covers it.
constexpr unsigned Buses = 256;
constexpr unsigned Devices = 32;
constexpr unsigned Functions = 8;
constexpr unsigned HeaderRegisters = 16; // the 64 bytes of the type-0 header
constexpr uint32_t NoFunction = 0xFFFFFFFF; // what a register of an absent function reads

struct Slot {
    unsigned bus;      // 0 to 255
    unsigned device;   // 0 to 31
    unsigned function; // 0 to 7
};

// The slot's place in the scan's order: bus, then device, then function.
inline unsigned Index(Slot slot) { return (slot.bus * Devices + slot.device) * Functions + slot.function; }

class Session;

// One way of reaching configuration space.
struct ConfigSource {
    const char* name; // "ports", "sysfs"
    // Makes the source usable; false, with errno, when this machine refuses it.
    bool (*open)(Session& session);
    // 32-bit register `reg` of the function at `slot`; NoFunction when nothing answers.
    uint32_t (*read)(Session& session, Slot slot, unsigned reg);
    // Gives back what open took.
    void (*close)(Session& session);
};

extern const ConfigSource portAccess;  // mechanism #1: 0xCF8 and 0xCFC under iopl(3)
extern const ConfigSource sysfsAccess; // /sys/bus/pci/devices/0000:BB:DD.F/config

// The sources, in the order they are tried.
extern const std::array<const ConfigSource*, 2> configSources;

// Why no source could be used: each one's errno.
struct Refusal {
    int ports = 0; // of iopl(3): the port privilege refused
    int sysfs = 0; // of listing /sys/bus/pci/devices
};

// Configuration space through the first source this machine allows, held until the
// session ends.
class Session {
public:
    explicit Session(platform::Platform& os);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The source in use; null when none could be used (refusal() then says why).
    const ConfigSource* source() const { return source_; }
    const Refusal& refusal() const { return refusal_; }

    // One register; NoFunction without a source.
    uint32_t read(Slot slot, unsigned reg);
    // The header's registers: the vendor and device word first, the rest only when a
    // function answers there (true); what is not read stays 0.
    bool header(Slot slot, uint32_t (&registers)[HeaderRegisters]);

    // For the sources.
    platform::Platform& os;
    std::vector<bool> listed; // sysfs: the domain-0 functions it lists, by Index

private:
    const ConfigSource* source_ = nullptr;
    Refusal refusal_;
};

// Whether a header's first register names a function: vendor 0xFFFF or 0x0000 does not.
inline bool Answers(uint32_t vendorAndDevice)
{
    const uint16_t vendor = uint16_t(vendorAndDevice);
    return vendor != 0xFFFF && vendor != 0x0000;
}

// The configuration address of mechanism #1 for register `reg`.
uint32_t ConfigAddress(Slot slot, unsigned reg);

// Calls `visit(slot)` for every slot of domain 0 in the scan's order until it returns
// true; whether one did.
template <typename Visit> bool EachSlot(Visit visit)
{
    for (unsigned bus = 0; bus < Buses; ++bus)
        for (unsigned device = 0; device < Devices; ++device)
            for (unsigned function = 0; function < Functions; ++function)
                if (visit(Slot{bus, device, function}))
                    return true;
    return false;
}

// Calls `found(slot, registers)` for every function that answers, in the scan's order,
// until it returns true; whether one did.
template <typename Found> bool EachFunction(Session& session, Found found)
{
    return EachSlot([&](Slot slot) {
        uint32_t registers[HeaderRegisters];
        return session.header(slot, registers) && found(slot, registers);
    });
}

} // namespace tamrin::pci

#endif
