// What the parts of `capture` share: the machine directory being written, what went
// into it, and what could not be read; the reading and writing of files (Files.cpp);
// and the sources, one file each, that commands/capture.cpp runs in turn.
//
// The machine is read through the library's own platform pieces (`machine`): this
// machine's system calls, or the simulated machine of a machine directory, so that what is
// recorded is what the library reads. Every path read is taken below TAMRIN_CAPTURE_ROOT
// when that is set (`root`), so tests can capture a made-up machine.
#ifndef TAMRIN_TOOL_CAPTURE_H
#define TAMRIN_TOOL_CAPTURE_H

#include "Commands.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tamrin::platform {
class Platform;
}

using Bytes = std::vector<unsigned char>;

struct Capturer {
    Context* context = nullptr;
    tamrin::platform::Platform* machine = nullptr; // the machine captured
    std::string root;      // "" for this machine
    std::string directory; // the machine directory written
    struct Written {
        std::string file, what;
    };
    std::vector<Written> written;
    std::vector<Problem> problems;
    std::string conf; // machine.conf: what this machine refused when it was captured
    // Where the files go (Files.cpp): a temporary directory beside `directory`, renamed
    // to it when the capture is whole.
    struct Output {
        int parent = -1;       // the directory that holds `directory`
        int top = -1;          // the temporary directory
        std::string name;      // `directory`'s name within parent
        std::string temporary; // the temporary directory's
        bool failed = false;   // a file could not be written: nothing is kept
    } output;

    // Whether the machine is made-up files below `root`: no ports, programs or devices.
    bool madeUp() const { return !root.empty() && context && context->machine.empty(); }

    void fail(const std::string& source, const std::string& reason, const std::string& advice)
    {
        problems.push_back({source, reason, advice, true});
    }
    void note(const std::string& source, const std::string& reason, const std::string& advice)
    {
        problems.push_back({source, reason, advice, false});
    }
};

// --- Files (Files.cpp) -------------------------------------------------------------------

// The whole of `path` on the captured machine; false with errno's value in `error`.
bool readFile(tamrin::platform::Platform& machine, const char* path, Bytes& bytes, int& error);
// Starts the capture into `capturer.directory`: refuses, saying why on standard error, a
// path through a link and an existing directory that is not an empty one of the caller's
// own that only the caller may write; makes the temporary directory beside it.
bool openCapture(Capturer& capturer);
// Renames the capture into place; false (nothing kept) when a file could not be written.
bool closeCapture(Capturer& capturer);
// Writes `bytes` as the directory's new `file` (its directories made), noting it as `what`.
bool store(Capturer& capturer, const std::string& file, const Bytes& bytes,
           const std::string& what);

// Makes the directory (and those above it) within the capture, empty until filled.
bool storeDirectory(Capturer& capturer, const std::string& directory);
// Writes a symbolic link `file` to `target`, noting it as `what`.
bool storeLink(Capturer& capturer, const std::string& file, const std::string& target,
               const std::string& what);

// A disk's sectors, by number.
constexpr uint64_t SectorSize = 512;
using Sectors = std::vector<std::pair<uint64_t, Bytes>>;
// Writes a sparse image of `size` bytes (at least up to the last sector given) holding
// `sectors`, noting it as `what`.
bool storeSparse(Capturer& capturer, const std::string& file, uint64_t size,
                 const Sectors& sectors, const std::string& what);

// --- The sources, one file each ------------------------------------------------------------

void captureSmbios(Capturer& capturer);      // Smbios.cpp: smbios.bin, sys/firmware/
void capturePci(Capturer& capturer);         // Pci.cpp: pci.txt, and a refused port privilege
void captureLoad(Capturer& capturer);        // Load.cpp: proc/stat and load
void captureDisks(Capturer& capturer);       // Disks.cpp: proc/ide, sys/block, dev/NAME
void captureFree(Capturer& capturer);        // Free.cpp: commands/free
void captureBmc(Capturer& capturer);         // Bmc.cpp: bmc/

#endif
