// The memory figures: the output of free, which the library's memory load reads.
#include "Capture.h"

#include "platform/Shell.h"

void captureFree(Capturer& capturer)
{
    if (!capturer.root.empty())
        return; // a made-up machine has no programs to run
    // Run as the library runs it, so the replay reads what the library would have read.
    std::string output;
    if (tamrin::platform::runShell("free", tamrin::platform::SystemPath, output) != 0 ||
        output.empty()) {
        capturer.fail("free", "could not be run", "install the free command (procps)");
        return;
    }
    store(capturer, "commands/free", Bytes(output.begin(), output.end()), "the output of free");
}

