// Runs a shell command line as root would want it run from a library inside an agent:
// /bin/sh itself, in an environment of its own (a fixed PATH, the C locale, nothing of
// the caller's), so that neither a directory planted early in the caller's PATH, nor a
// PATH that names the working directory, nor the caller's language changes what runs
// or what it prints. The simulated machine and the tool's capture run their commands
// through it too.
#ifndef TAMRIN_PLATFORM_SHELL_H
#define TAMRIN_PLATFORM_SHELL_H

#include <string>

namespace tamrin::platform {

// Where the system's own programs are.
extern const char SystemPath[];

// Runs `command` with /bin/sh -c under PATH=`path` and LC_ALL=C, and collects what it
// prints on standard output (appended to `output`). Returns its exit status, or -1 when
// it could not be run or did not exit. Signals that interrupt the caller meanwhile
// neither cut the output short nor lose the status.
int runShell(const char* command, const std::string& path, std::string& output);

} // namespace tamrin::platform

#endif
