#include "SmBios/BiosDataItem.h"

#include "SmBios/Fields.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Copies what lies before `end` of `count` bytes at `from`; the rest of `to` stays as it was.
void copyBefore(char* to, const char* from, size_t count, const char* end)
{
    if (from < end)
        std::memcpy(to, from, std::min(count, size_t(end - from)));
}

} // namespace

BiosDataItem::BiosDataItem(char* StartAddress, char* TableEnd)
{
    header = HEADER();
    copyBefore(reinterpret_cast<char*>(&header), StartAddress, sizeof header, TableEnd);

    // Held here until both copies are made: a refused allocation frees the first.
    std::unique_ptr<char[]> formatted(new char[FormatedCapacity]());
    copyBefore(formatted.get(), StartAddress, header.length, TableEnd);

    // The string set ends at the first pair of NULs after the formatted area. The table
    // copy ends with two NULs, so the search stops at TableEnd + 1 at the latest.
    char* strings = StartAddress + header.length;
    if (header.length >= TableEnd - StartAddress) {
        strings = TableEnd; // the formatted area runs out of the table: no strings
    }
    char* end = strings;
    while (end[0] != 0 || end[1] != 0)
        ++end;
    EndAddress = end + 1;

    StringBufferLength = unsigned(EndAddress - strings + 1);
    StringBuffer = new char[StringBufferLength]();
    std::memcpy(StringBuffer, strings, StringBufferLength - 1);
    FormatedData = formatted.release();
}

BiosDataItem::~BiosDataItem()
{
    delete[] FormatedData;
    delete[] StringBuffer;
}

char* BiosDataItem::GetString(int index) const
{
    return const_cast<char*>(tamrin::smbios::NthString(StringBuffer, StringBufferLength, index));
}
