// The subcommands of tamrin. Each lives in its own file under commands/, named after it,
// holding its parser, its help and its output; Commands.cpp lists them in the order the
// usage shows them.
#ifndef TAMRIN_TOOL_COMMANDS_H
#define TAMRIN_TOOL_COMMANDS_H

#include "Arguments.h"
#include "Library.h"
#include "Output.h"

#include <cstddef>
#include <string>
#include <vector>

struct Context {
    Library library;
    bool json = false;
    std::string machine; // the machine directory, or empty for this machine
    // Why the SMBIOS table could not be read. The library reads it once until release
    // and tells why only then; the later sections failing on it repeat the reason.
    std::vector<Problem> tableProblems;
};

struct Command {
    const char* name;
    const char* synopsis; // "inventory [SECTION...]"
    const char* help;     // what it does and its own options
    int (*run)(Context& context, const Arguments& arguments);
    bool needsLibrary;
    std::vector<CommandOption> options = {}; // its own, besides tamrin's
};

// One per file of commands/.
extern const Command reportCommand, inventoryCommand, sensorsCommand, thresholdsCommand,
    setThresholdCommand, watchdogCommand, bmcCommand, loadCommand, captureCommand,
    metricsCommand;

extern const Command* const commands[];
extern const size_t commandCount;

#endif
