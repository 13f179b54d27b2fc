// What the SmBios accessors share: structures read in place and found by ordinal or by
// handle, field reads from a structure's formatted area, and the copies and numbers they
// write.
#ifndef TAMRIN_SMBIOS_FIELDS_H
#define TAMRIN_SMBIOS_FIELDS_H

#include "SmBios/Header.h"
#include "SmBios/SmBios.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace tamrin::smbios {

// One structure read in place in the reader's copy of the table, which ends at
// `tableEnd` and is followed there by two zero bytes. It reads what a BiosDataItem
// made of the same bytes holds, without copying them: nothing at or past `tableEnd`
// is read as the structure's, a field past its length reads as zero, and a string set
// that runs out of the table ends in the two zero bytes after it.
class Structure {
public:
    Structure(const char* start, const char* tableEnd);

    uint8_t GetType() const { return header_.type; }
    uint8_t GetFormatedDataLength() const { return header_.length; }
    uint16_t GetHandle() const { return header_.handle; }
    // A byte of the formatted area, header included; zero past the structure's length.
    uint8_t Byte(size_t offset) const
    {
        return offset < header_.length && offset < available_ ? static_cast<uint8_t>(start_[offset]) : 0;
    }
    // The index-th string (from 1), the empty string just past the last one, else null.
    const char* GetString(int index) const;
    // The last byte of this structure: the second of its closing NULs.
    const char* End() const { return strings_ + stringsLength_ - 1; }

private:
    const char* start_;
    size_t available_; // bytes of the table from start_ on
    HEADER header_;
    const char* strings_;
    size_t stringsLength_; // both closing NULs included
};

// The index-th string (from 1) of a string set of `length` bytes that ends in two NULs:
// the empty string just past the last one, else null; at most MaxStrings are reachable.
const char* NthString(const char* strings, size_t length, int index);

// A structure that a lookup found, or none.
using Item = std::optional<Structure>;

// The n-th structure of `type` (n from 1, taken modulo 256 as GetItem takes it).
Item Find(SmBios& reader, unsigned char type, int n);

// The first of the first `within` structures of `type` whose handle is `handle`.
Item FindByHandle(SmBios& reader, unsigned char type, int handle, int within);

// A field of the formatted area; past the structure's length it reads as zero.
inline uint8_t Byte(const Structure& item, size_t offset) { return item.Byte(offset); }

inline uint16_t Word(const Structure& item, size_t offset)
{
    return static_cast<uint16_t>(item.Byte(offset) | item.Byte(offset + 1) << 8);
}

// The number of structures of `type` from the first, at most `limit`.
int Count(SmBios& reader, unsigned char type, int limit);

// Copies at most length - 1 characters of `text`, without a terminator.
void CopyBounded(const char* text, char* result, unsigned int length);

// The string whose number is at `offset`, copied as CopyBounded does; -1 when missing.
int CopyItemString(const Structure& item, size_t offset, char* result, unsigned int length);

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
