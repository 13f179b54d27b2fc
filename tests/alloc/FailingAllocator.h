// An allocator that refuses one allocation: this test binary replaces operator new and
// delete (FailingAllocator.cpp) so that allocation number n, counted from when it was
// armed, fails as it would under an address-space limit.
#ifndef TAMRIN_TEST_FAILING_ALLOCATOR_H
#define TAMRIN_TEST_FAILING_ALLOCATOR_H

namespace support {

// Counts the allocations made while it lives, and fails the `failing`-th of them (from
// 1; 0 fails none): std::bad_alloc, or null from the nothrow forms.
class FailingAllocations {
public:
    explicit FailingAllocations(long failing = 0);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    long made() const; // allocations asked for so far
    bool failed() const; // whether the failing one was reached
};

} // namespace support

#endif
