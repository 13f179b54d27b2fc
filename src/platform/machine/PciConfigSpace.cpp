/*
 * Turns a text dump in the style of lspci into bytes per PCI function and serves them in two ways.
 * Port access works in two steps: a write to the address port latches an address, and a read of
 * the data port returns the dword it selects. The same bytes can also be had as sysfs config
 * files, one per function. Loading happens once, in the constructor; afterwards only the latched
 * address changes. Beside each byte a flag records whether the dump gave it.
 */
#include "platform/machine/PciConfigSpace.h"

#include "platform/machine/Text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace tamrin::platform::machine {

namespace {

constexpr size_t SpaceSize = 4096;     // extended configuration space
constexpr size_t BytesPerLine = 16;
constexpr uint32_t EnableBit = 0x80000000;

// The digits are checked here because "0x" is put in front before parsing; a word with its own
// prefix or a sign is refused. The cast to uint8_t matters: isxdigit is undefined for negative
// char values.
bool hexWord(const std::string& word, uint64_t& value)
{
    if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) { return std::isxdigit(uint8_t(c)); }))
        return false;
    return parseNumber("0x" + word, value);
}

// "[DDDD:]BB:DD.F": false when `word` is not such a position.
bool parsePosition(const std::string& word, uint64_t& domain, uint32_t& function)
{
    std::string rest = word;
    domain = 0;
    // Two colons mean that a domain leads, and it must have exactly four digits. Without one the
    // domain is 0.
    if (std::count(word.begin(), word.end(), ':') == 2) {
        const size_t colon = word.find(':');
        if (colon != 4 || !hexWord(word.substr(0, 4), domain))
            return false;
        rest = word.substr(colon + 1);
    }
    uint64_t bus, device, func;
    // The fixed width of seven characters lets the parts be picked by index. "03:1f.2" gives bus
    // 3, device 0x1F and function 2, packed as 0x300 | 0xF8 | 2 = 0x3FA. Device and function are
    // limited to five and three bits so that they cannot spill into their neighbours.
    if (rest.size() != 7 || rest[2] != ':' || rest[5] != '.' || !hexWord(rest.substr(0, 2), bus) ||
        !hexWord(rest.substr(3, 2), device) || device > 0x1F || rest[6] < '0' || rest[6] > '7')
        return false;
    func = uint64_t(rest[6] - '0');
    function = uint32_t(bus << 8 | device << 3 | func);
    return true;
}

// "OFF: xx xx ...": the offset and the bytes, false when the line is not that.
bool parseBytes(const std::string& text, uint64_t& offset, std::vector<int>& bytes, std::string& fault)
{
    const size_t colon = text.find(':');
    // The offset needs at least two hex digits and the colon must be followed by white space, as
    // in "40: 01 02".
    if (colon < 2 || colon + 1 >= text.size() || !std::isspace(uint8_t(text[colon + 1])) ||
        !hexWord(text.substr(0, colon), offset)) {
        fault = "expected a function '[DDDD:]BB:DD.F description' or bytes 'OFF: xx xx ...'";
        return false;
    }
    std::istringstream words(text.substr(colon + 1));
    std::string word;
    bytes.clear();
    while (words >> word) {
        // "0x86" is taken as "86". A bare "0x" is too short to be stripped and fails the digit
        // check below.
        if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
            word = word.substr(2);
        uint64_t value;
        if (word.size() > 2 || !hexWord(word, value)) {
            fault = "'" + word + "' is not a hex byte";
            return false;
        }
        bytes.push_back(int(value));
    }
    if (bytes.empty() || bytes.size() > BytesPerLine || offset + bytes.size() > SpaceSize) {
        fault = "expected 1 to 16 bytes within the 4096 bytes of configuration space";
        return false;
    }
    return true;
}

// The text without the indented detail lines that `lspci -v` adds under a function;
// line numbers are kept.
std::string withoutDetails(const std::string& contents)
{
    std::string kept;
    std::istringstream lines(contents);
    std::string line;
    while (std::getline(lines, line))
        kept += (line.empty() || line[0] == ' ' || line[0] == '\t' ? std::string() : line) + "\n";
    return kept;
}

} // namespace

PciConfigSpace::PciConfigSpace(const std::string& directory)
{
    const std::string path = directory + "/pci.txt";
    std::string contents;
    // lspci -xxxx -v prints some 16 KiB a function: 16 MiB is a thousand functions, more
    // than the largest servers have.
    if (readFile(path, 16 * MiB, contents))
        load(path, contents);
}

void PciConfigSpace::load(const std::string& path, const std::string& contents)
{
    // The function that byte lines currently belong to; null before the first heading and while a
    // repeated function is being skipped.
    Space* current = nullptr;
    bool skipping = false; // bytes of a function listed twice
    for (const Line& line : meaningfulLines(withoutDetails(contents))) {
        const std::string first = line.text.substr(0, line.text.find_first_of(" \t"));
        uint64_t domain;
        uint32_t function;
        if (parsePosition(first, domain, function)) {
            current = nullptr;
            // The domain sits above the 16 bits of bus, device and function: 0001:03:1f.2 has the
            // key 0x103FA.
            const uint64_t key = domain << 16 | function;
            // This must be asked before functions_[key], which creates the entry. A heading with
            // no bytes after it still leaves an empty function behind.
            skipping = functions_.count(key) != 0;
            if (skipping)
                complain(path, line.number, "function " + first + " listed twice; the first is kept");
            else
                current = &functions_[key];
            continue;
        }
        uint64_t offset;
        std::vector<int> bytes;
        std::string fault;
        // Parsed even while skipping, so malformed lines under a repeated function are still
        // reported.
        if (!parseBytes(line.text, offset, bytes, fault)) {
            complain(path, line.number, fault);
            continue;
        }
        // Comes before the null check because a repeated function also has no current entry; the
        // other way round, its lines would be reported as coming before the first function.
        if (skipping)
            continue;
        if (!current) {
            complain(path, line.number, "bytes before the first function");
            continue;
        }
        const size_t end = size_t(offset) + bytes.size();
        // Both arrays grow together and never shrink. With 16 bytes at 0x00 and 16 at 0x20, the
        // size is 0x30 and 0x10 to 0x1F hold 0xFF, marked as not given. Where lines overlap, the
        // later one wins.
        if (current->bytes.size() < end) {
            current->bytes.resize(end, 0xFF);
            current->given.resize(end, 0);
        }
        for (size_t i = 0; i < bytes.size(); ++i) {
            current->bytes[size_t(offset) + i] = uint8_t(bytes[i]);
            current->given[size_t(offset) + i] = 1;
        }
    }
}

uint32_t PciConfigSpace::dword(uint32_t address) const
{
    if (!(address & EnableBit))
        return 0xFFFFFFFF;
    // Bits 8 to 23 of the address are laid out like the key, so 0x8000FA10 finds 00:1f.2 and
    // selects offset 0x10.
    const auto found = functions_.find(address >> 8 & 0xFFFF); // domain 0
    if (found == functions_.end())
        return 0xFFFFFFFF;
    const Space& space = found->second;
    // The low two bits are dropped, which keeps the read aligned. The offset ends at 0xFC, so
    // bytes from 0x100 on are reachable only through the sysfs files.
    const size_t offset = address & 0xFC;
    if (offset + 4 > space.bytes.size())
        return 0xFFFFFFFF; // beyond what the dump gives
    const uint8_t* given = &space.given[offset];
    // One missing byte makes the whole dword read as all ones, so filler is not mixed with real
    // bytes.
    if (!(given[0] & given[1] & given[2] & given[3]))
        return 0xFFFFFFFF;
    const uint8_t* bytes = &space.bytes[offset];
    // Least significant byte first: 01 02 03 04 reads as 0x04030201.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

std::map<std::string, std::string> PciConfigSpace::sysfsFiles() const
{
    std::map<std::string, std::string> files;
    for (const auto& function : functions_) {
        // Up to the last byte given; a gap before it holds 0xFF.
        const std::string bytes(function.second.bytes.begin(), function.second.bytes.end());
        const uint64_t key = function.first;
        char name[64];
        // Undoes the packing of the key: 0x103FA becomes 0001:03:1f.2.
        std::snprintf(name, sizeof name, "/sys/bus/pci/devices/%04x:%02x:%02x.%x/config",
                      unsigned(key >> 16), unsigned(key >> 8 & 0xFF), unsigned(key >> 3 & 0x1F),
                      unsigned(key & 7));
        files[name] = bytes;
    }
    return files;
}

// The address stays latched until the next write, so repeated data reads return the same dword.
// Address write and data read are separate calls; a caller that shares the machine with other
// threads needs a Machine::Hold around the pair, or another address may be latched in between.
bool PciConfigSpace::outl(uint32_t value, uint16_t port)
{
    if (port != AddressPort)
        return false;
    address_ = value;
    return true;
}

bool PciConfigSpace::inl(uint16_t port, uint32_t& value)
{
    if (port != DataPort)
        return false;
    value = dword(address_);
    return true;
}

} // namespace tamrin::platform::machine
