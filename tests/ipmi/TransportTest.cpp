// The driver transport: probing the system interface once per process, the driver
// record, and what the BMC's answers may not do.
#include "IPMI/IPMIbase.h"
#include "IPMI/Sensor.h"
#include "ipmi/IpmiTest.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Fixture for tests that put their own recorder between the library and the simulated machine.
class Transport : public support::MachineTest {
protected:
    void TearDown() override
    {
        // The recorders of the tests are gone: the library goes back to the machine.
        tamrin::platform::install(machine.get());
        MachineTest::TearDown();
    }
    // A request that every BMC of these tests answers: Get Device ID.
    unsigned char deviceId(IPMIbase& base, int& length, int& result)
    {
        // 0x77 and -5 are marks that no answer here produces. A caller that finds them afterwards
        // knows the outputs were not written.
        unsigned char completion = 0x77;
        length = -5;
        IMBPREQUESTDATA request{IPMIbase::get_device_id, 0x20, 0, IPMIbase::APP_CMD, 0, nullptr, 0};
        result = base.SendTimedImbpRequest(&request, 3000, base.ResponseBuffer, &length, &completion);
        return completion;
    }
};

struct ProbeCase {
    const char* what;
    const char* conf;
    const char* ports;
    bool bmc;
    // What InitIpmiBase returns, which is not the same as being usable: with no interface on the
    // ports it returns 0 while initOK is 0.
    int result;
    int initOK;
    // Stay 0 on the kernel's device even when it works, because the ports are not read there.
    int kcs, smic;
};

class Probe : public Transport, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(Probe, OpensTheDeviceAndReadsTheStatusPorts)
{
    const ProbeCase& c = GetParam();
    directory.write("machine.conf", c.conf);
    directory.write("ports", c.ports);
    // Without a responses file the machine has no IPMI device to open. All three files must be in
    // place before boot.
    if (c.bmc)
        directory.write("bmc/responses", "06 01 => 00 20\n");
    auto& simulated = boot();
    {
        IPMIbase base;
        EXPECT_EQ(base.InitIpmiBase(), c.result) << c.what;
        EXPECT_EQ(base.IsInitOK(), c.initOK) << c.what;
        // The library's global, checked next to the member function because every IPMIbase shares
        // it.
        EXPECT_EQ(InitOK, c.initOK);
        EXPECT_EQ(base.IsSupportKCS, c.kcs) << c.what;
        EXPECT_EQ(base.IsSupportSMIC, c.smic) << c.what;
        // A failed initialisation keeps no descriptor.
        EXPECT_EQ(simulated.openDescriptors(), c.initOK ? 1u : 0u) << c.what;
        EXPECT_EQ(hDevice >= 0, c.initOK == 1) << c.what;
    }
    // The block above has ended, so the destructor has closed the device and reset the global
    // state.
    EXPECT_EQ(simulated.openDescriptors(), 0u);
    EXPECT_EQ(InitOK, 0);
}

// On the vendor's device 0xff at 0xca3 means no KCS, and a value other than 0xff at 0xcaa means
// SMIC; with no ports file only KCS is found. Refused port privilege fails the vendor's device
// with -1 but does not matter on the kernel's.
INSTANTIATE_TEST_SUITE_P(Machines, Probe, ::testing::Values(
    ProbeCase{"kcs", "", "", true, 0, 1, 1, 0},
    ProbeCase{"smic", "", "0xca3 0xff\n0xcaa 0x00\n", true, 0, 1, 0, 1},
    ProbeCase{"both", "", "0xcaa 0x10\n", true, 0, 1, 1, 1},
    ProbeCase{"no interface", "", "0xca3 0xff\n", true, 0, 0, 0, 0},
    ProbeCase{"no device", "", "", false, -1, 0, 0, 0},
    ProbeCase{"device denied", "ipmi = denied\n", "", true, -1, 0, 0, 0},
    ProbeCase{"iopl denied", "iopl = denied\n", "", true, -1, 0, 0, 0},
    // The kernel's standard device: the BMC's answer, whatever the ports say.
    ProbeCase{"kernel, iopl denied", "ipmi-driver = kernel\niopl = denied\n", "", true, 0, 1, 0, 0},
    ProbeCase{"kernel, no KCS ports", "ipmi-driver = kernel\n", "0xca3 0xff\n", true, 0, 1, 0, 0},
    ProbeCase{"kernel, no device", "ipmi-driver = kernel\n", "", false, -1, 0, 0, 0}));

// Counts the port privilege and port reads that the probe asks for.
class WatchingPorts : public support::DriverRecorder {
public:
    using DriverRecorder::DriverRecorder;
    // Counted before forwarding, so a refused request for port access counts too.
    int iopl(int level) override
    {
        ++ports;
        return DriverRecorder::iopl(level);
    }
    uint8_t inb(uint16_t port) override
    {
        ++ports;
        return DriverRecorder::inb(port);
    }
    // One total for both calls; the test only asks whether it is above 0.
    int ports = 0;
};

TEST_F(Transport, OnTheKernelsDeviceTheBmcsAnswerToGetDeviceIdIsThePresence)
{
    const struct {
        const char* conf;
        const char* responses;
        int initOK;
        bool portsProbed;
    } cases[] = {
        {"ipmi-driver = kernel\n", "06 01 => 00 20\n", 1, false},
        {"ipmi-driver = kernel\n", "06 01 => c1\n", 0, false}, // no BMC behind the device
        {"ipmi-driver = vendor\n", "06 01 => c1\n", 1, true},  // the vendor's: the ports say
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.conf) + c.responses);
        directory.write("machine.conf", c.conf);
        directory.write("bmc/responses", c.responses);
        WatchingPorts watching(boot());
        // Installed before the IPMIbase exists, so that its probe is seen from the first call.
        use(watching);
        {
            IPMIbase base;
            // Returns 0 even when the BMC refuses with c1. Presence shows only in IsInitOK.
            EXPECT_EQ(base.InitIpmiBase(), 0);
            EXPECT_EQ(base.IsInitOK(), c.initOK);
            EXPECT_EQ(watching.ports > 0, c.portsProbed);
            // The kernel path decides by exactly one Get Device ID, while the vendor path sends
            // none.
            EXPECT_EQ(watching.of(IPMIbase::APP_CMD, IPMIbase::get_device_id).size(), c.portsProbed ? 0u : 1u);
        }
        EXPECT_EQ(machine->openDescriptors(), 0u);
    }
}

TEST_F(Transport, OneProbePerProcessAndDestroyingClosesTheHandle)
{
    directory.write("bmc/responses", "06 01 => 00 20\n");
    auto& simulated = boot();
    support::DriverRecorder recorder(simulated);
    use(recorder);
    // On the heap, so that it can be destroyed while the second object is still alive.
    auto first = std::make_unique<IPMIbase>();
    ASSERT_EQ(first->InitIpmiBase(), 0);
    IPMIbase second;
    // Succeeds without opening the device again. The handle is shared, but the interface flags
    // belong to each object, so the second keeps its 0.
    EXPECT_EQ(second.InitIpmiBase(), 0);
    EXPECT_EQ(second.IsSupportKCS, 0) << "the second probe does nothing";
    EXPECT_EQ(second.IsInitOK(), 1);
    EXPECT_EQ(recorder.opens, 1);
    first.reset();
    EXPECT_EQ(simulated.openDescriptors(), 0u);
    EXPECT_EQ(second.IsInitOK(), 0) << "the shared handle went with the first";
    int length, result;
    deviceId(second, length, result);
    EXPECT_EQ(result, -1);
    // Closing the handle also ended the once-only state, so this call opens the device a second
    // time and fills in the second object's flags.
    EXPECT_EQ(second.InitIpmiBase(), 0);
    EXPECT_EQ(second.IsSupportKCS, 1) << "probed again";
    EXPECT_EQ(recorder.opens, 2);
}

TEST_F(Transport, TheDriverRecordCarriesTheRequest)
{
    // The key lists two data bytes and the request carries three; the answer is still found.
    directory.write("bmc/responses", "0a 23 01 02 => 00 aa bb cc\n");
    auto& simulated = boot();
    support::DriverRecorder recorder(simulated);
    ipmi_send_message seen{};
    // Copies the record once the driver has filled it in. Its pointers are compared below as
    // addresses, to show that the caller's own buffers are handed on.
    recorder.after = [&](ipmi_send_message& message) { seen = message; };
    use(recorder);
    IPMIbase base;
    ASSERT_EQ(base.InitIpmiBase(), 0);
    unsigned char data[] = {0x01, 0x02, 0x03};
    IMBPREQUESTDATA request{0x23, 0x20, 0, 0x0A, 0, data, 3};
    int length = 0;
    unsigned char completion = 0x77;
    EXPECT_EQ(base.SendTimedImbpRequest(&request, 1234, base.ResponseBuffer, &length, &completion), 0);
    EXPECT_EQ(seen.req.cmd_type, 0x23);
    EXPECT_EQ(seen.req.resp_slave_addr, 0xFF) << "rsSa is not passed on";
    EXPECT_EQ(seen.req.net_func, 0x0A);
    EXPECT_EQ(seen.req.data, data);
    EXPECT_EQ(seen.req.data_length, 3u);
    EXPECT_EQ(seen.timeout, 1234u);
    EXPECT_EQ(seen.resp_data_ptr, base.ResponseBuffer);
    // The completion code is delivered separately, so only aa bb cc count.
    EXPECT_EQ(length, 3);
    EXPECT_EQ(completion, 0);
    EXPECT_EQ(std::memcmp(base.ResponseBuffer, "\xaa\xbb\xcc", 3), 0);
}

TEST_F(Transport, FailuresLeaveTheOutputsAndWithoutAnInterfaceNothingIsSent)
{
    const struct {
        const char* ports;
        bool driverFails;
        size_t sent;
    } cases[] = {{"0xca3 0xff\n", false, 0}, {"", true, 1}};
    for (const auto& c : cases) {
        directory.write("bmc/responses", "06 01 => 00 20\n");
        directory.write("ports", c.ports);
        support::DriverRecorder recorder(boot());
        // Returning true makes the driver call fail, though the request is still recorded.
        recorder.before = [&](ipmi_send_message&) { return c.driverFails; };
        use(recorder);
        IPMIbase base;
        base.InitIpmiBase();
        int length, result;
        EXPECT_EQ(deviceId(base, length, result), 0x77);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(length, -5);
        EXPECT_EQ(recorder.sent.size(), c.sent);
    }
}

TEST_F(Transport, AResponseLongerThanTheAreaIsCutToIt)
{
    directory.write("bmc/responses", "06 01 => 00 20\n");
    auto& simulated = boot();
    support::DriverRecorder recorder(simulated);
    // Claims far more than was written. The length must be cut to the 256 bytes of the response
    // area before a caller uses it.
    recorder.after = [](ipmi_send_message& message) { message.resp_data_len = 100000; };
    use(recorder);
    IPMIbase base;
    base.InitIpmiBase();
    int length, result;
    EXPECT_EQ(deviceId(base, length, result), 0);
    EXPECT_EQ(length, 256);
}

TEST_F(Transport, ACompletionCodeFailsTheOperation)
{
    directory.write("bmc/responses", "0a 20 => c1\n");
    boot();
    Sensor sensor;
    // 99 differs from anything an answer would set here, so it shows that a refused command leaves
    // both outputs alone.
    int count = 99, version = 99;
    EXPECT_EQ(sensor.GetSDRRepositoryInfo(count, version), -1);
    EXPECT_EQ(count, 99);
    EXPECT_EQ(version, 99);
}

struct CopyCase {
    // The copy takes at most desLen - 1 characters and at most sourceLen, then adds the NUL.
    // Lengths 4 and 10 give three characters, lengths 8 and 3 also three.
    int desLen, sourceLen;
    const char* expected; // what des holds, '.' for bytes left alone
};

TEST(IpmiSrtringCopy, BoundedAndTerminated)
{
    const CopyCase cases[] = {
        {8, 8, "abcdefg"},   // 7 characters, NUL at 7
        {8, 3, "abc"},       // NUL at 3
        {4, 10, "abc"},      // NUL at 3
        {12, 12, "abcdefghij"},
        {8, 0, ""},          // an empty text: NUL at 0
    };
    IPMIbase base;
    // In the row with 12 and 12 the source's own NUL ends the text after ten characters, before
    // either length is reached.
    for (const CopyCase& c : cases) {
        char des[16];
        std::memset(des, '.', sizeof des);
        char source[] = "abcdefghij";
        EXPECT_EQ(base.IpmiSrtringCopy(des, source, c.desLen, c.sourceLen), 0);
        EXPECT_STREQ(des, c.expected);
        // Starts past both lengths, so for lengths 8 and 3 it begins at byte 8 and says nothing
        // about the bytes between the NUL and the end of the destination.
        for (int i = std::max(c.desLen, c.sourceLen + 1); i < 16; ++i)
            EXPECT_EQ(des[i], '.') << "byte " << i;
    }
    char des[4] = "xyz";
    char source[] = "ab";
    // A null on either side is refused before anything is written, so des keeps its old text.
    EXPECT_EQ(base.IpmiSrtringCopy(nullptr, source, 4, 2), -1);
    EXPECT_EQ(base.IpmiSrtringCopy(des, nullptr, 4, 2), -1);
    EXPECT_STREQ(des, "xyz");
}

} // namespace
