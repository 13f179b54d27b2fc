// Real machines' SMBIOS tables, read through the library and by dmidecode, an
// independent decoder: where both name a string, it is the same string.
#include "Tamrin.h"
#include "support/Corpus.h"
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

using support::output;

// dmidecode's answers for one keyword, a line each; "Not Specified" is an empty text.
std::vector<std::string> dmidecode(const fs::path& dump, const char* keyword)
{
    std::vector<std::string> lines;
    // A run that yields no text ends as an empty list, just like a keyword without an answer. The
    // quotes keep a path with spaces in one piece.
    const auto text = output("dmidecode --from-dump '" + dump.string() + "' -s " + keyword + " 2>/dev/null");
    std::istringstream stream(text.value_or(""));
    // One keyword can give several lines, for instance when a table describes more than one board.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line == "Not Specified" ? "" : line);
    return lines;
}

// text picks one member out of the two records, and size is that member's capacity in bytes, which
// bounds both the read and the comparison.
struct Field {
    const char* keyword;
    const char* (*text)(const BaseBoardInformation&, const SysInformation&);
    size_t size;
};

// The lambda captures nothing, so it converts to the plain function pointer in Field, and sizeof
// on the member needs no object.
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
    std::vector<fs::path> files = support::smbiosCorpusFiles();
    // Both folders must exist, since the iterator throws on a missing one. Only files named
    // smbios.bin are taken.
    for (const char* folder : {"machines", "tests/fixtures/machines"})
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(TAMRIN_SOURCE_DIR) / folder))
            if (entry.path().filename() == "smbios.bin")
                files.push_back(entry.path());
    return files;
}

TEST_F(Corpus, StringsAreTheOnesDmidecodePrints)
{
    if (!support::haveDmidecode())
        GTEST_SKIP() << "dmidecode is not installed";

    // These totals are checked at the end, so that a run which found or compared almost nothing
    // cannot pass.
    int compared = 0, machines = 0, smbios3 = 0;
    for (const fs::path& table : tables()) {
        SCOPED_TRACE(table.string());
        const support::CorpusMachine corpusMachine = support::machineOf(support::slurp(table));
        // The same table is written in two forms, one for the library and one for dmidecode. Each
        // round overwrites both, and does so before boot().
        directory.write("smbios.bin", corpusMachine.smbiosBin);
        directory.write("dmidecode.bin", corpusMachine.forDmidecode);
        boot();

        BaseBoardInformation board = {};
        SysInformation system = {};
        const int boardResult = GetInfo(INFO_BASEBOARD, &board);
        const int systemResult = GetInfo(INFO_SYSTEM, &system);
        ASSERT_EQ(boardResult, 0);
        ASSERT_EQ(systemResult, 0);
        // An SMBIOS entry point, 2.x or the 64-bit one that some carry alone.
        const bool is64Bit = corpusMachine.smbiosBin.compare(0, 5, "_SM3_") == 0;
        // "_SM3_" differs from "_SM_" in its fourth character, so each needs its own test. A table
        // with neither is still compared, but nothing is expected of IsSmBiosSupport.
        if (is64Bit || corpusMachine.smbiosBin.compare(0, 4, "_SM_") == 0) {
            EXPECT_EQ(IsSmBiosSupport(), 1);
        }
        smbios3 += is64Bit;
        ++machines;
        for (const Field& field : fields) {
            const std::vector<std::string> answers = dmidecode(directory.path() + "/dmidecode.bin", field.keyword);
            // strnlen stops at the field's end even if a text fills it without a terminator.
            const std::string ours(field.text(board, system), strnlen(field.text(board, system), field.size));
            // Where dmidecode has no answer the library must have none either, and the field does
            // not count as compared.
            if (answers.empty()) {
                EXPECT_EQ(ours, "") << field.keyword;
                continue;
            }
            bool agrees = false;
            // Any one of the answers may match. Each is first cut to what the field can hold
            // beside its terminator, so an 8-byte field is compared with at most 7 characters.
            for (const std::string& answer : answers)
                agrees = agrees || ours == answer.substr(0, field.size - 1);
            EXPECT_TRUE(agrees) << field.keyword << ": library '" << ours << "', dmidecode '" << answers[0] << "'";
            ++compared;
        }
    }
    const bool withCorpus = !support::smbiosCorpusFiles().empty();
    EXPECT_GE(machines, withCorpus ? 43 : 3);
    EXPECT_GE(smbios3, withCorpus ? 3 : 0);
    // Nine fields on three tables give at most 27 comparisons, and on 43 tables 387. The lower
    // bounds of 20 and 300 leave room for keywords without an answer.
    EXPECT_GE(compared, withCorpus ? 300 : 20);
}

} // namespace
