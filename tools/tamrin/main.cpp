// tamrin: what this server is made of and how it is doing, read through libTamrin.so
// exactly as a management agent reads it: the library is loaded with dlopen and each
// export is resolved by its name.
#include "Commands.h"
#include "Numbers.h"
#include "Terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <sys/stat.h>

#ifndef TAMRIN_VERSION
#define TAMRIN_VERSION "unknown"
#endif

namespace {

void usage(std::FILE* out)
{
    std::fputs("usage: tamrin [OPTIONS] COMMAND [ARG...]\n"
               "\nCommands:\n",
               out);
    for (size_t i = 0; i < commandCount; ++i)
        std::fprintf(out, "  %s\n", commands[i]->synopsis);
    std::fputs("\nOptions (before or after the command):\n"
               "  --machine DIR   read the simulated machine DIR instead of this machine\n"
               "  --library PATH  the libTamrin.so to load (default: the one beside tamrin)\n"
               "  --json          one JSON document on standard output (see tamrin(1))\n"
               "  -h, --help      this text; COMMAND --help tells of one command\n"
               "  --version       the version of tamrin\n"
               "\nExit status: 0 every source asked answered, 1 a source could not be read\n"
               "or a change was refused, 2 a mistake on the command line, 3 this library\n"
               "lacks an export asked for.\n",
               out);
}

const Command* find(const std::string& name)
{
    for (size_t i = 0; i < commandCount; ++i)
        if (name == commands[i]->name)
            return commands[i];
    return nullptr;
}

// Loads the library; a command that can do without it (capture) is not told why not.
bool loadLibrary(Context& context, const std::string& asked, bool quiet)
{
    std::string error;
    if (!asked.empty()) {
        if (context.library.load(asked, error))
            return true;
    } else {
        for (const std::string& candidate : libraryCandidates())
            if (context.library.load(candidate, error))
                return true;
    }
    if (!quiet)
        std::fprintf(stderr, "tamrin: %s \u2014 give the library with --library PATH\n",
                     error.c_str());
    return false;
}

// tamrin's own options, which every command takes.
enum : int { OptMachine = 256, OptLibrary, OptJson, OptHelp, OptVersion, OptCommand };
const option globalOptions[] = {
    {"machine", required_argument, nullptr, OptMachine},
    {"library", required_argument, nullptr, OptLibrary},
    {"json", no_argument, nullptr, OptJson},
    {"help", no_argument, nullptr, OptHelp},
    {"version", no_argument, nullptr, OptVersion},
};
constexpr size_t globalCount = sizeof globalOptions / sizeof globalOptions[0];

struct CommandLine {
    std::string machine;
    std::string library;
    bool json = false, help = false, version = false;
    const Command* command = nullptr;
    Arguments arguments;
};

// The option table of getopt_long: tamrin's, then the command's, then the end.
std::vector<option> optionTable(const Command* command)
{
    std::vector<option> table(globalOptions, globalOptions + globalCount);
    if (command)
        for (size_t i = 0; i < command->options.size(); ++i)
            table.push_back({command->options[i].name,
                             command->options[i].value ? required_argument : no_argument,
                             nullptr, OptCommand + int(i)});
    table.push_back({nullptr, 0, nullptr, 0});
    return table;
}

// The name of the option getopt_long just refused, for its message.
std::string refused(const std::vector<option>& table, const std::string& word)
{
    if (optopt > 0 && optopt < 256)
        return "-" + std::string(1, char(optopt));
    for (const option& entry : table)
        if (entry.name && entry.val == optopt)
            return std::string("--") + entry.name;
    return word.substr(0, word.find('='));
}

// One option that getopt_long returned; false once a mistake is reported.
bool take(int found, const std::vector<option>& table, const std::string& word, CommandLine& line)
{
    switch (found) {
    case OptMachine:
        line.machine = optarg;
        return true;
    case OptLibrary:
        line.library = optarg;
        return true;
    case OptJson:
        line.json = true;
        return true;
    case 'h':
    case OptHelp:
        line.help = true;
        return true;
    case OptVersion:
        line.version = true;
        return true;
    case ':':
        return usageError(refused(table, word) + " needs a value"), false;
    case '?': {
        const std::string name = refused(table, word);
        if (word.find('=') != std::string::npos && name.rfind("--", 0) == 0 && optopt)
            return usageError(name + " takes no value"), false;
        return usageError("unknown option '" + name + "'"), false;
    }
    default:
        line.arguments.options.push_back({table[globalCount + size_t(found - OptCommand)].name,
                                          optarg ? optarg : ""});
        return true;
    }
}

// Reads argv: tamrin's options, the command, and its words and options, in any order
// after it. A word that reads as a negative number is a value; "--" ends the options.
bool parse(int argc, char** argv, CommandLine& line)
{
    opterr = 0;
    optind = 1;
    std::vector<option> table = optionTable(nullptr);
    bool ended = false;
    while (optind < argc) {
        const std::string word = argv[optind];
        if (ended || word.size() < 2 || word[0] != '-' || negativeNumber(word.c_str())) {
            if (!line.command) {
                line.command = find(word);
                if (!line.command)
                    return usageError("unknown command '" + word + "'"), false;
                table = optionTable(line.command);
            } else {
                line.arguments.words.push_back(word);
            }
            ++optind;
            continue;
        }
        if (word == "--") {
            ended = true;
            ++optind;
            continue;
        }
        const int found = getopt_long(argc, argv, "+:h", table.data(), nullptr);
        if (found == -1) { // getopt_long took the word for the end of the options
            ++optind;
            continue;
        }
        if (!take(found, table, word, line))
            return false;
    }
    return true;
}

// A machine directory that is not one is a mistake, not a reason to read this machine.
bool machineDirectory(const char* from, const std::string& path)
{
    struct stat about;
    if (stat(path.c_str(), &about) != 0)
        return usageError(std::string(from) + ": " + path + ": " + std::strerror(errno)), false;
    if (!S_ISDIR(about.st_mode))
        return usageError(std::string(from) + ": " + path + " is not a directory"), false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    rememberTerminal();
    CommandLine line;
    if (!parse(argc, argv, line))
        return ExitUsage;
    if (line.version) {
        std::printf("tamrin %s\n", TAMRIN_VERSION);
        return ExitAnswered;
    }
    if (line.help && line.command) {
        std::printf("usage: tamrin [OPTIONS] %s\n\n%s", line.command->synopsis,
                    line.command->help);
        return ExitAnswered;
    }
    if (line.help || !line.command) {
        usage(line.help ? stdout : stderr);
        return line.help ? ExitAnswered : ExitUsage;
    }
    Context context;
    context.json = line.json;
    if (!line.machine.empty()) {
        if (!machineDirectory("--machine", line.machine))
            return ExitUsage;
        context.machine = line.machine;
        setenv("TAMRIN_MACHINE", line.machine.c_str(), 1);
    } else if (const char* machine = std::getenv("TAMRIN_MACHINE"); machine && *machine) {
        if (!machineDirectory("TAMRIN_MACHINE", machine))
            return ExitUsage;
        context.machine = machine;
    }
    const Command* command = line.command;
    if (!loadLibrary(context, line.library, !command->needsLibrary) && command->needsLibrary)
        return ExitUnreadable;
    return command->run(context, line.arguments);
}
