// The configuration-space scanner: which functions answer, how many are kept, and the
// I/O privilege it takes and gives back.
#include "PCI/ConfigSource.h"
#include "PCI/PCIscan.h"
#include "Tamrin.h"
#include "pci/PciText.h"
#include "support/MachineDirectory.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Records the privilege changes and counts the port accesses.
class WatchingPorts : public support::ForwardingPlatform {
public:
    using ForwardingPlatform::ForwardingPlatform;
    int iopl(int level) override
    {
        // Recorded before the call is forwarded, so a refused request shows up in the list too.
        levels.push_back(level);
        return ForwardingPlatform::iopl(level);
    }
    uint32_t inl(uint16_t port) override
    {
        ++accesses;
        return ForwardingPlatform::inl(port);
    }
    void outl(uint32_t value, uint16_t port) override
    {
        ++accesses;
        ForwardingPlatform::outl(value, port);
    }
    int open(const char* path, int flags) override
    {
        opened.push_back(path);
        return ForwardingPlatform::open(path, flags);
    }
    std::vector<int> levels;
    std::vector<std::string> opened;
    int accesses = 0;
};

class PciScan : public support::MachineTest {
protected:
    // Keeps the order of the vector in the file. The tests call it before boot().
    void write(const std::vector<support::Function>& functions)
    {
        std::string text;
        for (const support::Function& function : functions)
            text += function.text();
        directory.write("pci.txt", text);
    }
    // What GetInfo(INFO_PCI_DEVICE) fills in a record whose count said 99.
    static DeviceInformation listed()
    {
        DeviceInformation record;
        std::memset(&record, 0, sizeof record);
        // A stale count: a test that expects 0 devices passes only if GetInfo really writes the
        // field.
        record.quantity = 99;
        EXPECT_EQ(GetInfo(INFO_PCI_DEVICE, &record), 0);
        return record;
    }
    // `count` functions, eight to a device, from bus 0 on.
    static std::vector<support::Function> many(int count)
    {
        std::vector<support::Function> functions;
        for (int i = 0; i < count; ++i) {
            support::Function f;
            // For example, i = 63 gives bus 0, device 7, function 7, and i = 64 moves on to device
            // 8, function 0. Bus 1 starts at i = 256.
            f.bus = i / 256;
            f.device = i / 8 % 32;
            f.function = i % 8;
            functions.push_back(f);
        }
        return functions;
    }
};

// Exactly as many as a list holds, so the scan still returns 0; one more makes it return -1, as
// the next test shows.
TEST_F(PciScan, SixtyFourFunctionsAreAllListed)
{
    write(many(64));
    boot();
    PCIscan scan(0);
    DevList list;
    EXPECT_EQ(scan.getAllDevice(list), 0);
    EXPECT_EQ(list.size(), 64u);
}

// The 65th function, 0:8.0, is the one left out. PCIscan reports the overflow with -1, while
// GetPciInfo returns 0 for the same machine and fills its 64 entries.
TEST_F(PciScan, BeyondSixtyFourTheFirstAreReportedAtOnce)
{
    write(many(65));
    boot();
    {
        PCIscan scan(0);
        DevList list;
        EXPECT_EQ(scan.getAllDevice(list), -1);
        ASSERT_EQ(list.size(), 64u);
        // Index 63 is the last one kept: 63 / 8 = 7 and 63 % 8 = 7.
        EXPECT_EQ(list.back().getDevNo(), 7);
        EXPECT_EQ(list.back().getFuncNo(), 7);
    }
    DeviceInformation record;
    std::memset(&record, 0, sizeof record);
    EXPECT_EQ(GetPciInfo(&record), 0);
    EXPECT_EQ(record.quantity, 64);
    EXPECT_STREQ(record.dev[63].desc, "bus:0, dev:7, func:7");
    EXPECT_EQ(machine->clock(), 0u); // nobody waited
}

// Every bus of domain 0: a current server's second root complex and the bridges below
// it sit far beyond bus 10.
TEST_F(PciScan, EveryBusOfDomainZeroInOrderWithEveryFunctionNumber)
{
    std::vector<support::Function> functions;
    support::Function f;
    for (int bus : {255, 128, 11, 10, 0}) { // out of order in the file
        f.bus = bus;
        f.device = bus == 255 ? 31 : 0; // the last slot, the longest position text
        f.function = bus == 255 ? 7 : 0;
        functions.push_back(f);
    }
    for (int function = 0; function < 8; ++function) { // one device decoding every number
        f.bus = 2;
        f.device = 5;
        f.function = function;
        functions.push_back(f);
    }
    support::Function silent; // a vendor ID of zero: nothing there
    silent.bus = 3;
    silent.vendor = 0x0000;
    functions.push_back(silent);
    support::Function otherDomain; // beyond what mechanism #1 reaches
    otherDomain.domain = 1;
    otherDomain.bus = 4;
    functions.push_back(otherDomain);
    write(functions);
    boot();
    PCIscan scan(0);
    DevList list;
    ASSERT_EQ(scan.getAllDevice(list), 0);
    std::vector<std::string> positions;
    for (const PCIdevice& device : list)
        positions.push_back(std::to_string(device.getBusNo()) + ":" + std::to_string(device.getDevNo()) +
                            "." + std::to_string(device.getFuncNo()));
    // The order is numeric by bus, so 2 comes before 10 although the file lists the buses
    // differently. Five single functions and the eight of 2:5 make 13; the silent function and the
    // one in domain 1 are missing.
    EXPECT_EQ(positions, (std::vector<std::string>{"0:0.0", "2:5.0", "2:5.1", "2:5.2", "2:5.3", "2:5.4",
                                                   "2:5.5", "2:5.6", "2:5.7", "10:0.0", "11:0.0", "128:0.0",
                                                   "255:31.7"}));
    const DeviceInformation record = listed();
    EXPECT_EQ(record.quantity, 13);
    EXPECT_STREQ(record.dev[12].desc, "bus:255, dev:31, func:7");
}

// One read of the vendor and device word per slot; the rest of a header only where a
// function answers.
TEST_F(PciScan, EachSlotIsProbedWithOneRead)
{
    write(many(3));
    // The wrapper goes in before the scanner is built, so the count covers the scanner's whole
    // life.
    WatchingPorts watching(boot());
    use(watching);
    PCIscan scan(0);
    DevList list;
    ASSERT_EQ(scan.getAllDevice(list), 0);
    EXPECT_EQ(list.size(), 3u);
    constexpr int slots = 256 * 32 * 8;
    // 65536 slots cost 131072 accesses. A 64-byte header is 16 words of 32 bits and the probe has
    // already read the first, so each of the 3 functions adds 15 reads, 90 accesses in all.
    EXPECT_EQ(watching.accesses, 2 * slots + 3 * 2 * 15); // an address write and a data read each
}

TEST_F(PciScan, HeaderBytesAreConfigurationSpaceBytes)
{
    support::Function f;
    f.vendor = 0x8086;
    f.deviceId = 0x100E;
    f.bar0 = 0xFEBC0000;
    write({f});
    boot();
    PCIscan scan(0);
    ASSERT_EQ(scan.readPCIheader(0, 0, 0), 0);
    const std::array<uint8_t, 64> expected = f.header();
    EXPECT_EQ(std::memcmp(&scan.m_dev.header, expected.data(), 64), 0);
    EXPECT_EQ(scan.m_dev.getBaseAddr0(), 0xFEBC0000u);
    // The last argument counts 32-bit registers, not bytes: 15 becomes offset 0x3C. With the
    // enable bit 0x80000000, bus 2 << 16, device 5 << 11 and function 3 << 8 this adds up to
    // 0x80022B3C.
    EXPECT_EQ(scan.makeAddress(2, 5, 3, 15), 0x80022B3Cu);
    EXPECT_EQ(scan.readPCIheader(0, 1, 0), -1);
    EXPECT_EQ(scan.m_dev.getVendorID(), 0xFFFF); // the words read are kept after a miss
}

TEST_F(PciScan, WithoutIoPrivilegeSysfsIsReadNoPortIsTouchedAndThePrivilegeIsDroppedAnyway)
{
    write(many(3));
    directory.write("machine.conf", "iopl = denied\n");
    WatchingPorts watching(boot());
    use(watching);
    {
        // The block ends the scanner's life before listed() runs, so the privilege changes of the
        // two cannot interleave in levels.
        PCIscan scan(0);
        EXPECT_EQ(scan.isInitOK(), 0);
        DevList list;
        EXPECT_EQ(scan.getAllDevice(list), 0);
        EXPECT_EQ(list.size(), 3u);
        // The device ID is in the upper half of register 0 and the vendor ID in the lower.
        EXPECT_EQ(scan.readPCIDeviceRegister(0, 0, 2, 0), 0x12348086u);
        // An absent function reads as all ones through sysfs as well, so callers need not know the
        // source.
        EXPECT_EQ(scan.readPCIDeviceRegister(0, 1, 0, 0), 0xFFFFFFFFu);
    }
    EXPECT_EQ(listed().quantity, 3);
    EXPECT_EQ(watching.accesses, 0);
    // One pair for the scanner and one for GetInfo. The 0 follows even though the 3 before it was
    // refused.
    EXPECT_EQ(watching.levels, (std::vector<int>{3, 0, 3, 0}));
}

// Refuses the kernel's PCI view, as a system without /sys/bus/pci does.
class WithoutPciSysfs : public WatchingPorts {
public:
    using WatchingPorts::WatchingPorts;
    int listDirectory(const char* path, std::vector<std::string>& names) override
    {
        // rfind with position 0 can match only at the start, so this covers the directory and
        // every path that begins with it.
        if (std::string(path).rfind("/sys/bus/pci", 0) == 0) {
            names.clear();
            // The caller learns the reason from errno; the test below expects to find it in the
            // session's refusal.
            errno = ENOENT;
            return -1;
        }
        return WatchingPorts::listDirectory(path, names);
    }
};

TEST_F(PciScan, WithNeitherPortsNorSysfsTheListIsEmptyAndTheSessionSaysWhy)
{
    write(many(3));
    directory.write("machine.conf", "iopl = denied\n");
    WithoutPciSysfs refusing(boot());
    use(refusing);
    // An empty list is no error: listed() also checks that GetInfo returned 0.
    EXPECT_EQ(listed().quantity, 0);
    const tamrin::pci::Session session(refusing);
    EXPECT_EQ(session.source(), nullptr);
    EXPECT_EQ(session.refusal().ports, EPERM);
    EXPECT_EQ(session.refusal().sysfs, ENOENT);
    EXPECT_EQ(refusing.accesses, 0);
}

// The same configuration space through the ports and through sysfs: the same records.
TEST_F(PciScan, PortsAndSysfsGiveTheSameRecords)
{
    // With the three functions below, 65 in domain 0; the one in domain 2 brings the vector to 66.
    std::vector<support::Function> functions = many(62);
    for (int bus : {11, 128, 255}) {
        support::Function f;
        f.bus = bus;
        f.device = 31;
        f.function = bus % 8;
        f.classCode = 0x0C;
        f.subClass = 0x03;
        f.progIf = 0x20;
        f.bar0 = 0xE001 + unsigned(bus);
        functions.push_back(f);
    }
    support::Function otherDomain;
    otherDomain.domain = 2;
    functions.push_back(otherDomain);
    // Dropping the last two removes bus 255 and domain 2, which leaves 64. In both rounds the 64th
    // is the function on bus 128, so one set of expectations serves both.
    for (size_t count : {functions.size() - 2, functions.size()}) { // 64 and 65 in domain 0
        SCOPED_TRACE(count);
        write(std::vector<support::Function>(functions.begin(), functions.begin() + long(count)));
        DeviceInformation records[2];
        const char* sources[2] = {"ports", "sysfs"};
        for (int i = 0; i < 2; ++i) {
            // Written on every pass, since the second count would otherwise start with the denial
            // left by the first.
            directory.write("machine.conf", i == 0 ? "" : "iopl = denied\n");
            boot();
            const tamrin::pci::Session session(*machine);
            ASSERT_NE(session.source(), nullptr);
            EXPECT_STREQ(session.source()->name, sources[i]);
            // memcmp below compares padding and unused entries too, so both records must start
            // from the same bytes.
            std::memset(&records[i], 0, sizeof records[i]);
            EXPECT_EQ(GetPciInfo(&records[i]), 0);
        }
        EXPECT_EQ(records[0].quantity, 64);
        EXPECT_STREQ(records[0].dev[63].desc, "bus:128, dev:31, func:0");
        EXPECT_EQ(std::memcmp(&records[0], &records[1], sizeof records[0]), 0);
    }
}

TEST_F(PciScan, SearchFindsOnlyPresentFunctions)
{
    support::Function usb;
    usb.classCode = 0x0C;
    usb.subClass = 0x03;
    write({usb});
    boot();
    PCIscan scan(0);
    EXPECT_EQ(scan.searchDevice(0x0C, 0x03), 1);
    EXPECT_EQ(scan.searchDevice(0x0C, 0x05), 0);
    // Without a check for presence, every empty slot would match this class.
    EXPECT_EQ(scan.searchDevice(0xFF, 0xFF), 0); // what absent functions read as
    EXPECT_EQ(scan.searchDevice(-1, 0x03), 0);
}

TEST_F(PciScan, GetInfoNeedsNoFirmwareTable)
{
    write(many(2));
    directory.write("machine.conf", "devmem = absent\n");
    WatchingPorts watching(boot());
    use(watching);
    EXPECT_EQ(listed().quantity, 2);
    // Stronger than the name asks: no file at all was opened through the platform.
    EXPECT_TRUE(watching.opened.empty()); // /dev/mem was never asked for
    EXPECT_EQ(watching.levels.back(), 0);
}

} // namespace
