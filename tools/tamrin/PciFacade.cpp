/*
 * Finds PCI functions through the library's own scanner class, whose constructor, destructor and
 * header read are looked up by mangled name and called as plain functions with the object as first
 * argument. The object is built in a local buffer, asked about each position in turn, then
 * destroyed.
 */
#include "PciFacade.h"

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

// Sized and aligned from the PCIscan declaration, which must therefore match the class inside the
// library.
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
    // Checked before anything is built, so this return leaves the list empty and nothing to
    // destroy.
    if (!construct || !destroy || !read)
        return false;
    const auto room = std::make_unique<Room>();
    LibraryCall guard;
    construct(room->bytes, 0);
    const PCIscan& scan = *reinterpret_cast<const PCIscan*>(room->bytes);
    // The scanner's own walk: every function number of every device of buses 0 to 10.
    for (int bus = 0; bus <= PCIscan::LastBus; ++bus)
        for (int device = 0; device < PCIscan::Devices; ++device)
            for (int function = 0; function < PCIscan::Functions; ++function)
                if (read(room->bytes, (unsigned char)bus, (unsigned char)device,
                         (unsigned char)function) == 0)
                    found.push_back({bus, device, function, scan.m_dev.header.VendorID,
                                     scan.m_dev.header.DeviceID});
    // The unique_ptr frees raw bytes only; the object's destructor has to be called here.
    destroy(room->bytes);
    return true;
}

} // namespace pci
