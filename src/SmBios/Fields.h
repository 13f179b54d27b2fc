// What the SmBios accessors share: structure lookup by ordinal, field reads from a
// structure's formatted area, and the copies and numbers they write.
#ifndef TAMRIN_SMBIOS_FIELDS_H
#define TAMRIN_SMBIOS_FIELDS_H

#include "SmBios/SmBios.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tamrin::smbios {

using Item = std::unique_ptr<BiosDataItem>;

// The n-th structure of `type` (n from 1, taken modulo 256 as GetItem takes it).
inline Item Find(SmBios& reader, unsigned char type, int n)
{
    return Item(reader.GetItem(type, static_cast<unsigned char>(n)));
}

// A field of the formatted area; past the structure's length it reads as zero.
inline uint8_t Byte(const BiosDataItem& item, size_t offset)
{
    return static_cast<uint8_t>(item.GetFormatedData()[offset]);
}

inline uint16_t Word(const BiosDataItem& item, size_t offset)
{
    uint16_t value;
    std::memcpy(&value, item.GetFormatedData() + offset, sizeof value);
    return value;
}

// The number of structures of `type` from the first, at most `limit`.
int Count(SmBios& reader, unsigned char type, int limit);

// Copies at most length - 1 characters of `text`, without a terminator.
void CopyBounded(const char* text, char* result, unsigned int length);

// The string whose number is at `offset`, copied as CopyBounded does; -1 when missing.
int CopyItemString(const BiosDataItem& item, size_t offset, char* result, unsigned int length);

// Writes at most length - 1 characters of `text` and a NUL (nothing when length is 0).
void WriteBounded(const char* text, char* result, unsigned int length);

// Writes `text` whole with its NUL and returns `outcome`.
int WriteText(const char* text, char* result, int outcome = 0);

// `number` in decimal followed by `unit`, with its NUL.
void WriteNumber(int number, const char* unit, char* result);

// Room for the text of an accessor that takes no length, copied into a record field
// within the field's bound; an accessor that wrote nothing leaves the field as it was.
struct Scratch {
    char text[128] = {};
    template <size_t N> void To(char (&field)[N]) const
    {
        if (text[0])
            WriteBounded(text, field, N);
    }
};

} // namespace tamrin::smbios

#endif
