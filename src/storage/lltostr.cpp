#include "storage/storage.h"

namespace {

constexpr unsigned long long LltostrLimit = 1000000000000ULL; // 10^12: twelve digit places

} // namespace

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

void lltostr(char* str, unsigned long long dig)
{
    DecimalText(str, 13, dig < LltostrLimit ? dig : 0);
}
