// Real machines' configuration space, as `lspci -x` dumped it: what the library lists
// agrees with what lspci itself decodes from the same dump (class, subclass, interface,
// revision, interrupt line), for the functions of domain 0, which mechanism #1 reaches.
#include "PCI/PCIstring.h"
#include "platform/Platform.h"
#include "Tamrin.h"
#include "support/MachineDirectory.h"
#include "support/Shell.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Listed {
    unsigned domain = 0, bus = 0, device = 0, function = 0;
    unsigned classCode = 0, subClass = 0, progIf = 0, revision = 0;
    int irq = -1; // -1 when lspci names none
};

// `lspci -nv` of this machine, or with `dump` of that dump: each function's numbers, in
// lspci's order.
std::vector<Listed> lspci(const std::string& dump = "")
{
    static const std::regex first(
        R"(^(?:([0-9a-f]{4}):)?([0-9a-f]{2}):([0-9a-f]{2})\.([0-7]) ([0-9a-f]{2})([0-9a-f]{2}): )"
        R"([0-9a-f]{4}:[0-9a-f]{4}(?: \(rev ([0-9a-f]{2})\))?(?: \(prog-if ([0-9a-f]{2}).*)?)");
    static const std::regex irq(R"(IRQ (\d+))");
    std::vector<Listed> listed;
    const std::string source = dump.empty() ? "" : " -F '" + dump + "'";
    std::istringstream lines(support::shell("lspci" + source + " -nv 2>/dev/null"));
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, match, first)) {
            Listed f;
            auto hex = [&](int i) { return match[i].matched ? unsigned(std::stoul(match[i], nullptr, 16)) : 0u; };
            f.domain = hex(1), f.bus = hex(2), f.device = hex(3), f.function = hex(4);
            f.classCode = hex(5), f.subClass = hex(6), f.revision = hex(7), f.progIf = hex(8);
            listed.push_back(f);
        } else if (!listed.empty() && line.find("Flags:") != std::string::npos &&
                   std::regex_search(line, match, irq)) {
            listed.back().irq = std::stoi(match[1]);
        }
    }
    return listed;
}

std::vector<std::string> dumps()
{
    std::vector<std::string> files;
    for (const fs::path& folder : {fs::path(TAMRIN_SOURCE_DIR) / "tests/fixtures/pci",
                                  fs::path(TAMRIN_SOURCE_DIR) / "../shared/corpus/pci/pciutils"})
        if (fs::is_directory(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Compares what the library listed with lspci's functions of domain 0;
// the interrupt line only where lspci read it from the same configuration bytes.
int compare(const DeviceInformation& record, const std::vector<Listed>& listed, bool irqFromConfig)
{
    std::vector<Listed> reachable;
    for (const Listed& f : listed)
        if (f.domain == 0)
            reachable.push_back(f);
    EXPECT_EQ(record.quantity, int(std::min<size_t>(reachable.size(), 64)));
    int compared = 0;
    for (int j = 0; j < record.quantity && size_t(j) < reachable.size(); ++j) {
        const Listed& f = reachable[size_t(j)];
        const DEV& entry = record.dev[j];
        char desc[32];
        std::snprintf(desc, sizeof desc, "bus:%u, dev:%u, func:%u", f.bus, f.device, f.function);
        EXPECT_STREQ(entry.desc, desc);
        EXPECT_STREQ(entry.model, ClassText(uint8_t(f.classCode))) << desc;
        const char* type = SubClassText(uint8_t(f.classCode), uint8_t(f.subClass), uint8_t(f.progIf));
        EXPECT_STREQ(entry.type, type ? type : f.subClass == 0x80 ? "other" : "") << desc;
        EXPECT_EQ(entry.revision, int(f.revision)) << desc;
        if (irqFromConfig && f.irq >= 0) {
            EXPECT_EQ(entry.IRQ, f.irq == 0xFF ? 0 : f.irq) << desc;
        }
        ++compared;
    }
    return compared;
}

class LspciDump : public support::MachineTest {};

TEST_F(LspciDump, LibraryAgreesWithLspci)
{
    if (!support::installed("lspci"))
        GTEST_SKIP() << "lspci (pciutils) is not installed";
    int compared = 0;
    for (const std::string& dump : dumps()) {
        SCOPED_TRACE(dump);
        std::ifstream file(dump);
        std::stringstream text;
        text << file.rdbuf();
        directory.write("pci.txt", text.str());
        testing::internal::CaptureStderr();
        boot();
        DeviceInformation record;
        std::memset(&record, 0, sizeof record);
        ASSERT_EQ(GetInfo(INFO_PCI_DEVICE, &record), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // lspci's format is understood whole

        ASSERT_FALSE(lspci(dump).empty());
        compared += compare(record, lspci(dump), true);
    }
    EXPECT_GT(compared, 0);
}

// This machine's own configuration space through the real ports, where the process may
// have them, else through sysfs; with neither nothing is found. (lspci shows the
// interrupt that the kernel routed, which need not be the configuration byte.)
TEST(LspciLive, ThisMachineAgreesWithLspci)
{
    if (std::getenv("TAMRIN_MACHINE"))
        GTEST_SKIP() << "TAMRIN_MACHINE replaces this machine";
    tamrin::platform::Platform& real = tamrin::platform::current();
    const bool privileged = real.iopl(3) == 0;
    real.iopl(0);
    std::vector<std::string> listed;
    const bool sysfs = real.listDirectory("/sys/bus/pci/devices", listed) == 0;
    DeviceInformation record;
    std::memset(&record, 0, sizeof record);
    ASSERT_EQ(GetInfo(INFO_PCI_DEVICE, &record), 0);
    if (!privileged && !sysfs) {
        EXPECT_EQ(record.quantity, 0);
        return;
    }
    if (!support::installed("lspci"))
        GTEST_SKIP() << "lspci (pciutils) is not installed";
    EXPECT_GT(compare(record, lspci(), false), 0);
}

} // namespace
