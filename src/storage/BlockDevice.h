// Whole logical blocks of one disk: what the partition-table walk reads, and what a
// caller can watch it read.
#ifndef TAMRIN_STORAGE_BLOCK_DEVICE_H
#define TAMRIN_STORAGE_BLOCK_DEVICE_H

#include "platform/Platform.h"

#include <cstdint>
#include <functional>

namespace tamrin::storage {

class BlockDevice {
public:
    virtual ~BlockDevice() = default;
    // Reads `count` blocks from block `first` into `buffer` (count * blockSize() bytes);
    // false unless every byte was read.
    virtual bool read(uint64_t first, uint32_t count, unsigned char* buffer) = 0;
    virtual uint32_t blockSize() const = 0;
    // The blocks of the disk; 0 when not known (a read past the end then fails).
    virtual uint64_t blocks() const = 0;
};

// Told of every read that succeeded: its byte offset on the disk and its length.
using ReadObserver = std::function<void(uint64_t offset, uint64_t length)>;

// The blocks of a descriptor open on the platform, positioned with the 64-bit seek.
class PlatformBlocks final : public BlockDevice {
public:
    PlatformBlocks(platform::Platform& machine, int fd, uint32_t blockSize, uint64_t blocks,
                   ReadObserver observe = {});

    bool read(uint64_t first, uint32_t count, unsigned char* buffer) override;
    uint32_t blockSize() const override { return blockSize_; }
    uint64_t blocks() const override { return blocks_; }

private:
    platform::Platform& machine_;
    int fd_;
    uint32_t blockSize_;
    uint64_t blocks_;
    ReadObserver observe_;
};

} // namespace tamrin::storage

#endif
