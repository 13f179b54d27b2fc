// Whether the in-place view of a structure reads what a BiosDataItem copy of the same
// bytes holds: header, every field offset a layout can name, every string, the end.
#ifndef TAMRIN_TEST_SAME_STRUCTURE_H
#define TAMRIN_TEST_SAME_STRUCTURE_H

#include "SmBios/BiosDataItem.h"
#include "SmBios/Fields.h"

#include <gtest/gtest.h>

namespace support {

inline void ExpectSameStructure(const BiosDataItem& copy, const tamrin::smbios::Structure& view)
{
    ASSERT_EQ(view.GetType(), copy.GetType());
    ASSERT_EQ(view.GetFormatedDataLength(), copy.GetFormatedDataLength());
    ASSERT_EQ(view.GetHandle(), copy.GetHandle());
    ASSERT_EQ(view.End(), copy.GetEndAddress());
    for (unsigned offset = 0; offset < BiosDataItem::FormatedCapacity; ++offset)
        ASSERT_EQ(view.Byte(offset), uint8_t(copy.GetFormatedData()[offset])) << "offset " << offset;
    for (int index = -1; index <= BiosDataItem::MaxStrings + 1; ++index) {
        const char* copied = copy.GetString(index);
        const char* inPlace = view.GetString(index);
        ASSERT_EQ(inPlace == nullptr, copied == nullptr) << "string " << index;
        if (copied) {
            ASSERT_STREQ(inPlace, copied) << "string " << index;
        }
    }
}

} // namespace support

#endif
