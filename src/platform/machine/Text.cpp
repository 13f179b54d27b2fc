/*
 * Reads the machine's files whole, within a size limit, and breaks text into numbered lines and
 * numbers. readFile opens through openRegular and reads with readUpTo; callers pass the contents
 * to meaningfulLines and single words to parseNumber. Problems are reported on stderr by complain.
 */
#include "platform/machine/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tamrin::platform::machine {

namespace {

std::string sizeText(size_t bytes)
{
    return bytes % MiB == 0 ? std::to_string(bytes / MiB) + " MiB" : std::to_string(bytes / KiB) + " KiB";
}

// Closes the descriptor on every way out of readFile.
struct Closing {
    int fd;
    ~Closing() { ::close(fd); }
};

// Reads to the end of the file, but no more than `most` bytes; the size the file gave is
// where the buffer starts (files of the kernel's trees give none).
bool readUpTo(int fd, size_t most, size_t sized, std::string& bytes)
{
    size_t got = 0;
    // The one byte beyond the stated size leaves room for the read that finds the end, so the
    // buffer need not grow for it.
    bytes.resize(std::min(most, std::max<size_t>(sized + 1, 4 * KiB)));
    for (;;) {
        const ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        got += size_t(n);
        if (n == 0 || got == most)
            break;
        // A full buffer must grow before the next read: a read of 0 bytes returns 0 and would pass
        // for the end of the file.
        if (got == bytes.size())
            bytes.resize(std::min(most, 2 * bytes.size()));
    }
    bytes.resize(got);
    return true;
}

} // namespace

int openRegular(const std::string& path, bool directory)
{
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting. The type is then checked
    // on the descriptor, so it is that of the object actually opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is not reported.
        if (errno != ENOENT)
            complain(path, 0, std::string("cannot be read: ") + std::strerror(errno));
        return -1;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !(S_ISREG(status.st_mode) || (directory && S_ISDIR(status.st_mode)))) {
        ::close(fd);
        complain(path, 0, "not a regular file; treated as absent");
        // Set last, since close and complain can change errno.
        errno = ENOENT;
        return -1;
    }
    return fd;
}

bool readFile(const std::string& path, size_t limit, std::string& contents)
{
    const int fd = openRegular(path);
    if (fd < 0)
        return false;
    const Closing closing{fd};
    struct stat status;
    const bool fits = ::fstat(fd, &status) == 0 && uint64_t(status.st_size) <= limit;
    std::string bytes;
    // The extra byte exposes a file that grew or stated no size; one of exactly limit bytes still
    // passes.
    const bool read = fits && readUpTo(fd, limit + 1, size_t(status.st_size), bytes);
    const int error = errno;
    if (!fits || bytes.size() > limit) {
        complain(path, 0, "larger than the " + sizeText(limit) + " its format allows; not read, treated as absent");
        return false;
    }
    if (!read) {
        complain(path, 0, std::string("cannot be read: ") + std::strerror(error));
        return false;
    }
    // Reached only on success, so a failed read leaves the caller's string as it was.
    contents.swap(bytes);
    return true;
}

bool exists(const std::string& path)
{
    // Directories count too, and a link to nothing does not.
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

std::string trimmed(const std::string& text)
{
    const char* blank = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(blank);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

std::vector<Line> meaningfulLines(const std::string& contents)
{
    std::vector<Line> lines;
    std::istringstream stream(contents);
    std::string text;
    for (int number = 1; std::getline(stream, text); ++number) {
        // Without a '#', find gives npos and substr takes the whole line. Dropped lines still
        // advance number, so complaints name the line as an editor shows it.
        text = trimmed(text.substr(0, text.find('#')));
        if (!text.empty())
            lines.push_back({number, text});
    }
    return lines;
}

// Decimal unless prefixed by 0x, so `010` is 10. Signs, blanks and an empty word are refused, and
// value is set only on success.
bool parseNumber(const std::string& word, uint64_t& value)
{
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const size_t start = hex ? 2 : 0;
    if (start == word.size())
        return false;
    uint64_t result = 0;
    for (size_t i = start; i < word.size(); ++i) {
        const char c = word[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return false;
        const uint64_t base = hex ? 16 : 10;
        // Tested before multiplying, as the product could wrap unnoticed: 18446744073709551615
        // passes, and one more is refused at its last digit.
        if (result > (UINT64_MAX - digit) / base)
            return false;
        result = result * base + digit;
    }
    value = result;
    return true;
}

void complain(const std::string& path, int line, const std::string& message)
{
    if (line > 0)
        std::fprintf(stderr, "tamrin: %s:%d: %s\n", path.c_str(), line, message.c_str());
    else
        std::fprintf(stderr, "tamrin: %s: %s\n", path.c_str(), message.c_str());
}

} // namespace tamrin::platform::machine
