// PCI functions in words: the base class names, the subclass names and the texts of
// the status register.
#ifndef TAMRIN_PCI_STRING_H
#define TAMRIN_PCI_STRING_H

#include <cstdint>

// Base class names by class code; every code from 0x12 up takes the entry 0x12.
extern const char MainDev[20][64];

// The base class name of `ClassCode`.
const char* ClassText(uint8_t ClassCode);

// The subclass text of a function of base class 0x00 to 0x11, or null when its row
// names none for this subclass (and, where it matters, programming interface).
const char* SubClassText(uint8_t ClassCode, uint8_t SubClassCode, uint8_t ProgIF);

// Appends the texts of the status register to `text`, which holds at least
// StatusTextSize bytes.
void AppendStatusText(uint16_t Status, char* text);
const unsigned StatusTextSize = 225; // every text but one timing: 224 characters

#endif
