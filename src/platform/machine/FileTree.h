// Files under /proc and /dev of the simulated machine, served from proc/ and dev/ of
// its directory: kernel texts such as proc/ide/ide0/hda/media, and raw disk images such
// as dev/hda (sparse files are fine). Directories are directories. dev/NAME.identify
// holds the 512 bytes of ATA identify data that HDIO_GET_IDENTITY returns for dev/NAME.
#ifndef TAMRIN_MACHINE_FILE_TREE_H
#define TAMRIN_MACHINE_FILE_TREE_H

#include "platform/machine/Component.h"

#include <string>

namespace tamrin::platform::machine {

class FileTree final : public Component {
public:
    explicit FileTree(const std::string& directory);

    bool open(const std::string& path, std::shared_ptr<Device>& device, int& error) override;
    bool openDirectory(const std::string& path, int& error) override;

private:
    // Where `path` lies in the directory; false for a path this part does not serve.
    bool locate(const std::string& path, std::string& local) const;

    std::string directory_;
};

} // namespace tamrin::platform::machine

#endif
