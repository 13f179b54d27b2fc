// PCI configuration space as a user's pci.txt gives it, read through mechanism #1.
#include "Tamrin.h"
#include "fuzz/FuzzMachine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FuzzMachine machine({{"pci.txt", std::string(reinterpret_cast<const char*>(data), size)}});
    fuzz::fenced(sizeof(DeviceInformation), [](void* record) { GetInfo(INFO_PCI_DEVICE, record); });
    return 0;
}
