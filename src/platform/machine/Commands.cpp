#include "platform/machine/Commands.h"

#include "platform/machine/Text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tamrin::platform::machine {

namespace {

// `free` prints its output kept beside it; the shell never reads the output as code.
const char printingFree[] = "#!/bin/sh\nexec cat -- \"${0%/*}/free.out\"\n";
const char missingFree[] = "#!/bin/sh\necho \"sh: 1: free: not found\" >&2\nexit 127\n";

bool writeFile(const std::string& path, const std::string& bytes, mode_t mode)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    file.close();
    return file && ::chmod(path.c_str(), mode) == 0;
}

// The environment of the process with the private folder first on PATH.
std::vector<std::string> environmentWith(const std::string& folder)
{
    std::vector<std::string> variables;
    const char* path = std::getenv("PATH");
    variables.push_back("PATH=" + folder + ":" + (path && *path ? path : "/usr/bin:/bin"));
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "PATH=", 5) != 0)
            variables.push_back(*variable);
    return variables;
}

// Runs `command` with /bin/sh and collects its standard output; the exit status, or -1.
int spawnShell(const std::string& command, const std::string& folder, std::string& output)
{
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    std::vector<std::string> variables = environmentWith(folder);
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    const char* arguments[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t child;
    const int failed = posix_spawn(&child, "/bin/sh", &actions, nullptr,
                                   const_cast<char* const*>(arguments), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (failed) {
        ::close(pipeEnds[0]);
        return -1;
    }
    char chunk[512];
    ssize_t got;
    while ((got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            output.append(chunk, size_t(got));
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder of the commands one run sees, removed after the run.
class CommandFolder {
public:
    CommandFolder()
        : path_((std::filesystem::temp_directory_path() / "tamrin-commands-XXXXXX").string())
    {
        if (!::mkdtemp(path_.data()))
            path_.clear();
    }
    ~CommandFolder()
    {
        std::error_code ignored;
        try { // naming the folder as a path allocates
            if (!path_.empty())
                std::filesystem::remove_all(path_, ignored);
        } catch (...) {
        }
    }
    CommandFolder(const CommandFolder&) = delete;
    CommandFolder& operator=(const CommandFolder&) = delete;

    // Holds a `free` that prints `output`, or, without it, one that is not found.
    bool hold(const bool given, const std::string& output) const
    {
        if (path_.empty())
            return false;
        return given ? writeFile(path_ + "/free.out", output, 0644) &&
                           writeFile(path_ + "/free", printingFree, 0755)
                     : writeFile(path_ + "/free", missingFree, 0755);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace

Commands::Commands(const std::string& directory) : directory_(directory) {}

bool Commands::run(const std::string& command, std::string& output, int& status)
{
    std::string printed;
    const bool given = readOptionalFile(directory_ + "/commands/free", printed);
    const CommandFolder folder;
    if (!folder.hold(given, printed)) {
        complain(folder.path().empty() ? std::filesystem::temp_directory_path().string() : folder.path(), 0,
                 "cannot hold the simulated commands");
        status = -1;
        return true;
    }
    status = spawnShell(command, folder.path(), output);
    return true;
}

} // namespace tamrin::platform::machine
