// PCI configuration space as pci.txt, in the form `lspci -x` prints: every function of
// domain 0 that answers, in the scan's order, read through the library's own sources of
// configuration space (the ports, or the kernel's sysfs view where the ports are
// refused), the 64 bytes of its header as the library reads them. A machine that refuses
// the ports says so in machine.conf, so that its replay reads as it did.
#include "Capture.h"

#include "PCI/ConfigSource.h"

#include <cstdio>
#include <cstring>

namespace {

using namespace tamrin::pci;

// One function in `lspci -x` form: its address line, then 16 bytes a line.
std::string lspciFunction(Slot slot, const uint32_t (&registers)[HeaderRegisters])
{
    char line[96];
    std::snprintf(line, sizeof line, "%02x:%02x.%x Class %04x: Device %04x:%04x\n", slot.bus, slot.device,
                  slot.function, unsigned(registers[2] >> 16), unsigned(registers[0] & 0xFFFF),
                  unsigned(registers[0] >> 16));
    std::string text = line;
    for (unsigned reg = 0; reg < HeaderRegisters; reg += 4) {
        std::snprintf(line, sizeof line, "%02x:", reg * 4);
        text += line;
        for (unsigned i = reg; i < reg + 4; ++i)
            for (unsigned byte = 0; byte < 4; ++byte) {
                std::snprintf(line, sizeof line, " %02x", unsigned(registers[i] >> (8 * byte)) & 0xFF);
                text += line;
            }
        text += "\n";
    }
    return text + "\n";
}

std::string refusalText(const Refusal& refusal)
{
    return std::string("the port privilege was refused (") + std::strerror(refusal.ports) +
           ") and /sys/bus/pci/devices cannot be listed (" + std::strerror(refusal.sysfs) + ")";
}

} // namespace

void capturePci(Capturer& capturer)
{
    Session session(*capturer.machine);
    if (session.refusal().ports && !capturer.madeUp())
        capturer.conf += "# The port privilege was refused (" + std::string(std::strerror(session.refusal().ports)) +
                         "): the PCI scan read sysfs.\niopl = denied\n";
    if (!session.source()) {
        capturer.fail("PCI configuration space", refusalText(session.refusal()),
                      "run as root, with /sys mounted");
        return;
    }
    std::string text;
    size_t functions = 0;
    EachFunction(session, [&](Slot slot, const uint32_t (&registers)[HeaderRegisters]) {
        text += lspciFunction(slot, registers);
        ++functions;
        return false;
    });
    if (!functions) {
        capturer.note("PCI configuration space", std::string("no function answers through ") + session.source()->name, "");
        return;
    }
    store(capturer, "pci.txt", Bytes(text.begin(), text.end()),
          std::to_string(functions) + " PCI functions, through " + session.source()->name);
}
