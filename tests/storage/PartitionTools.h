// util-linux's partitioning tools as the tests' peers: sfdisk and fdisk write the tables
// of disk images, and what they read back is what the library must list.
#ifndef TAMRIN_TEST_PARTITION_TOOLS_H
#define TAMRIN_TEST_PARTITION_TOOLS_H

#include "support/Shell.h"

#include <cctype>
#include <cstdint>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace support {

// GUIDs compare without regard to case; util-linux prints a few in lower case.
inline std::string upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper((unsigned char)c));
    return text;
}

// One partition as a tool lists it.
struct ToolPartition {
    int number;
    uint64_t start, sectors; // in the image's sectors
    std::string type;        // hex MBR type (83) or type GUID, in upper case
};

// Partitions `image` (512-byte sectors) with an sfdisk script.
inline void sfdisk(const std::string& image, const std::string& script)
{
    shell("sfdisk -q '" + image + "' >/dev/null 2>&1", script);
}

// What `sfdisk --dump` reads from `image`, in table order.
inline std::vector<ToolPartition> sfdiskDump(const std::string& image)
{
    static const std::regex line(R"(^\S*?(\d+) : start= *(\d+), size= *(\d+), type=([0-9A-Fa-f-]+))");
    std::vector<ToolPartition> found;
    std::istringstream lines(shell("sfdisk --dump '" + image + "' 2>/dev/null"));
    std::smatch match;
    for (std::string text; std::getline(lines, text);)
        if (std::regex_search(text, match, line))
            found.push_back({std::stoi(match[1]), std::stoull(match[2]), std::stoull(match[3]), upper(match[4])});
    return found;
}

// Partitions `image` with fdisk's commands (one a line, as typed) on sectors of
// `sectorSize` bytes, which sfdisk cannot choose for an image.
inline void fdisk(const std::string& image, unsigned sectorSize, const std::string& commands)
{
    shell("fdisk -b " + std::to_string(sectorSize) + " '" + image + "' >/dev/null 2>&1", commands);
}

// What `fdisk -l` reads from `image` with sectors of `sectorSize` bytes, labelled with a
// GUID table (`gpt`) or a boot record.
inline std::vector<ToolPartition> fdiskList(const std::string& image, unsigned sectorSize, bool gpt)
{
    const std::string columns = std::string("Device,Start,Sectors,") + (gpt ? "Type-UUID" : "Id");
    std::istringstream lines(shell("fdisk -b " + std::to_string(sectorSize) + " -l -o " + columns + " '" + image +
                                   "' 2>/dev/null"));
    static const std::regex line(R"(^\S*?(\d+) +(\d+) +(\d+) +(\S+))");
    std::vector<ToolPartition> found;
    std::smatch match;
    for (std::string text; std::getline(lines, text);)
        if (text.compare(0, image.size(), image) == 0 && std::regex_search(text, match, line))
            found.push_back({std::stoi(match[1]), std::stoull(match[2]), std::stoull(match[3]), upper(match[4])});
    return found;
}

// The names that util-linux gives the GUID partition types, by upper-case GUID.
inline std::map<std::string, std::string> gptTypeNames()
{
    std::map<std::string, std::string> names;
    std::istringstream lines(shell("sfdisk --list-types --label gpt 2>/dev/null"));
    static const std::regex line(R"(^([0-9A-Fa-f-]{36}) +(.+)$)");
    std::smatch match;
    for (std::string text; std::getline(lines, text);)
        if (std::regex_search(text, match, line))
            names[upper(match[1])] = match[2];
    return names;
}

} // namespace support

#endif
