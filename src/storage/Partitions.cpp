/*
 * Opens a listed disk read-only, lets its transport choose block size and table rules, and leaves
 * the walk to ReadTable; also builds partition device names.
 */
#include "storage/PartitionTable.h"

#include <cctype>
#include <fcntl.h>

namespace tamrin::storage {

namespace {

const uint32_t IdeSectorSize = 512;

} // namespace

std::vector<FoundPartition> ReadPartitions(platform::Platform& machine, const Disk& disk, const ReadObserver& observe)
{
    const platform::Opened device(machine, machine.open(disk.path.c_str(), O_RDONLY));
    const int fd = device.fd();
    if (fd < 0)
        return {};
    // Disk sectors are 512-byte units whatever the block size: 80 of them make 10 blocks of 4096
    // bytes.
    const bool ide = disk.transport == Transport::Ide;
    // An IDE disk's size is not known here: its reads end where its device ends.
    PlatformBlocks blocks(machine, fd, ide ? IdeSectorSize : disk.blockSize,
                          ide ? 0 : disk.sectors * 512 / disk.blockSize, observe);
    return ReadTable(blocks, ide ? TableRules::Ide : TableRules::Current);
}

std::string PartitionName(const Disk& disk, unsigned number)
{
    // Without the p, partition 1 of mmcblk0 would read as mmcblk01.
    const bool endsInDigit = !disk.name.empty() && std::isdigit((unsigned char)disk.name.back());
    return "/dev/" + disk.name + (endsInDigit ? "p" : "") + std::to_string(number);
}

} // namespace tamrin::storage
