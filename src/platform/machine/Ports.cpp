/*
 * Answers byte reads of I/O ports from a table filled once, in the constructor. The ports file
 * passes through parsePortLine there; inb afterwards only looks values up, so a later change to
 * the file has no effect.
 */
#include "platform/machine/Ports.h"

#include "platform/IpmiNumbers.h"
#include "platform/machine/Text.h"

#include <cerrno>
#include <cstring>
#include <sstream>

namespace tamrin::platform::machine {

namespace {

constexpr uint8_t KcsIdle = 0x00;

// Takes exactly two words and sets port and value only on success: `0x70 0x1F` is accepted, while
// `0x10000 0` or a third word is refused.
bool parsePortLine(const std::string& text, uint16_t& port, uint8_t& value)
{
    std::istringstream words(text);
    std::string first, second, extra;
    uint64_t number, byte;
    if (!(words >> first >> second) || (words >> extra) || !parseNumber(first, number) ||
        !parseNumber(second, byte) || number > 0xFFFF || byte > 0xFF)
        return false;
    port = uint16_t(number);
    value = uint8_t(byte);
    return true;
}

} // namespace

Ports::Ports(const std::string& directory)
{
    const std::string path = directory + "/ports";
    std::string contents;
    if (readFile(path, MiB, contents)) // a line for each of 65536 ports fits
        for (const Line& line : meaningfulLines(contents)) {
            // A port listed twice ends with the value of its last line.
            uint16_t port;
            uint8_t value;
            if (parsePortLine(line.text, port, value))
                values_[port] = value;
            else
                complain(path, line.number, "expected 'PORT VALUE', a port up to 0xffff and a byte; "
                                            "line ignored");
        }
    // Must follow the loop above, as only then does the count tell whether the file named this
    // port.
    if (exists(directory + "/bmc") && !values_.count(tamrin::ipmi::KcsStatusPort))
        values_[tamrin::ipmi::KcsStatusPort] = KcsIdle;
}

bool Ports::inb(uint16_t port, uint8_t& value)
{
    const auto found = values_.find(port);
    if (found == values_.end())
        return false;
    value = found->second;
    return true;
}

} // namespace tamrin::platform::machine
