// A subcommand's arguments as the command line gave them: its words, and its options
// (read by getopt_long with tamrin's own, before or after the command); and telling of
// a mistake in them.
#ifndef TAMRIN_TOOL_ARGUMENTS_H
#define TAMRIN_TOOL_ARGUMENTS_H

#include <string>
#include <utility>
#include <vector>

// An option of one subcommand: --name VALUE, or --name alone when `value` is null.
struct CommandOption {
    const char* name;
    const char* value; // what the value is, for the usage: "N", "PATH"
};

class Arguments {
public:
    std::vector<std::string> words;
    std::vector<std::pair<std::string, std::string>> options; // in the order given

    bool empty() const { return words.empty() && options.empty(); }
    bool has(const std::string& name) const { return value(name) != nullptr; }
    // The value of the option's last mention, or null when it was not given.
    const std::string* value(const std::string& name) const;
};

// Reports a command-line mistake; returns ExitUsage.
int usageError(const std::string& message);

// A number given on the command line, named in the message of its mistake ("ENTITY",
// "--interval"); false once the mistake is reported.
bool whole(const std::string& name, const std::string& text, long long low, long long high,
           long long& value);
bool real(const std::string& name, const std::string& text, double& value);

#endif
