// Configuration mechanism #1: the address of a register written to port 0xCF8, its
// value read from 0xCFC. It needs the process's I/O privilege level raised to 3.
#include "PCI/ConfigSource.h"

namespace tamrin::pci {

namespace {

constexpr uint16_t ConfigAddressPort = 0xCF8;
constexpr uint16_t ConfigDataPort = 0xCFC;

bool Open(Session& session) { return session.os.iopl(3) == 0; }

uint32_t Read(Session& session, Slot slot, unsigned reg)
{
    session.os.outl(ConfigAddress(slot, reg), ConfigAddressPort);
    return session.os.inl(ConfigDataPort);
}

void Close(Session& session) { session.os.iopl(0); }

} // namespace

const ConfigSource portAccess = {"ports", Open, Read, Close};

} // namespace tamrin::pci
