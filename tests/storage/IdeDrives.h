// IDE drives of a machine directory: the /proc/ide tree and the identify data.
#ifndef TAMRIN_TEST_IDE_DRIVES_H
#define TAMRIN_TEST_IDE_DRIVES_H

#include "support/MachineDirectory.h"

#include <string>

namespace support {

// Drive `name` (hda to hdd) with its kernel texts; an empty text writes no file.
inline void ideDrive(const MachineDirectory& directory, const std::string& name, const std::string& media,
                     const std::string& model = "", const std::string& capacity = "")
{
    const std::string folder = "proc/ide/ide" + std::to_string((name[2] - 'a') / 2) + "/" + name + "/";
    if (!media.empty())
        directory.write(folder + "media", media);
    if (!model.empty())
        directory.write(folder + "model", model);
    if (!capacity.empty())
        directory.write(folder + "capacity", capacity);
}

// ATA identify data with `serial` in words 10 to 19.
inline std::string identify(const std::string& serial)
{
    std::string bytes(512, '\0');
    bytes.replace(20, serial.size(), serial);
    return bytes;
}

} // namespace support

#endif
