// The command line's numbers: read whole, within their range, finite, each mistake named.
#include "../tools/tamrin/Numbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

// One input with its inclusive range and the outcome expected; when a mistake is expected, `value`
// isn't used.
struct WholeCase {
    const char* text;
    long long low, high;
    const char* mistake; // empty: read as `value`
    long long value;
};

TEST(CommandLineNumbers, WholeNumbersAreReadWholeAndWithinTheirRange)
{
    // 4294967299 is 2^32 + 3, which would pass as 3 if cut to 32 bits. The twenty nines don't fit
    // a long long, yet must be reported as out of range like the others. Spaces are refused on
    // either side of the number.
    const WholeCase cases[] = {
        {"3", 0, 255, "", 3},
        {"0x1d", 0, 255, "", 29},
        {"255", 0, 255, "", 255},
        {"-2", -5, 5, "", -2},
        {"256", 0, 255, "ENTITY: 256 is out of range 0-255", 0},
        {"4294967299", 0, 255, "ENTITY: 4294967299 is out of range 0-255", 0},
        {"-1", 0, 255, "ENTITY: -1 is out of range 0-255", 0},
        {"99999999999999999999", 0, 255, "ENTITY: 99999999999999999999 is out of range 0-255", 0},
        {"", 0, 255, "ENTITY: '' is not a whole number", 0},
        {" 3", 0, 255, "ENTITY: ' 3' is not a whole number", 0},
        {"3 ", 0, 255, "ENTITY: '3 ' is not a whole number", 0},
        {"3x", 0, 255, "ENTITY: '3x' is not a whole number", 0},
        {"0x", 0, 255, "ENTITY: '0x' is not a whole number", 0},
        {"1.5", 0, 255, "ENTITY: '1.5' is not a whole number", 0},
        {"1e3", 0, 255, "ENTITY: '1e3' is not a whole number", 0},
        {"--", 0, 255, "ENTITY: '--' is not a whole number", 0},
    };
    for (const WholeCase& c : cases) {
        // No case expects LLONG_MIN, so finding it afterwards shows that a refused input left the
        // caller's variable alone.
        long long value = LLONG_MIN;
        EXPECT_EQ(readWhole("ENTITY", c.text, c.low, c.high, value), c.mistake) << c.text;
        EXPECT_EQ(value, *c.mistake ? LLONG_MIN : c.value) << c.text;
    }
}

TEST(CommandLineNumbers, RealNumbersAreFinite)
{
    // An overflow such as 1e999 is reported as out of range, while an infinity that was spelled
    // out is called not finite.
    const struct {
        const char* text;
        const char* mistake;
        double value;
    } cases[] = {
        {"85.5", "", 85.5},
        {"-2", "", -2},
        {"1e2", "", 100},
        {"0x10", "", 16},
        {"nan", "VALUE: nan is not a finite number", 0},
        {"-inf", "VALUE: -inf is not a finite number", 0},
        {"infinity", "VALUE: infinity is not a finite number", 0},
        {"1e999", "VALUE: 1e999 is out of range", 0},
        {"90C", "VALUE: '90C' is not a number", 0},
        {"", "VALUE: '' is not a number", 0},
        {" 1", "VALUE: ' 1' is not a number", 0},
    };
    for (const auto& c : cases) {
        double value = -1234;
        EXPECT_EQ(readReal("VALUE", c.text, value), c.mistake) << c.text;
        // Exact comparison works because 85.5, -2, 100 and 16 have exact double values; -1234
        // marks a variable left untouched.
        EXPECT_EQ(value, *c.mistake ? -1234 : c.value) << c.text;
    }
}

TEST(CommandLineNumbers, NegativeNumbersAreValuesNotOptions)
{
    // "-inf" counts as a negative number here, although readReal() refuses it as a value.
    for (const char* word : {"-2", "-0.5", "-.5", "-inf", "-1e3", "-0x10"})
        EXPECT_TRUE(negativeNumber(word)) << word;
    // The whole word has to be a number, so "-2x" fails, and "2" fails for want of a minus sign.
    for (const char* word : {"-", "--", "-h", "--json", "-2x", "2", "-i"})
        EXPECT_FALSE(negativeNumber(word)) << word;
}

} // namespace
