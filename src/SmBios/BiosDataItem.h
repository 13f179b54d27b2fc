// One structure of the SMBIOS table, split into its formatted area and its strings.
#ifndef TAMRIN_SMBIOS_BIOS_DATA_ITEM_H
#define TAMRIN_SMBIOS_BIOS_DATA_ITEM_H

#include "SmBios/Header.h"
#include "export.h"

class TAMRIN_API BiosDataItem {
public:
    // Splits the structure at `StartAddress` of a table whose bytes end at `TableEnd`,
    // followed there by two zero bytes. Nothing at or past `TableEnd` is read: a
    // structure that claims more reads as zero there, and its string set as empty.
    BiosDataItem(char* StartAddress, char* TableEnd);
    ~BiosDataItem();
    BiosDataItem(const BiosDataItem&) = delete;
    BiosDataItem& operator=(const BiosDataItem&) = delete;

    // The index-th string (from 1), the empty string just past the last one, else null.
    char* GetString(int index) const;

    unsigned char GetType() const { return header.type; }
    unsigned char GetFormatedDataLength() const { return header.length; }
    unsigned short GetHandle() const { return header.handle; }
    // The formatted area, header included, indexable by the layouts' offsets. Every
    // offset a layout can name (0 to 255 and a field's width) is readable; bytes past
    // the structure's length read as zero.
    char* GetFormatedData() const { return FormatedData; }
    // The last byte of this structure in the table: the second of its closing NULs.
    char* GetEndAddress() const { return EndAddress; }

    // Room for the longest formatted area and the widest field read at its end.
    static constexpr unsigned FormatedCapacity = 256 + 16;
    // At most this many strings of a structure are reachable.
    static constexpr int MaxStrings = 20;

private:
    HEADER header;
    char* FormatedData;
    char* StringBuffer;
    char* EndAddress;
    unsigned int StringBufferLength; // both closing NULs included
};

#endif
