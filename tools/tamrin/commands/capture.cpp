// capture DIR: records this machine into a machine directory, in the formats that the
// simulated machine replays (machines/README of the project: smbios.bin as
// `dmidecode --dump-bin` writes it, pci.txt as `lspci -x` prints it, proc/..., sys/...,
// dev/..., load, commands/free). Each source is recorded by its own file of capture/.
//
// TAMRIN_CAPTURE_ROOT, under which every path is read, is for tests alone and, as
// TAMRIN_MACHINE, it is ignored in set-user-ID processes.
#include "Arguments.h"
#include "Json.h"
#include "Terminal.h"
#include "capture/Capture.h"
#include "Sources.h"
#include "platform/Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/auxv.h>

namespace {

// What capture records, source by source. The BMC's channels and FRU image join here
// with their readers.
const struct {
    const char* what;
    void (*capture)(Capturer&);
} sources[] = {
    {"SMBIOS table", captureSmbios},
    {"PCI configuration space", capturePci},
    {"processor load", captureLoad},
    {"disks", captureDisks},
    {"memory figures", captureFree},
    {"BMC", captureBmc},
};

void printCapture(const Capturer& capturer, bool json)
{
    if (!json) {
        std::printf("Captured into %s\n", capturer.directory.c_str());
        std::vector<std::vector<std::string>> rows;
        for (const auto& file : capturer.written)
            rows.push_back({file.file, printable(file.what)});
        printTable(rows, "  ");
        for (const Problem& problem : capturer.problems)
            printProblem(problem);
        return;
    }
    Json out(stdout);
    out.beginObject();
    out.key("tamrin");
    out.number(1LL);
    out.key("command");
    out.string("capture");
    out.key("directory");
    out.string(capturer.directory);
    out.key("files");
    out.beginArray();
    for (const auto& file : capturer.written) {
        out.beginObject();
        out.key("file");
        out.string(file.file);
        out.key("what");
        out.string(file.what);
        out.endObject();
    }
    out.endArray();
    out.key("problems");
    writeProblems(out, capturer.problems);
    out.endObject();
}

int capture(Context& context, const Arguments& arguments)
{
    if (arguments.words.size() != 1 || !arguments.options.empty())
        return usageError("capture takes one directory");
    Capturer capturer;
    capturer.context = &context;
    const char* root = std::getenv("TAMRIN_CAPTURE_ROOT");
    if (root && !getauxval(AT_SECURE))
        capturer.root = root;
    // The capture's own platform: the library's is chosen inside the library it loaded.
    const auto machine = openMachine(context.machine, capturer.root);
    capturer.machine = machine.get();
    capturer.directory = arguments.words[0];
    if (!openCapture(capturer))
        return ExitUnreadable;
    for (const auto& source : sources)
        source.capture(capturer);
    if (!capturer.conf.empty())
        store(capturer, "machine.conf", Bytes(capturer.conf.begin(), capturer.conf.end()),
              "what this machine refused, and how its BMC answers");
    if (!closeCapture(capturer)) { // nothing kept: the files said written are gone
        for (const Problem& problem : capturer.problems)
            printProblem(problem);
        return ExitUnreadable;
    }
    printCapture(capturer, context.json);
    for (const Problem& problem : capturer.problems)
        if (problem.fails)
            return ExitUnreadable;
    return ExitAnswered;
}

} // namespace

const Command captureCommand = {
    "capture", "capture DIR",
    "Records this machine into the machine directory DIR, for `tamrin --machine DIR`,\n"
    "reading it with the library's own readers: the SMBIOS table and the kernel's copy\n"
    "of it, PCI configuration space, /proc/stat, the disks with the sectors of their\n"
    "partition tables (sparse images) and identify data, the BMC's SDR repository and\n"
    "FRU image with its answers for its identity, channels and each sensor, the output\n"
    "of free, and in machine.conf what this machine refused and how its BMC answers.\n"
    "DIR is made anew (or is an empty directory of yours that only you may write), and\n"
    "readable by you alone; it appears only once every file in it is complete.\n",
    capture, false};
