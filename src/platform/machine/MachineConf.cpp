/*
 * Reads the switches file line by line, splits each line at its equals sign and hands key and
 * value to a parser that accepts a fixed set of words or a number range. A parser writes its field
 * only when the value fits, so a refused line changes nothing. Faults are reported with their line
 * number and reading goes on. When a key is repeated, the last valid line wins.
 */
#include "platform/machine/MachineConf.h"

#include "platform/machine/Text.h"

#include <cerrno>
#include <cstring>

namespace tamrin::platform::machine {

namespace {

// There is no word for Access::Default; that state is had only by leaving the key out.
bool parseAccess(const std::string& value, Access& access)
{
    static const struct {
        const char* word;
        Access access;
    } words[] = {{"present", Access::Present}, {"absent", Access::Absent}, {"denied", Access::Denied}};
    for (const auto& entry : words)
        if (value == entry.word) {
            access = entry.access;
            return true;
        }
    return false;
}

bool parseIopl(const std::string& value, bool& allowed)
{
    if (value != "allowed" && value != "denied")
        return false;
    allowed = value == "allowed";
    return true;
}

bool parseIpmiDriver(const std::string& value, IpmiDriver& driver)
{
    if (value != "vendor" && value != "kernel")
        return false;
    driver = value == "vendor" ? IpmiDriver::Vendor : IpmiDriver::Kernel;
    return true;
}

// Both ends count: 1 and 255 are accepted, 0 and 256 refused. The range check comes before the
// narrowing to unsigned, so a huge number cannot wrap into a valid one.
bool parseSdrReadMax(const std::string& value, unsigned& bytes)
{
    uint64_t number;
    if (!parseNumber(value, number) || number < 1 || number > 255)
        return false;
    bytes = unsigned(number);
    return true;
}

// Applies one key; false with what the key accepts when the value does not fit.
bool apply(MachineConf& conf, const std::string& key, const std::string& value,
           std::string& expected)
{
    // Each branch fills `expected` before parsing, so that a refusal can name the accepted values.
    if (key == "devmem") {
        expected = "present, absent or denied";
        return parseAccess(value, conf.devmem);
    }
    if (key == "ipmi") {
        expected = "present, absent or denied";
        return parseAccess(value, conf.ipmi);
    }
    if (key == "ipmi-driver") {
        expected = "vendor or kernel";
        return parseIpmiDriver(value, conf.ipmiDriver);
    }
    if (key == "iopl") {
        expected = "allowed or denied";
        return parseIopl(value, conf.ioplAllowed);
    }
    if (key == "sdr-read-max") {
        expected = "a number of bytes from 1 to 255";
        return parseSdrReadMax(value, conf.sdrReadMax);
    }
    // An empty `expected` is how load() tells an unknown key from a bad value.
    expected.clear();
    return false;
}

} // namespace

void MachineConf::load(const std::string& directory)
{
    const std::string path = directory + "/machine.conf";
    std::string contents;
    // When the file cannot be read, all switches keep their defaults and nothing is reported here.
    if (!readFile(path, 64 * KiB, contents)) // a handful of switches
        return;
    for (const Line& line : meaningfulLines(contents)) {
        // The first equals sign splits the line, so "a = b=c" has the key "a" and the value "b=c".
        const size_t equals = line.text.find('=');
        if (equals == std::string::npos) {
            complain(path, line.number, "expected 'key = value'");
            continue;
        }
        const std::string key = trimmed(line.text.substr(0, equals));
        const std::string value = trimmed(line.text.substr(equals + 1));
        std::string expected;
        if (apply(*this, key, value, expected))
            continue;
        if (expected.empty())
            complain(path, line.number, "unknown key '" + key + "'");
        else
            complain(path, line.number,
                     "'" + value + "' is not a value of " + key + " (" + expected + ")");
    }
}

} // namespace tamrin::platform::machine
