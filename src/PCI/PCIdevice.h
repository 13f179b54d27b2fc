// One PCI function as the scanner found it: its configuration header and its position.
#ifndef TAMRIN_PCI_DEVICE_H
#define TAMRIN_PCI_DEVICE_H

#include "export.h"

#include <cstdint>

#pragma pack(push, 1)
// The type-0 configuration header, bytes 0x00 to 0x3F of configuration space.
struct _HEADER {
    uint16_t VendorID;      // 0x00; 0xFFFF or 0x0000: nothing answers
    uint16_t DeviceID;      // 0x02
    uint16_t Command;       // 0x04
    uint16_t Status;        // 0x06
    uint8_t RevisionID;     // 0x08
    uint8_t ProgIF;         // 0x09 programming interface
    uint8_t SubClassCode;   // 0x0A
    uint8_t ClassCode;      // 0x0B base class
    uint8_t CLS;            // 0x0C cache line size
    uint8_t latency;        // 0x0D latency timer
    uint8_t HeaderType;     // 0x0E
    uint8_t BIST;           // 0x0F
    uint32_t BaseAddress[6]; // 0x10 as read, flag bits included
    uint32_t Reserved1[2];  // 0x28
    uint32_t ROMBase;       // 0x30 expansion ROM
    uint32_t Reserved2[2];  // 0x34
    uint8_t INTLine;        // 0x3C; 0xFF: none
    uint8_t INTPin;         // 0x3D
    uint8_t Minlat;         // 0x3E minimum grant
    uint8_t MaxLat;         // 0x3F
};
#pragma pack(pop)

static_assert(sizeof(_HEADER) == 64, "the configuration header is 64 bytes");

class TAMRIN_API PCIdevice {
public:
    PCIdevice();
    // The sixteen configuration registers 0 to 15 in order; bus, device and function 0.
    explicit PCIdevice(const uint32_t* registers);

    void setBusNo(int busNo);
    void setDevNo(int devNo);
    void setFuncNo(int funcNo);
    int getBusNo() const;
    int getDevNo() const;
    int getFuncNo() const;

    uint16_t getVendorID() const;
    uint16_t getStatus() const;
    uint8_t getClassCode() const;
    uint8_t getSubClassCode() const;
    uint8_t getProgIF() const;
    uint8_t getIntLine() const;
    uint8_t getRevisionID() const;
    uint32_t getBaseAddr0() const;
    uint32_t getBaseAddr1() const;
    uint32_t getBaseAddr2() const;
    uint32_t getBaseAddr3() const;
    uint32_t getBaseAddr4() const;
    uint32_t getBaseAddr5() const;

    _HEADER header;
    int bus;  // 0 to 255
    int dev;  // 0 to 31
    int func; // 0 to 7
};

#endif
