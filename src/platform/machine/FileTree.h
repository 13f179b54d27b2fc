// Files under /proc, /sys and /dev of the simulated machine, served from proc/, sys/ and
// dev/ of its directory: kernel texts such as proc/ide/ide0/hda/media and
// sys/block/sda/size, and raw disk images such as dev/sda (sparse files are fine).
// Directories are directories and can be listed. dev/NAME.identify holds the 512 bytes
// of ATA identify data that HDIO_GET_IDENTITY returns for dev/NAME.
//
// Symbolic links are followed as the kernel follows them: a relative target from the
// link's own directory, a target that begins with '/' from the machine's root. A link
// that leads out of the directory, or to something that is not under /proc, /sys or
// /dev, behaves as absent.
//
// Files that other parts derive (PCI configuration space as the kernel's sysfs shows it)
// are served beside the directory's own, each folder above them a directory.
#ifndef TAMRIN_MACHINE_FILE_TREE_H
#define TAMRIN_MACHINE_FILE_TREE_H

#include "platform/machine/Component.h"

#include <map>
#include <set>
#include <string>

namespace tamrin::platform::machine {

class FileTree final : public Component {
public:
    // `derived`: paths as the machine shows them ("/sys/bus/pci/devices/.../config") and
    // their bytes.
    explicit FileTree(const std::string& directory,
                      std::map<std::string, std::string> derived = {});

    bool open(const std::string& path, std::shared_ptr<Device>& device, int& error) override;
    bool openDirectory(const std::string& path, int& error) override;
    bool listDirectory(const std::string& path, std::vector<std::string>& names, int& error) override;
    bool resolvePath(const std::string& path, std::string& resolved, int& error) override;

private:
    // Where `path` leads in the machine's view, every link followed; false with `error`.
    bool resolve(const std::string& path, std::string& resolved, int& error) const;
    // Where a path of the served sources lies in the directory: false for a path this
    // part does not serve, or that leads nowhere (`error` then says why).
    bool locate(const std::string& path, std::string& local, std::string& resolved, int& error) const;

    std::string directory_;
    std::map<std::string, std::string> derivedFiles_;
    std::map<std::string, std::set<std::string>> derivedFolders_; // with the names in each
};

} // namespace tamrin::platform::machine

#endif
