// GetInfo(INFO_PCI_DEVICE) with the privilege change or a configuration-space access
// failing. A data-port read that fails reads all ones, as when nothing answers; an
// address write that is lost leaves the previous address latched, so the read after it
// gives the previous register. Either way the scanner cannot tell, and the record must
// be exactly that of a machine whose configuration space reads that way: nothing more
// lost, nothing written outside it, no descriptor open.
#include "Tamrin.h"
#include "faults/FaultPlatform.h"
#include "faults/Fenced.h"
#include "pci/PciText.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

using support::Fault;

// Configuration space by function (bus << 8 | device << 3 | function, which is also the
// order of the scan), sixteen registers each; a function not listed reads all ones.
using Registers = std::array<uint32_t, 16>;
using Space = std::map<int, Registers>;

constexpr int Slots = 256 * 32 * 8; // every slot of domain 0

int key(int bus, int device, int function) { return bus << 8 | device << 3 | function; }

Registers registersOf(const support::Function& f)
{
    const std::array<uint8_t, 64> bytes = f.header();
    Registers registers{};
    for (size_t r = 0; r < 16; ++r)
        for (size_t i = 0; i < 4; ++i)
            registers[r] |= uint32_t(bytes[4 * r + i]) << (8 * i);
    return registers;
}

// pci.txt of `space`, as `lspci -x` prints it.
std::string pciText(const Space& space)
{
    std::string text;
    char line[64];
    for (const auto& [at, registers] : space) {
        std::snprintf(line, sizeof line, "%02x:%02x.%d Device\n", at >> 8, at >> 3 & 31, at & 7);
        text += line;
        for (int row = 0; row < 4; ++row) {
            std::snprintf(line, sizeof line, "%02x:", row * 16);
            text += line;
            for (int i = 0; i < 16; ++i) {
                std::snprintf(line, sizeof line, " %02x", registers[size_t(row * 4 + i / 4)] >> (8 * (i % 4)) & 0xFF);
                text += line;
            }
            text += "\n";
        }
        text += "\n";
    }
    return text;
}

bool answers(uint32_t first) { return (first & 0xFFFF) != 0xFFFF && (first & 0xFFFF) != 0; }

// One register read of the scan: the function's key and the register.
struct Access {
    int at;
    int reg;
};

// The scan over `space` with register read number n (from 1) failing by `fault`: the
// space as the scanner reads it, and the reads in order. Each slot's first register is
// read (through sysfs, only where the kernel lists a function); the other fifteen only
// when it names a function. A failed read gives all ones. A lost address write leaves
// the previous address latched; before the scan that is the last slot's first register,
// where nothing answers.
Space seen(const Space& space, Fault fault, int n, std::vector<Access>* reads = nullptr, bool sysfs = false)
{
    const auto value = [&](Access access) {
        const auto found = space.find(access.at);
        return found == space.end() ? 0xFFFFFFFFu : found->second[size_t(access.reg)];
    };
    Access latched{Slots - 1, 0};
    int count = 0;
    const auto read = [&](Access access) {
        if (reads)
            reads->push_back(access);
        if (++count == n && fault != Fault::PortWrite)
            return 0xFFFFFFFFu;
        if (count != n || fault != Fault::PortWrite)
            latched = access;
        return value(latched);
    };
    Space result;
    for (int at = 0; at < Slots; ++at) {
        if (sysfs && !space.count(at))
            continue;
        const uint32_t first = read({at, 0});
        if (!answers(first))
            continue;
        Registers& registers = result[at];
        registers[0] = first;
        for (int reg = 1; reg < 16; ++reg)
            registers[size_t(reg)] = read({at, reg});
    }
    return result;
}

class PciFaults : public support::MachineTest {
protected:
    void SetUp() override
    {
        support::Function bridge; // 00:00.0, and a second function beside it
        bridge.classCode = 0x06;
        bridge.status = 0x0010;
        support::Function sibling = bridge;
        sibling.function = 1;
        sibling.classCode = 0x08;
        sibling.subClass = 0x80;
        support::Function nic; // the last function of bus 0
        nic.device = 31;
        nic.function = 7;
        nic.bar0 = 0xE001;
        nic.intLine = 0xFF;
        support::Function last; // far beyond bus 10
        last.bus = 200;
        last.device = 31;
        last.function = 7;
        last.classCode = 0x0C;
        last.subClass = 0x03;
        last.progIf = 0x20;
        for (const support::Function& f : {bridge, sibling, nic, last})
            space[key(f.bus, f.device, f.function)] = registersOf(f);
        directory.write("pci.txt", pciText(space));
        boot();
    }
    // The record GetInfo(INFO_PCI_DEVICE) fills through `platform`.
    DeviceInformation scan(tamrin::platform::Platform& platform, const tamrin::platform::machine::Machine& on)
    {
        use(platform);
        support::Fenced<DeviceInformation> fenced;
        EXPECT_EQ(GetInfo(INFO_PCI_DEVICE, &fenced.record), 0);
        use(*machine);
        EXPECT_TRUE(fenced.intact()) << "written outside the record";
        EXPECT_EQ(on.openDescriptors(), 0u);
        return fenced.record;
    }
    // The record of a machine whose configuration space is `reads`.
    DeviceInformation machineReading(const Space& reads)
    {
        support::MachineDirectory other;
        other.write("pci.txt", pciText(reads));
        tamrin::platform::machine::Machine oracle(other.path());
        return scan(oracle, oracle);
    }
    Space space;
};

TEST_F(PciFaults, TheRecordIsThatOfTheSpaceAsRead)
{
    support::FaultPlatform clean(*machine, Fault::Open, 0);
    const DeviceInformation found = scan(clean, *machine);
    ASSERT_EQ(found.quantity, 4);
    EXPECT_STREQ(found.dev[3].type, "USB2 host controller");
    std::vector<Access> reads;
    EXPECT_EQ(seen(space, Fault::Open, 0, &reads), space);
    const int accesses = int(reads.size());
    ASSERT_EQ(accesses, Slots + 15 * int(space.size()));
    ASSERT_EQ(clean.calls(Fault::PortRead), accesses);
    ASSERT_EQ(clean.calls(Fault::PortWrite), accesses);
    support::expectEveryKindFailed(clean, {Fault::Iopl, Fault::PortRead, Fault::PortWrite});
    // Every read of a function that answers, the first after it, and the first and last
    // of the scan; every other fails on a slot that reads all ones either way.
    std::set<int> numbers = {1, accesses};
    for (int i = 0; i < accesses; ++i)
        if (space.count(reads[size_t(i)].at)) {
            numbers.insert(i + 1);
            numbers.insert(i + 2);
        }
    numbers.erase(accesses + 1);
    for (Fault fault : {Fault::PortRead, Fault::PortWrite})
        for (int n : numbers) {
            const Access access = reads[size_t(n - 1)];
            SCOPED_TRACE(testing::Message() << fault << " #" << n << " (function " << access.at << ", register "
                                            << access.reg << ")");
            support::FaultPlatform failing(*machine, fault, n);
            const DeviceInformation got = scan(failing, *machine);
            const DeviceInformation expected = machineReading(seen(space, fault, n));
            ASSERT_EQ(got.quantity, expected.quantity);
            for (int j = 0; j < 64; ++j)
                EXPECT_EQ(std::memcmp(&got.dev[j], &expected.dev[j], sizeof(DEV)), 0) << "entry " << j;
        }
}

// Without the port privilege the kernel's view is read: the same record, and each of
// its calls failing in turn gives the record of the space as read, the register of that
// call reading all ones.
TEST_F(PciFaults, WithoutThePrivilegeSysfsGivesTheSameRecord)
{
    support::FaultPlatform clean(*machine, Fault::Open, 0);
    const DeviceInformation found = scan(clean, *machine);
    ASSERT_EQ(clean.calls(Fault::Iopl), 2); // raised, then dropped
    EXPECT_EQ(clean.target(Fault::Iopl, 2), "iopl 0");
    support::FaultPlatform dropFails(*machine, Fault::Iopl, 2);
    const DeviceInformation got = scan(dropFails, *machine);
    EXPECT_EQ(std::memcmp(&got, &found, sizeof got), 0);

    directory.write("machine.conf", "iopl = denied\n");
    boot();
    support::FaultPlatform sysfs(*machine, Fault::Open, 0);
    const DeviceInformation throughSysfs = scan(sysfs, *machine);
    EXPECT_EQ(std::memcmp(&throughSysfs, &found, sizeof found), 0);
    EXPECT_EQ(sysfs.calls(Fault::PortRead) + sysfs.calls(Fault::PortWrite), 0) << "no port without privilege";
    EXPECT_EQ(sysfs.calls(Fault::Iopl), 2);
    EXPECT_EQ(sysfs.calls(Fault::Open), 16 * int(space.size()));
    support::expectEveryKindFailed(sysfs, {Fault::Iopl, Fault::ListDirectory, Fault::Open, Fault::Seek, Fault::Read});

    support::FaultPlatform unlisted(*machine, Fault::ListDirectory, 1);
    const DeviceInformation none = scan(unlisted, *machine);
    EXPECT_TRUE(support::isZero(&none, sizeof none));
    for (Fault fault : {Fault::Open, Fault::Seek, Fault::Read, Fault::ShortRead})
        for (int n = 1; n <= sysfs.calls(fault); ++n) {
            SCOPED_TRACE(testing::Message() << fault << " #" << n);
            support::FaultPlatform failing(*machine, fault, n);
            const DeviceInformation read = scan(failing, *machine);
            const DeviceInformation expected = machineReading(seen(space, fault, n, nullptr, true));
            ASSERT_EQ(read.quantity, expected.quantity);
            EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0);
        }
}

} // namespace
