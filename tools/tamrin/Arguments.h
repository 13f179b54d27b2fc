// Reading a subcommand's arguments, and telling of a mistake in them.
#ifndef TAMRIN_TOOL_ARGUMENTS_H
#define TAMRIN_TOOL_ARGUMENTS_H

#include "Commands.h"

#include <cstddef>
#include <string>

// Reports a command-line mistake; returns ExitUsage.
int usageError(const std::string& message);

// A whole number in C notation (42, 0x2A); false when `text` is anything else.
bool number(const std::string& text, long& value);

// An option of the form --name VALUE with a number: 0 when arguments[i] is not that
// option, 1 when it was read (i moves past it), -1 when its value is wrong (reported).
int numericOption(const Arguments& arguments, size_t& i, const char* name, long& value);

// The value of option `name` among `arguments` (pairs of --name VALUE), or empty.
std::string option(const Arguments& arguments, const char* name);

#endif
