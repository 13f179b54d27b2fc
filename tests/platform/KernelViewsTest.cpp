// The kernel's views of current machines on the simulated machine: sys/ served as files,
// directories listed, links followed inside the machine directory only, and the PCI view
// that pci.txt gives.
#include "platform/machine/Machine.h"
#include "support/MachineDirectory.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using tamrin::platform::machine::Machine;
namespace fs = std::filesystem;

using support::startMachine;

// The whole file at `path` as the machine shows it; "absent: ERRNO" when it does not open.
std::string contents(Machine& machine, const std::string& path)
{
    // A failed open becomes text, such as "absent: 2" for ENOENT, so that a test can compare
    // presence, content and error number in a single expectation.
    const int fd = machine.open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return "absent: " + std::to_string(errno);
    std::string bytes;
    char chunk[5]; // small reads: the position moves on
    ssize_t got;
    while ((got = machine.read(fd, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, size_t(got));
    machine.close(fd);
    return bytes;
}

// The vector starts with a stale name, so a listing that appended to it instead of replacing its
// content would show up in the result. Sorting makes the comparison independent of the order in
// which entries are delivered.
std::vector<std::string> sortedListing(Machine& machine, const char* path)
{
    std::vector<std::string> names{"left over"};
    EXPECT_EQ(machine.listDirectory(path, names), 0) << path;
    std::sort(names.begin(), names.end());
    return names;
}

// The name is relative to the directory, while the target is stored exactly as given and need not
// exist. A relative target therefore counts from the folder that holds the link, which is created
// here if it is missing.
void link(const support::MachineDirectory& directory, const std::string& name, const std::string& target)
{
    fs::create_directories(fs::path(directory.path() + "/" + name).parent_path());
    fs::create_symlink(target, directory.path() + "/" + name);
}

// A SATA disk laid out as the kernel lays it out: the disk's directory under its
// controller's device, /sys/block/sda a link to it, and its device link back up.
const char SataDevice[] = "/sys/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0";

void sataDisk(const support::MachineDirectory& directory)
{
    // The constant is an absolute path as the machine sees it; dropping its leading slash turns it
    // into a name below the directory.
    const std::string device = std::string(SataDevice).substr(1);
    directory.write(device + "/model", "QEMU HARDDISK   \n");
    directory.write(device + "/block/sda/size", "2097152\n");
    directory.write(device + "/block/sda/queue/logical_block_size", "512\n");
    directory.write(device + "/block/sda/sda1/start", "2048\n");
    // Counted from block/sda, three steps up pass block and 0:0:0:0 and reach target0:0:0, from
    // where the link goes down into 0:0:0:0 again. This makes a cycle: the disk leads to its
    // device, and the device contains the disk.
    link(directory, device + "/block/sda/device", "../../../0:0:0:0");
    link(directory, "sys/block/sda", "../devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda");
}

TEST(KernelViews, FilesUnderSysReadAsWritten)
{
    support::MachineDirectory directory;
    // The explicit lengths matter because both tables contain zero bytes, at which a string built
    // from the bare literal would end. This one comes to 9 + 15 = 24 bytes, and reading it back
    // whole shows that the content is treated as binary.
    const std::string entry = std::string("_SM3_\x4c\x18\x03\x00", 9) + std::string(15, '\x01');
    const std::string table = std::string("\x7f\x04\x00\x00\x00\x00", 6);
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"sys/firmware/dmi/tables/smbios_entry_point", entry},
        {"sys/firmware/dmi/tables/DMI", table},
        {"sys/firmware/efi/systab", "ACPI20=0x3f77e014\nSMBIOS3=0x3f51e000\nSMBIOS=0x3f51f000\n"},
        {"sys/block/nvme0n1/queue/logical_block_size", "4096\n"},
        {"sys/block/nvme0n1/device/firmware_rev", "1.0     \n"},
        {"sys/block/vda/serial", "virtio-serial\n"},
    };
    for (const auto& file : files)
        directory.write(file.name, file.bytes);
    std::string messages;
    auto machine = startMachine(directory, &messages);
    // Starting with these files must give no message at all.
    EXPECT_EQ(messages, "");
    for (const auto& file : files)
        EXPECT_EQ(contents(*machine, std::string("/") + file.name), file.bytes) << file.name;
    // A neighbouring file that was not written is reported as missing, not as empty.
    EXPECT_EQ(contents(*machine, "/sys/block/nvme0n1/removable"), "absent: " + std::to_string(ENOENT));
}

TEST(KernelViews, DirectoriesListTheirEntriesAndFailAsOnLinux)
{
    support::MachineDirectory directory;
    for (const char* disk : {"vda", "sda", "nvme0n1"})
        directory.write(std::string("sys/block/") + disk + "/size", "8\n");
    directory.write("proc/stat", "cpu 1 2 3 4\n");
    auto machine = startMachine(directory);
    EXPECT_EQ(sortedListing(*machine, "/sys/block"), (std::vector<std::string>{"nvme0n1", "sda", "vda"}));
    EXPECT_EQ(sortedListing(*machine, "/sys/block/sda/"), std::vector<std::string>{"size"});
    EXPECT_EQ(sortedListing(*machine, "/sys"), std::vector<std::string>{"block"});
    const struct {
        const char* path;
        int error;
    } failures[] = {
        {"/sys/block/sda/size", ENOTDIR},
        {"/sys/class", ENOENT},
        {"/sys/../sys/class", ENOENT},
        {"/etc", ENOENT},
        {"/dev/mem", ENOENT},
    };
    // Each failure must return -1, set its own errno and also empty the caller's vector, so the
    // stale name may not survive. Clearing errno first keeps the previous row's value from passing
    // for this one's.
    for (const auto& failure : failures) {
        std::vector<std::string> names{"left over"};
        errno = 0;
        EXPECT_EQ(machine->listDirectory(failure.path, names), -1) << failure.path;
        EXPECT_EQ(errno, failure.error) << failure.path;
        EXPECT_TRUE(names.empty()) << failure.path;
    }
}

TEST(KernelViews, LinksAreFollowedAsTheKernelsAre)
{
    support::MachineDirectory directory;
    sataDisk(directory);
    directory.write("sys/devices/virtio1/block/vda/size", "16\n");
    // An absolute target starts at the machine's root, not the host's; otherwise this link would
    // look for the disk in the host's own /sys.
    link(directory, "sys/block/vda", "/sys/devices/virtio1/block/vda"); // from the machine's root
    directory.write("dev/sda", "MBR");
    link(directory, "dev/disk/by-id/ata-QEMU_HARDDISK", "../../sda");
    auto machine = startMachine(directory);

    EXPECT_EQ(contents(*machine, "/sys/block/sda/device/model"), "QEMU HARDDISK   \n");
    EXPECT_EQ(contents(*machine, "/sys/block/sda/queue/logical_block_size"), "512\n");
    // Goes through two links, up to the device and down into the same disk again, so links in the
    // middle of a path have to be followed as well as one at its end.
    EXPECT_EQ(contents(*machine, "/sys/block/sda/device/block/sda/sda1/start"), "2048\n");
    // Cancelling "device/.." as text would leave /sys/block/sda/0:0:0:0/model, which does not
    // exist. Following the link first makes ".." step up to target0:0:0, where 0:0:0:0 is found.
    EXPECT_EQ(contents(*machine, "/sys/block/sda/device/../0:0:0:0/model"), "QEMU HARDDISK   \n")
        << ".. after a link steps up from where the link leads";
    EXPECT_EQ(contents(*machine, "/sys/block/vda/size"), "16\n");
    EXPECT_EQ(contents(*machine, "/dev/disk/by-id/ata-QEMU_HARDDISK"), "MBR");
    EXPECT_EQ(sortedListing(*machine, "/sys/block"), (std::vector<std::string>{"sda", "vda"}));
    // The link "device" is listed under its own name beside the real entries.
    EXPECT_EQ(sortedListing(*machine, "/sys/block/sda"),
              (std::vector<std::string>{"device", "queue", "sda1", "size"}));
    EXPECT_EQ(machine->openDirectory("/sys/block/sda/device"), 0);

    const struct {
        const char* path;
        std::string resolved;
    } resolutions[] = {
        {"/sys/block/sda/device", SataDevice},
        {"/sys/block/sda", std::string(SataDevice) + "/block/sda"},
        {"/sys/block/sda/device/../../", "/sys/devices/pci0000:00/0000:00:1f.2/ata1/host0"},
        {"/sys/block/vda", "/sys/devices/virtio1/block/vda"},
        {"//sys/./block", "/sys/block"},
        {"/dev/disk/by-id/ata-QEMU_HARDDISK", "/dev/sda"},
    };
    // Resolution gives the absolute path with links, "." and doubled or trailing slashes removed.
    // For "/sys/block/sda/device/../../" the link leads to 0:0:0:0 first, and the two steps up
    // then pass target0:0:0 and end at host0; as mere text it would have been /sys/block.
    for (const auto& resolution : resolutions) {
        std::string resolved = "unset";
        EXPECT_EQ(machine->resolvePath(resolution.path, resolved), 0) << resolution.path;
        EXPECT_EQ(resolved, resolution.resolved) << resolution.path;
    }
    std::string resolved;
    errno = 0;
    EXPECT_EQ(machine->resolvePath("/sys/block/sdb", resolved), -1);
    EXPECT_EQ(errno, ENOENT);
    // Here "size" exists but is a file, so a further step below it is ENOTDIR, unlike the missing
    // disk above, which is ENOENT.
    EXPECT_EQ(machine->resolvePath("/sys/block/sda/size/x", resolved), -1);
    EXPECT_EQ(errno, ENOTDIR);
}

TEST(KernelViews, NoLinkLeadsOutOfTheMachineDirectory)
{
    // The machine's root is a subfolder of this directory, which gives the escaping links a real
    // file to hit. On the host, sys/up does reach "secret", so ENOENT here comes from the
    // machine's own resolution and not from a missing target.
    support::MachineDirectory outer; // holds the machine and a file beside it
    outer.write("secret", "outside the machine\n");
    outer.write("machine/smbios.bin.note", "the directory's own file\n");
    const std::string root = outer.path() + "/machine";
    // Steps above the machine's root stay at the root, so "../../secret" from sys becomes /secret,
    // which is not served. A link that names itself has no end and gives ELOOP, whereas one with a
    // missing target is plain ENOENT.
    const struct {
        const char* name;
        std::string target;
        int error;
    } links[] = {
        {"sys/up", "../../secret", ENOENT},                        // above the machine's root
        {"sys/a/b/deep", "../../../../../../../../../../etc", ENOENT},
        {"sys/host", outer.path() + "/secret", ENOENT},            // read from the machine's root
        {"sys/etc", "/etc/passwd", ENOENT},                        // the machine's /etc: not served
        {"sys/own", "../smbios.bin.note", ENOENT},                 // the directory's own files
        {"sys/loop", "loop", ELOOP},
        {"sys/dangling", "nothing", ENOENT},
    };
    for (const auto& entry : links)
        link(outer, std::string("machine/") + entry.name, entry.target);
    link(outer, "machine/dev/up", "../../secret");
    // What the machine prints while it starts is captured and dropped, since only the lookups
    // matter to this test.
    testing::internal::CaptureStderr();
    Machine machine(root);
    testing::internal::GetCapturedStderr();
    for (const auto& entry : links) {
        const std::string path = std::string("/") + entry.name;
        // A failed resolution must leave the caller's string as it was, in contrast to a failed
        // listing, which empties its vector.
        std::string resolved = "unset";
        std::vector<std::string> names;
        errno = 0;
        EXPECT_EQ(machine.open(path.c_str(), O_RDONLY), -1) << path;
        EXPECT_EQ(errno, entry.error) << path;
        EXPECT_EQ(machine.openDirectory(path.c_str()), -1) << path;
        EXPECT_EQ(machine.listDirectory(path.c_str(), names), -1) << path;
        errno = 0;
        EXPECT_EQ(machine.resolvePath(path.c_str(), resolved), -1) << path;
        EXPECT_EQ(errno, entry.error) << path;
        EXPECT_EQ(resolved, "unset") << path;
    }
    // The same escape is tried from dev, so the rule is not one for sys alone.
    EXPECT_EQ(contents(machine, "/dev/up"), "absent: " + std::to_string(ENOENT));
    // None of the refused opens, directory checks and listings may leave a descriptor behind.
    EXPECT_EQ(machine.openDescriptors(), 0u);
}

// Between them the functions cover the forms a dump can take: addresses with and without a domain,
// a domain other than 0, rows that end early, a jump from row 00 to row f0, and a final row of
// just 4 bytes.
const char PciDump[] =
    "00:00.0 Host bridge: Intel Corporation 82G33/G31/P35/P31 Express DRAM Controller\n"
    "00: 86 80 c0 29 07 01 10 00 00 00 00 06 00 00 00 00\n"
    "10: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "20: 00 00 00 00 00 00 00 00 00 00 00 00 f4 1a 00 11\n"
    "30: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "0000:0b:00.0 Ethernet controller: Red Hat, Inc. Virtio network device\n"
    "00: f4 1a 41 10 07 05 10 00 01 00 00 02 00 00 00 00\n"
    "0001:80:1f.7 Unassigned class: a function in another domain\n"
    "00: 36 1b 0d 00 00 00 00 00 00 00 ff 00 00 00 00 00\n"
    "f0: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10\n"
    "ff:1f.7 Host bridge: the last slot of the last bus\n"
    "00: 86 80 00 00\n";

// The bytes a configuration file holds: the given ones, 0xFF in a gap.
std::string spaceOf(std::initializer_list<std::pair<size_t, std::string>> given, size_t size)
{
    // Filling first and overwriting afterwards leaves 0xFF wherever no part is given: with parts
    // at 0 and 0xF0 in 256 bytes, offsets 16 to 239 keep it. The parts must fit within the size,
    // because replacing past the end would lengthen the string or throw.
    std::string bytes(size, '\xFF');
    for (const auto& part : given)
        bytes.replace(part.first, part.second.size(), part.second);
    return bytes;
}

TEST(KernelViews, PciSysfsIsDerivedFromPciTxtInEveryDomain)
{
    support::MachineDirectory directory;
    directory.write("pci.txt", PciDump);
    directory.write("sys/block/sda/size", "8\n");
    std::string messages;
    auto machine = startMachine(directory, &messages);
    EXPECT_EQ(messages, "");
    // Addresses written without a domain appear with 0000 in front, so every name has the full
    // form.
    EXPECT_EQ(sortedListing(*machine, "/sys/bus/pci/devices"),
              (std::vector<std::string>{"0000:00:00.0", "0000:0b:00.0", "0000:ff:1f.7", "0001:80:1f.7"}));
    // "block" comes from a file in the directory and "bus" from pci.txt alone; the listing has to
    // merge the two.
    EXPECT_EQ(sortedListing(*machine, "/sys"), (std::vector<std::string>{"block", "bus"}));
    EXPECT_EQ(sortedListing(*machine, "/sys/bus"), std::vector<std::string>{"pci"});
    EXPECT_EQ(sortedListing(*machine, "/sys/bus/pci/devices/0000:0b:00.0"), std::vector<std::string>{"config"});
    // 12 + 32 + 4 + 16 makes the 64 bytes of the four rows, with the 4 bytes given in row 20
    // landing at offset 0x2C. The lengths are spelled out because of the zero bytes.
    const std::string hostBridge = std::string("\x86\x80\xc0\x29\x07\x01\x10\x00\x00\x00\x00\x06", 12) +
                                   std::string(32, '\0') + std::string("\xf4\x1a\x00\x11", 4) + std::string(16, '\0');
    // A configuration file ends with the last byte that the dump gives, so these are 64, 16, 256
    // and 4 bytes long. It is not padded to a standard size; only the gap before row f0 is filled.
    const struct {
        const char* function;
        std::string bytes;
    } spaces[] = {
        {"0000:00:00.0", hostBridge},
        {"0000:0b:00.0", std::string("\xf4\x1a\x41\x10\x07\x05\x10\x00\x01\x00\x00\x02", 12) + std::string(4, '\0')},
        {"0001:80:1f.7", spaceOf({{0, std::string("\x36\x1b\x0d\x00\x00\x00\x00\x00\x00\x00\xff", 11) +
                                          std::string(5, '\0')},
                                  {0xf0, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"}},
                                 256)},
        {"0000:ff:1f.7", std::string("\x86\x80\x00\x00", 4)},
    };
    for (const auto& space : spaces) {
        const std::string path = std::string("/sys/bus/pci/devices/") + space.function;
        EXPECT_EQ(contents(*machine, path + "/config"), space.bytes) << space.function;
        EXPECT_EQ(machine->openDirectory(path.c_str()), 0) << space.function;
        std::string resolved;
        // The derived entries are plain directories and files, not links, so their path resolves
        // to itself.
        EXPECT_EQ(machine->resolvePath((path + "/config").c_str(), resolved), 0);
        EXPECT_EQ(resolved, path + "/config");
    }
    EXPECT_EQ(contents(*machine, "/sys/bus/pci/devices/0000:00:01.0/config"), "absent: " + std::to_string(ENOENT));
    EXPECT_EQ(machine->openDirectory("/sys/bus/pci/devices/0000:00:00.0/config"), -1);
    EXPECT_EQ(errno, ENOTDIR);
    // Mechanism #1 still reaches domain 0 alone, bus 255 included.
    machine->outl(0x80FFFF00u, 0xCF8);
    // The address written above selects bus 0xFF, slot 0x1F, function 7 and register 0. The row's
    // bytes 86 80 00 00 are read with the lowest byte first, which gives 0x00008086. That address
    // has no field for a domain, so 0001:80:1f.7 can be seen only through sysfs.
    EXPECT_EQ(machine->inl(0xCFC), 0x00008086u);
}

// The replacement is complete, not a merge: once the directory has its own PCI tree, the functions
// in pci.txt vanish from sysfs. The one device used here is absent from the dump, so a mixture of
// both sources would show in the listing.
TEST(KernelViews, ADirectorysOwnPciSysfsReplacesTheDerivedOne)
{
    support::MachineDirectory directory;
    directory.write("pci.txt", PciDump);
    directory.write("sys/bus/pci/devices/0000:00:03.0/config", "own");
    auto machine = startMachine(directory);
    EXPECT_EQ(sortedListing(*machine, "/sys/bus/pci/devices"), std::vector<std::string>{"0000:00:03.0"});
    EXPECT_EQ(contents(*machine, "/sys/bus/pci/devices/0000:00:03.0/config"), "own");
    // This function is in pci.txt and would be served if the directory had no PCI tree, so a
    // lookup by name must not fall back to the dump either.
    EXPECT_EQ(contents(*machine, "/sys/bus/pci/devices/0000:00:00.0/config"), "absent: " + std::to_string(ENOENT));
}

} // namespace
