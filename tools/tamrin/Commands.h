// The subcommands of tamrin, and the sections of the library's answers they are made of.
#ifndef TAMRIN_TOOL_COMMANDS_H
#define TAMRIN_TOOL_COMMANDS_H

#include "Library.h"
#include "Output.h"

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

using Arguments = std::vector<std::string>;

struct Command {
    const char* name;
    const char* synopsis; // "inventory [SECTION...]"
    const char* help;     // what it does and its own options
    int (*run)(Context& context, const Arguments& arguments);
    bool needsLibrary;
};

extern const Command commands[];
extern const size_t commandCount;

// Sections that other commands (metrics) build their output from.
Section inventorySection(Context& context, const std::string& key);
Section sensorSection(Context& context, const std::string& key);
Section cpuUsageSection(Context& context, int interval);
Section memoryUsageSection(Context& context);

// Reports a command-line mistake; returns ExitUsage.
int usageError(const std::string& message);

int capture(Context& context, const Arguments& arguments);
int metrics(Context& context, const Arguments& arguments);

#endif
