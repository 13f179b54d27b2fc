#include "platform/machine/Commands.h"

#include "platform/Shell.h"
#include "platform/machine/Text.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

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

// free prints three or four lines; wide output of old versions a few more.
constexpr size_t FreeLimit = 64 * KiB;

Commands::Commands(const std::string& directory)
{
    given_ = readFile(directory + "/commands/free", FreeLimit, printed_);
}

bool Commands::run(const std::string& command, std::string& output, int& status)
{
    const CommandFolder folder;
    if (!folder.hold(given_, printed_)) {
        complain(folder.path().empty() ? std::filesystem::temp_directory_path().string() : folder.path(), 0,
                 "cannot hold the simulated commands");
        status = -1;
        return true;
    }
    // The machine's commands come first, then the system's own, as on the real side.
    status = runShell(command.c_str(), folder.path() + ":" + SystemPath, output);
    return true;
}

} // namespace tamrin::platform::machine
