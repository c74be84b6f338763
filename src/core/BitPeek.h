#pragma once

#include <cstdint>
#include <cstring>

// n bits (1..64) at bit position `pos` of `data`, most significant first,
// for a caller that has checked that pos + n bits lie within the `size`
// bytes. Reads a whole 64-bit word where one fits, so the hot bit readers
// cost a load and two shifts per read.
inline uint64_t PeekBitsUnchecked(const uint8_t* data, uint64_t size, uint64_t pos, unsigned n)
{
    const uint64_t byte = pos >> 3;
    const unsigned offset = unsigned(pos & 7);
    const unsigned spanBits = offset + n;
    if (spanBits <= 64 && size - byte >= 8) {
        uint64_t v;
        std::memcpy(&v, data + byte, 8);
        v = __builtin_bswap64(v);
        return (v << offset) >> (64 - n);
    }
    const unsigned nBytes = (spanBits + 7) >> 3;  // 1..9, all inside the data
    unsigned __int128 acc = 0;
    for (unsigned i = 0; i < nBytes; ++i)
        acc = (acc << 8) | data[byte + i];
    acc >>= nBytes * 8 - spanBits;
    return n == 64 ? uint64_t(acc) : uint64_t(acc) & ((uint64_t(1) << n) - 1);
}
