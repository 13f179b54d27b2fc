// What the parts of `capture` share: the machine directory being written, what went
// into it, and what could not be read.
#ifndef TAMRIN_TOOL_CAPTURE_H
#define TAMRIN_TOOL_CAPTURE_H

#include "Commands.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

struct Capturer {
    Context* context = nullptr;
    std::string root;      // "" for this machine
    std::string directory; // the machine directory written
    struct Written {
        std::string file, what;
    };
    std::vector<Written> written;
    std::vector<Problem> problems;
    std::string conf; // machine.conf: what this machine refused when it was captured

    std::string path(const std::string& live) const { return root + live; }

    void fail(const std::string& source, const std::string& reason, const std::string& advice)
    {
        problems.push_back({source, reason, advice, true});
    }
    void note(const std::string& source, const std::string& reason, const std::string& advice)
    {
        problems.push_back({source, reason, advice, false});
    }
};

// `count` bytes of `path` from `offset`; false with errno's value in `error`.
bool readAt(const std::string& path, uint64_t offset, size_t count, Bytes& bytes, int& error);
// Writes `bytes` as the directory's `file` (its directories made), noting it as `what`.
bool store(Capturer& capturer, const std::string& file, const Bytes& bytes,
           const std::string& what);
// The directory's entries other than dot files, sorted.
std::vector<std::string> entries(const std::string& directory);

// The BMC: its SDR repository and the answers about its sensors (CaptureBmc.cpp).
void captureBmc(Capturer& capturer);

#endif
