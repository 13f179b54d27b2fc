// The memory figures: the output of free, which the library's memory load reads, run as
// the library runs it.
#include "Capture.h"

#include "platform/Platform.h"

void captureFree(Capturer& capturer)
{
    if (capturer.madeUp())
        return; // made-up files have no programs to run
    std::string output;
    if (capturer.machine->run("free", output) != 0 || output.empty()) {
        capturer.fail("free", "could not be run", "install the free command (procps)");
        return;
    }
    store(capturer, "commands/free", Bytes(output.begin(), output.end()), "the output of free");
}
