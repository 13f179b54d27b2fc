/*
 * Turns a block range into one seek and one full-length read, telling the observer only after both
 * succeed.
 */
#include "storage/BlockDevice.h"

#include <unistd.h>
#include <utility>

namespace tamrin::storage {

PlatformBlocks::PlatformBlocks(platform::Platform& machine, int fd, uint32_t blockSize, uint64_t blocks,
                               ReadObserver observe)
    : machine_(machine), fd_(fd), blockSize_(blockSize), blocks_(blocks), observe_(std::move(observe))
{
}

bool PlatformBlocks::read(uint64_t first, uint32_t count, unsigned char* buffer)
{
    // Subtracting avoids overflow in first + count: with 100 blocks, 3 from block 98 are refused
    // as 3 > 2. A zero blocks_ skips the check.
    if (blocks_ && (first >= blocks_ || count > blocks_ - first))
        return false;
    // Keeps the byte offset from wrapping; blockSize_ must not be zero.
    if (first > UINT64_MAX / blockSize_)
        return false;
    const uint64_t offset = first * blockSize_;
    const uint64_t length = uint64_t(count) * blockSize_;
    int64_t reached = 0;
    if (machine_.llseek(fd_, uint32_t(offset >> 32), uint32_t(offset), &reached, SEEK_SET) != 0 ||
        uint64_t(reached) != offset)
        return false;
    if (machine_.read(fd_, buffer, size_t(length)) != ssize_t(length))
        return false;
    if (observe_)
        observe_(offset, length);
    return true;
}

} // namespace tamrin::storage
