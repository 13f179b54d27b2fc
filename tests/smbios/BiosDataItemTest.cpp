// Splitting one structure into its formatted area and strings, and finding its strings;
// the in-place view of the fillers reads the same.
#include "SmBios/BiosDataItem.h"
#include "smbios/SameStructure.h"
#include "support/Smbios.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// A table copy as the reader keeps it: the table's bytes and two zero bytes after them.
struct Copy {
    explicit Copy(const std::string& table) : bytes(table + std::string(2, '\0')) {}
    BiosDataItem item(size_t at = 0) { return BiosDataItem(&bytes[at], &bytes[bytes.size() - 2]); }
    char* at(size_t offset) { return &bytes[offset]; }
    std::string bytes;
};

TEST(BiosDataItem, SplitsHeaderFormattedAreaAndStrings)
{
    const support::Structure structure{4, 0x0401, "\x01\x02\x03", {"CPU1", "Intel"}};
    Copy copy(structure.bytes() + support::endOfTable().bytes());
    BiosDataItem item = copy.item();

    EXPECT_EQ(item.GetType(), 4);
    EXPECT_EQ(item.GetFormatedDataLength(), 7);
    EXPECT_EQ(item.GetHandle(), 0x0401);
    EXPECT_EQ(item.GetFormatedData()[4], 1);
    EXPECT_EQ(item.GetFormatedData()[6], 3);
    // The end is the second NUL that closes the string set.
    EXPECT_EQ(item.GetEndAddress(), copy.at(structure.bytes().size() - 1));
    EXPECT_STREQ(item.GetString(1), "CPU1");
    EXPECT_STREQ(item.GetString(2), "Intel");
}

TEST(BiosDataItem, FieldsPastTheFormattedLengthReadAsZero)
{
    // A short structure from older firmware, followed by bytes that are not zero.
    Copy copy(support::Structure{0, 0, "\x01\x02", {"x"}}.bytes() + std::string(300, '\x7F'));
    BiosDataItem item = copy.item();
    for (unsigned offset = 6; offset < BiosDataItem::FormatedCapacity; ++offset)
        ASSERT_EQ(item.GetFormatedData()[offset], 0) << "offset " << offset;
}

struct StringCase {
    std::vector<std::string> strings;
    int index;
    const char* expected; // null: no string
};

void PrintTo(const StringCase& c, std::ostream* os)
{
    *os << c.strings.size() << " strings, index " << c.index;
}

class StringLookup : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringLookup, FindsTheIndexedString)
{
    const StringCase& c = GetParam();
    Copy copy(support::Structure{1, 0, "\x01", c.strings}.bytes());
    BiosDataItem item = copy.item();
    const char* found = item.GetString(c.index);
    if (c.expected)
        EXPECT_STREQ(found, c.expected);
    else
        EXPECT_EQ(found, nullptr);
}

std::vector<std::string> numbered(int count)
{
    std::vector<std::string> strings;
    for (int i = 1; i <= count; ++i)
        strings.push_back("s" + std::to_string(i));
    return strings;
}

INSTANTIATE_TEST_SUITE_P(Sets, StringLookup, ::testing::Values(
    // An empty set is two NULs: two empty strings, then nothing.
    StringCase{{}, 1, ""}, StringCase{{}, 2, ""}, StringCase{{}, 3, nullptr},
    // Just past the last string lies the empty string at the closing NUL.
    StringCase{{"one"}, 1, "one"}, StringCase{{"one"}, 2, ""}, StringCase{{"one"}, 3, nullptr},
    StringCase{{"a", "bb", "ccc"}, 3, "ccc"}, StringCase{{"a", "bb", "ccc"}, 5, nullptr},
    StringCase{{"one"}, 0, nullptr}, StringCase{{"one"}, -1, nullptr},
    // At most twenty strings are reachable.
    StringCase{numbered(21), 20, "s20"}, StringCase{numbered(21), 21, nullptr}));

TEST(BiosDataItem, FormattedAreaRunningPastTheTableReadsAsAbsent)
{
    // Claims 200 formatted bytes where the table holds 10.
    Copy copy(support::Structure{9, 0x0900, "\x01\x02\x03\x04\x05\x06", {}, 200}.bytes().substr(0, 10));
    BiosDataItem item = copy.item();
    EXPECT_EQ(item.GetFormatedDataLength(), 200);
    EXPECT_EQ(item.GetFormatedData()[9], 6);
    EXPECT_EQ(item.GetFormatedData()[10], 0);
    EXPECT_STREQ(item.GetString(1), "");
    EXPECT_EQ(item.GetString(3), nullptr);
    // The structure ends inside the copy, at the second of its two closing zero bytes.
    EXPECT_EQ(item.GetEndAddress(), copy.at(11));
}

TEST(BiosDataItem, UnterminatedStringSetEndsWithTheTable)
{
    Copy copy(std::string("\x0B\x05\x00\x0B\x01", 5) + "no terminator");
    BiosDataItem item = copy.item();
    EXPECT_STREQ(item.GetString(1), "no terminator");
    EXPECT_EQ(item.GetEndAddress(), copy.at(copy.bytes.size() - 1));
}

// From every start in well-formed, cut, overlong, unterminated and random tables, the view
// that reads the reader's copy in place sees what a copy of the structure holds, and
// its strings lie in the table copy itself.
TEST(BiosDataItem, TheInPlaceViewReadsWhatTheCopyHolds)
{
    std::vector<std::string> tables = {
        support::Structure{4, 0x0401, "\x01\x02\x03", {"CPU1", "Intel"}}.bytes() + support::endOfTable().bytes(),
        support::Structure{0, 0, "\x01\x02", {"x"}}.bytes() + std::string(300, '\x7F'),
        support::Structure{9, 0x0900, "\x01\x02\x03\x04\x05\x06", {}, 200}.bytes().substr(0, 10),
        std::string("\x0B\x05\x00\x0B\x01", 5) + "no terminator",
        support::Structure{1, 0, "\x01", numbered(22)}.bytes(),
        support::Structure{7, 0x0700, std::string(251, '\x11'), {"L1"}}.bytes(),
    };
    std::mt19937 random(20261225);
    for (int round = 0; round < 20; ++round) {
        std::string noise(random() % 400, '\0');
        for (char& byte : noise)
            byte = char(random() % 3 == 0 ? 0 : random() % 256);
        tables.push_back(noise);
    }
    for (size_t t = 0; t < tables.size(); ++t) {
        Copy copy(tables[t]);
        const char* end = &copy.bytes[copy.bytes.size() - 2];
        for (size_t at = 0; at < tables[t].size(); ++at) {
            SCOPED_TRACE(testing::Message() << "table " << t << ", start " << at);
            const tamrin::smbios::Structure view(copy.at(at), end);
            support::ExpectSameStructure(copy.item(at), view);
            if (const char* first = view.GetString(1)) {
                EXPECT_GE(first, copy.at(0));
                EXPECT_LE(first, end + 1);
            }
        }
    }
}

} // namespace
