// The first 64 bytes of configuration space of every function on buses 0 to 255 of PCI
// domain 0: through configuration mechanism #1 (ports 0xCF8 and 0xCFC under I/O
// privilege), or through the kernel's sysfs view where the ports are refused.
#ifndef TAMRIN_PCI_SCAN_H
#define TAMRIN_PCI_SCAN_H

#include "PCI/PCIdevice.h"
#include "export.h"

#include <list>

typedef std::list<PCIdevice> DevList;

class TAMRIN_API PCIscan {
public:
    // Raises the process's I/O privilege level to 3; m_InitOK says whether it worked.
    // Without it, the functions are read through sysfs when the kernel offers them.
    explicit PCIscan(int RetrieveFunction);
    // Drops the privilege level to 0, also when the raise had failed.
    ~PCIscan();
    PCIscan(const PCIscan&) = delete;
    PCIscan& operator=(const PCIscan&) = delete;

    int isInitOK();
    void out(unsigned short port, unsigned long data);
    unsigned long in(unsigned short port);
    unsigned long makeAddress(unsigned char bus, unsigned char device, unsigned char func,
                              unsigned char reg);
    // One 32-bit register; 0xFFFFFFFF when nothing answers, or when neither the ports
    // nor sysfs can be read (no port is touched without the privilege).
    unsigned long readPCIDeviceRegister(unsigned char bus, unsigned char device,
                                        unsigned char func, unsigned char reg);
    // Reads one function's header into m_dev: 0 when a function answers, else -1.
    int readPCIheader(unsigned char bus, unsigned char device, unsigned char func);
    // Every present function, in bus, device, function order: 0, or -1 when more than
    // MaxDevices answer (the list then holds the first MaxDevices).
    int getAllDevice(DevList& dl);
    // 1 when a present function has this base class and subclass, else 0.
    int searchDevice(short ClassCode, short SubClassCode);

    static const int LastBus = 255;
    static const int Devices = 32;
    static const int Functions = 8;
    static const int HeaderRegisters = 16;
    static const int MaxDevices = 64;

    int m_InitOK;
    int m_RetrieveFunction; // kept; nothing consults it
    unsigned long m_ConfigAddress;
    unsigned long m_DataAddress;
    PCIdevice m_dev; // the function read last
};

#endif
