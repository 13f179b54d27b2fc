#include "SmBios/Fields.h"

#include <algorithm>
#include <cstring>

namespace tamrin::smbios {

int Count(SmBios& reader, unsigned char type, int limit)
{
    int found = 0;
    while (found < limit && Find(reader, type, found + 1))
        ++found;
    return found;
}

void CopyBounded(const char* text, char* result, unsigned int length)
{
    const size_t room = length > 0 ? length - 1 : 0;
    std::memcpy(result, text, std::min(std::strlen(text), room));
}

int CopyItemString(const BiosDataItem& item, size_t offset, char* result, unsigned int length)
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
    std::strcpy(result, text);
    return outcome;
}

void WriteNumber(int number, const char* unit, char* result)
{
    itoa(number, result, 10);
    std::strcat(result, unit);
}

} // namespace tamrin::smbios
