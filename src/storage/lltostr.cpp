/*
 * Hands DecimalText a zero for values out of range, which yields no digits.
 */
#include "storage/storage.h"

namespace {

constexpr unsigned long long LltostrLimit = 1000000000000ULL; // 10^12: twelve digit places

} // namespace

void lltostr(char* str, unsigned long long dig)
{
    DecimalText(str, 13, dig < LltostrLimit ? dig : 0);
}
