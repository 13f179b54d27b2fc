#include "PCI/PCIscan.h"

#include "PCI/ConfigSource.h"
#include "platform/Platform.h"

#include <map>
#include <memory>
#include <mutex>

namespace {

namespace pci = tamrin::pci;

tamrin::platform::Platform& machine() { return tamrin::platform::current(); }

// The session of each scanner, kept beside it so that the scanner's layout stays what
// its users were built with.
std::mutex sessionLock;
std::map<const PCIscan*, std::unique_ptr<pci::Session>>& Sessions()
{
    static auto* const sessions = new std::map<const PCIscan*, std::unique_ptr<pci::Session>>;
    return *sessions;
}

pci::Session* SessionOf(const PCIscan* scan)
{
    const std::lock_guard<std::mutex> hold(sessionLock);
    const auto found = Sessions().find(scan);
    return found == Sessions().end() ? nullptr : found->second.get();
}

// Reads every function slot of domain 0, bus outermost, and hands each present function
// (in scan.m_dev) to `found`, until it returns true. Every function number of every
// device is probed: there is no multi-function test, and bridges are not followed.
template <typename Found> bool eachPresent(PCIscan& scan, Found found)
{
    return pci::EachSlot([&](pci::Slot slot) {
        return scan.readPCIheader((unsigned char)slot.bus, (unsigned char)slot.device,
                                  (unsigned char)slot.function) == 0 &&
               found();
    });
}

} // namespace

// Ports when the privilege can be raised, else the kernel's view of each function.
PCIscan::PCIscan(int RetrieveFunction)
    : m_InitOK(0), m_RetrieveFunction(RetrieveFunction), m_ConfigAddress(0xCF8),
      m_DataAddress(0xCFC)
{
    auto session = std::make_unique<pci::Session>(machine());
    m_InitOK = session->source() == &pci::portAccess ? 1 : 0;
    const std::lock_guard<std::mutex> hold(sessionLock);
    Sessions()[this] = std::move(session);
}

// The privilege goes back to 0 exactly once: by the ports' own close, or here when they
// were refused.
PCIscan::~PCIscan()
{
    std::unique_ptr<pci::Session> session;
    {
        const std::lock_guard<std::mutex> hold(sessionLock);
        const auto found = Sessions().find(this);
        if (found != Sessions().end()) {
            session = std::move(found->second);
            Sessions().erase(found);
        }
    }
    const bool ports = session && session->source() == &pci::portAccess;
    session.reset();
    if (!ports)
        machine().iopl(0);
}

int PCIscan::isInitOK() { return m_InitOK; }

void PCIscan::out(unsigned short port, unsigned long data)
{
    machine().outl(uint32_t(data), port);
}

unsigned long PCIscan::in(unsigned short port) { return machine().inl(port); }

unsigned long PCIscan::makeAddress(unsigned char bus, unsigned char device, unsigned char func,
                                   unsigned char reg)
{
    return pci::ConfigAddress({bus, device, func}, reg);
}

unsigned long PCIscan::readPCIDeviceRegister(unsigned char bus, unsigned char device,
                                             unsigned char func, unsigned char reg)
{
    pci::Session* session = SessionOf(this);
    return session ? session->read({bus, device, func}, reg) : pci::NoFunction;
}

// One read of the vendor and device word tells whether a function answers; only then is
// the rest of its header read.
int PCIscan::readPCIheader(unsigned char bus, unsigned char device, unsigned char func)
{
    uint32_t registers[HeaderRegisters] = {};
    pci::Session* session = SessionOf(this);
    const bool answers = session && session->header({bus, device, func}, registers);
    m_dev = PCIdevice(registers);
    if (!answers)
        return -1;
    m_dev.setBusNo(bus);
    m_dev.setDevNo(device);
    m_dev.setFuncNo(func);
    return 0;
}

int PCIscan::getAllDevice(DevList& dl)
{
    dl.clear();
    int found = 0;
    const bool tooMany = eachPresent(*this, [&] {
        if (++found > MaxDevices)
            return true;
        dl.push_back(m_dev);
        return false;
    });
    return tooMany ? -1 : 0;
}

int PCIscan::searchDevice(short ClassCode, short SubClassCode)
{
    return eachPresent(*this, [&] {
        return m_dev.header.ClassCode == ClassCode && m_dev.header.SubClassCode == SubClassCode;
    }) ? 1 : 0;
}
