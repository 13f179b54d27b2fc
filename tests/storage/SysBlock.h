// Disks of a machine directory as current kernels show them: each disk's directory
// under its device's in sys/devices/, sys/block/NAME a link to it, and its `device`
// link back up to the device, which holds model, serial and firmware files.
#ifndef TAMRIN_TEST_SYS_BLOCK_H
#define TAMRIN_TEST_SYS_BLOCK_H

#include "support/MachineDirectory.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace support {

struct SysDisk {
    std::string name;
    std::string device;    // the device's directory below sys/devices/
    std::string directory; // the disk's directory below sys/devices/
    // Files by their path below the disk's directory ("queue/rotational", "serial",
    // "device/model": the device's); an empty text writes no file.
    std::map<std::string, std::string> files;

    // Sets a file, or removes it with an empty text.
    SysDisk& with(const std::string& file, const std::string& text)
    {
        files[file] = text;
        return *this;
    }
};

// A disk of `sectors` (512-byte units) that spins, on `device`, in its `block/NAME`.
inline SysDisk sysDisk(const std::string& name, const std::string& device, uint64_t sectors,
                       const std::string& directory = "")
{
    SysDisk disk{name, device, directory.empty() ? device + "/block/" + name : directory, {}};
    disk.with("size", std::to_string(sectors) + "\n")
        .with("queue/logical_block_size", "512\n")
        .with("queue/rotational", "1\n");
    return disk;
}

// The devices of each transport as the kernel names them; `n` tells them apart.
inline std::string ataDevice(int n)
{
    const std::string host = std::to_string(n);
    return "pci0000:00/0000:00:1f.2/ata" + std::to_string(n + 1) + "/host" + host + "/target" + host + ":0:0/" +
           host + ":0:0:0";
}
inline std::string usbDevice(int n)
{
    const std::string host = std::to_string(6 + n);
    return "pci0000:00/0000:00:14.0/usb2/2-" + std::to_string(n + 1) + "/2-1:1.0/host" + host + "/target" + host +
           ":0:0/" + host + ":0:0:0";
}
inline std::string sasDevice(int n)
{
    const std::string id = "2:" + std::to_string(n);
    return "pci0000:00/0000:00:03.0/host2/port-" + id + "/end_device-" + id + "/target2:0:" + std::to_string(n) +
           "/2:0:" + std::to_string(n) + ":0";
}
inline std::string virtioScsiDevice(int n)
{
    return "pci0000:00/0000:00:06.0/virtio3/host4/target4:0:" + std::to_string(n) + "/4:0:" + std::to_string(n) + ":0";
}
inline std::string nvmeDevice(int n)
{
    return "pci0000:00/0000:00:05.0/nvme/nvme" + std::to_string(n);
}
inline std::string virtioDevice(int n) { return "pci0000:00/0000:00:04.0/virtio" + std::to_string(n); }

// An NVMe namespace: its directory is right under its controller's.
inline SysDisk nvmeDisk(const std::string& name, int controller, uint64_t sectors)
{
    return sysDisk(name, nvmeDevice(controller), sectors, nvmeDevice(controller) + "/" + name)
        .with("queue/rotational", "0\n");
}

// Writes `disk` into the machine directory.
inline void addDisk(const MachineDirectory& directory, const SysDisk& disk)
{
    namespace fs = std::filesystem;
    const fs::path root(directory.path());
    const std::string devices = "sys/devices/";
    for (const auto& [file, text] : disk.files) {
        if (text.empty())
            continue;
        const bool ofDevice = file.compare(0, 7, "device/") == 0;
        directory.write(devices + (ofDevice ? disk.device + file.substr(6) : disk.directory + "/" + file), text);
    }
    fs::create_directories(root / devices / disk.directory);
    fs::create_directories(root / devices / disk.device);
    fs::create_directories(root / "sys/block");
    fs::create_symlink(fs::path("../devices") / disk.directory, root / "sys/block" / disk.name);
    fs::create_symlink(fs::path(disk.device).lexically_relative(disk.directory), root / devices / disk.directory / "device");
}

// The unit serial number page of `serial` as the kernel gives it in vpd_pg80.
inline std::string unitSerialPage(const std::string& serial)
{
    return std::string("\x00\x80\x00", 3) + char(serial.size()) + serial;
}

} // namespace support

#endif
