// Files under /proc and /dev of the simulated machine.
#include "platform/machine/Machine.h"
#include "support/MachineDirectory.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using tamrin::platform::machine::Machine;

// Loops until a read returns 0 or less, so a failed read ends the text just as the end of the file
// does; callers notice it only because the text then differs. The 17 bytes of the model text
// arrive as 7, 7 and 3, which shows that each read continues where the last one stopped.
std::string readAll(Machine& machine, int fd)
{
    std::string text;
    char chunk[7]; // small reads: the position moves on
    ssize_t got;
    while ((got = machine.read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, size_t(got));
    return text;
}

TEST(FileTree, KernelTextsAndDirectories)
{
    support::MachineDirectory directory;
    directory.write("proc/ide/ide0/hda/model", "QUANTUM FIREBALL\n");
    Machine machine(directory.path());
    const int fd = machine.open("/proc/ide/ide0/hda/model", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(readAll(machine, fd), "QUANTUM FIREBALL\n");
    EXPECT_EQ(machine.close(fd), 0);
    // Success is 0, not a descriptor, so nothing has to be closed after these calls. A trailing
    // slash on a directory's path is accepted too.
    EXPECT_EQ(machine.openDirectory("/proc/ide"), 0);
    EXPECT_EQ(machine.openDirectory("/proc/ide/ide0/hda/"), 0);
    EXPECT_EQ(machine.openDirectory("/proc/ide/ide0/hda/model"), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(machine.openDirectory("/proc/ide/ide1"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(machine.open("/proc/ide/ide0/hdb/model", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    const int dir = machine.open("/proc/ide", O_RDONLY); // opens, as on Linux, but reads fail
    ASSERT_GE(dir, 0);
    char byte;
    EXPECT_EQ(machine.read(dir, &byte, 1), -1);
    EXPECT_EQ(errno, EISDIR);
    machine.close(dir);
}

TEST(FileTree, NothingOutsideTheDirectoryIsReached)
{
    support::MachineDirectory directory;
    directory.write("proc/stat", "cpu 1 2 3 4\n");
    directory.write("dev/mem", "not physical memory");
    directory.write("secret", "outside proc and dev");
    Machine machine(directory.path());
    // Several of these name files that do exist in the directory: "secret" lies beside proc, and
    // dev/mem is refused although it was written above. "/process/stat" shares only its first
    // letters with /proc, so a plain prefix test would not do, and "proc/stat" names a real file
    // but is not absolute.
    for (const char* path : {"/proc/../secret", "/proc/./../../etc/passwd", "/dev/mem", "/etc/passwd",
                             "/process/stat", "proc/stat", "//dev/./mem"}) {
        EXPECT_EQ(machine.open(path, O_RDONLY), -1) << path;
        EXPECT_EQ(machine.openDirectory(path), -1) << path;
    }
    // The counterpart to the refusals: a doubled slash and a "." do not by themselves make a path
    // unreachable.
    EXPECT_GE(machine.open("/proc//./stat", O_RDONLY), 0);
}

TEST(FileTree, SparseDiskImageIsReadAtAnyPosition)
{
    for (const char* name : {"hda", "sda", "nvme0n1", "vda"}) {
        support::MachineDirectory directory;
        directory.write(std::string("dev/") + name, "");
        const std::string image = directory.path() + "/dev/" + name;
        const uint64_t far = 5ULL << 30; // beyond 4 GiB
        // Growing the empty file leaves a hole, so the image is over 5 GiB long but takes hardly
        // any space on a file system with sparse files.
        std::filesystem::resize_file(image, far + 512);
        // Opening with both in and out keeps the existing length, where out alone would truncate
        // the image. The temporary stream is destroyed at the end of this statement, so the bytes
        // are in the file before the machine opens it.
        std::fstream(image, std::ios::in | std::ios::out | std::ios::binary).seekp(std::streamoff(far)) << "EBR";
        Machine machine(directory.path());
        const int fd = machine.open((std::string("/dev/") + name).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0) << name;
        int64_t position = 0;
        // The position goes in as two halves: 5 GiB is 0x140000000, hence 1 and 0x40000000. If the
        // high half were lost, the read would land at 1 GiB, inside the hole, and return zeros in
        // place of "EBR".
        ASSERT_EQ(machine.llseek(fd, uint32_t(far >> 32), uint32_t(far), &position, SEEK_SET), 0) << name;
        EXPECT_EQ(uint64_t(position), far) << name;
        char bytes[4] = {};
        EXPECT_EQ(machine.read(fd, bytes, 3), 3) << name;
        EXPECT_STREQ(bytes, "EBR") << name;
        // The image is exactly far + 512 bytes long, so this seek to its end succeeds and the read
        // after it gives 0, not an error.
        EXPECT_EQ(machine.lseek(fd, int64_t(far) + 512, SEEK_SET), int64_t(far) + 512) << name;
        EXPECT_EQ(machine.read(fd, bytes, 3), 0) << name << ": the end of the disk";
        machine.close(fd);
    }
}

TEST(FileTree, IdentifyDataAnswersTheIdentityRequest)
{
    support::MachineDirectory directory;
    directory.write("dev/hda", std::string(1024, '\0'));
    // 20 + 6 + 486 makes the 512 bytes that identify data must have, with the serial number at
    // offset 20, where the checks below look for it.
    directory.write("dev/hda.identify", std::string(20, 'i') + "SERIAL" + std::string(486, ' '));
    directory.write("dev/hdb", std::string(1024, '\0'));
    directory.write("dev/hdc", std::string(1024, '\0'));
    // Only 5 bytes, so the request on hdc must fail and be reported, while hdb, with no such file
    // at all, fails silently.
    directory.write("dev/hdc.identify", "short");
    directory.write("dev/sda", std::string(1024, '\0'));
    directory.write("dev/sda.identify", std::string(20, 's') + "SATA-SERIAL" + std::string(481, ' '));
    std::filesystem::create_directories(directory.path() + "/dev/disk/by-id");
    std::filesystem::create_symlink("../../sda", directory.path() + "/dev/disk/by-id/ata-DISK");
    testing::internal::CaptureStderr();
    Machine machine(directory.path());
    unsigned char identify[512] = {};
    const int hda = machine.open("/dev/hda", O_RDONLY);
    EXPECT_EQ(machine.ioctl(hda, 0x030D, identify), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(identify) + 20, 6), "SERIAL");
    EXPECT_EQ(machine.ioctl(hda, 0x0301, identify), -1); // another request
    EXPECT_EQ(errno, ENOTTY);
    // No identify file exists under the link's name, so the data has to be found through the node
    // that the link leads to.
    for (const char* sda : {"/dev/sda", "/dev/disk/by-id/ata-DISK"}) { // the node's own data
        const int fd = machine.open(sda, O_RDONLY);
        EXPECT_EQ(machine.ioctl(fd, 0x030D, identify), 0) << sda;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(identify) + 20, 11), "SATA-SERIAL") << sda;
        machine.close(fd);
    }
    for (const char* device : {"/dev/hdb", "/dev/hdc"}) {
        const int fd = machine.open(device, O_RDONLY);
        EXPECT_EQ(machine.ioctl(fd, 0x030D, identify), -1) << device;
        EXPECT_EQ(errno, EINVAL) << device;
        machine.close(fd);
    }
    machine.close(hda);
    // The comparison is exact: one message for hdc, and nothing for hdb or for the request that
    // was not supported.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tamrin: " + directory.path() +
                  "/dev/hdc.identify: expected the 512 bytes of ATA identify data; the request fails\n");
}

} // namespace
