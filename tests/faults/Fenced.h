// A record between two runs of guard bytes, zero-filled as an agent hands it over, so a
// test sees whether a call wrote anywhere but the record it was given.
#ifndef TAMRIN_TEST_FENCED_H
#define TAMRIN_TEST_FENCED_H

#include <cstring>

namespace support {

template <typename Record> struct Fenced {
    static constexpr unsigned char Guard = 0xA5;

    Fenced()
    {
        std::memset(before, Guard, sizeof before);
        std::memset(&record, 0, sizeof record);
        std::memset(after, Guard, sizeof after);
    }
    bool intact() const
    {
        for (size_t i = 0; i < sizeof before; ++i)
            if (before[i] != Guard || after[i] != Guard)
                return false;
        return true;
    }

    unsigned char before[64];
    Record record;
    unsigned char after[64];
};

// Whether `size` bytes at `bytes` are all zero.
inline bool isZero(const void* bytes, size_t size)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i)
        if (p[i])
            return false;
    return true;
}

} // namespace support

#endif
