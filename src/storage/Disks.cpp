/*
 * Builds the disk list from its two sources and reads small kernel text files. ReadSysNumber takes
 * its bytes from ReadSysFile, drops the newline with Trimmed, then accepts only digits.
 */
#include "storage/Disks.h"

#include <cctype>
#include <fcntl.h>

namespace tamrin::storage {

namespace {

const size_t MostText = 4096; // a page: the most a kernel attribute file holds

bool Blank(char c) { return std::isspace((unsigned char)c) != 0; }

} // namespace

DiskList ListDisks(platform::Platform& machine)
{
    DiskList list;
    // IDE disks go first, since list.ide also serves as the index where the others begin.
    ListIdeDisks(machine, list);
    ListSysBlockDisks(machine, list);
    return list;
}

std::string SysDirectory(const Disk& disk) { return "/sys/block/" + disk.name + "/"; }

bool ReadSysFile(platform::Platform& machine, const std::string& path, std::string& bytes)
{
    bytes.clear();
    const platform::Opened file(machine, machine.open(path.c_str(), O_RDONLY));
    if (file.fd() < 0)
        return false;
    bytes.assign(MostText, '\0');
    const ssize_t got = machine.read(file.fd(), &bytes[0], bytes.size());
    // Cuts the buffer to what was read, so no padding NULs reach the parser; a failed read leaves
    // it empty.
    bytes.resize(got < 0 ? 0 : size_t(got));
    return got >= 0;
}

std::string Trimmed(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && Blank(text[begin]))
        ++begin;
    while (end > begin && Blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool ReadSysNumber(platform::Platform& machine, const std::string& path, uint64_t& value)
{
    std::string bytes;
    if (!ReadSysFile(machine, path, bytes))
        return false;
    const std::string text = Trimmed(bytes);
    if (text.empty())
        return false;
    value = 0;
    for (char c : text) {
        // The bound is tested before multiplying, so value * 10 + 9 still fits. For "12x" the
        // result is false, with value left at 12.
        if (!std::isdigit((unsigned char)c) || value > (UINT64_MAX - 9) / 10)
            return false;
        value = value * 10 + uint64_t(c - '0');
    }
    return true;
}

} // namespace tamrin::storage
