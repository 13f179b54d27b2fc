// Reading the machine directory's files: whole files, numbered lines with comments
// removed, numbers in decimal or 0x hex, and messages that name the file and line.
#ifndef TAMRIN_MACHINE_TEXT_H
#define TAMRIN_MACHINE_TEXT_H

#include <cstdint>
#include <string>
#include <vector>

namespace tamrin::platform::machine {

// The whole contents of a file of the directory, read once, straight into `contents`.
// Only a regular file of at most `limit` bytes is read: a FIFO, a device or a directory
// in its place, or a file larger than its format allows, is reported as that file's
// problem and behaves as an absent file; so does one that cannot be read. False then,
// and when the file is absent, which is no problem and is not reported.
bool readFile(const std::string& path, size_t limit, std::string& contents);

// Opens a file of the directory for reading, without waiting on what it is (a FIFO
// opens at once); -1 and errno when it cannot be opened, and for anything but a regular
// file (or a directory, when `directory` allows one), which is reported as the file's
// problem (errno then ENOENT: it behaves as absent).
int openRegular(const std::string& path, bool directory = false);

constexpr size_t KiB = 1024;
constexpr size_t MiB = 1024 * KiB;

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
