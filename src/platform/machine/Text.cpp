#include "platform/machine/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace tamrin::platform::machine {

bool readFile(const std::string& path, std::string& contents)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (file.bad()) {
        errno = EIO;
        return false;
    }
    contents = bytes.str();
    return true;
}

bool readOptionalFile(const std::string& path, std::string& contents)
{
    if (readFile(path, contents))
        return true;
    if (errno != ENOENT)
        complain(path, 0, std::string("cannot be read: ") + std::strerror(errno));
    return false;
}

bool exists(const std::string& path)
{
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
        text = trimmed(text.substr(0, text.find('#')));
        if (!text.empty())
            lines.push_back({number, text});
    }
    return lines;
}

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
