/*
 * Records fenced by guard bytes, for C programs that call the library as an agent does:
 * a zero-filled record between two runs of guard bytes shows whether a call stayed
 * inside the record it was given.
 */
#ifndef TAMRIN_FENCED_H
#define TAMRIN_FENCED_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { GUARD = 64, GUARD_BYTE = 0xA5 };

/* A zero-filled record of `size` bytes between two fences of guard bytes; the record
   begins GUARD bytes into the block. */
static inline unsigned char* fenced(size_t size)
{
    unsigned char* block = malloc(size + 2 * GUARD);
    if (!block) {
        perror("malloc");
        exit(2);
    }
    memset(block, GUARD_BYTE, size + 2 * GUARD);
    memset(block + GUARD, 0, size);
    return block;
}

static inline int fencesIntact(const unsigned char* block, size_t size)
{
    for (size_t i = 0; i < GUARD; ++i)
        if (block[i] != GUARD_BYTE || block[GUARD + size + i] != GUARD_BYTE)
            return 0;
    return 1;
}

static inline int isZero(const void* bytes, size_t size)
{
    const unsigned char* p = bytes;
    for (size_t i = 0; i < size; ++i)
        if (p[i])
            return 0;
    return 1;
}

#endif
