/*
 * Replaces the global operator new and delete of the whole binary so that one chosen allocation
 * can be refused. The throwing forms go through allocateOrThrow and the nothrow forms through
 * allocateOrNull; both ask refused() first, which counts only while a FailingAllocations object
 * has armed it. The state is a single set of globals, so only one such object may live at a time.
 * Memory comes from malloc or aligned_alloc, which is why every delete can be a plain free.
 */
#include "alloc/FailingAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> armed{false};
std::atomic<long> count{0};
std::atomic<long> failing{0};

// True when this allocation is the one to refuse.
bool refused()
{
    // Unarmed allocations stop at the first operand and are not counted. With failing at 3, counts
    // 1 and 2 pass, 3 is refused and 4 passes again; 0 never matches, as the count starts at 1.
    return armed && ++count == failing;
}

void* allocate(std::size_t size, std::size_t alignment)
{
    // malloc(0) may return null, which would look like exhaustion, while new must give a real
    // pointer even for size zero.
    if (size == 0)
        size = 1;
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc asks: 100 bytes at
    // 64 become 128.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment = 0)
{
    if (refused())
        throw std::bad_alloc();
    void* p = allocate(size, alignment);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* allocateOrNull(std::size_t size, std::size_t alignment = 0) noexcept
{
    return refused() ? nullptr : allocate(size, alignment);
}

} // namespace

namespace support {

FailingAllocations::FailingAllocations(long failingAllocation)
{
    count = 0;
    failing = failingAllocation;
    // Arming comes last, once the count and the target are in place.
    armed = true;
}

FailingAllocations::~FailingAllocations() { armed = false; }

long FailingAllocations::made() const { return count; }

bool FailingAllocations::failed() const { return failing > 0 && count >= failing; }

} // namespace support

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateOrThrow(size, std::size_t(alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateOrThrow(size, std::size_t(alignment)); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size, std::size_t(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size, std::size_t(alignment));
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
