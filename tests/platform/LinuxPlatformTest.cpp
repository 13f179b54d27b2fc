// The real side of the platform, on this machine's own files and shell.
#include "platform/LinuxPlatform.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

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
