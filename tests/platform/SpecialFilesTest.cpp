// A machine directory with something in place of a file that is no file to read: a
// FIFO, a device, a file far larger than its format. Every call ends, the machine says
// which file it refused, and it behaves as it does without that file.
#include "Tamrin.h"
#include "support/MachineDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// What the exports that read the planted files answer, as one text to compare.
std::string behaviour()
{
    std::string seen = "smbios " + std::to_string(IsSmBiosSupport());
    SysInformation system = {};
    seen += " system " + std::to_string(GetInfo(INFO_SYSTEM, &system)) + " " + system.manufacturer;
    PartitionInformation partitions = {};
    GetInfo(INFO_PARTITION, &partitions);
    seen += " partitions " + std::to_string(partitions.quantity);
    seen += " memory " + std::to_string(GetMemUsageRate());
    CpuUsageRageInformation load = {};
    seen += " load " + std::to_string(GetCpuUsageRate(1, &load)) + " " + std::to_string(load.quantity);
    for (int cpu = 0; cpu < load.quantity; ++cpu)
        seen += " " + std::to_string(load.UsageRate[cpu]);
    return seen;
}

// The peak resident size of the process so far, in KiB.
long peakResident()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Far above what the demo server's machine takes, far below a file read whole.
constexpr long ResidentBound = 256 * 1024;

// A call that never ends fails the test instead of hanging it.
void hung(int)
{
    const char message[] = "a call on a machine directory with a special file did not end\n";
    (void)!write(STDERR_FILENO, message, sizeof message - 1);
    _exit(1);
}

struct Planted {
    const char* name;
    const char* file;
    // Puts the special thing at `path`; false when this machine does not allow it.
    bool (*plant)(const std::string& path);
};

void PrintTo(const Planted& planted, std::ostream* out) { *out << planted.name; }

const Planted planted[] = {
    {"FifoAsSmbios", "smbios.bin", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
    {"FifoAsProcStat", "proc/stat", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
    {"FifoAsFree", "commands/free", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
    {"FifoAsDisk", "dev/hda", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
    {"LinkToDevZeroAsSmbios", "smbios.bin", [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; }},
    {"DevZeroNodeAsSmbios", "smbios.bin",
     [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0; }},
    {"SparseTwoGigabytesAsSmbios", "smbios.bin", [](const std::string& p) {
         const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
         const bool made = fd >= 0 && ftruncate(fd, off_t(2) << 30) == 0;
         if (fd >= 0)
             ::close(fd);
         return made;
     }},
};

class SpecialFile : public support::MachineTest, public testing::WithParamInterface<Planted> {
protected:
    void SetUp() override
    {
        fs::copy(TAMRIN_SOURCE_DIR "/machines/demo", directory.path(), fs::copy_options::recursive);
        struct sigaction action = {};
        action.sa_handler = hung;
        sigaction(SIGALRM, &action, nullptr);
        alarm(60);
    }
    void TearDown() override
    {
        alarm(0);
        MachineTest::TearDown();
    }
    // What the machine of the directory as it now is answers, and printed on stderr.
    std::string run(std::string& messages)
    {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        boot();
        const std::string seen = behaviour();
        testing::internal::GetCapturedStdout();
        messages = testing::internal::GetCapturedStderr();
        return seen;
    }
};

TEST_P(SpecialFile, EndsIsReportedAndIsAsAbsent)
{
    const std::string path = directory.path() + "/" + GetParam().file;
    fs::remove(path);
    if (!GetParam().plant(path))
        GTEST_SKIP() << "cannot make " << GetParam().name << " here: " << std::strerror(errno);
    std::string messages;
    const long before = peakResident();
    const std::string withIt = run(messages);
    EXPECT_LT(peakResident() - before, ResidentBound) << "KiB more resident: the file was read whole";
    EXPECT_NE(messages.find(path), std::string::npos) << "the refused file is not named: " << messages;
    fs::remove(path);
    std::string ignored;
    EXPECT_EQ(withIt, run(ignored));
}

INSTANTIATE_TEST_SUITE_P(Planted, SpecialFile, testing::ValuesIn(planted),
                         [](const testing::TestParamInfo<Planted>& each) { return std::string(each.param.name); });

} // namespace
