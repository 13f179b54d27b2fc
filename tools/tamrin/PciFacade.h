// What the PCI records do not carry (vendor and device IDs, and the functions beyond
// the record's 64), read as an agent would: through the library's exported scanner
// class PCIscan, made in room the command keeps, its members resolved by their
// decorated names.
#ifndef TAMRIN_TOOL_PCI_FACADE_H
#define TAMRIN_TOOL_PCI_FACADE_H

#include "Library.h"

#include <cstdint>
#include <vector>

namespace pci {

struct Function {
    int bus, device, function;
    uint16_t vendorId, deviceId;
};

// Every function that answers, in the scanner's order (bus, device, function); false
// when this library lacks the class.
bool functions(const Library& library, std::vector<Function>& found);

} // namespace pci

#endif
