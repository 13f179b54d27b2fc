// The BIOS, system and board strings, the board choice, and the text helpers.
#include "SmBios/SmBios.h"
#include "support/MachineDirectory.h"
#include "support/Smbios.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using Accessor = int (SmBios::*)(char*, unsigned int);

// Each test builds its own table with read() and looks at accessors through text(), which turns
// the return code and the bytes written into one comparable string.
class Identification : public support::MachineTest {
protected:
    std::unique_ptr<SmBios> read(const std::vector<support::Structure>& structures)
    {
        // The table has to be on disk before boot(), and the reader is created only once the
        // machine is up.
        directory.write("smbios.bin", support::smDump(structures));
        boot();
        return std::make_unique<SmBios>();
    }
    // What an accessor writes into a field filled with 'X'; "-1" when it fails.
    static std::string text(SmBios& reader, Accessor accessor, unsigned length = 32)
    {
        char field[64];
        std::memset(field, 'X', sizeof field);
        // A failing accessor must leave all 64 bytes alone; if even one changed, the result is
        // "touched" instead of "-1".
        if ((reader.*accessor)(field, length) != 0)
            return std::string(field, sizeof field) == std::string(sizeof field, 'X') ? "-1" : "touched";
        // The text ends at the first 'X' left over, so expected strings must not contain a capital
        // X. Had the accessor written a terminator, strchr would stop there and return null, the
        // whole field would come back, and the comparison would fail.
        return std::string(field, std::strchr(field, 'X') ? std::strchr(field, 'X') : field + sizeof field);
    }
};

const std::vector<support::Structure> full{
    support::bios("Phoenix", "1.2.3", "12/31/2009"), support::system("Maker", "Model", "v7", "SYS-1"),
    support::board("Board Co", "Board 1", "rev A", "BRD-1", "Tag 7", 0)};

struct AccessorCase {
    const char* name;
    Accessor accessor;
    const char* expected;
};

// GoogleTest finds this by argument type and prints the case name in place of the raw bytes of the
// struct.
void PrintTo(const AccessorCase& c, std::ostream* os) { *os << c.name; }

class Accessors : public Identification, public ::testing::WithParamInterface<AccessorCase> {};

TEST_P(Accessors, CopyTheirStringWithoutATerminator)
{
    auto reader = read(full);
    EXPECT_EQ(text(*reader, GetParam().accessor), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Twelve, Accessors, ::testing::Values(
    AccessorCase{"BiosVendor", &SmBios::GetBiosVendor, "Phoenix"},
    AccessorCase{"BiosVersion", &SmBios::GetBiosVersion, "1.2.3"},
    AccessorCase{"BiosReleaseDate", &SmBios::GetBiosReleaseDate, "12/31/2009"},
    AccessorCase{"SysManufacturer", &SmBios::GetSysManufacturer, "Maker"},
    AccessorCase{"SysProductname", &SmBios::GetSysProductname, "Model"},
    AccessorCase{"SysVersion", &SmBios::GetSysVersion, "v7"},
    AccessorCase{"SystemSerialNumber", &SmBios::GetSystemSerialNumber, "SYS-1"},
    AccessorCase{"BoardManufacturer", &SmBios::GetBoardManufacturer, "Board Co"},
    AccessorCase{"BoardProduct", &SmBios::GetBoardProduct, "Board 1"},
    AccessorCase{"BoardVersion", &SmBios::GetBoardVersion, "rev A"},
    AccessorCase{"BoardSerialNo", &SmBios::GetBoardSerialNo, "BRD-1"},
    AccessorCase{"BoardAssetTag", &SmBios::GetBoardAssetTag, "Tag 7"}),
    [](const auto& test) { return std::string(test.param.name); });

// The length counts one byte that is not filled: 4 gives "Ven" and 8 just fits the seven
// characters of "Vendor7". Length 0 must succeed and write nothing, so the subtraction of one must
// not wrap around.
TEST_F(Identification, LongStringIsCutToTheLengthLessOne)
{
    auto reader = read({support::bios("Vendor7", "1", "d")});
    EXPECT_EQ(text(*reader, &SmBios::GetBiosVendor, 4), "Ven");
    EXPECT_EQ(text(*reader, &SmBios::GetBiosVendor, 8), "Vendor7");
    EXPECT_EQ(text(*reader, &SmBios::GetBiosVendor, 7), "Vendor");
    EXPECT_EQ(text(*reader, &SmBios::GetBiosVendor, 1), "");
    EXPECT_EQ(text(*reader, &SmBios::GetBiosVendor, 0), "");
}

TEST_F(Identification, MissingStructureOrStringLeavesTheResultUntouched)
{
    support::Structure noProduct = support::system("Maker", "Model", "v7", "SYS-1");
    // Index 1 of the formatted part is offset 5 of the structure, since the four header bytes are
    // not in it.
    noProduct.formatted[1] = 0; // product string number 0: no string
    auto reader = read({support::bios("Phoenix", "1", "d"), noProduct});
    EXPECT_EQ(text(*reader, &SmBios::GetSysProductname), "-1");
    EXPECT_EQ(text(*reader, &SmBios::GetBoardProduct), "-1");
    noProduct.formatted[1] = 9; // beyond the strings
    reader = read({noProduct});
    EXPECT_EQ(text(*reader, &SmBios::GetSysProductname), "-1");
    EXPECT_EQ(reader->GetSysManufacturer(nullptr, 32), -1);
}

struct BoardCase {
    const char* name;
    std::vector<support::Structure> boards;
    const char* product; // "-1": none chosen
};

// A board too short to hold the contained-object count is treated as containing nothing, which is
// why "ShortSecond" picks it.
support::Structure shortBoard(const char* product)
{
    support::Structure board = support::board("Co", product, "v", "s", "a", 0);
    board.formatted.resize(10); // 14 bytes in all: no contained-object count
    return board;
}

void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.name; }

class BoardChoice : public Identification, public ::testing::WithParamInterface<BoardCase> {};

// With several boards the first one whose count is 0 wins, and if there is none the accessor
// fails. A single board is taken whatever its count, as "Single" shows with 2.
TEST_P(BoardChoice, TakesTheFirstBoardThatContainsNothing)
{
    auto reader = read(GetParam().boards);
    EXPECT_EQ(text(*reader, &SmBios::GetBoardProduct), GetParam().product);
}

INSTANTIATE_TEST_SUITE_P(Tables, BoardChoice, ::testing::Values(
    BoardCase{"Single", {support::board("Co", "only", "v", "s", "a", 2)}, "only"},
    BoardCase{"SecondEmpty", {support::board("Co", "chassis", "v", "s", "a", 1),
                              support::board("Co", "main", "v", "s", "a", 0)}, "main"},
    BoardCase{"FirstEmpty", {support::board("Co", "main", "v", "s", "a", 0),
                             support::board("Co", "riser", "v", "s", "a", 0)}, "main"},
    BoardCase{"ShortSecond", {support::board("Co", "chassis", "v", "s", "a", 3), shortBoard("short")}, "short"},
    BoardCase{"NoneEmpty", {support::board("Co", "a", "v", "s", "a", 1),
                            support::board("Co", "b", "v", "s", "a", 2)}, "-1"}),
    [](const auto& test) { return std::string(test.param.name); });

struct TrimCase {
    const char* before;
    const char* after;
};

void PrintTo(const TrimCase& c, std::ostream* os) { *os << '"' << c.before << '"'; }

class Trim : public ::testing::TestWithParam<TrimCase> {};

// The kept range is the ASCII codes 0x30 to 0x7A, so ':', '@', '[' and '`' survive along with
// digits and letters, while space, '-' and '{' go.
TEST_P(Trim, KeepsOnlyCharactersFromZeroToLowerZ)
{
    std::string text = GetParam().before;
    // trim shortens the text in place and cannot change the size of the std::string, so the check
    // reads c_str() up to the terminator.
    SmBios::trim(text.data());
    EXPECT_STREQ(text.c_str(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Texts, Trim, ::testing::Values(
    TrimCase{"DIMM 1-A", "DIMM1A"}, TrimCase{"", ""}, TrimCase{"#./ -", ""},
    TrimCase{"a:@[`z{~", "a:@[`z"}, TrimCase{"\x7F\x80x", "x"}));

TEST(Trim, IgnoresANullPointer) { EXPECT_NO_FATAL_FAILURE(SmBios::trim(nullptr)); }

// The third argument has no effect: 255 with radix 16 stays "255" and does not become "ff".
TEST(Itoa, WritesDecimalWhateverTheRadix)
{
    char text[16];
    EXPECT_STREQ(itoa(-5, text, 16), "-5");
    EXPECT_STREQ(itoa(255, text, 16), "255");
    EXPECT_STREQ(itoa(0, text, 2), "0");
}

} // namespace
