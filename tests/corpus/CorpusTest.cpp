// Real machines' SMBIOS tables, read through the library and by dmidecode, an
// independent decoder: where both name a string, it is the same string.
#include "Tamrin.h"
#include "support/MachineDirectory.h"
#include "support/Smbios.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

fs::path corpus()
{
    const char* override = std::getenv("TAMRIN_CORPUS");
    return override ? fs::path(override) / "smbios" : fs::path(TAMRIN_SOURCE_DIR) / "../shared/corpus/smbios";
}

std::string slurp(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// What a shell command prints, or nullopt when it fails.
std::optional<std::string> output(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string text;
    char chunk[512];
    size_t count;
    while ((count = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, count);
    return pclose(pipe) == 0 ? std::optional(text) : std::nullopt;
}

// The number of structures in a raw table, as far as its bytes go.
uint16_t countStructures(const std::string& table)
{
    uint16_t count = 0;
    size_t at = 0;
    while (at + 4 <= table.size()) {
        ++count;
        size_t end = at + uint8_t(table[at + 1]);
        while (end + 1 < table.size() && (table[end] || table[end + 1]))
            ++end;
        at = end + 2;
    }
    return count;
}

void fixChecksum(std::string& bytes, size_t from, size_t count, size_t at)
{
    bytes[at] = 0;
    unsigned sum = 0;
    for (size_t i = from; i < from + count; ++i)
        sum += uint8_t(bytes[i]);
    bytes[at] = char(-sum & 0xFF);
}

struct CorpusMachine {
    std::string smbiosBin; // as the machine directory holds it
    std::string forDmidecode; // the same table, with its address at 32 as dmidecode reads dumps
};

// A file of the corpus as a machine's smbios.bin: dumps stay as they are; a bare table
// gets an SMBIOS entry point.
CorpusMachine machineOf(const std::string& file)
{
    if (file.compare(0, 4, "_SM_") == 0) {
        std::string patched = file;
        patched.replace(0x18, 4, support::le32(32));
        fixChecksum(patched, 0x10, 15, 0x15);
        fixChecksum(patched, 0, uint8_t(patched[5]), 4);
        return {file, patched};
    }
    if (file.compare(0, 4, "_SM3") == 0 || file.compare(0, 5, "_DMI_") == 0)
        return {file, file};
    const std::string dump = support::dump(
        support::smEntryPoint(32, uint16_t(file.size()), countStructures(file)), file);
    return {dump, dump};
}

// dmidecode's answers for one keyword, a line each; "Not Specified" is an empty text.
std::vector<std::string> dmidecode(const fs::path& dump, const char* keyword)
{
    std::vector<std::string> lines;
    const auto text = output("dmidecode --from-dump '" + dump.string() + "' -s " + keyword + " 2>/dev/null");
    std::istringstream stream(text.value_or(""));
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line == "Not Specified" ? "" : line);
    return lines;
}

struct Field {
    const char* keyword;
    const char* (*text)(const BaseBoardInformation&, const SysInformation&);
    size_t size;
};

#define BOARD(keyword, member)                                                              \
    Field{keyword, [](const BaseBoardInformation& b, const SysInformation&) -> const char* {      \
              return b.member;                                                                \
          }, sizeof(BaseBoardInformation::member)}
#define SYSTEM(keyword, member)                                                             \
    Field{keyword, [](const BaseBoardInformation&, const SysInformation& s) -> const char* {      \
              return s.member;                                                                \
          }, sizeof(SysInformation::member)}

const Field fields[] = {
    BOARD("bios-vendor", RomVendor),
    BOARD("bios-version", RomVersion),
    BOARD("bios-release-date", RomReleaseDate),
    BOARD("baseboard-manufacturer", Manufacturer),
    BOARD("baseboard-product-name", ProductName),
    BOARD("baseboard-serial-number", SerialNo),
    SYSTEM("system-manufacturer", manufacturer),
    SYSTEM("system-product-name", SysProductName),
    SYSTEM("system-version", version),
};

class Corpus : public support::MachineTest {};

// The tables to compare: the corpus's, when it is there, and this tree's own dumps.
std::vector<fs::path> tables()
{
    std::vector<fs::path> files;
    if (fs::is_directory(corpus()))
        for (const auto& entry : fs::recursive_directory_iterator(corpus()))
            if (entry.is_regular_file() && entry.path().filename() != "README.md")
                files.push_back(entry.path());
    for (const char* folder : {"machines", "tests/fixtures/machines"})
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(TAMRIN_SOURCE_DIR) / folder))
            if (entry.path().filename() == "smbios.bin")
                files.push_back(entry.path());
    return files;
}

TEST_F(Corpus, StringsAreTheOnesDmidecodePrints)
{
    if (!output("dmidecode --version >/dev/null 2>&1"))
        GTEST_SKIP() << "dmidecode is not installed";

    int compared = 0, machines = 0;
    for (const fs::path& table : tables()) {
        SCOPED_TRACE(table.string());
        const CorpusMachine corpusMachine = machineOf(slurp(table));
        directory.write("smbios.bin", corpusMachine.smbiosBin);
        directory.write("dmidecode.bin", corpusMachine.forDmidecode);
        boot();

        BaseBoardInformation board = {};
        SysInformation system = {};
        const int boardResult = GetInfo(INFO_BASEBOARD, &board);
        const int systemResult = GetInfo(INFO_SYSTEM, &system);
        if (corpusMachine.smbiosBin.compare(0, 4, "_SM3") == 0) {
            // Only a 64-bit entry point, which the library does not look for.
            EXPECT_EQ(boardResult, -1);
            EXPECT_EQ(IsSmBiosSupport(), 0);
            continue;
        }
        ASSERT_EQ(boardResult, 0);
        ASSERT_EQ(systemResult, 0);
        ++machines;
        for (const Field& field : fields) {
            const std::vector<std::string> answers = dmidecode(directory.path() + "/dmidecode.bin", field.keyword);
            const std::string ours(field.text(board, system), strnlen(field.text(board, system), field.size));
            if (answers.empty()) {
                EXPECT_EQ(ours, "") << field.keyword;
                continue;
            }
            bool agrees = false;
            for (const std::string& answer : answers)
                agrees = agrees || ours == answer.substr(0, field.size - 1);
            EXPECT_TRUE(agrees) << field.keyword << ": library '" << ours << "', dmidecode '" << answers[0] << "'";
            ++compared;
        }
    }
    const bool withCorpus = fs::is_directory(corpus());
    EXPECT_GE(machines, withCorpus ? 40 : 3);
    EXPECT_GE(compared, withCorpus ? 300 : 20);
}

} // namespace
