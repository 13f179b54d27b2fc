#include "storage/storage.h"

void lltostr(char* str, unsigned long long dig)
{
    // Every digit of the number: partitions of the boot-record format reach 2 TiB, a
    // thirteen-digit number of bytes.
    char digits[LltostrSize];
    int count = 0;
    for (; dig; dig /= 10)
        digits[count++] = char('0' + dig % 10);
    while (count)
        *str++ = digits[--count];
    *str = '\0';
}
