// Whole tables, read by the library and by dmidecode, an independent decoder: where
// both report the same fact (strings, speeds, clocks, sizes, fan speeds, probe values),
// they agree. The demo server and every table of the shared corpus are checked.
#include "SmBios/SmBios.h"
#include "Tamrin.h"
#include "support/Corpus.h"
#include "support/MachineDirectory.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// One structure as dmidecode prints it: its handle, type and "Key: Value" lines.
struct Block {
    unsigned handle = 0, type = 0;
    // Keys carry neither the leading tab nor the colon; when a key occurs twice in a block, the
    // later value replaces the earlier one.
    std::map<std::string, std::string> values;
    bool has(const std::string& key) const { return values.count(key) != 0; }
    // A missing key reads as an empty string, so use has() where absent and empty must be told
    // apart. It goes through at() because the map's own operator[] cannot be used on a const map.
    std::string operator[](const std::string& key) const { return has(key) ? values.at(key) : ""; }
};

// dmidecode stops at a structure shorter than its header ("DMI table is broken"), and
// so does the library, so counts are compared on broken tables too.
struct Decoded {
    // Kept in the order dmidecode prints them, which the checks rely on when they pair the n-th
    // block of a type with the library's n-th entry.
    std::vector<Block> blocks;
};

// Runs dmidecode on the dump and sorts its output into blocks. If the command gives no output, the
// result is empty, which check() treats as a failure.
Decoded decode(const fs::path& dump)
{
    Decoded decoded;
    std::vector<Block>& blocks = decoded.blocks;
    std::istringstream text(support::output("dmidecode --from-dump '" + dump.string() + "' 2>&1").value_or(""));
    for (std::string line; std::getline(text, line);) {
        unsigned handle, type;
        // Both numbers must convert for a line to open a new block; the lines that follow belong
        // to it until the next such line.
        if (std::sscanf(line.c_str(), "Handle 0x%x, DMI type %u", &handle, &type) == 2) {
            blocks.push_back({handle, type, {}});
            continue;
        }
        const size_t colon = line.find(": ");
        // Only lines with exactly one leading tab hold properties. This drops text before the
        // first handle, block titles, list items indented by two tabs, and headings with nothing
        // after the colon.
        if (blocks.empty() || line.size() < 2 || line[0] != '\t' || line[1] == '\t' || colon == std::string::npos)
            continue;
        // For "\tMax Speed: 2400 MHz" the colon is at index 10, so the key is the 9 characters
        // from index 1 and the value starts at index 12.
        blocks.back().values[line.substr(1, colon - 1)] = line.substr(colon + 2);
    }
    return decoded;
}

// The pointers refer into `blocks`, so the vector must outlive the result and must not grow
// meanwhile.
std::vector<const Block*> ofType(const std::vector<Block>& blocks, unsigned type)
{
    std::vector<const Block*> found;
    for (const Block& block : blocks)
        if (block.type == type)
            found.push_back(&block);
    return found;
}

// Resolves a printed reference such as "0x0007". Null means either that the text is no handle, as
// with "Not Provided", or that no block carries it; callers that care must look at the text.
const Block* withHandle(const std::vector<Block>& blocks, const std::string& handle)
{
    unsigned value;
    if (std::sscanf(handle.c_str(), "0x%x", &value) != 1)
        return nullptr;
    for (const Block& block : blocks)
        if (block.handle == value)
            return &block;
    return nullptr;
}

// strnlen keeps the read inside the array even when the field is full and has no terminator.
std::string field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// A string as a field of `size` bytes holds it; nullopt for dmidecode's placeholders.
std::optional<std::string> asField(const std::string& printed, size_t size)
{
    if (printed == "Not Specified")
        return std::string();
    // The dot test also drops genuine names that contain a dot, because the two cannot be told
    // apart in the printed text; such strings are simply not compared.
    if (printed.find('<') == 0 || printed.find('.') != std::string::npos)
        return std::nullopt; // "<BAD INDEX>", or unprintable characters dmidecode shows as dots
    // One byte is kept for the terminator, so a 32-byte field holds at most 31 characters.
    return printed.substr(0, size - 1);
}

// "16 GB", "768 kB", "512 MB" in KB; -1 for anything else.
long long kilobytes(const std::string& printed)
{
    long long amount;
    char unit[8] = {};
    // Only the first two words matter, so text after the unit is ignored. "Unknown" or "No Module
    // Installed" has no leading number and gives -1.
    if (std::sscanf(printed.c_str(), "%lld %7s", &amount, unit) != 2)
        return -1;
    // The factor 0 turns "0 bytes" into 0 instead of an unknown unit; "16 GB" becomes 16 * 1048576
    // = 16777216.
    const std::map<std::string, long long> units{{"bytes", 0}, {"kB", 1}, {"MB", 1024}, {"GB", 1024 * 1024}};
    return units.count(unit) ? amount * units.at(unit) : -1;
}

// "2400 MHz" or "2400 MT/s" as the library writes it ("2400 MHZ"); "Unknown" stays.
std::string megahertz(const std::string& printed)
{
    unsigned value;
    // The conversion count is 1 as soon as the number is read, so "MHz" and "MT/s" end up the
    // same.
    if (std::sscanf(printed.c_str(), "%u M", &value) == 1)
        return std::to_string(value) + " MHZ";
    return printed;
}

// Counts the comparisons made per fact. Many checks are skipped when a value is missing or
// unreadable, so without these counts a run that compared nothing would pass.
struct Tally {
    std::map<std::string, int> compared;
    void count(const char* fact) { ++compared[fact]; }
};

// Each private check sets one group of library results against dmidecode's blocks of the matching
// types; all of them need the machine that check() has booted.
class AgainstDmidecode : public support::MachineTest {
protected:
    // Takes the same table twice: in the form the machine boots from and in the form dmidecode
    // reads.
    void check(const std::string& smbiosBin, const std::string& forDmidecode, Tally& tally);

private:
    void processors(const std::vector<Block>& blocks, Tally& tally);
    void memory(const std::vector<Block>& blocks, Tally& tally);
    void ports(const std::vector<Block>& blocks, Tally& tally);
    void supplies(const std::vector<Block>& blocks, Tally& tally);
    void fans(const std::vector<Block>& blocks, Tally& tally);
    void probes(const std::vector<Block>& blocks, Tally& tally);
};

void AgainstDmidecode::check(const std::string& smbiosBin, const std::string& forDmidecode, Tally& tally)
{
    directory.write("smbios.bin", smbiosBin);
    directory.write("dmidecode.bin", forDmidecode);
    boot();
    const Decoded decoded = decode(directory.path() + "/dmidecode.bin");
    const std::vector<Block>& blocks = decoded.blocks;
    // Without this, missing dmidecode output would leave the later loops with nothing to compare.
    ASSERT_FALSE(blocks.empty());
    // A failed ASSERT inside one of these leaves only that function, so the remaining groups are
    // still checked.
    processors(blocks, tally);
    memory(blocks, tally);
    ports(blocks, tally);
    supplies(blocks, tally);
    fans(blocks, tally);
    probes(blocks, tally);
    // The corpus test calls check() once per table, so each boot is paired with a release before
    // the next.
    release();
}

void AgainstDmidecode::processors(const std::vector<Block>& blocks, Tally& tally)
{
    ProcessorInformation info = {};
    ASSERT_EQ(GetInfo(INFO_PROCESSOR, &info), 0);
    const auto listed = ofType(blocks, 4);
    // Stops at the shorter list; a difference in the number of processors is not reported here.
    for (int k = 0; k < info.quantity && k < int(listed.size()); ++k) {
        const Block& cpu = *listed[size_t(k)];
        const CPU& ours = info.cpu[k];
        SCOPED_TRACE("processor " + std::to_string(k + 1));
        EXPECT_EQ(field(ours.MaxSpeed, 16), megahertz(cpu["Max Speed"]));
        EXPECT_EQ(field(ours.CurrentSpeed, 16), megahertz(cpu["Current Speed"]));
        const std::string clock = megahertz(cpu["External Clock"]);
        // An unknown external clock is written as "0 MHZ", while the two speeds above keep the
        // word "Unknown".
        EXPECT_EQ(field(ours.ExternalClock, 16), clock == "Unknown" ? "0 MHZ" : clock);
        tally.count("processor speeds");
        if (const auto maker = asField(cpu["Manufacturer"], sizeof ours.manufacturer)) {
            EXPECT_EQ(field(ours.manufacturer, 48), *maker);
            tally.count("processor manufacturers");
        }
        for (int level = 0; level < 3; ++level) {
            const std::string key = "L" + std::to_string(level + 1) + " Cache Handle";
            // The cache is found through the handle in the processor block, not by position, so
            // several processors may refer to the same block.
            const Block* cache = withHandle(blocks, cpu[key]);
            const CACHE& ourCache = ours.cache[level];
            if (!cache) {
                // Only an explicit "Not Provided" has a text to expect; a handle that leads to no
                // block is passed over.
                if (cpu[key] == "Not Provided") {
                    EXPECT_EQ(field(ourCache.designation, 32), "Bios Not Provide");
                }
                continue;
            }
            SCOPED_TRACE(key);
            // The library's field is text, and its leading number is compared as kilobytes.
            EXPECT_EQ(std::atoll(ourCache.InstalledSize), kilobytes((*cache)["Installed Size"]));
            EXPECT_EQ(std::atoll(ourCache.MaxSize), kilobytes((*cache)["Maximum Size"]));
            const std::string speed = (*cache)["Speed"];
            // dmidecode's "1 ns" is cut at the space and joined again as "1ns", the way the
            // library writes it.
            EXPECT_EQ(field(ourCache.speed, 16), speed == "Unknown" ? speed : speed.substr(0, speed.find(' ')) + "ns");
            if (const auto designation = asField((*cache)["Socket Designation"], sizeof ourCache.designation)) {
                EXPECT_EQ(field(ourCache.designation, 32), *designation);
            }
            tally.count("cache sizes");
        }
    }
}

// Selects the memory types that the expected total leaves out. RDRAM is among them, so go by this
// list and not by the function's name.
bool readOnly(const std::string& type)
{
    for (const char* kind : {"ROM", "Flash", "EEPROM", "FEPROM", "EPROM", "RDRAM"})
        if (type == kind)
            return true;
    return false;
}

void AgainstDmidecode::memory(const std::vector<Block>& blocks, Tally& tally)
{
    SmBios reader;
    LocalMemInfo summary;
    // The older module structures are used only when both a controller and a module exist;
    // otherwise the memory devices of type 17 supply the banks.
    const bool modules = reader.ExistMemCtl() && reader.ExistMemModule();
    // With no memory information there is nothing to compare, and the tally stays unchanged.
    if (reader.GetMemoryInformation(&summary) != 0)
        return;
    // Advances only for populated entries, because the library's bank list has no gaps for empty
    // slots.
    int bank = 0;
    if (modules) {
        for (int n = 0; n < reader.GetMemModuleQuantity() && bank < summary.quantity; ++n) {
            const Block* module = nullptr;
            // Pairs by handle, since the library has its own list of valid modules; should two
            // blocks share a handle, the last one is taken.
            for (const Block* candidate : ofType(blocks, 6))
                module = candidate->handle == unsigned(reader.GetValidMemModuleHandle(n)) ? candidate : module;
            // A module without a readable size uses up no bank, so the following modules still
            // line up.
            if (!module || kilobytes((*module)["Installed Size"]) < 0)
                continue;
            const BankInfo& ours = summary.bank[bank++];
            // The bank size is in megabytes here and the other side in kilobytes: 512 * 1024
            // equals the 524288 of "512 MB".
            EXPECT_EQ(std::atoll(ours.size) * 1024, kilobytes((*module)["Installed Size"]));
            const std::string speed = (*module)["Current Speed"];
            EXPECT_EQ(field(ours.speed, 16), speed == "Unknown" ? "" : speed);
            tally.count("memory sizes and speeds");
        }
    } else {
        long long total = 0;
        bool exact = true;
        for (const Block* device : ofType(blocks, 17)) {
            const long long size = kilobytes((*device)["Size"]);
            // The total is in whole megabytes, rounded down per device, so a 512 kB device adds 0.
            // Devices are added even when the bank list is already full.
            if (!readOnly((*device)["Type"]) && size > 0)
                total += size / 1024;
            // An empty slot takes no bank, and devices beyond the library's last bank have no
            // counterpart.
            if (size <= 0 || bank >= summary.quantity)
                continue;
            const BankInfo& ours = summary.bank[bank++];
            SCOPED_TRACE("memory device " + (*device)["Locator"]);
            // One such device makes the total incomparable, so the flag stays false for the rest
            // of the table.
            exact = exact && std::string(ours.size) != "32767 MB"; // the real size lies in the extended field
            if (std::string(ours.size) != "32767 MB") {
                // Brings both sides to kilobytes: a bank of "16384 MB" gives 16384 * 1024 =
                // 16777216, the same as "16 GB".
                EXPECT_EQ(std::atoll(ours.size) * (std::strstr(ours.size, "KB") ? 1 : 1024), size);
            }
            const std::string speed = megahertz((*device)["Speed"]);
            // An unknown speed is an empty field for memory, unlike for processors, where the word
            // is kept.
            EXPECT_EQ(field(ours.speed, 16), speed == "Unknown" ? "" : speed);
            if (const auto maker = asField((*device)["Manufacturer"], sizeof ours.manufacturer)) {
                EXPECT_EQ(field(ours.manufacturer, 32), *maker);
            }
            tally.count("memory sizes and speeds");
        }
        if (exact) {
            EXPECT_EQ(summary.TotalSize, total);
            tally.count("memory totals");
        }
    }
}

void AgainstDmidecode::ports(const std::vector<Block>& blocks, Tally& tally)
{
    IOInformation info = {};
    ASSERT_EQ(GetInfo(INFO_IO_PORT, &info), 0);
    const auto listed = ofType(blocks, 8);
    for (int i = 0; i < info.quantity && i < int(listed.size()); ++i) {
        // The limit of 64 is wider than the 32-byte description on purpose: the text must stay
        // long enough to show whether the library had to shorten it.
        const auto designator = asField((*listed[size_t(i)])["External Reference Designator"], 64);
        if (!designator)
            continue;
        // Up to 31 characters fit as they are. Longer text keeps 28 characters plus "...", which
        // again makes 31 and leaves room for the terminator.
        const std::string expected = designator->size() < 32 ? *designator : designator->substr(0, 28) + "...";
        EXPECT_EQ(field(info.port[i].description, 32), expected) << "port " << i + 1;
        tally.count("port designators");
    }
}

void AgainstDmidecode::supplies(const std::vector<Block>& blocks, Tally& tally)
{
    SystemPowerInformation info = {};
    ASSERT_EQ(GetInfo(INFO_POWER_SUPPLY, &info), 0);
    const auto listed = ofType(blocks, 39);
    int redundant = 0;
    // Only the first 31 supplies count, and a supply is redundant when its group is present and
    // not "0".
    for (size_t i = 0; i < listed.size() && i < 31; ++i)
        redundant += (*listed[i])["Power Unit Group"] != "" && (*listed[i])["Power Unit Group"] != "0";
    EXPECT_EQ(info.RedundantNumber, redundant);
    for (int i = 0; i < info.TotalNumber && i < int(listed.size()); ++i) {
        const Block& supply = *listed[size_t(i)];
        const SYS_POWER& ours = info.PowerSupply[i];
        if (const auto name = asField(supply["Name"], sizeof ours.DeviceName)) {
            EXPECT_EQ(field(ours.DeviceName, 32), *name);
        }
        if (const auto maker = asField(supply["Manufacturer"], sizeof ours.manufacturer)) {
            EXPECT_EQ(field(ours.manufacturer, 32), *maker);
        }
        if (const auto serial = asField(supply["Serial Number"], sizeof ours.SerialNo)) {
            EXPECT_EQ(field(ours.SerialNo, 16), *serial);
        }
        tally.count("power supply strings");
    }
}

void AgainstDmidecode::fans(const std::vector<Block>& blocks, Tally& tally)
{
    FanInformation info = {};
    ASSERT_EQ(GetInfo(INFO_FAN, &info), 0);
    const auto listed = ofType(blocks, 27);
    // The library lists at most 16 fans, so larger tables are compared against that limit.
    EXPECT_EQ(info.quantity, std::min<int>(int(listed.size()), 16));
    for (int i = 0; i < info.quantity && i < int(listed.size()); ++i) {
        const Block& fan = *listed[size_t(i)];
        // This text and the "Unknown or the " below are 15 characters long: longer messages cut to
        // a 16-byte field with its terminator.
        std::string expected = "SmBios can not "; // no speed field in the structure
        if (fan["Nominal Speed"] == "Unknown Or Non-rotating")
            expected = "Unknown or the ";
        else if (fan.has("Nominal Speed"))
            expected = fan["Nominal Speed"];
        EXPECT_EQ(field(info.fan[i].speed, 16), expected) << "fan " << i + 1;
        tally.count("fan speeds");
    }
}

// The location and status byte of a probe, from the words dmidecode prints; -1 when
// a word is not one of the table's.
int locationAndStatus(const Block& probe)
{
    // The order matters: the position of a word plus one is its code, so "Processor" at index 2 is
    // 3.
    const char* locations[] = {"Other", "Unknown", "Processor", "Disk", "Peripheral Bay",
                               "System Management Module", "Motherboard", "Memory Module",
                               "Processor Module", "Power Unit", "Add-in Card", "Front Panel Board",
                               "Back Panel Board", "Power System Board", "Drive Back Plane"};
    const char* statuses[] = {"Other", "Unknown", "OK", "Non-critical", "Critical", "Non-recoverable"};
    int location = -1, status = -1;
    for (int i = 0; i < 15; ++i)
        location = probe["Location"] == locations[i] ? i + 1 : location;
    for (int i = 0; i < 6; ++i)
        status = probe["Status"] == statuses[i] ? i + 1 : status;
    // The status goes into the top three bits and the location into the lower five: "OK" and
    // "Processor" give 3 << 5 | 3 = 99.
    return location < 0 || status < 0 ? -1 : status << 5 | location;
}

// The first probe of the list that the processor mask 3 selects, or null; `known`
// turns false when dmidecode's words do not say.
const Block* processorProbe(const std::vector<const Block*>& listed, bool& known)
{
    known = true;
    for (const Block* probe : listed) {
        const int byte = locationAndStatus(*probe);
        // An unreadable probe ends the search, because it might be the very one the library
        // picked; going on could compare the wrong probe.
        if (byte < 0) {
            known = false;
            return nullptr;
        }
        // The mask looks at the two lowest location bits only, so it also accepts codes 7, 11 and
        // 15: Motherboard, Add-in Card and Drive Back Plane. The status plays no part.
        if ((byte & 3) == 3)
            return probe;
    }
    return nullptr;
}

// dmidecode's "1.800 V" or "45.0 deg C" as a number; nullopt for "Unknown" or a negative value.
std::optional<double> value(const std::string& printed)
{
    double number;
    // Reads the leading number and ignores the unit. Negative readings are left out of the
    // comparison.
    if (std::sscanf(printed.c_str(), "%lf", &number) != 1 || number < 0)
        return std::nullopt;
    return number;
}

void AgainstDmidecode::probes(const std::vector<Block>& blocks, Tally& tally)
{
    VoltageInformation voltage = {};
    ASSERT_EQ(GetInfo(INFO_VOLTAGE, &voltage), 0);
    // The number of probes is capped at 127, for voltage as for temperature.
    EXPECT_EQ(voltage.quantity, std::min<int>(int(ofType(blocks, 26).size()), 127));
    bool known = false;
    if (const Block* probe = processorProbe(ofType(blocks, 26), known)) {
        // The selected probe is expected in entry 0, wherever it stands in the table.
        const std::pair<const char*, const char*> readings[] = {
            {"Nominal Value", voltage.voltage[0].CurrentVoltage},
            {"Maximum Value", voltage.voltage[0].max},
            {"Minimum Value", voltage.voltage[0].min}};
        for (const auto& [key, ours] : readings) {
            const auto volts = value((*probe)[key]);
            if (volts) {
                // Volts become whole millivolts, so "1.800 V" must read "1800 mv"; rounding
                // instead of cutting keeps a tiny floating-point error from losing one.
                EXPECT_EQ(std::string(ours), std::to_string(std::lround(*volts * 1000)) + " mv") << key;
                tally.count("probe values");
            } else if ((*probe)[key] == "Unknown") {
                // Only the word "Unknown" has a fixed counterpart; a missing or negative value is
                // not checked.
                EXPECT_STREQ(ours, "Unknown") << key;
            }
        }
    }
    TemperatureInformation temperature = {};
    ASSERT_EQ(GetInfo(INFO_TEMPERATURE, &temperature), 0);
    EXPECT_EQ(temperature.quantity, std::min<int>(int(ofType(blocks, 28).size()), 127));
    if (const Block* probe = processorProbe(ofType(blocks, 28), known)) {
        if (const auto degrees = value((*probe)["Nominal Value"])) {
            // The library's text has whole degrees, rounded down, so 45.9 gives "45 C". The added
            // 0.01 keeps a whole number from falling to the next lower one through floating-point
            // error.
            EXPECT_EQ(std::string(temperature.temperature[0].CurrentTemperature),
                      std::to_string(int(std::floor(*degrees + 0.01))) + " C");
            tally.count("probe values");
        }
    }
}

TEST_F(AgainstDmidecode, TheDemoServer)
{
    if (!support::haveDmidecode())
        GTEST_SKIP() << "dmidecode is not installed";
    const std::string demo = support::slurp(fs::path(TAMRIN_SOURCE_DIR) / "machines/demo/smbios.bin");
    Tally tally;
    // The demo dump is readable by both sides as it is, so the same bytes serve twice.
    check(demo, demo, tally);
    // The demo table has to exercise every fact in this list at least once; a fact never compared
    // reads as 0 and fails.
    for (const char* fact : {"processor speeds", "processor manufacturers", "cache sizes", "memory sizes and speeds",
                             "memory totals", "port designators", "power supply strings", "fan speeds",
                             "probe values"})
        EXPECT_GT(tally.compared[fact], 0) << fact;
}

TEST_F(AgainstDmidecode, TheCorpus)
{
    if (support::smbiosCorpusFiles().empty())
        GTEST_SKIP() << "no corpus at " << support::smbiosCorpus();
    if (!support::haveDmidecode())
        GTEST_SKIP() << "dmidecode is not installed";
    // One tally covers all files, since a single table may lack some structures.
    Tally tally;
    for (const fs::path& file : support::smbiosCorpusFiles()) {
        const support::CorpusMachine corpusMachine = support::machineOf(support::slurp(file));
        // Names the file in any failure reported from inside check().
        SCOPED_TRACE(file.string());
        check(corpusMachine.smbiosBin, corpusMachine.forDmidecode, tally);
    }
    // These lower bounds catch a corpus run in which most comparisons were silently skipped.
    EXPECT_GT(tally.compared["processor speeds"], 30);
    EXPECT_GT(tally.compared["cache sizes"], 30);
    EXPECT_GT(tally.compared["memory sizes and speeds"], 30);
}

} // namespace
