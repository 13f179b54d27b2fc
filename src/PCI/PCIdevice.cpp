/*
 * Holds one PCI function's 64-byte configuration header, copied whole, with its position beside
 * it. The scanner builds the record from the registers first and sets bus, device and function
 * afterwards, only when a function answers. The getters return fields of that copy and read no
 * hardware.
 */
#include "PCI/PCIdevice.h"

#include <cstring>

// header() zeroes every field, so an empty record has vendor 0x0000, which counts as no function.
PCIdevice::PCIdevice() : header(), bus(0), dev(0), func(0) {}

// Register 2 lands on bytes 0x08 to 0x0B: 0x03000010 gives RevisionID 0x10, ProgIF 0, SubClassCode
// 0 and ClassCode 0x03.
PCIdevice::PCIdevice(const uint32_t* registers) : bus(0), dev(0), func(0)
{
    // Registers are kept in the processor's (little-endian) order, so the record's
    // bytes are configuration-space bytes 0x00 to 0x3F.
    std::memcpy(&header, registers, sizeof header);
}

void PCIdevice::setBusNo(int busNo) { bus = busNo; }
void PCIdevice::setDevNo(int devNo) { dev = devNo; }
void PCIdevice::setFuncNo(int funcNo) { func = funcNo; }
int PCIdevice::getBusNo() const { return bus; }
int PCIdevice::getDevNo() const { return dev; }
int PCIdevice::getFuncNo() const { return func; }
uint16_t PCIdevice::getVendorID() const { return header.VendorID; }
uint16_t PCIdevice::getStatus() const { return header.Status; }
uint8_t PCIdevice::getClassCode() const { return header.ClassCode; }
uint8_t PCIdevice::getSubClassCode() const { return header.SubClassCode; }
uint8_t PCIdevice::getProgIF() const { return header.ProgIF; }
uint8_t PCIdevice::getIntLine() const { return header.INTLine; }
uint8_t PCIdevice::getRevisionID() const { return header.RevisionID; }
uint32_t PCIdevice::getBaseAddr0() const { return header.BaseAddress[0]; }
uint32_t PCIdevice::getBaseAddr1() const { return header.BaseAddress[1]; }
uint32_t PCIdevice::getBaseAddr2() const { return header.BaseAddress[2]; }
uint32_t PCIdevice::getBaseAddr3() const { return header.BaseAddress[3]; }
uint32_t PCIdevice::getBaseAddr4() const { return header.BaseAddress[4]; }
uint32_t PCIdevice::getBaseAddr5() const { return header.BaseAddress[5]; }
