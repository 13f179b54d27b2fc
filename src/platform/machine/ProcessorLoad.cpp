/*
 * Makes /proc/stat move with the machine's clock. The constructor parses the load file once into
 * ticks per second; an open of /proc/stat then reads the stored file again and passes it line by
 * line through advanced. Nothing accumulates between opens, since the added ticks are worked out
 * afresh from the file's figures and the current clock.
 */
#include "platform/machine/ProcessorLoad.h"

#include "platform/machine/Text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace tamrin::platform::machine {

namespace {

// A line of ticks for each of 4096 processors, with room to spare.
constexpr size_t LoadLimit = MiB;
// /proc/stat of a machine of 4096 processors with its interrupt counts.
constexpr size_t StatLimit = 4 * MiB;

// "cpuN": N, or -1 for the aggregate "cpu"; false for any other word.
bool processorNumber(const std::string& word, int& number)
{
    if (word.compare(0, 3, "cpu") != 0)
        return false;
    if (word.size() == 3) {
        number = -1;
        return true;
    }
    uint64_t value;
    // `cpu12` gives 12; `cpu4096` and `cpufreq` are refused with number left unset.
    if (!std::isdigit(uint8_t(word[3])) || !parseNumber(word.substr(3), value) || value > 4095)
        return false;
    number = int(value);
    return true;
}

} // namespace

// Only a reference to the clock is kept, so the clock must outlive this object.
ProcessorLoad::ProcessorLoad(const std::string& directory, const uint64_t& clock)
    : stat_(directory + "/proc/stat"), clock_(clock)
{
    const std::string path = directory + "/load";
    std::string contents;
    if (readFile(path, LoadLimit, contents))
        load(path, contents);
}

void ProcessorLoad::load(const std::string& path, const std::string& contents)
{
    for (const Line& line : meaningfulLines(contents)) {
        std::istringstream words(line.text);
        std::string name, word;
        words >> name;
        int number;
        Ticks ticks{};
        size_t count = 0;
        bool numbers = true;
        // The bound is tested before ticks[count++] is evaluated, so an eighth figure clears
        // numbers instead of writing past the array. States left out stay 0.
        while (words >> word && numbers)
            numbers = count < States && parseNumber(word, ticks[count++]);
        // processorNumber has to come first because it sets number. The aggregate `cpu` is
        // refused, as its ticks are summed in advanced.
        if (!processorNumber(name, number) || number < 0 || !numbers || count < 4) {
            complain(path, line.number,
                     "expected 'cpuN USER NICE SYSTEM IDLE [IOWAIT IRQ SOFTIRQ]' ticks per second");
            continue;
        }
        if (perSecond_.count(number)) {
            complain(path, line.number, name + " is given twice; the first is kept");
            continue;
        }
        perSecond_[number] = ticks;
    }
}

std::string ProcessorLoad::advanced(const std::string& line) const
{
    std::istringstream words(line);
    std::string name;
    int number;
    if (!(words >> name) || !processorNumber(name, number))
        return line;
    Ticks added{};
    for (const auto& [cpu, ticks] : perSecond_)
        if (number == -1 || number == cpu)
            for (size_t i = 0; i < States; ++i)
                added[i] += ticks[i] * clock_;
    std::ostringstream out;
    // The kernel puts two spaces after the aggregate `cpu`; splitting into words loses them, so
    // one is restored here.
    out << name << (number == -1 ? " " : "");
    std::string word;
    // Columns past the seventh, such as steal and guest, are copied unchanged.
    for (size_t i = 0; words >> word; ++i) {
        uint64_t value;
        if (i < States && parseNumber(word, value))
            out << ' ' << value + added[i];
        else
            out << ' ' << word;
    }
    return out.str();
}

bool ProcessorLoad::open(const std::string& path, std::shared_ptr<Device>& device, int&)
{
    std::string stat;
    if (path != "/proc/stat" || perSecond_.empty() || !readFile(stat_, StatLimit, stat))
        return false; // served as the file it is, or absent
    std::istringstream lines(stat);
    std::string line, text;
    while (std::getline(lines, line))
        text += advanced(line) + "\n";
    device = std::make_shared<HeldBytes>(text);
    return true;
}

} // namespace tamrin::platform::machine
