// The real side of the platform, on this machine's own files and shell.
#include "platform/LinuxPlatform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using tamrin::platform::LinuxPlatform;

TEST(LinuxPlatform, ReadsAndSeeksBeyondFourGibibytesOnEveryBuild)
{
    char name[] = "/tmp/tamrin-sparse-XXXXXX";
    const int writer = mkstemp(name);
    ASSERT_GE(writer, 0);
    const off64_t far = 0x100000200LL; // past what a 32-bit offset holds
    ASSERT_EQ(pwrite64(writer, "disk", 4, far), 4);
    ::close(writer);

    LinuxPlatform os;
    const int fd = os.open(name, O_RDONLY);
    ASSERT_GE(fd, 0);
    int64_t position = -1;
    ASSERT_EQ(os.llseek(fd, 1, 0x200, &position, SEEK_SET), 0);
    EXPECT_EQ(position, far);
    char bytes[4];
    EXPECT_EQ(os.read(fd, bytes, 4), 4);
    EXPECT_EQ(std::string(bytes, 4), "disk");
    EXPECT_EQ(os.lseek(fd, far, SEEK_SET), far);
    EXPECT_EQ(os.llseek(fd, 0, 0x10, &position, SEEK_CUR), 0);
    EXPECT_EQ(position, far + 0x10);
    EXPECT_EQ(os.close(fd), 0);
    unlink(name);
}

TEST(LinuxPlatform, TellsDirectoriesFromFiles)
{
    LinuxPlatform os;
    EXPECT_EQ(os.openDirectory("/proc"), 0);
    errno = 0;
    EXPECT_EQ(os.openDirectory("/proc/stat"), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(os.open("/nonexistent/tamrin", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(LinuxPlatform, RunsAShellCommandAndCollectsItsOutput)
{
    LinuxPlatform os;
    std::string output;
    EXPECT_EQ(os.run("echo one; echo two; exit 3", output), 3);
    EXPECT_EQ(output, "one\ntwo\n");
    EXPECT_EQ(os.run("tamrin-no-such-command 2>/dev/null", output), 127);
    EXPECT_EQ(output, "");
}

TEST(LinuxPlatform, IoctlOnANonDeviceFails)
{
    LinuxPlatform os;
    const int fd = os.open("/proc/self/stat", O_RDONLY);
    ASSERT_GE(fd, 0);
    int argument = 0;
    EXPECT_EQ(os.ioctl(fd, 0x030D, &argument), -1);
    EXPECT_EQ(errno, ENOTTY);
    os.close(fd);
}

TEST(LinuxPlatform, WithoutAnyIpmiDriverTheVendorDeviceDoesNotOpen)
{
    for (const char* device : {"/dev/ipmi", "/dev/ipmi0", "/dev/ipmi/0", "/dev/ipmidev/0"})
        if (access(device, F_OK) == 0)
            GTEST_SKIP() << device << " exists on this machine";
    LinuxPlatform os;
    errno = 0;
    EXPECT_EQ(os.open("/dev/ipmi", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
}

} // namespace

// A rooted platform reads made-up files as the machine's own: every path below its root,
// the IPMI device chosen among the root's, and no privilege or program of this machine.
TEST(LinuxPlatform, RootedReadsOnlyBelowItsRoot)
{
    char root[] = "/tmp/tamrin-root-XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    const std::string base = root;
    ASSERT_EQ(::mkdir((base + "/proc").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((base + "/dev").c_str(), 0755), 0);
    for (const char* file : {"/proc/stat", "/dev/ipmi0"}) {
        const int made = ::open((base + file).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(made, 0);
        ASSERT_EQ(::write(made, file, std::strlen(file)), ssize_t(std::strlen(file)));
        ::close(made);
    }

    LinuxPlatform os(base);
    for (const auto& [path, contents] : {std::pair<const char*, const char*>{"/proc/stat", "/proc/stat"},
                                         {"/dev/ipmi", "/dev/ipmi0"}}) {
        const int fd = os.open(path, O_RDONLY);
        ASSERT_GE(fd, 0) << path;
        char bytes[32] = {};
        EXPECT_EQ(os.read(fd, bytes, sizeof bytes - 1), ssize_t(std::strlen(contents))) << path;
        EXPECT_STREQ(bytes, contents) << path;
        os.close(fd);
    }
    EXPECT_EQ(os.openDirectory("/proc"), 0);
    errno = 0;
    EXPECT_EQ(os.openDirectory("/sys"), -1) << "this machine's /sys is not below the root";
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(os.iopl(3), -1);
    EXPECT_EQ(errno, EPERM);
    std::string output;
    EXPECT_EQ(os.run("echo here", output), -1);
    EXPECT_EQ(output, "");

    for (const char* file : {"/proc/stat", "/dev/ipmi0"})
        ::unlink((base + file).c_str());
    for (const char* directory : {"/proc", "/dev", ""})
        ::rmdir((base + directory).c_str());
}
