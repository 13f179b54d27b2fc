// The memory figures: the output of free, which the library's memory load reads.
#include "Capture.h"

#include <cstdio>

void captureFree(Capturer& capturer)
{
    if (!capturer.root.empty())
        return; // a made-up machine has no programs to run
    std::FILE* pipe = popen("free", "r");
    std::string output;
    char buffer[4096];
    size_t got;
    while (pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    if (!pipe || pclose(pipe) != 0 || output.empty()) {
        capturer.fail("free", "could not be run", "install the free command (procps)");
        return;
    }
    store(capturer, "commands/free", Bytes(output.begin(), output.end()), "the output of free");
}

