// Running the field's own tools (lspci, sfdisk, free) from tests, as peers to compare with.
#ifndef TAMRIN_TEST_SHELL_H
#define TAMRIN_TEST_SHELL_H

#include <cstdio>
#include <string>

namespace support {

// What `command` prints on standard output; with `input`, fed that instead.
inline std::string shell(const std::string& command, const std::string& input = "")
{
    FILE* pipe = popen(command.c_str(), input.empty() ? "r" : "w");
    std::string out;
    if (!pipe)
        return out;
    if (!input.empty()) {
        fwrite(input.data(), 1, input.size(), pipe);
    } else {
        char chunk[4096];
        size_t count;
        while ((count = fread(chunk, 1, sizeof chunk, pipe)) > 0)
            out.append(chunk, count);
    }
    pclose(pipe);
    return out;
}

// Whether `tool` is on the PATH.
inline bool installed(const std::string& tool)
{
    return !shell("command -v " + tool + " 2>/dev/null").empty();
}

} // namespace support

#endif
