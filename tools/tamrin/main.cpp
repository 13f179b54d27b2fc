// tamrin: what this server is made of and how it is doing, read through libTamrin.so
// exactly as a management agent reads it: the library is loaded with dlopen and each
// export is resolved by its name.
#include "Commands.h"
#include "Terminal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void usage(std::FILE* out)
{
    std::fputs("usage: tamrin [--machine DIR] [--library PATH] [--json] COMMAND [ARG...]\n"
               "\nCommands:\n",
               out);
    for (size_t i = 0; i < commandCount; ++i)
        std::fprintf(out, "  %s\n", commands[i]->synopsis);
    std::fputs("\nOptions:\n"
               "  --machine DIR   read the simulated machine DIR instead of this machine\n"
               "  --library PATH  the libTamrin.so to load (default: the one beside tamrin)\n"
               "  --json          one JSON document on standard output (see tamrin(1))\n"
               "  --help          this text; COMMAND --help tells of one command\n"
               "\nExit status: 0 every source asked answered, 1 a source could not be read,\n"
               "2 a mistake on the command line, 3 this library lacks an export asked for.\n",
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

} // namespace

int main(int argc, char** argv)
{
    rememberTerminal();
    Context context;
    if (const char* machine = std::getenv("TAMRIN_MACHINE"))
        context.machine = machine;
    std::string libraryPath;
    int argument = 1;
    for (; argument < argc && argv[argument][0] == '-'; ++argument) {
        const std::string option = argv[argument];
        if (option == "--help") {
            usage(stdout);
            return ExitAnswered;
        }
        if (option == "--json") {
            context.json = true;
            continue;
        }
        if ((option == "--machine" || option == "--library") && argument + 1 < argc) {
            const char* value = argv[++argument];
            if (option == "--machine") {
                context.machine = value;
                setenv("TAMRIN_MACHINE", value, 1);
            } else {
                libraryPath = value;
            }
            continue;
        }
        std::fprintf(stderr, "tamrin: unknown option '%s'\n", option.c_str());
        usage(stderr);
        return ExitUsage;
    }
    if (argument >= argc) {
        usage(stderr);
        return ExitUsage;
    }
    const Command* command = find(argv[argument]);
    if (!command) {
        std::fprintf(stderr, "tamrin: unknown command '%s'\n", argv[argument]);
        usage(stderr);
        return ExitUsage;
    }
    const Arguments arguments(argv + argument + 1, argv + argc);
    for (const std::string& word : arguments) {
        if (word == "--help") {
            std::printf("usage: tamrin [OPTIONS] %s\n\n%s", command->synopsis, command->help);
            return ExitAnswered;
        }
    }
    if (!loadLibrary(context, libraryPath, !command->needsLibrary) && command->needsLibrary)
        return ExitUnreadable;
    return command->run(context, arguments);
}
