// The order of the configuration-space sources, and the session that holds one open.
#include "PCI/ConfigSource.h"

#include <cerrno>

namespace tamrin::pci {

const std::array<const ConfigSource*, 2> configSources = {&portAccess, &sysfsAccess};

namespace {

// Where each source's refusal is kept, in the order of configSources.
int& RefusalOf(Refusal& refusal, const ConfigSource* source)
{
    return source == &portAccess ? refusal.ports : refusal.sysfs;
}

} // namespace

Session::Session(platform::Platform& platform) : os(platform)
{
    for (const ConfigSource* source : configSources) {
        errno = 0;
        if (source->open(*this)) {
            source_ = source;
            return;
        }
        RefusalOf(refusal_, source) = errno;
    }
}

Session::~Session()
{
    if (source_)
        source_->close(*this);
}

uint32_t Session::read(Slot slot, unsigned reg)
{
    return source_ ? source_->read(*this, slot, reg) : NoFunction;
}

bool Session::header(Slot slot, uint32_t (&registers)[HeaderRegisters])
{
    for (uint32_t& word : registers)
        word = 0;
    registers[0] = read(slot, 0);
    if (!Answers(registers[0]))
        return false;
    for (unsigned reg = 1; reg < HeaderRegisters; ++reg)
        registers[reg] = read(slot, reg);
    return true;
}

uint32_t ConfigAddress(Slot slot, unsigned reg)
{
    return 0x80000000u | slot.bus << 16 | slot.device << 11 | slot.function << 8 | (reg << 2 & 0xFC);
}

} // namespace tamrin::pci
