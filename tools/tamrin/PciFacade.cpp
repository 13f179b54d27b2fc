#include "PciFacade.h"

#include "PCI/ConfigSource.h"
#include "PCI/PCIscan.h"

#include <memory>

namespace pci {

namespace {

constexpr const char* ConstructorName = "_ZN7PCIscanC1Ei";
constexpr const char* DestructorName = "_ZN7PCIscanD1Ev";
constexpr const char* ReadHeaderName = "_ZN7PCIscan13readPCIheaderEhhh";

using Constructor = void (*)(void*, int);
using Destructor = void (*)(void*);
using ReadHeader = int (*)(void*, unsigned char, unsigned char, unsigned char);

struct Room {
    alignas(alignof(PCIscan)) unsigned char bytes[sizeof(PCIscan)];
};

} // namespace

bool functions(const Library& library, std::vector<Function>& found)
{
    found.clear();
    const auto construct = library.function<Constructor>(ConstructorName);
    const auto destroy = library.function<Destructor>(DestructorName);
    const auto read = library.function<ReadHeader>(ReadHeaderName);
    if (!construct || !destroy || !read)
        return false;
    const auto room = std::make_unique<Room>();
    LibraryCall guard;
    construct(room->bytes, 0);
    const PCIscan& scan = *reinterpret_cast<const PCIscan*>(room->bytes);
    // In the scanner's own order, every slot asked of the scanner; its listing
    // (getAllDevice) stops at the record's 64 functions.
    tamrin::pci::EachSlot([&](tamrin::pci::Slot slot) {
        if (read(room->bytes, (unsigned char)slot.bus, (unsigned char)slot.device,
                 (unsigned char)slot.function) == 0)
            found.push_back({int(slot.bus), int(slot.device), int(slot.function),
                             scan.m_dev.header.VendorID, scan.m_dev.header.DeviceID});
        return false;
    });
    destroy(room->bytes);
    return true;
}

} // namespace pci
