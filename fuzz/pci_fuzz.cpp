// PCI configuration space as a user's pci.txt gives it, read through mechanism #1 and,
// with the port privilege refused, through the kernel's sysfs view derived from it.
#include "Tamrin.h"
#include "fuzz/FuzzMachine.h"

namespace {

void scan(const fuzz::Files& files)
{
    fuzz::FuzzMachine machine(files);
    fuzz::fenced(sizeof(DeviceInformation), [](void* record) { GetInfo(INFO_PCI_DEVICE, record); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    scan({{"pci.txt", text}});
    scan({{"pci.txt", text}, {"machine.conf", "iopl = denied\n"}});
    return 0;
}
