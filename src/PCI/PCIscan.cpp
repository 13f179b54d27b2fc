#include "PCI/PCIscan.h"

#include "platform/Platform.h"

namespace {

tamrin::platform::Platform& machine() { return tamrin::platform::current(); }

bool answers(const PCIdevice& device)
{
    return device.header.VendorID != 0xFFFF && device.header.VendorID != 0x0000;
}

// Reads every function of buses 0 to 10, bus outermost, and hands each present one
// (in scan.m_dev) to `found`, until it returns true. Every function number of every
// device is probed: there is no multi-function test, and bridges are not followed.
template <typename Found> bool eachPresent(PCIscan& scan, Found found)
{
    for (int bus = 0; bus <= PCIscan::LastBus; ++bus)
        for (int device = 0; device < PCIscan::Devices; ++device)
            for (int func = 0; func < PCIscan::Functions; ++func)
                if (scan.readPCIheader((unsigned char)bus, (unsigned char)device,
                                       (unsigned char)func) == 0 &&
                    found())
                    return true;
    return false;
}

} // namespace

PCIscan::PCIscan(int RetrieveFunction)
    : m_InitOK(0), m_RetrieveFunction(RetrieveFunction), m_ConfigAddress(0xCF8),
      m_DataAddress(0xCFC)
{
    if (machine().iopl(3) == 0)
        m_InitOK = 1;
}

PCIscan::~PCIscan() { machine().iopl(0); }

int PCIscan::isInitOK() { return m_InitOK; }

void PCIscan::out(unsigned short port, unsigned long data)
{
    machine().outl(uint32_t(data), port);
}

unsigned long PCIscan::in(unsigned short port) { return machine().inl(port); }

unsigned long PCIscan::makeAddress(unsigned char bus, unsigned char device, unsigned char func,
                                   unsigned char reg)
{
    return 0x80000000UL | (unsigned long)bus << 16 | (unsigned long)device << 11 |
           (unsigned long)func << 8 | ((unsigned long)reg << 2 & 0xFC);
}

unsigned long PCIscan::readPCIDeviceRegister(unsigned char bus, unsigned char device,
                                             unsigned char func, unsigned char reg)
{
    if (!m_InitOK)
        return 0xFFFFFFFF;
    out((unsigned short)m_ConfigAddress, makeAddress(bus, device, func, reg));
    return in((unsigned short)m_DataAddress);
}

int PCIscan::readPCIheader(unsigned char bus, unsigned char device, unsigned char func)
{
    uint32_t registers[HeaderRegisters] = {};
    for (int reg = 0; reg < HeaderRegisters; ++reg)
        registers[reg] = uint32_t(readPCIDeviceRegister(bus, device, func, (unsigned char)reg));
    m_dev = PCIdevice(registers);
    if (!answers(m_dev))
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
