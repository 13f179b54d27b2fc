// The BMC's exports on the kernel's standard IPMI device. Its driver found the BMC, so
// the port privilege may be refused (lockdown) and the KCS ports may show nothing (a BT,
// SSIF or PCI-attached interface): the exports answer as on the vendor's device.
#include "Tamrin.h"
#include "support/MachineDirectory.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// What the BMC exports give, records whole.
struct Answers {
    int supported = -9;
    int results[5] = {-9, -9, -9, -9, -9};
    FanInformation fans;
    VoltageInformation voltages;
    TemperatureInformation temperatures;
    SensorThresholdInformation thresholds;
    unsigned char major = 0, minor = 0;

    Answers()
    {
        std::memset(&fans, 0, sizeof fans);
        std::memset(&voltages, 0, sizeof voltages);
        std::memset(&temperatures, 0, sizeof temperatures);
        std::memset(&thresholds, 0, sizeof thresholds);
    }
    bool operator==(const Answers& other) const
    {
        return supported == other.supported && std::memcmp(results, other.results, sizeof results) == 0 &&
               std::memcmp(&fans, &other.fans, sizeof fans) == 0 &&
               std::memcmp(&voltages, &other.voltages, sizeof voltages) == 0 &&
               std::memcmp(&temperatures, &other.temperatures, sizeof temperatures) == 0 &&
               std::memcmp(&thresholds, &other.thresholds, sizeof thresholds) == 0 && major == other.major &&
               minor == other.minor;
    }
};

class KernelDevice : public support::MachineTest {
protected:
    // The demo server's BMC behind the device and ports that `conf` and `ports` say.
    Answers exportsWith(const std::string& conf, const std::string& ports)
    {
        support::MachineDirectory machineDirectory;
        fs::copy(fs::path(TAMRIN_SOURCE_DIR) / "machines/demo/bmc", fs::path(machineDirectory.path()) / "bmc");
        machineDirectory.write("machine.conf", conf);
        machineDirectory.write("ports", ports);
        tamrin::platform::machine::Machine simulated(machineDirectory.path());
        use(simulated);
        Answers answers;
        answers.supported = IsIpmiSupport();
        answers.results[0] = GetIpmiInfo(INFO_FAN, &answers.fans);
        answers.results[1] = GetIpmiInfo(INFO_VOLTAGE, &answers.voltages);
        answers.results[2] = GetIpmiInfo(INFO_TEMPERATURE, &answers.temperatures);
        answers.results[3] = GetAllThresholdInfo(&answers.thresholds);
        answers.results[4] = GetBMCVersion(&answers.major, &answers.minor);
        release();
        EXPECT_EQ(simulated.openDescriptors(), 0u);
        return answers;
    }
};

TEST_F(KernelDevice, ExportsAnswerWithPortsRefusedOrSilent)
{
    const Answers vendor = exportsWith("", "");
    ASSERT_EQ(vendor.supported, 1);
    ASSERT_EQ(vendor.results[0], 0);
    ASSERT_GT(vendor.temperatures.quantity, 0);
    EXPECT_TRUE(exportsWith("ipmi-driver = kernel\niopl = denied\n", "") == vendor);
    EXPECT_TRUE(exportsWith("ipmi-driver = kernel\n", "0xca3 0xff\n0xcaa 0xff\n") == vendor);
    // On the vendor's device the ports still decide.
    EXPECT_EQ(exportsWith("", "0xca3 0xff\n0xcaa 0xff\n").supported, 0);
    EXPECT_EQ(exportsWith("iopl = denied\n", "").supported, 0);
}

} // namespace
