// The real side of the platform, on this machine's own files and shell.
#include "platform/LinuxPlatform.h"

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using tamrin::platform::LinuxPlatform;

// Calls a LinuxPlatform on the kernel, file system and shell the tests run on, and checks return
// values together with errno and the output arguments. Built without an argument, the platform
// takes paths as this machine's own; built with a root, it takes them as lying below that folder.
// Tests that need directories or links make them in a Folder, which has to outlive the calls on
// its path. Where errno is set to 0 before a failing call, a value left by an earlier call cannot
// satisfy the check. Tests that depend on whether an IPMI device is present skip themselves on an
// unsuited machine.
TEST(LinuxPlatform, ReadsAndSeeksBeyondFourGibibytesOnEveryBuild)
{
    char name[] = "/tmp/tamrin-sparse-XXXXXX";
    const int writer = mkstemp(name);
    ASSERT_GE(writer, 0);
    const off64_t far = 0x100000200LL; // past what a 32-bit offset holds
    // Four bytes written past a hole: the file is over 4 GiB long but takes up next to no disk
    // space where sparse files are supported.
    ASSERT_EQ(pwrite64(writer, "disk", 4, far), 4);
    ::close(writer);

    LinuxPlatform os;
    const int fd = os.open(name, O_RDONLY);
    ASSERT_GE(fd, 0);
    int64_t position = -1;
    // The offset arrives in two 32-bit halves: (1 << 32) + 0x200 = 0x100000200, which is `far`.
    // The return value tells success, and the new position comes back through the pointer.
    ASSERT_EQ(os.llseek(fd, 1, 0x200, &position, SEEK_SET), 0);
    EXPECT_EQ(position, far);
    char bytes[4];
    EXPECT_EQ(os.read(fd, bytes, 4), 4);
    EXPECT_EQ(std::string(bytes, 4), "disk");
    EXPECT_EQ(os.lseek(fd, far, SEEK_SET), far);
    // Relative to where the lseek just above put the descriptor. The read had left it at far + 4,
    // so without that lseek the result would be far + 0x14.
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
    // errno still holds ENOTDIR from the call before, so finding ENOENT shows that open set it.
    EXPECT_EQ(os.open("/nonexistent/tamrin", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
}

// A fresh folder under /tmp, removed with what it holds.
class Folder {
public:
    Folder()
    {
        char name[] = "/tmp/tamrin-folder-XXXXXX";
        // mkdtemp fills in the X's in place, so it needs a writable array. On failure the path
        // stays empty, and tests must check for that first: an empty path + "/size" would name a
        // file in the root directory of the machine.
        path_ = mkdtemp(name) ? name : "";
    }
    // Runs on an early return from a failed ASSERT too. remove_all deletes a symbolic link itself
    // and not what it points to, so a link to / inside the folder costs just the link.
    ~Folder() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(LinuxPlatform, ListsDirectoriesWithoutDotEntries)
{
    Folder folder;
    ASSERT_FALSE(folder.path().empty());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // directory is listed.
    std::ofstream(folder.path() + "/size") << "8\n";
    std::filesystem::create_directory(folder.path() + "/queue");
    // A link to nothing must still be listed: names are reported without following them.
    std::filesystem::create_symlink("nowhere", folder.path() + "/device");
    LinuxPlatform os;
    // The name already in the list must be gone afterwards, as a listing replaces the contents and
    // does not append.
    std::vector<std::string> names{"left over"};
    ASSERT_EQ(os.listDirectory(folder.path().c_str(), names), 0);
    // The order of directory entries is not specified, so the names are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"device", "queue", "size"}));
    ASSERT_EQ(os.listDirectory("/proc", names), 0);
    EXPECT_NE(std::find(names.begin(), names.end(), "self"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "stat"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), ".."), names.end());
    // A plain file gives ENOTDIR. The dangling link gives ENOENT like a missing path, because
    // opening it as a directory follows the link.
    const struct {
        std::string path;
        int error;
    } failures[] = {{folder.path() + "/size", ENOTDIR}, {folder.path() + "/missing", ENOENT},
                    {folder.path() + "/device", ENOENT}};
    for (const auto& failure : failures) {
        // Refilled for each path: the first failure leaves the list empty, and later passes would
        // otherwise not show that the call clears it.
        names = {"left over"};
        errno = 0;
        EXPECT_EQ(os.listDirectory(failure.path.c_str(), names), -1) << failure.path;
        EXPECT_EQ(errno, failure.error) << failure.path;
        EXPECT_TRUE(names.empty()) << failure.path;
    }
}

TEST(LinuxPlatform, ResolvesLinksAsRealpathDoes)
{
    Folder folder;
    ASSERT_FALSE(folder.path().empty());
    char* realFolder = realpath(folder.path().c_str(), nullptr); // /tmp may itself be a link
    ASSERT_NE(realFolder, nullptr);
    const std::string root = realFolder;
    // Given no buffer, realpath allocated one with malloc, so it is freed here once root holds a
    // copy.
    std::free(realFolder);
    const std::string device = "devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0";
    std::filesystem::create_directories(folder.path() + "/" + device);
    std::filesystem::create_directories(folder.path() + "/block/sda");
    // A relative target counts from the folder holding the link: two steps up from block/sda reach
    // the top of the folder, where devices/ lies.
    std::filesystem::create_symlink("../../" + device, folder.path() + "/block/sda/device");
    std::filesystem::create_symlink("block/sda", folder.path() + "/disk");
    std::filesystem::create_symlink("gone", folder.path() + "/dangling");
    LinuxPlatform os;
    // In the second case disk leads to block/sda and device leads on to .../target0:0:0/0:0:0:0,
    // so the ".." steps up from there to target0:0:0. Dropping "device/.." as text before
    // following the links would wrongly give block/sda.
    const struct {
        std::string path;
        std::string resolved;
    } cases[] = {
        {folder.path() + "/block/sda/device", root + "/" + device},
        {folder.path() + "/disk/device/../", root + "/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0"},
        {folder.path() + "/./block//sda", root + "/block/sda"},
    };
    for (const auto& c : cases) {
        std::string resolved = "unset";
        EXPECT_EQ(os.resolvePath(c.path.c_str(), resolved), 0) << c.path;
        EXPECT_EQ(resolved, c.resolved) << c.path;
    }
    std::string resolved = "unset";
    errno = 0;
    EXPECT_EQ(os.resolvePath((folder.path() + "/dangling").c_str(), resolved), -1);
    EXPECT_EQ(errno, ENOENT);
    // A failed call leaves the output string as it was.
    EXPECT_EQ(resolved, "unset");
}

TEST(LinuxPlatform, OnlyIpmiDescriptorsNameTheirDevice)
{
    LinuxPlatform os;
    const int fd = os.open("/proc/self/stat", O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string device = "unset";
    bool standard = true;
    errno = 0;
    EXPECT_EQ(os.ipmiDevice(fd, device, standard), -1);
    // The descriptor is open, so EBADF here means that it does not belong to an IPMI device.
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(device, "unset");
    os.close(fd);
}

TEST(LinuxPlatform, TheIpmiDeviceOpenedIsNamed)
{
    LinuxPlatform os;
    const int fd = os.open("/dev/ipmi", O_RDWR);
    if (fd < 0)
        GTEST_SKIP() << "no IPMI device opens on this machine";
    std::string device;
    bool standard = false;
    EXPECT_EQ(os.ipmiDevice(fd, device, standard), 0);
    // The name found may differ from the path opened: if /dev/ipmi0 was used in its place, device
    // is "/dev/ipmi0" and standard must be true.
    EXPECT_EQ(standard, device != "/dev/ipmi") << device;
    EXPECT_EQ(access(device.c_str(), F_OK), 0) << device;
    os.close(fd);
    // The kernel hands out closed descriptor numbers again, so the device must be forgotten at
    // close or a later file with this number would be taken for it.
    EXPECT_EQ(os.ipmiDevice(fd, device, standard), -1) << "closed";
}

TEST(LinuxPlatform, RunsAShellCommandAndCollectsItsOutput)
{
    LinuxPlatform os;
    std::string output;
    EXPECT_EQ(os.run("echo one; echo two; exit 3", output), 3);
    EXPECT_EQ(output, "one\ntwo\n");
    // 127 is the shell's status for a command it cannot find. The output still held "one\ntwo\n",
    // so the empty string shows that it is replaced on each run.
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
    // One existing name is enough to skip, since opening /dev/ipmi can end at a device under
    // another name, as the rooted test below shows with /dev/ipmi0.
    for (const char* device : {"/dev/ipmi", "/dev/ipmi0", "/dev/ipmi/0", "/dev/ipmidev/0"})
        if (access(device, F_OK) == 0)
            GTEST_SKIP() << device << " exists on this machine";
    LinuxPlatform os;
    errno = 0;
    EXPECT_EQ(os.open("/dev/ipmi", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
}

// A rooted platform reads made-up files as the machine's own: every path below its root,
// the IPMI device chosen among the root's, links resolved within it, and no privilege or
// program of this machine.
TEST(LinuxPlatform, RootedReadsOnlyBelowItsRoot)
{
    Folder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string& root = folder.path();
    std::filesystem::create_directories(root + "/proc");
    std::filesystem::create_directories(root + "/dev");
    std::filesystem::create_directories(root + "/sys/devices/pci0000:00/ata1/host0");
    std::filesystem::create_directories(root + "/sys/block/sda");
    std::filesystem::create_symlink("../../devices/pci0000:00/ata1/host0", root + "/sys/block/sda/device");
    std::filesystem::create_symlink("/", root + "/sys/block/sda/out");
    // Each file holds its own path as its contents, so what is read back tells which file was
    // opened.
    for (const char* file : {"/proc/stat", "/dev/ipmi0"})
        std::ofstream(root + file) << file;

    LinuxPlatform os(root);
    // No /dev/ipmi is made below the root, so opening it must end at /dev/ipmi0.
    for (const auto& [path, contents] : {std::pair<const char*, const char*>{"/proc/stat", "/proc/stat"},
                                         {"/dev/ipmi", "/dev/ipmi0"}}) {
        const int fd = os.open(path, O_RDONLY);
        ASSERT_GE(fd, 0) << path;
        char bytes[32] = {};
        // One byte less than the array, which starts zeroed, keeps the text null-terminated for
        // EXPECT_STREQ.
        EXPECT_EQ(os.read(fd, bytes, sizeof bytes - 1), ssize_t(std::strlen(contents))) << path;
        EXPECT_STREQ(bytes, contents) << path;
        std::string device;
        bool standard = false;
        if (std::strcmp(path, "/dev/ipmi") == 0) {
            EXPECT_EQ(os.ipmiDevice(fd, device, standard), 0);
            EXPECT_EQ(device, "/dev/ipmi0");
            EXPECT_TRUE(standard);
        }
        os.close(fd);
    }
    std::vector<std::string> names;
    EXPECT_EQ(os.listDirectory("/sys/block", names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"sda"});
    std::string resolved;
    EXPECT_EQ(os.resolvePath("/sys/block/sda/device", resolved), 0);
    // The result is given as seen from the root, without the folder's own path in front.
    EXPECT_EQ(resolved, "/sys/devices/pci0000:00/ata1/host0");
    errno = 0;
    EXPECT_EQ(os.resolvePath("/sys/block/sda/out", resolved), -1) << "a link out of the root";
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(os.openDirectory("/proc"), 0);
    errno = 0;
    EXPECT_EQ(os.openDirectory("/etc"), -1) << "this machine's /etc is not below the root";
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    // Refused by the platform itself, so the result is the same when a privileged user runs the
    // tests.
    EXPECT_EQ(os.iopl(3), -1);
    EXPECT_EQ(errno, EPERM);
    std::string output;
    // The command would succeed in a real shell; -1 with no output shows that none was started.
    EXPECT_EQ(os.run("echo here", output), -1);
    EXPECT_EQ(output, "");
}

} // namespace
