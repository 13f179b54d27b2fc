// The kernel's view of each function's configuration space, which stays readable where
// the process may not use I/O ports (kernel lockdown, a container). The kernel lists
// every function it found; a slot it does not list has nothing that answers.
#include "PCI/ConfigSource.h"

#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <string>

namespace tamrin::pci {

namespace {

constexpr char DevicesDirectory[] = "/sys/bus/pci/devices";

bool HexDigits(const std::string& text, size_t from, size_t count, unsigned& value)
{
    value = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (!std::isxdigit(uint8_t(text[i])))
            return false;
        value = value * 16 + unsigned(std::isdigit(uint8_t(text[i])) ? text[i] - '0'
                                                                     : std::tolower(uint8_t(text[i])) - 'a' + 10);
    }
    return true;
}

// "0000:BB:DD.F", a function of domain 0, as its slot.
bool SlotOf(const std::string& name, Slot& slot)
{
    unsigned domain = 0;
    if (name.size() != 12 || name[4] != ':' || name[7] != ':' || name[10] != '.' ||
        !HexDigits(name, 0, 4, domain) || !HexDigits(name, 5, 2, slot.bus) ||
        !HexDigits(name, 8, 2, slot.device) || !HexDigits(name, 11, 1, slot.function))
        return false;
    return domain == 0 && slot.device < Devices && slot.function < Functions;
}

bool Open(Session& session)
{
    std::vector<std::string> names;
    if (session.os.listDirectory(DevicesDirectory, names) != 0)
        return false;
    session.listed.assign(Buses * Devices * Functions, false);
    Slot slot{};
    for (const std::string& name : names)
        if (SlotOf(name, slot))
            session.listed[Index(slot)] = true;
    return true;
}

uint32_t Read(Session& session, Slot slot, unsigned reg)
{
    if (!session.listed[Index(slot)])
        return NoFunction;
    char path[64];
    std::snprintf(path, sizeof path, "%s/0000:%02x:%02x.%x/config", DevicesDirectory, slot.bus,
                  slot.device, slot.function);
    platform::Platform& os = session.os;
    const int fd = os.open(path, O_RDONLY);
    if (fd < 0)
        return NoFunction;
    uint8_t bytes[4];
    const bool read = os.lseek(fd, int64_t(reg) * 4, SEEK_SET) >= 0 &&
                      os.read(fd, bytes, sizeof bytes) == ssize_t(sizeof bytes);
    os.close(fd);
    if (!read) // beyond the bytes the kernel shows
        return NoFunction;
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

void Close(Session& session) { session.listed.clear(); }

} // namespace

const ConfigSource sysfsAccess = {"sysfs", Open, Read, Close};

} // namespace tamrin::pci
