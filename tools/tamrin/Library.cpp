/*
 * Loads the library, resolves its exports and turns what it prints into Problem records. A
 * LibraryCall points both standard descriptors at a temporary file for as long as a call lasts;
 * finish restores them, reads the file back and hands the text to diagnose. Known messages are cut
 * out of that text and matched with advice from the tables below, and the remainder goes to
 * standard error.
 */
#include "Library.h"

#include "Messages.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

// Where an installed library lies, seen from the directory of the installed command.
#ifndef TAMRIN_BIN_TO_LIBDIR
#define TAMRIN_BIN_TO_LIBDIR "../lib"
#endif

bool Library::load(const std::string& path, std::string& error)
{
    // RTLD_NOW makes an unresolved function fail here, with a reason to show, instead of in the
    // middle of a later call. A failure leaves handle_ null and path_ as it was, so another
    // candidate can be tried.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* why = dlerror();
        error = why ? why : path + ": cannot be loaded";
        return false;
    }
    path_ = path;
    return true;
}

void* Library::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

std::vector<std::string> libraryCandidates()
{
    std::vector<std::string> candidates;
    char self[4096];
    // readlink adds no terminating null, so the string is built from the returned length. For
    // /usr/bin/tamrin the directory is "/usr/bin/", and the second candidate by default
    // /usr/bin/../lib/libTamrin.so.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        const std::string path(self, size_t(length));
        const std::string directory = path.substr(0, path.rfind('/') + 1);
        candidates.push_back(directory + "libTamrin.so");
        candidates.push_back(directory + TAMRIN_BIN_TO_LIBDIR "/libTamrin.so");
    }
    // A name without a slash makes dlopen search its own paths.
    candidates.push_back("libTamrin.so");
    return candidates;
}

LibraryCall::LibraryCall()
{
    // Text the command has already buffered must leave before the descriptors change, or it would
    // land in the temporary file and be taken for the library's.
    std::fflush(stdout);
    std::fflush(stderr);
    file_ = std::tmpfile();
    if (!file_)
        return; // the library's words then reach the terminal as they are
    savedOut_ = dup(STDOUT_FILENO);
    savedErr_ = dup(STDERR_FILENO);
    // Both descriptors share one file offset, so writes through either follow each other instead
    // of overwriting.
    dup2(fileno(file_), STDOUT_FILENO);
    dup2(fileno(file_), STDERR_FILENO);
}

LibraryCall::~LibraryCall() { finish(); }

std::vector<Problem> LibraryCall::finish()
{
    // A null file_ means the call has ended or was not redirected, which lets the destructor run
    // after an explicit finish.
    if (!file_)
        return {};
    // Flushed while the descriptors still point at the file; later, the library's buffered words
    // would reach the command's own output.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut_, STDOUT_FILENO);
    dup2(savedErr_, STDERR_FILENO);
    close(savedOut_);
    close(savedErr_);
    std::string printed;
    // The shared offset stands at the end of what was written, so reading has to start over.
    std::rewind(file_);
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
        printed.append(buffer, got);
    std::fclose(file_);
    file_ = nullptr;
    std::vector<Problem> problems = diagnose(printed);
    std::fputs(printed.c_str(), stderr);
    return problems;
}

namespace {

// The library's diagnostics (Messages.h). A `perror` message is followed by ": " and the
// system's reason; the /dev/mem messages carry a newline of their own before it.
struct Diagnostic {
    const char* message;
    bool withReason;
    const char* source;
    const char* reason; // when the message carries none
};

const Diagnostic diagnostics[] = {
    {tamrin::messages::OpenDevMem, true, "/dev/mem", ""},
    {tamrin::messages::SeekDevMem, true, "/dev/mem", ""},
    {tamrin::messages::ProcStat, true, "/proc/stat", ""},
    {tamrin::messages::NoIdeDevices, false, "/proc/ide", "not present"},
    {tamrin::messages::FileOpenFailed, false, "/proc/stat", "cannot be opened"},
};

// What to do, by source and reason; an empty reason matches every reason.
struct Advice {
    const char* source;
    const char* reason;
    const char* advice;
    bool fails;
};

// The first match wins, so each source's row with an empty reason must come after its specific
// ones.
const Advice advices[] = {
    {"/dev/mem", "Permission denied", "run as root", true},
    {"/dev/mem", "Operation not permitted", "run as root (and without kernel lockdown)", true},
    {"/dev/mem", "No such file or directory",
     "this system offers no /dev/mem; `tamrin capture DIR` records the kernel's copy of the "
     "table, which `tamrin --machine DIR` then shows", true},
    {"/dev/mem", "", "run as root on the server itself", true},
    {"/proc/ide", "",
     "this kernel has no IDE driver: only the disks it lists in /sys/block are shown", false},
    {"/proc/stat", "", "the processor load needs /proc mounted", true},
};

// Without a match the advice is empty and `fails` keeps the value the caller gave it.
std::string adviceFor(const std::string& source, const std::string& reason, bool& fails)
{
    for (const Advice& entry : advices) {
        if (source == entry.source && (!*entry.reason || reason == entry.reason)) {
            fails = entry.fails;
            return entry.advice;
        }
    }
    return "";
}

} // namespace

std::vector<Problem> diagnose(std::string& printed)
{
    std::vector<Problem> problems;
    for (const Diagnostic& diagnostic : diagnostics) {
        size_t at;
        // Each pass erases the message it found, so the search can restart from the beginning and
        // still end.
        while ((at = printed.find(diagnostic.message)) != std::string::npos) {
            size_t end = at + std::strlen(diagnostic.message);
            Problem problem{diagnostic.source, diagnostic.reason, ""};
            if (diagnostic.withReason) {
                if (printed.compare(end, 2, ": ") != 0)
                    break; // the same words, but not this diagnostic
                const size_t line = printed.find('\n', end);
                // With the message ending at 20 and the newline at 39, the reason is the 39 - 20 -
                // 2 = 17 characters of "Permission denied".
                problem.reason = printed.substr(end + 2, line == std::string::npos
                                                             ? std::string::npos
                                                             : line - end - 2);
                end = line == std::string::npos ? printed.size() : line + 1;
            }
            problem.advice = adviceFor(problem.source, problem.reason, problem.fails);
            printed.erase(at, end - at);
            // A message printed several times is erased each time but reported once.
            bool known = false;
            for (const Problem& earlier : problems)
                known = known || (earlier.source == problem.source && earlier.reason == problem.reason);
            if (!known)
                problems.push_back(problem);
        }
    }
    return problems;
}
