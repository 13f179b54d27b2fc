// The simulated BMC behind /dev/ipmi, and the I/O ports file, as the driver's callers see them.
#include "platform/machine/Machine.h"
#include "platform/machine/Ports.h"
#include "support/MachineDirectory.h"
#include "support/Sdr.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using tamrin::platform::machine::Machine;
using Bytes = std::vector<uint8_t>;

using support::startMachine;

// Builds an expected Get SDR answer: the two bytes of the next record ID, then the record. The
// conversion to uint8_t keeps the bit pattern, so a char holding 0xFF stays 0xFF even where char
// is signed.
Bytes concat(const Bytes& a, const std::string& b)
{
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

struct AccessCase {
    const char* conf;
    // Whether bmc/responses is written; an empty file is enough to give the machine a BMC.
    bool bmcDirectory;
    int error; // 0: the open succeeds
};

class IpmiAccess : public ::testing::TestWithParam<AccessCase> {};

// Opens /dev/ipmi on a machine built from each case and checks the descriptor or the errno.
TEST_P(IpmiAccess, FollowsMachineConfAndTheBmcDirectory)
{
    support::MachineDirectory directory;
    directory.write("machine.conf", GetParam().conf);
    if (GetParam().bmcDirectory)
        directory.write("bmc/responses", "");
    auto machine = startMachine(directory);
    // Cleared so that an ENOENT left over from starting the machine cannot pass for the answer of
    // open().
    errno = 0;
    const int fd = machine->open("/dev/ipmi", O_RDONLY);
    if (GetParam().error == 0) {
        EXPECT_GE(fd, 0);
    } else {
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(errno, GetParam().error);
    }
}

// Without an ipmi line the directory decides. A line overrides it in both directions: absent and
// denied hide an existing BMC, and present supplies one without a directory.
INSTANTIATE_TEST_SUITE_P(Conf, IpmiAccess, ::testing::Values(
    AccessCase{"", true, 0}, AccessCase{"", false, ENOENT},
    AccessCase{"ipmi = absent\n", true, ENOENT}, AccessCase{"ipmi = denied\n", true, EACCES},
    AccessCase{"ipmi = present\n", false, 0}));

// When error is set the test returns after the open, so device and standard are mere fillers in
// those cases.
struct DriverCase {
    const char* conf;
    bool bmcDirectory;
    const char* path; // what the library opens
    int error;        // 0: the open succeeds
    const char* device;
    bool standard;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name a failing case; otherwise
// it would print the struct as raw bytes.
void PrintTo(const DriverCase& c, std::ostream* os) { *os << '"' << c.conf << "\" " << c.path; }

class IpmiDriver : public ::testing::TestWithParam<DriverCase> {};

TEST_P(IpmiDriver, ReachesTheSameBmcAndSaysWhichDevice)
{
    const DriverCase& c = GetParam();
    support::MachineDirectory directory;
    directory.write("machine.conf", c.conf);
    if (c.bmcDirectory)
        directory.write("bmc/responses", "06 01 => 00 20 01 # Get Device ID\n");
    auto machine = startMachine(directory);
    // Only the driver line of a case contains the word kernel, so this search gives the expected
    // setting. A conf without the line must yield the other driver.
    EXPECT_EQ(machine->conf().ipmiDriver == tamrin::platform::machine::IpmiDriver::Kernel,
              std::string(c.conf).find("kernel") != std::string::npos);
    errno = 0;
    const int fd = machine->open(c.path, O_RDONLY);
    if (c.error) {
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(errno, c.error);
        return;
    }
    ASSERT_GE(fd, 0);
    std::string device = "unset";
    // Starts as the opposite of the expected value, so the check below fails if ipmiDevice leaves
    // it alone.
    bool standard = !c.standard;
    EXPECT_EQ(machine->ipmiDevice(fd, device, standard), 0);
    EXPECT_EQ(device, c.device);
    EXPECT_EQ(standard, c.standard);
    EXPECT_EQ(machine->close(fd), 0);
    errno = 0;
    EXPECT_EQ(machine->ipmiDevice(fd, device, standard), -1) << "closed";
    EXPECT_EQ(errno, EBADF);
    // The library's request through /dev/ipmi reaches the BMC whichever driver serves it.
    const support::Answer answer = support::send(*machine, 0x06, 0x01, {});
    EXPECT_EQ(answer.result, 0);
    // The rule's first byte, 00, is the completion code and is kept apart from the data.
    EXPECT_EQ(answer.data, (Bytes{0x20, 0x01}));
}

// With the kernel driver, /dev/ipmi opens the BMC too but reports itself as /dev/ipmi0. With the
// vendor driver /dev/ipmi0 does not exist. Denial applies to both paths, and choosing a driver
// does not create a BMC where the directory is missing.
INSTANTIATE_TEST_SUITE_P(Conf, IpmiDriver, ::testing::Values(
    DriverCase{"", true, "/dev/ipmi", 0, "/dev/ipmi", false},
    DriverCase{"ipmi-driver = vendor\n", true, "/dev/ipmi", 0, "/dev/ipmi", false},
    DriverCase{"ipmi-driver = vendor\n", true, "/dev/ipmi0", ENOENT, "", false},
    DriverCase{"ipmi-driver = kernel\n", true, "/dev/ipmi", 0, "/dev/ipmi0", true},
    DriverCase{"ipmi-driver = kernel\n", true, "/dev/ipmi0", 0, "/dev/ipmi0", true},
    DriverCase{"ipmi-driver = kernel\nipmi = denied\n", true, "/dev/ipmi", EACCES, "", false},
    DriverCase{"ipmi-driver = kernel\nipmi = denied\n", true, "/dev/ipmi0", EACCES, "", false},
    DriverCase{"ipmi-driver = kernel\n", false, "/dev/ipmi0", ENOENT, "", false}));

TEST(IpmiDriverQuery, OtherDescriptorsAreNotIpmiDevices)
{
    support::MachineDirectory directory;
    directory.write("bmc/responses", "");
    // The vendor driver leaves this name free, so an ordinary file may carry it. A check by path
    // alone would take it for a BMC.
    directory.write("dev/ipmi0", "a plain file of a vendor-driver machine");
    directory.write("proc/stat", "cpu 1 2 3 4\n");
    auto machine = startMachine(directory);
    for (const char* path : {"/proc/stat", "/dev/ipmi0"}) {
        const int fd = machine->open(path, O_RDONLY);
        ASSERT_GE(fd, 0) << path;
        std::string device = "unset";
        bool standard = false;
        errno = 0;
        EXPECT_EQ(machine->ipmiDevice(fd, device, standard), -1) << path;
        EXPECT_EQ(errno, EBADF) << path;
        // A refused query leaves the caller's string as it was.
        EXPECT_EQ(device, "unset");
        machine->close(fd);
    }
}

// Covers the parsing of the ports file, the values of ports it does not name, and what a Ports
// object does when asked directly.
TEST(Ports, NamedPortsAndTheIdleKcsOfABmcElseTheOtherParts)
{
    support::MachineDirectory directory;
    directory.write("bmc/responses", "");
    directory.write("ports", "# port value\n0xcaa 0x41\n80 7\nbogus line\n0xca3\n0x10000 1\n");
    std::string messages;
    auto machine = startMachine(directory, &messages);
    EXPECT_EQ(machine->inb(0xCAA), 0x41);
    EXPECT_EQ(machine->inb(80), 7);
    EXPECT_EQ(machine->inb(0xCA3), 0x00) << "a BMC's KCS interface is idle";
    EXPECT_EQ(machine->inb(0x3F8), 0xFF);
    // Nothing answers here, since the directory has no pci.txt; 32-bit reads give all ones like
    // the 8-bit ones.
    EXPECT_EQ(machine->inl(0xCFC), 0xFFFFFFFFu);
    const std::string path = directory.path() + "/ports:";
    EXPECT_NE(messages.find(path + "4: "), std::string::npos) << messages;
    EXPECT_NE(messages.find(path + "5: "), std::string::npos) << messages;
    EXPECT_NE(messages.find(path + "6: "), std::string::npos) << messages;

    // The part declines what it does not know, so a part asked after it can answer.
    testing::internal::CaptureStderr();
    tamrin::platform::machine::Ports ports(directory.path());
    // The second reading of the file reports the same bad lines again; the text is dropped to keep
    // the test output short.
    testing::internal::GetCapturedStderr();
    uint8_t value = 0;
    EXPECT_FALSE(ports.inb(0xCF8, value));
    EXPECT_TRUE(ports.inb(0xCAA, value));
    EXPECT_EQ(value, 0x41);
}

// Two machines: one with no BMC at all, and one whose ports file overrides the idle value 0x00
// that a BMC would give.
TEST(Ports, KcsReadsAllOnesWithoutABmcOrWhenTheFileSaysSo)
{
    support::MachineDirectory plain;
    // The temporary machine lives until the end of the full expression, long enough for the read.
    EXPECT_EQ(startMachine(plain)->inb(0xCA3), 0xFF);
    support::MachineDirectory named;
    named.write("bmc/responses", "");
    named.write("ports", "0xca3 0xff\n");
    EXPECT_EQ(startMachine(named)->inb(0xCA3), 0xFF);
}

TEST(Bmc, RulesAnswerFirstInFileOrderByDataPrefix)
{
    support::MachineDirectory directory;
    // Each line is network function, command and optional data prefix, then the answer starting
    // with its completion code. Numbers are hexadecimal with or without 0x, unlike in the ports
    // file.
    directory.write("bmc/responses",
                    "06 01 => 00 20 01 # Get Device ID\n"
                    "0x04 0x2d 0x05 => 0x00 0x40 0xc0\n"
                    "04 2d => cb\n"
                    "04 2d 05 => 00 99\n"
                    "04 2d 05 =>\n"
                    "04 => 00\n"
                    "zz 01 => 00\n");
    std::string messages;
    auto machine = startMachine(directory, &messages);
    EXPECT_EQ(support::send(*machine, 0x06, 0x01, {}).data, (Bytes{0x20, 0x01}));
    const support::Answer fan = support::send(*machine, 0x04, 0x2D, {0x05, 0x77});
    EXPECT_EQ(fan.result, 0);
    EXPECT_EQ(fan.completionCode, 0x00);
    EXPECT_EQ(fan.data, (Bytes{0x40, 0xC0}));
    EXPECT_EQ(support::send(*machine, 0x04, 0x2D, {0x06}).completionCode, 0xCB);
    EXPECT_EQ(support::send(*machine, 0x06, 0x02, {}).completionCode, 0xC1) << "nothing answers";
    for (int line : {5, 6, 7})
        EXPECT_NE(messages.find(directory.path() + "/bmc/responses:" + std::to_string(line) + ": "),
                  std::string::npos) << messages;
    EXPECT_EQ(messages.find("responses:4:"), std::string::npos) << messages;
}

// Serves a repository of two records from bmc/sdr.bin. The tests rely on their order, on the IDs
// 0x0010 and 0x0020, and on the first being longer than 33 bytes while the second is shorter.
class SdrService : public ::testing::Test {
protected:
    void SetUp() override
    {
        support::FullSensor fan;
        fan.number = 0x30;
        fan.name = "fan1";
        first = fan.bytes(0x0010);
        second = support::record(0x0020, 0x12, std::string(10, '\x55'));
        directory.write("bmc/sdr.bin", first + second);
    }
    // The conf is written before the machine starts, because the machine takes its settings from
    // the directory.
    std::unique_ptr<Machine> boot(const std::string& conf = "")
    {
        directory.write("machine.conf", conf);
        return startMachine(directory);
    }
    // Get SDR: reservation, record ID, offset, count.
    support::Answer get(Machine& machine, uint16_t reservation, uint16_t id, uint8_t offset, uint8_t count)
    {
        // Both 16-bit values go low byte first: ID 0x0020 is sent as 20 00.
        return support::send(machine, 0x0A, 0x23,
                             {uint8_t(reservation), uint8_t(reservation >> 8), uint8_t(id), uint8_t(id >> 8),
                              offset, count});
    }
    support::MachineDirectory directory;
    std::string first, second;
};

TEST_F(SdrService, ServesRecordsWholeOrInPartsWithTheirNextIds)
{
    auto machine = boot();
    const support::Answer info = support::send(*machine, 0x0A, 0x20, {});
    ASSERT_EQ(info.completionCode, 0);
    EXPECT_EQ(info.data[0], 0x51);
    // The record count, low byte first; the shift binds tighter than the |.
    EXPECT_EQ(info.data[1] | info.data[2] << 8, 2);

    EXPECT_EQ(get(*machine, 0, 0, 0, 0xFF).data, concat({0x20, 0x00}, first)) << "ID 0 is the first";
    EXPECT_EQ(get(*machine, 0, 0x20, 0, 0xFF).data, concat({0xFF, 0xFF}, second)) << "the last";
    // The next record's ID leads the answer for a partial read too, and is not part of the count
    // of 3.
    EXPECT_EQ(get(*machine, 0, 0x10, 5, 3).data, concat({0x20, 0x00}, first.substr(5, 3)));
    EXPECT_EQ(get(*machine, 0, 0x20, 12, 10).data, concat({0xFF, 0xFF}, second.substr(12)))
        << "a read past the end stops at the end";
    // An offset beyond the record is no error: the answer is the next ID alone. The FRU reads
    // further down behave differently.
    EXPECT_EQ(get(*machine, 0, 0x20, 200, 4).data, (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(get(*machine, 0, 0x99, 0, 0xFF).completionCode, 0xCB);
    // Four data bytes where Get SDR takes six.
    EXPECT_EQ(support::send(*machine, 0x0A, 0x23, {0, 0, 0, 0}).completionCode, 0xC7);
}

// The limit applies to the record bytes actually returned. The two ID bytes are not counted, and a
// count of 0xFF is first cut to what is left of the record, so the same request fails at offset 0
// and succeeds at offset 30.
TEST_F(SdrService, RefusesAnswersLargerThanSdrReadMax)
{
    auto machine = boot("sdr-read-max = 33\n");
    EXPECT_EQ(get(*machine, 0, 0x10, 0, 0xFF).completionCode, 0xCA) << "a whole full record";
    EXPECT_EQ(get(*machine, 0, 0x10, 0, 34).completionCode, 0xCA);
    EXPECT_EQ(get(*machine, 0, 0x10, 0, 33).data, concat({0x20, 0x00}, first.substr(0, 33)));
    EXPECT_EQ(get(*machine, 0, 0x10, 30, 0xFF).data, concat({0x20, 0x00}, first.substr(30)))
        << "the rest of the record fits";
    EXPECT_EQ(get(*machine, 0, 0x20, 0, 0xFF).completionCode, 0) << "a short record fits whole";
}

TEST_F(SdrService, ReservationsCancelEarlierOnes)
{
    auto machine = boot();
    const support::Answer one = support::send(*machine, 0x0A, 0x22, {});
    const support::Answer two = support::send(*machine, 0x0A, 0x22, {});
    ASSERT_EQ(one.data.size(), 2u);
    const uint16_t first_ = uint16_t(one.data[0] | one.data[1] << 8);
    const uint16_t latest = uint16_t(two.data[0] | two.data[1] << 8);
    // 0 must stay free, because a request with reservation 0 is served without one, as the last
    // line shows.
    EXPECT_NE(first_, 0);
    EXPECT_NE(first_, latest);
    EXPECT_EQ(get(*machine, first_, 0x10, 0, 5).completionCode, 0xC5);
    EXPECT_EQ(get(*machine, latest, 0x10, 0, 5).completionCode, 0);
    EXPECT_EQ(get(*machine, 0, 0x10, 0, 5).completionCode, 0);
}

TEST_F(SdrService, ACutRecordIsReportedAndTheRecordsBeforeItServed)
{
    // Nine bytes are the record's five-byte header and four of its ten body bytes.
    directory.write("bmc/sdr.bin", first + second.substr(0, 9));
    std::string messages;
    auto machine = startMachine(directory, &messages);
    // The message gives the offset at which the cut record starts, which is the length of the one
    // before it.
    EXPECT_NE(messages.find("sdr.bin: the record at byte " + std::to_string(first.size())), std::string::npos)
        << messages;
    // The first record is now the last, so its next ID turns from 0x0020 into 0xFFFF.
    EXPECT_EQ(get(*machine, 0, 0, 0, 0xFF).data, concat({0xFF, 0xFF}, first));
}

// A Get Sensor Thresholds rule supplies the starting values, and Set Sensor Thresholds then
// changes the BMC's own copy of them. A sensor without such a rule has nothing to set.
TEST(Bmc, ThresholdsStartFromTheirRuleAndKeepWhatIsSet)
{
    support::MachineDirectory directory;
    directory.write("bmc/responses", "04 27 30 => 00 3f 01 02 03 04 05 06\n04 27 31 => d5\n");
    auto machine = startMachine(directory);
    EXPECT_EQ(support::send(*machine, 0x04, 0x27, {0x30}).data, (Bytes{0x3F, 1, 2, 3, 4, 5, 6}));
    // Sensor 0x30, then the mask, then six values. Mask 0x12 has bits 1 and 4 set, so only the
    // second and fifth values, A2 and A5, are taken.
    const support::Answer set =
        support::send(*machine, 0x04, 0x26, {0x30, 0x12, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6});
    EXPECT_EQ(set.completionCode, 0);
    EXPECT_EQ(support::send(*machine, 0x04, 0x27, {0x30}).data, (Bytes{0x3F, 1, 0xA2, 3, 4, 0xA5, 6}))
        << "only the thresholds the mask names change";
    EXPECT_EQ(support::send(*machine, 0x04, 0x27, {0x31}).completionCode, 0xD5) << "a rule with an error";
    EXPECT_EQ(support::send(*machine, 0x04, 0x27, {0x32}).completionCode, 0xC1) << "no thresholds";
    EXPECT_EQ(support::send(*machine, 0x04, 0x26, {0x32, 0x01, 0, 0, 0, 0, 0, 0}).completionCode, 0xC1);
    // Too short: the mask is there but the six values are not.
    EXPECT_EQ(support::send(*machine, 0x04, 0x26, {0x30, 0x01}).completionCode, 0xC7);
}

TEST(Bmc, TranscriptHoldsEveryRequestAndAnswerWithPasswordsMasked)
{
    support::MachineDirectory directory;
    directory.write("bmc/responses", "06 47 => 00\n04 2d 05 => 00 40 c0\n");
    const std::string transcript = directory.path() + "/transcript";
    // Set before the start and removed right after it: the machine picks the path up while
    // starting, and later tests in this process must not write to the same file.
    setenv("TAMRIN_TRANSCRIPT", transcript.c_str(), 1);
    auto machine = startMachine(directory);
    unsetenv("TAMRIN_TRANSCRIPT");
    support::send(*machine, 0x04, 0x2D, {0x05});
    // The user number and the operation stay readable in the transcript; the bytes after them are
    // masked.
    support::send(*machine, 0x06, 0x47, {0x02, 0x02, 's', 'e', 'c'});
    support::send(*machine, 0x0A, 0x20, {});
    // The machine is still alive here, so the test also requires each exchange to be on disk
    // without waiting for its destruction.
    std::ifstream file(transcript);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "> 04 2d 05\n< 00 40 c0\n"
                          "> 06 47 02 02 ** ** **\n< 00\n"
                          "> 0a 20\n< 00 51 00 00 ff ff 00 00 00 00 00 00 00 00 02\n");
}

TEST(Bmc, FruDeviceZeroServesItsImageInReads)
{
    support::MachineDirectory directory;
    // Longer than 255 bytes, so size and offsets need their high byte. Each byte holds the low
    // byte of its own offset, which makes a wrong offset visible.
    std::string fru(300, '\0');
    for (size_t i = 0; i < fru.size(); ++i)
        fru[i] = char(i & 0xFF);
    directory.write("bmc/fru.bin", fru);
    auto machine = startMachine(directory);
    // 0x012C is 300, low byte first.
    EXPECT_EQ(support::send(*machine, 0x0A, 0x10, {0}).data, (Bytes{0x2C, 0x01, 0x00})) << "300 bytes, by bytes";
    // Device, offset 0x0008 low byte first, count. The answer repeats the number of bytes returned
    // before the bytes themselves.
    EXPECT_EQ(support::send(*machine, 0x0A, 0x11, {0, 0x08, 0x00, 4}).data, (Bytes{4, 8, 9, 10, 11}));
    // Offset 0x0128 is 296, so 4 of the 255 bytes asked for are left, and the leading count says
    // 4.
    const support::Answer tail = support::send(*machine, 0x0A, 0x11, {0, 0x28, 0x01, 0xFF});
    EXPECT_EQ(tail.data, (Bytes{4, 0x28, 0x29, 0x2A, 0x2B})) << "up to the end of the image";
    // Offset 300 is the first one past the image. Here that is an error, not an empty answer.
    EXPECT_EQ(support::send(*machine, 0x0A, 0x11, {0, 0x2C, 0x01, 1}).completionCode, 0xC9);
    EXPECT_EQ(support::send(*machine, 0x0A, 0x11, {1, 0, 0, 1}).completionCode, 0xCB) << "only device 0";
    EXPECT_EQ(support::send(*machine, 0x0A, 0x11, {0, 0}).completionCode, 0xC7);

    support::MachineDirectory without;
    without.write("bmc/responses", "");
    EXPECT_EQ(support::send(*startMachine(without), 0x0A, 0x10, {0}).completionCode, 0xCB) << "no fru.bin";
}

// Walks one timer through set, start, restart and expiry. The steps build on each other, since the
// BMC keeps its state between requests and only sleep() moves the clock.
TEST(Bmc, TheWatchdogCountsDownInSimulatedTime)
{
    support::MachineDirectory directory;
    directory.write("bmc/responses", "");
    auto machine = startMachine(directory);
    EXPECT_EQ(support::send(*machine, 0x06, 0x22, {}).completionCode, 0x80) << "not yet set";
    // The countdown 0x0064 is 100 steps of 100 ms, so ten seconds.
    ASSERT_EQ(support::send(*machine, 0x06, 0x24, {0x04, 0x01, 0, 0, 0x64, 0x00}).completionCode, 0);
    // The last two pairs of bytes are the initial and the present countdown, both low byte first.
    EXPECT_EQ(support::send(*machine, 0x06, 0x25, {}).data, (Bytes{0x04, 0x01, 0, 0, 0x64, 0, 0x64, 0}))
        << "set, stopped";
    machine->sleep(3);
    EXPECT_EQ(support::send(*machine, 0x06, 0x25, {}).data[6], 0x64) << "a stopped timer keeps its count";
    // Reset Watchdog Timer is what starts the countdown.
    ASSERT_EQ(support::send(*machine, 0x06, 0x22, {}).completionCode, 0);
    machine->sleep(4);
    // Four seconds take 40 steps off the 100, which leaves 0x3C. The first byte is 0x44 because
    // the running bit 0x40 joins the timer use 0x04.
    EXPECT_EQ(support::send(*machine, 0x06, 0x25, {}).data, (Bytes{0x44, 0x01, 0, 0, 0x64, 0, 0x3C, 0}))
        << "running, 60 of 100 left";
    // Set with the don't-stop bit keeps it running; without, it stops.
    ASSERT_EQ(support::send(*machine, 0x06, 0x24, {0x44, 0x01, 0, 0, 0x32, 0x00}).completionCode, 0);
    EXPECT_EQ(support::send(*machine, 0x06, 0x25, {}).data[0], 0x44);
    // 0x32 is 50 steps, so five seconds reach zero exactly. The flag 0x10 is bit 4, matching timer
    // use 4.
    machine->sleep(5);
    EXPECT_EQ(support::send(*machine, 0x06, 0x25, {}).data, (Bytes{0x04, 0x01, 0, 0x10, 0x32, 0, 0, 0}))
        << "expired: stopped, the SMS/OS expiration flag set";
    // The fourth byte names the flags to clear; 0x10 removes the one just set.
    ASSERT_EQ(support::send(*machine, 0x06, 0x24, {0x04, 0x00, 0, 0x10, 0x32, 0x00}).completionCode, 0);
    EXPECT_EQ(support::send(*machine, 0x06, 0x25, {}).data[3], 0) << "the flag cleared by Set";
    EXPECT_EQ(support::send(*machine, 0x06, 0x24, {0x04}).completionCode, 0xC7);
}

TEST(Bmc, UsersAndLanParametersAreKept)
{
    support::MachineDirectory directory;
    directory.write("bmc/responses", "");
    auto machine = startMachine(directory);
    Bytes name{0x02};
    for (char c : std::string("admin"))
        name.push_back(uint8_t(c));
    // One byte of user number and 16 of name, padded with zeros. The answer to Get User Name is
    // those 16 without the number.
    name.resize(17, 0);
    ASSERT_EQ(support::send(*machine, 0x06, 0x45, name).completionCode, 0);
    EXPECT_EQ(support::send(*machine, 0x06, 0x46, {0x02}).data, Bytes(name.begin() + 1, name.end()));
    // User 5 was never given a name.
    EXPECT_EQ(support::send(*machine, 0x06, 0x46, {0x05}).completionCode, 0xCC);
    EXPECT_EQ(support::send(*machine, 0x06, 0x45, {0x02, 'a'}).completionCode, 0xC7);
    Bytes password{0x02, 0x02, 'p', 'w'};
    // User number, operation and a 16-byte password make 18; the operation at index 1 is 2 to set
    // and 3 to test.
    password.resize(18, 0);
    ASSERT_EQ(support::send(*machine, 0x06, 0x47, password).completionCode, 0);
    password[1] = 0x03; // test
    EXPECT_EQ(support::send(*machine, 0x06, 0x47, password).completionCode, 0);
    // Index 3 is the second character of the password, so a single differing byte must be noticed.
    password[3] = 'x';
    EXPECT_EQ(support::send(*machine, 0x06, 0x47, password).completionCode, 0x80) << "a wrong password";
    // Bit 7 of the user number announces the 20-byte form, hence 22 bytes in all. resize fills
    // only the new ones, so the first two stay.
    Bytes twenty{0x82, 0x02};
    twenty.resize(22, 'q');
    EXPECT_EQ(support::send(*machine, 0x06, 0x47, twenty).completionCode, 0) << "a 20-byte password";
    EXPECT_EQ(support::send(*machine, 0x06, 0x47, {0x02, 0x02, 'p'}).completionCode, 0xC7);

    // Channel, parameter number, then the value. It comes back behind one leading byte, the
    // parameter revision 0x11.
    ASSERT_EQ(support::send(*machine, 0x0C, 0x01, {0x01, 0x03, 10, 0, 0, 2}).completionCode, 0);
    EXPECT_EQ(support::send(*machine, 0x0C, 0x02, {0x01, 0x03, 0, 0}).data, (Bytes{0x11, 10, 0, 0, 2}));
    EXPECT_EQ(support::send(*machine, 0x0C, 0x02, {0x01, 0x04, 0, 0}).completionCode, 0x80) << "never set";
    EXPECT_EQ(support::send(*machine, 0x0C, 0x01, {0x01}).completionCode, 0xC7);
}

// Requests that fail in the driver come back as -1 with errno, unlike the completion codes a BMC
// answers with.
TEST(Bmc, TheDriverRefusesOtherRequestsAndBrokenMessages)
{
    support::MachineDirectory directory;
    directory.write("bmc/responses", "");
    auto machine = startMachine(directory);
    const int fd = machine->open("/dev/ipmi", O_RDONLY);
    ASSERT_GE(fd, 0);
    errno = 0;
    // A request number the device does not know.
    EXPECT_EQ(machine->ioctl(fd, 0x030D, nullptr), -1);
    EXPECT_EQ(errno, ENOTTY);
    // A request it does know, but with no message to read. errno is not cleared in between; the
    // two expected values differ, so a leftover ENOTTY would fail the check.
    EXPECT_EQ(machine->ioctl(fd, 0xC0045301, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    machine->close(fd);
}

} // namespace
