// The simulated machine: its switches, its physical memory, and the calls no part serves.
#include "platform/machine/Machine.h"
#include "support/MachineDirectory.h"
#include "support/Smbios.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>

namespace {

using tamrin::platform::machine::Access;
using tamrin::platform::machine::Machine;

// Builds machine directories, starts a Machine on them and checks its settings, its memory and the
// answers of its system calls. start captures standard error around construction, so messages
// holds the faults found while the directory was read; a fault costs a message, and the machine
// still runs. peek then reads physical memory by the path a program takes: open /dev/mem, seek,
// read, close. The Started value owns the Machine, so it must live as long as a reference to it is
// in use.
struct Started {
    std::unique_ptr<Machine> machine;
    std::string messages; // what starting it printed on standard error
};

Started start(const support::MachineDirectory& directory)
{
    testing::internal::CaptureStderr();
    // Built in a statement of its own, so that construction is over before GetCapturedStderr ends
    // the capture.
    auto machine = std::make_unique<Machine>(directory.path());
    return {std::move(machine), testing::internal::GetCapturedStderr()};
}

// Reads `count` bytes of physical memory at `address`.
std::string peek(Machine& machine, uint64_t address, size_t count)
{
    const int fd = machine.open("/dev/mem", O_RDONLY);
    // EXPECT and not ASSERT, because a fatal assertion can be used only in a function returning
    // void.
    EXPECT_GE(fd, 0);
    EXPECT_EQ(machine.lseek(fd, int64_t(address), SEEK_SET), int64_t(address));
    // Filled with '?' so that bytes the read did not write cannot pass for the zeros many tests
    // expect.
    std::string bytes(count, '?');
    EXPECT_EQ(machine.read(fd, bytes.data(), count), ssize_t(count));
    machine.close(fd);
    return bytes;
}

// Holds the full set of switches expected, not just the one its text is about, so a rejected line
// is also shown to leave the others at their defaults. The message starts with the line number.
struct ConfCase {
    const char* text;
    Access devmem;
    bool iopl;
    unsigned sdrReadMax;
    const char* message; // what standard error says, after the directory's path
};

// Googletest finds this by its name and signature and shows a failing case by its text.
void PrintTo(const ConfCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Conf : public ::testing::TestWithParam<ConfCase> {};

TEST_P(Conf, SetsItsSwitchesAndNamesTheLineOfAFault)
{
    support::MachineDirectory directory;
    directory.write("machine.conf", GetParam().text);
    Started started = start(directory);
    EXPECT_EQ(started.machine->conf().devmem, GetParam().devmem);
    EXPECT_EQ(started.machine->conf().ioplAllowed, GetParam().iopl);
    EXPECT_EQ(started.machine->conf().sdrReadMax, GetParam().sdrReadMax);
    // An empty message stands for complete silence; otherwise the whole line must match, from
    // "tamrin: " to the line break.
    const std::string expected = *GetParam().message
        ? "tamrin: " + directory.path() + "/machine.conf:" + GetParam().message + "\n" : "";
    EXPECT_EQ(started.messages, expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, Conf, ::testing::Values(
    ConfCase{"", Access::Default, true, 255, ""},
    ConfCase{"# a machine\n\ndevmem = denied  # comment\niopl=denied\nsdr-read-max = 0x21\n",
             Access::Denied, false, 33, ""},
    ConfCase{"devmem = present\nipmi = absent\n", Access::Present, true, 255, ""},
    ConfCase{"devmem = absent\nfoo = 1\n", Access::Absent, true, 255, "2: unknown key 'foo'"},
    ConfCase{"devmem\n", Access::Default, true, 255, "1: expected 'key = value'"},
    ConfCase{"\ndevmem = maybe\n", Access::Default, true, 255,
             "2: 'maybe' is not a value of devmem (present, absent or denied)"},
    ConfCase{"sdr-read-max = 256\n", Access::Default, true, 255,
             "1: '256' is not a value of sdr-read-max (a number of bytes from 1 to 255)"},
    ConfCase{"iopl = yes\n", Access::Default, true, 255,
             "1: 'yes' is not a value of iopl (allowed or denied)"},
    ConfCase{"ipmi-driver = openipmi\n", Access::Default, true, 255,
             "1: 'openipmi' is not a value of ipmi-driver (vendor or kernel)"}));

TEST(Machine, PlacesTheDumpWhereItsEntryPointSays)
{
    support::MachineDirectory directory;
    const std::string table = support::table({support::bios("v", "1", "d")});
    const std::string entry = support::smEntryPoint(0x000E0020, uint16_t(table.size()), 1);
    directory.write("smbios.bin", support::dump(entry, table));
    // Counted from 0xF0000, so the entry point lands at 0xF0440. The table goes to 0xE0020, the
    // address named in the entry point, whatever its place in the file.
    directory.write("smbios.offset", "0x440\n");
    Started started = start(directory);
    EXPECT_EQ(started.messages, "");
    EXPECT_EQ(peek(*started.machine, 0xF0440, 31), entry);
    EXPECT_EQ(peek(*started.machine, 0xE0020, table.size()), table);
    // Memory that no source covers reads as zeros.
    EXPECT_EQ(peek(*started.machine, 0xF0000, 16), std::string(16, '\0'));
}

// A 64-bit entry point names its table anywhere in the address space; the seam's offsets
// are 64-bit on every build, so i386 reaches it as x86_64 does.
TEST(Machine, PlacesAnSmbios3DumpAtItsSixtyFourBitAddress)
{
    const std::string table = support::table({support::bios("v", "1", "d"), support::endOfTable()});
    // From low memory to 256 bytes below 1 TiB; the last two addresses do not fit in 32 bits.
    for (const uint64_t address : {uint64_t(32), uint64_t(0x3F51E000), uint64_t(0x17F000000), uint64_t(0xFFFFFFFF00)}) {
        support::MachineDirectory directory;
        const std::string entry = support::sm3EntryPoint(address, uint32_t(table.size()));
        ASSERT_EQ(entry.size(), 24u);
        directory.write("smbios.bin", support::dump(entry, table));
        directory.write("smbios.offset", "0x10\n");
        Started started = start(directory);
        EXPECT_EQ(started.messages, "");
        EXPECT_EQ(peek(*started.machine, 0xF0010, 24), entry) << std::hex << address;
        // The table starts at offset 32 of the dump while this entry point ends at 24, so the
        // eight bytes between must not show table data.
        EXPECT_EQ(peek(*started.machine, 0xF0010 + 24, 8), std::string(8, '\0')) << "24 bytes of entry point";
        EXPECT_EQ(peek(*started.machine, address, table.size()), table) << std::hex << address;
        EXPECT_EQ(peek(*started.machine, address + table.size(), 4), std::string(4, '\0'));
        // For 0x17F000000 the low 32 bits are 0x7F000000. An address cut to 32 bits on its way
        // would make the table appear there.
        if (address > 0xFFFFFFFF) { // the same place as seen below 4 GiB holds nothing
            EXPECT_EQ(peek(*started.machine, address & 0xFFFFFFFF, table.size()),
                      std::string(table.size(), '\0'));
        }
    }
}

TEST(Machine, RegionsOfMemWinOverTheDump)
{
    support::MachineDirectory directory;
    directory.write("smbios.bin", support::smDump({support::bios("v", "1", "d")}));
    // The file name is the address in hex: 0x24 is four bytes into the table at 0x20, which is why
    // ABCD shows up at index 4 of the bytes read from 32.
    directory.write("mem/00000024.bin", "ABCD");
    // Hex digits in upper case are accepted as well. This region covers the dump's entry point at
    // 0xF0000.
    directory.write("mem/000F0000.bin", "upper-case name");
    Started started = start(directory);
    EXPECT_EQ(started.messages, "");
    const std::string low = peek(*started.machine, 32, 10);
    EXPECT_EQ(low.substr(4, 4), "ABCD");
    EXPECT_EQ(low[0], 0);  // the bios structure's type, from the dump
    EXPECT_EQ(peek(*started.machine, 0xF0000, 5), "upper");
}

struct BadFileCase {
    const char* file;
    std::string bytes;
    const char* message;
};

void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.file; }

class BadFile : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadFile, IsNamedAndTreatedAsAbsent)
{
    support::MachineDirectory directory;
    directory.write(GetParam().file, GetParam().bytes);
    Started started = start(directory);
    EXPECT_EQ(started.messages, "tamrin: " + directory.path() + "/" + GetParam().message + "\n");
    // peek also expects /dev/mem to open, so a refused file leaves memory readable, with zeros
    // where its bytes would have been.
    EXPECT_EQ(peek(*started.machine, 0xF0000, 4), std::string(4, '\0'));
}

// The first has a known anchor but ends before offset 32, the second is long enough but has no
// anchor, and the third has five hex digits in its name where eight are needed.
INSTANTIATE_TEST_SUITE_P(Files, BadFile, ::testing::Values(
    BadFileCase{"smbios.bin", "_SM_ too short",
                "smbios.bin: not a dmidecode dump: no _SM_, _SM3_ or _DMI_ entry point at offset 0 "
                "with the table at offset 32"},
    BadFileCase{"smbios.bin", std::string(64, 'x'),
                "smbios.bin: not a dmidecode dump: no _SM_, _SM3_ or _DMI_ entry point at offset 0 "
                "with the table at offset 32"},
    BadFileCase{"mem/f0000.bin", "_SM_",
                "mem/f0000.bin: ignored: a region is named by its address in eight hex digits and "
                ".bin, such as 000f0000.bin"}));

TEST(Machine, MisalignedEntryPointOffsetFallsBackToZero)
{
    support::MachineDirectory directory;
    directory.write("smbios.bin", support::smDump({support::bios("v", "1", "d")}));
    directory.write("smbios.offset", "\n0x441\n");
    Started started = start(directory);
    EXPECT_EQ(started.messages, "tamrin: " + directory.path() +
                                    "/smbios.offset:2: expected one 16-byte-aligned offset below 0x10000; using 0\n");
    EXPECT_EQ(peek(*started.machine, 0xF0000, 4), "_SM_");
}

TEST(Machine, PhysicalMemoryIsAbsentWithoutASourceAndCanBeDenied)
{
    support::MachineDirectory empty;
    // With neither a dump nor a region, and no devmem setting, the device does not exist.
    Started bare = start(empty);
    errno = 0;
    EXPECT_EQ(bare.machine->open("/dev/mem", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);

    support::MachineDirectory denied;
    // A source is present here, so the refusal comes from the setting alone, and with EACCES in
    // place of ENOENT.
    denied.write("mem/000f0000.bin", "x");
    denied.write("machine.conf", "devmem = denied");
    Started refused = start(denied);
    EXPECT_EQ(refused.machine->open("/dev/mem", O_RDONLY), -1);
    EXPECT_EQ(errno, EACCES);

    support::MachineDirectory forced;
    forced.write("machine.conf", "devmem = present");
    // The setting makes the device exist without a source, reading as zeros. The temporary Started
    // lives until the full expression ends, so the machine outlasts the peek.
    EXPECT_EQ(peek(*start(forced).machine, 0, 4), std::string(4, '\0'));
}

TEST(Machine, UnservedCallsBehaveAsOnAMachineWithoutTheDevice)
{
    support::MachineDirectory directory;
    directory.write("machine.conf", "iopl = denied\n");
    Started started = start(directory);
    Machine& machine = *started.machine;
    errno = 0;
    EXPECT_EQ(machine.open("/proc/stat", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(machine.openDirectory("/proc/ide"), -1);
    // The descriptor was not opened, so the call must fail on it before touching the null buffer.
    EXPECT_EQ(machine.read(42, nullptr, 1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(machine.close(42), -1);
    EXPECT_EQ(machine.iopl(3), -1);
    EXPECT_EQ(errno, EPERM);
    // Ports nobody answers read as all ones, at the width of the read: 0xFF for a byte, 0xFFFFFFFF
    // for four.
    EXPECT_EQ(machine.inb(0xCA3), 0xFF);
    EXPECT_EQ(machine.inl(0xCFC), 0xFFFFFFFFu);
    std::string output = "stale";
    EXPECT_EQ(machine.run("free", output), 127);
    EXPECT_EQ(output, "");
}

TEST(Machine, SleepingAdvancesTheClockWithoutWaiting)
{
    support::MachineDirectory directory;
    Started started = start(directory);
    Machine& machine = *started.machine;
    // Returns the seconds left to sleep, as the C library's sleep does, so 0 means the full time
    // passed. The clock adds up both calls: 5000 + 1.
    EXPECT_EQ(machine.sleep(5000), 0u);
    EXPECT_EQ(machine.sleep(1), 0u);
    EXPECT_EQ(machine.clock(), 5001u);
}

TEST(Machine, SeeksLikeTheMemoryDevice)
{
    support::MachineDirectory directory;
    directory.write("smbios.bin", support::smDump({support::bios("v", "1", "d")}));
    Started started = start(directory);
    Machine& machine = *started.machine;
    const int fd = machine.open("/dev/mem", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(machine.lseek(fd, 0x20, SEEK_SET), 0x20);
    EXPECT_EQ(machine.lseek(fd, 4, SEEK_CUR), 0x24);
    // 0x24 - 0x100 would be a negative position, so the seek fails.
    EXPECT_EQ(machine.lseek(fd, -0x100, SEEK_CUR), -1);
    // Memory has no end to count from, so SEEK_END is refused with EINVAL.
    EXPECT_EQ(machine.lseek(fd, 0, SEEK_END), -1);
    EXPECT_EQ(errno, EINVAL);
    int64_t position = 0;
    EXPECT_EQ(machine.llseek(fd, 1, 0x10, &position, SEEK_SET), 0);
    EXPECT_EQ(position, 0x100000010);
    // Counts descriptors still open, which lets a test find one that was not closed; the seeks
    // above add none.
    EXPECT_EQ(machine.openDescriptors(), 1u);
    EXPECT_EQ(machine.close(fd), 0);
    EXPECT_EQ(machine.openDescriptors(), 0u);
}

TEST(Machine, MissingDirectoryIsReportedAndHasNoSource)
{
    // Captured by hand, since start takes a directory that exists. A wrong path is reported and
    // does not stop construction.
    testing::internal::CaptureStderr();
    Machine machine("/nonexistent/tamrin");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tamrin: /nonexistent/tamrin: not a machine directory; simulating a machine without any source\n");
    EXPECT_EQ(machine.open("/dev/mem", O_RDONLY), -1);
}

} // namespace
