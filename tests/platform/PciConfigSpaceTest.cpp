// PCI configuration space of the simulated machine: pci.txt behind mechanism #1.
#include "platform/machine/Machine.h"
#include "support/MachineDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using tamrin::platform::machine::Machine;

// Reads PCI registers of a Machine through the two ports of mechanism #1: a write to 0xCF8 selects
// the register, and a four-byte read at 0xCFC returns it. address builds the selecting value and
// configRead does the pair of operations, with the contents coming from the pci.txt read at
// construction. The selected address is state shared by all users of one Machine, so threads that
// share it need a Hold around the pair, or another thread could move the address in between.
// Registers without data read as all ones.
uint32_t configRead(Machine& machine, uint32_t address)
{
    machine.outl(address, 0xCF8);
    return machine.inl(0xCFC);
}

// Bit 31 enables the access. Device 0x1f, function 3, offset 8 on bus 0 gives 0x80000000 | 0xF800
// | 0x300 | 8 = 0x8000FB08. Nothing is masked, so an offset above 0xFF would spill into the
// function bits.
uint32_t address(int bus, int device, int function, int offset)
{
    return 0x80000000u | uint32_t(bus) << 16 | uint32_t(device) << 11 | uint32_t(function) << 8 |
           uint32_t(offset);
}

// Covers the forms a listing may take: a function with or without its domain, bytes with or
// without 0x, detail lines to pass over, a row beyond the first 256 bytes, and a function in a
// second domain.
const char dump[] =
    "00:00.0 Host bridge: Intel Corporation 440FX - 82441FX PMC [Natoma] (rev 02)\n"
    "00: 86 80 37 12 06 00 00 00 02 00 00 06 00 00 00 00\n"
    "10: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "\n"
    "0000:00:1f.3 SMBus: Intel Corporation Device\n"
    "\tSubsystem: a detail line of lspci -v\n"
    "00: 0x86 0x80 0x30 0x29 03 01 80 02 02 00 05 0c 00 00 00 00\n"
    "100: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10\n"
    "0001:00:02.0 PCI bridge: another domain\n"
    "00: 14 10 88 01 47 01 b0 02 02 00 04 06 00 00 81 00\n";

TEST(PciConfigSpace, ServesTheDumpThroughMechanismOne)
{
    support::MachineDirectory directory;
    directory.write("pci.txt", dump);
    testing::internal::CaptureStderr();
    Machine machine(directory.path());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Bytes are listed lowest address first and read as little-endian: 86 80 37 12 becomes
    // 0x12378086.
    EXPECT_EQ(configRead(machine, address(0, 0, 0, 0)), 0x12378086u);
    EXPECT_EQ(configRead(machine, address(0, 0, 0, 8)), 0x06000002u);
    EXPECT_EQ(configRead(machine, address(0, 0x1f, 3, 0)), 0x29308086u);
    EXPECT_EQ(configRead(machine, address(0, 0x1f, 3, 8)), 0x0c050002u);
    EXPECT_EQ(configRead(machine, address(0, 0, 0, 0x20)), 0xFFFFFFFFu) << "beyond the bytes given";
    // The address has no field for a domain, so 0001:00:02.0 must not answer as device 2 of domain
    // 0.
    EXPECT_EQ(configRead(machine, address(0, 2, 0, 0)), 0xFFFFFFFFu) << "domain 1 is out of reach";
    EXPECT_EQ(configRead(machine, address(0, 1, 0, 0)), 0xFFFFFFFFu) << "not listed";
    EXPECT_EQ(configRead(machine, address(0, 0, 0, 0) & 0x7FFFFFFF), 0xFFFFFFFFu) << "not enabled";
    // Mechanism #1 reaches the first 256 bytes only: offset 0x100 is register 0 again.
    EXPECT_EQ(configRead(machine, address(0, 0x1f, 3, 0x100 & 0xFC)), 0x29308086u);
}

TEST(PciConfigSpace, OtherPortsAreLeftToTheOtherParts)
{
    support::MachineDirectory directory;
    directory.write("pci.txt", dump);
    Machine machine(directory.path());
    machine.outl(address(0, 0, 0, 0), 0xCF8);
    EXPECT_EQ(machine.inb(0xCFC), 0xFF); // a byte read is not mechanism #1's dword
    EXPECT_EQ(machine.inl(0xCF8), 0xFFFFFFFFu);
    // The value comes first and the port second. This write goes to another port, so the address
    // selected above must still stand for the read that follows.
    machine.outl(0x12345678, 0x80);
    EXPECT_EQ(machine.inl(0xCFC), 0x12378086u); // the address latch kept its value
}

// The bytes given, wherever they lie: a register with any byte not given reads as none,
// and a byte given twice has its later value.
TEST(PciConfigSpace, ARegisterReadsOnlyWhenEachOfItsBytesIsGiven)
{
    support::MachineDirectory directory;
    // Rows may start anywhere and be short. Register 0x20 has just its bytes 22 and 23, and
    // register 0x44 just byte 44, so both read as all ones. The five bytes from 40 fill register
    // 0x40 and run one byte into the next.
    directory.write("pci.txt", "00:05.0 Gaps\n"
                               "00: 86 80 37 12\n"
                               "22: aa bb\n"
                               "40: 01 02 03 04 05\n"
                               "44: 15\n"
                               "f0: 0a 0b 0c 0d\n");
    Machine machine(directory.path());
    const struct {
        int offset;
        uint32_t value;
    } registers[] = {{0x00, 0x12378086u}, {0x04, 0xFFFFFFFFu}, {0x20, 0xFFFFFFFFu}, {0x40, 0x04030201u},
                     {0x44, 0xFFFFFFFFu}, {0x80, 0xFFFFFFFFu}, {0xf0, 0x0d0c0b0au}, {0xfc, 0xFFFFFFFFu}};
    for (const auto& r : registers)
        EXPECT_EQ(configRead(machine, address(0, 5, 0, r.offset)), r.value) << std::hex << r.offset;
    // A new Machine is built to read the rewritten file. The row at 02 replaces 37 12 with 00 71,
    // which makes the bytes 86 80 00 71.
    directory.write("pci.txt", "00:05.0 Twice\n00: 86 80 37 12\n02: 00 71\n");
    Machine again(directory.path());
    EXPECT_EQ(configRead(again, address(0, 5, 0, 0)), 0x71008086u);
}

// While one thread holds the machine its port operations run as usual, holds nest, and
// another thread's operations wait for the hold to end: the holder's address latch is
// never moved under it.
TEST(PciConfigSpace, AHolderRunsItsPortOperationsAloneAndOthersWait)
{
    support::MachineDirectory directory;
    directory.write("pci.txt", dump);
    Machine machine(directory.path());
    // Atomic because the holder looks at it while the other thread may be running. otherRead can
    // be plain, as it is read after the join.
    std::atomic<bool> otherDone{false};
    uint32_t otherRead = 0;
    // Declared outside the block so that it can be joined after the hold ends. Joining inside
    // would wait forever, since the other thread is itself waiting for the hold.
    std::thread other;
    {
        const Machine::Hold hold(machine);
        other = std::thread([&] {
            otherRead = configRead(machine, address(0, 0x1f, 3, 0));
            otherDone = true;
        });
        // Many rounds, with a yield in each, give the other thread chances to get in. Each nested
        // hold ends with its round and must not release the outer one.
        for (int round = 0; round < 2000; ++round) {
            const Machine::Hold nested(machine);
            ASSERT_EQ(configRead(machine, address(0, 0, 0, 0)), 0x12378086u) << round;
            std::this_thread::yield();
        }
        EXPECT_FALSE(otherDone) << "another thread ran inside the hold";
    }
    other.join();
    EXPECT_TRUE(otherDone);
    EXPECT_EQ(otherRead, 0x29308086u);
    EXPECT_EQ(configRead(machine, address(0, 0, 0, 8)), 0x06000002u) << "no hold: the lock of each call";
}

TEST(PciConfigSpace, MalformedLinesAreNamedAndIgnored)
{
    support::MachineDirectory directory;
    directory.write("pci.txt",
                    "00: 01 02 03 04\n"                                       // 1
                    "00:03.0 Ethernet controller\n"                           // 2
                    "00: ec 10 39 81 zz\n"                                    // 3
                    "00: ec 10 39 81 07 00 10 02 10 00 00 02 00 00 00 00 00\n" // 4
                    "00: ec 10 39 81\n"                                       // 5
                    "ff0: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11\n" // 6
                    "00:20.0 no such device number\n"                         // 7
                    "00:03.0 listed again\n"                                  // 8
                    "00: 11 11 11 11\n");                                     // 9
    testing::internal::CaptureStderr();
    Machine machine(directory.path());
    const std::string path = "tamrin: " + directory.path() + "/pci.txt:";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              path + "1: bytes before the first function\n" +
              path + "3: 'zz' is not a hex byte\n" +
              path + "4: expected 1 to 16 bytes within the 4096 bytes of configuration space\n" +
              path + "6: expected 1 to 16 bytes within the 4096 bytes of configuration space\n" +
              path + "7: expected a function '[DDDD:]BB:DD.F description' or bytes 'OFF: xx xx ...'\n" +
              path + "8: function 00:03.0 listed twice; the first is kept\n");
    EXPECT_EQ(configRead(machine, address(0, 3, 0, 0)), 0x813910ECu);
}

} // namespace
