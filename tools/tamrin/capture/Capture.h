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
// Makes `path` and the directories above it.
bool makeDirectories(const std::string& path);
// Writes `bytes` as the directory's `file` (its directories made), noting it as `what`.
bool store(Capturer& capturer, const std::string& file, const Bytes& bytes,
           const std::string& what);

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
