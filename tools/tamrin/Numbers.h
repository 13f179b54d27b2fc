// Numbers given on the command line, read strictly: the whole word, within its range,
// finite. A mistake comes back as the text that names it ("ENTITY: 4294967299 is out of
// range 0-255"); an empty text means the number was read.
#ifndef TAMRIN_TOOL_NUMBERS_H
#define TAMRIN_TOOL_NUMBERS_H

#include <string>

// A whole number in C notation (42, 0x2A, -3) from `low` to `high`.
std::string readWhole(const std::string& name, const std::string& text, long long low,
                      long long high, long long& value);

// A real number (85.5, -2, 1e2); not a NaN or an infinity.
std::string readReal(const std::string& name, const std::string& text, double& value);

// Whether a word reads whole as a negative number ("-2", "-0.5", "-inf"): such a word
// is a value on the command line, never an option.
bool negativeNumber(const char* word);

#endif
