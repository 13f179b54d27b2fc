// The configuration reads of one INFO_PCI_DEVICE scan on the machine TAMRIN_MACHINE names,
// counted at the platform seam: every read of the data port 0xCFC-0xCFF (mechanism #1),
// the distinct functions (bus, device, function) that the addresses written to 0xCF8
// named, and those of them whose identifier register answered with a vendor.
//
// Output: "reads N slots N present N functions N" (functions: the record's count).
#include "Tamrin.h"
#include "platform/Platform.h"
#include "support/ForwardingPlatform.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

namespace {

constexpr uint16_t AddressPort = 0xCF8;
constexpr uint16_t DataPort = 0xCFC;

class CountingPlatform : public support::ForwardingPlatform {
public:
    using ForwardingPlatform::ForwardingPlatform;

    uint8_t inb(uint16_t port) override
    {
        countRead(port);
        return ForwardingPlatform::inb(port);
    }
    uint32_t inl(uint16_t port) override
    {
        countRead(port);
        const uint32_t value = ForwardingPlatform::inl(port);
        const uint16_t vendor = value & 0xFFFF;
        if (port == DataPort && (address_ & 0xFC) == 0 && vendor != 0xFFFF && vendor != 0)
            present.insert(slotOf(address_));
        return value;
    }
    void outl(uint32_t value, uint16_t port) override
    {
        if (port == AddressPort) {
            address_ = value;
            if (value & 0x80000000U)
                slots.insert(slotOf(value));
        }
        ForwardingPlatform::outl(value, port);
    }

    long reads = 0;
    std::set<uint32_t> slots;
    std::set<uint32_t> present;

private:
    static uint32_t slotOf(uint32_t address) { return address >> 8 & 0xFFFF; } // bus, device, function

    void countRead(uint16_t port)
    {
        if (port >= DataPort && port < DataPort + 4)
            ++reads;
    }

    uint32_t address_ = 0;
};

} // namespace

int main()
{
    CountingPlatform counting(tamrin::platform::current());
    tamrin::platform::install(&counting);
    std::vector<DeviceInformation> record(1);
    const int result = GetInfo(INFO_PCI_DEVICE, record.data());
    tamrin::platform::install(nullptr);
    if (result != 0) {
        std::fprintf(stderr, "pci-reads: GetInfo(INFO_PCI_DEVICE) returned %d\n", result);
        return 1;
    }
    std::printf("reads %ld slots %zu present %zu functions %d\n", counting.reads,
                counting.slots.size(), counting.present.size(), record[0].quantity);
    return 0;
}
