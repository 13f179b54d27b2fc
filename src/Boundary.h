// The edge between the library and its caller. An agent calls the exports from C and
// cannot catch a C++ exception: one that left an export (an allocation refused under an
// address-space limit, say) would end the agent. Every export runs its body through
// AtBoundary, which turns any exception into the export's failure result. The guard
// flags are held by FlagHold, so that an exception clears them as a finished call does.
#ifndef TAMRIN_BOUNDARY_H
#define TAMRIN_BOUNDARY_H

#include <atomic>

namespace tamrin {

// The body's result, or `failure` when the body throws. `cleanup` runs before `failure`
// is returned, for what an interrupted call must not leave behind (a half-made object).
template <typename Result, typename Body, typename Cleanup>
Result AtBoundary(Result failure, Body body, Cleanup cleanup) noexcept
{
    try {
        return body();
    } catch (...) {
        try {
            cleanup();
        } catch (...) {
        }
        return failure;
    }
}

template <typename Result, typename Body>
Result AtBoundary(Result failure, Body body) noexcept
{
    return AtBoundary(failure, body, [] {});
}

// The exports that return nothing: an exception ends the call.
template <typename Body>
void AtBoundary(Body body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

// Clears a guard flag when the call that set it ends, by return or by exception.
class FlagHold {
public:
    explicit FlagHold(std::atomic<int>& flag) : flag_(flag) {}
    ~FlagHold() { flag_ = 0; }
    FlagHold(const FlagHold&) = delete;
    FlagHold& operator=(const FlagHold&) = delete;

private:
    std::atomic<int>& flag_;
};

} // namespace tamrin

#endif
