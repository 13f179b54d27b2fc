/*
 * Reads table structures in place and copies their strings and numbers out for the accessors. A
 * Structure works out its bounds once, on construction, and each later string lookup relies on
 * them. CopyItemString chains the pieces: it reads a string number, looks the string up and copies
 * it bounded.
 */
#include "SmBios/Fields.h"

#include <algorithm>
#include <cstring>

namespace tamrin::smbios {

Structure::Structure(const char* start, const char* tableEnd)
    : start_(start), available_(start < tableEnd ? size_t(tableEnd - start) : 0), header_()
{
    // header_ starts zeroed and only available bytes are copied, so a truncated header reads as
    // zeros past the table.
    std::memcpy(&header_, start, std::min(sizeof header_, available_));
    // The string set ends at the first pair of NULs after the formatted area; the two
    // zero bytes after the table end the search at tableEnd + 1 at the latest.
    strings_ = header_.length >= available_ ? tableEnd : start + header_.length;
    const char* end = strings_;
    while (end[0] != 0 || end[1] != 0)
        ++end;
    stringsLength_ = size_t(end + 2 - strings_);
}

const char* Structure::GetString(int index) const { return NthString(strings_, stringsLength_, index); }

const char* NthString(const char* strings, size_t length, int index)
{
    if (index <= 0 || index > BiosDataItem::MaxStrings)
        return nullptr;
    // In a set holding A and B (5 bytes), index 2 gives position 2, "B"; index 3 the empty string
    // at 4; index 4 reaches 5 and gives null.
    size_t position = 0;
    for (int skipped = 1; skipped < index; ++skipped) {
        if (position >= length)
            return nullptr;
        while (position < length && strings[position] != 0)
            ++position;
        ++position;
    }
    return position < length ? strings + position : nullptr;
}

int Count(SmBios& reader, unsigned char type, int limit)
{
    int found = 0;
    // Stops at the first ordinal that finds nothing.
    while (found < limit && Find(reader, type, found + 1))
        ++found;
    return found;
}

void CopyBounded(const char* text, char* result, unsigned int length)
{
    // Length 0 must not wrap around to a huge unsigned room.
    const size_t room = length > 0 ? length - 1 : 0;
    std::memcpy(result, text, std::min(std::strlen(text), room));
}

int CopyItemString(const Structure& item, size_t offset, char* result, unsigned int length)
{
    const char* text = item.GetString(Byte(item, offset));
    if (!text || !result)
        return -1;
    CopyBounded(text, result, length);
    return 0;
}

void WriteBounded(const char* text, char* result, unsigned int length)
{
    if (length == 0)
        return;
    const size_t count = std::min(std::strlen(text), size_t(length - 1));
    std::memcpy(result, text, count);
    result[count] = 0;
}

int WriteText(const char* text, char* result, int outcome)
{
    // No bound here: the caller provides room for the text and its NUL.
    std::strcpy(result, text);
    return outcome;
}

void WriteNumber(int number, const char* unit, char* result)
{
    itoa(number, result, 10);
    std::strcat(result, unit);
}

} // namespace tamrin::smbios
