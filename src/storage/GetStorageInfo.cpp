#include "storage/storage.h"

#include "Boundary.h"
#include "Messages.h"
#include "platform/Platform.h"
#include "storage/Disks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tamrin::storage {

DiskList ListDisksForRecord(platform::Platform& machine)
{
    DiskList list = ListDisks(machine);
    if (!list.ideTree)
        std::fputs(tamrin::messages::NoIdeDevices, stdout);
    return list;
}

} // namespace tamrin::storage

void stripret(char* str) { StripNewline(str); }

namespace {

// The IDE disks from entry 0 on, then the disks of /sys/block without a gap.
void ListDrives(StorageInformation* SI)
{
    using namespace tamrin::storage;
    tamrin::platform::Platform& machine = tamrin::platform::current();
    const DiskList list = ListDisksForRecord(machine);
    // What the IDE walk left in the slot after its last disk stays there until a disk of
    // /sys/block takes the slot.
    if (!list.ideLeftover.empty())
        std::memcpy(SI->driveArray[list.ide].type, list.ideLeftover.data(),
                    std::min(list.ideLeftover.size(), sizeof SI->driveArray[0].type));
    for (size_t d = 0; d < list.disks.size(); ++d) {
        const Disk& disk = list.disks[d];
        if (disk.transport == Transport::Ide)
            ReadIdeDrive(machine, disk, SI->driveArray[d]);
        else
            ReadSysBlockDrive(machine, disk, SI->driveArray[d]);
    }
    SI->quantityIDE = list.ide;
    SI->quantitySCSI = int(list.disks.size()) - list.ide;
}

} // namespace

// An exception (a refused allocation) ends the listing, never the caller.
void GetStorageInfo(StorageInformation* SI)
{
    tamrin::AtBoundary([&] { ListDrives(SI); });
}
