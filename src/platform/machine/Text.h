// Reading the machine directory's files: whole files, numbered lines with comments
// removed, numbers in decimal or 0x hex, and messages that name the file and line.
#ifndef TAMRIN_MACHINE_TEXT_H
#define TAMRIN_MACHINE_TEXT_H

#include <cstdint>
#include <string>
#include <vector>

namespace tamrin::platform::machine {

// A file's whole contents; false (and errno) when it cannot be read.
bool readFile(const std::string& path, std::string& contents);

// A file of the directory that may be absent: false when it is absent or cannot be
// read, the latter reported.
bool readOptionalFile(const std::string& path, std::string& contents);

// True when `path` names an existing file or directory.
bool exists(const std::string& path);

struct Line {
    int number;       // counted from 1
    std::string text; // without comment and surrounding white space; never empty
};

// The lines of a text that carry something, with '#' comments removed.
std::vector<Line> meaningfulLines(const std::string& contents);

// A whole word as a number: decimal, or hex with a 0x prefix.
bool parseNumber(const std::string& word, uint64_t& value);

std::string trimmed(const std::string& text);

// Reports a fault in a machine-directory file on standard error. `line` 0 names the
// file alone.
void complain(const std::string& path, int line, const std::string& message);

} // namespace tamrin::platform::machine

#endif
