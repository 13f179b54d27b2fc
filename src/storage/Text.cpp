// The storage records' texts, for the readers of disks and partitions alike.
#include "storage/storage.h"

#include <cstring>

void DecimalText(char* field, size_t size, unsigned long long dig)
{
    char digits[20]; // 2^64 - 1 has twenty
    size_t count = 0;
    for (; dig; dig /= 10)
        digits[count++] = char('0' + dig % 10);
    size_t written = 0;
    while (count && written + 1 < size)
        field[written++] = digits[--count];
    if (size)
        field[written] = '\0';
}

void StripNewline(char* str)
{
    const size_t length = std::strlen(str);
    if (length && str[length - 1] == '\n')
        str[length - 1] = '\0';
}
