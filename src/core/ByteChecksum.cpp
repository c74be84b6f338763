/*
 * Folds a run of bytes into one 64-bit number, eight bytes at a time. The constructor seeds the
 * sum from the run's length, Add mixes in whole words and carries a remainder of up to seven bytes
 * to the next call, and Value pads that remainder with zeros and scrambles the result. Words are
 * loaded in the machine's own byte order, so sums compare between machines of the same order.
 */
#include "core/ByteChecksum.h"

#include <cstring>

namespace {

uint64_t RotateLeft(uint64_t value, unsigned bits)
{
    return (value << bits) | (value >> (64 - bits));
}

// Mixes eight bytes of data into the checksum.
uint64_t MixIn(uint64_t sum, uint64_t word)
{
    const uint64_t PRIME_1 = 0x9E3779B185EBCA87ull;
    const uint64_t PRIME_2 = 0xC2B2AE3D27D4EB4Full;
    sum ^= RotateLeft(word * PRIME_2, 31) * PRIME_1;
    return RotateLeft(sum, 27) * PRIME_1 + 0x85EBCA77C2B2AE63ull;
}

}  // namespace

ByteChecksum::ByteChecksum(uint64_t length) : m_Sum(length * 0x27D4EB2F165667C5ull) {}

void ByteChecksum::Add(const uint8_t* bytes, size_t count)
{
    size_t at = 0;
    // Completes the carried word first, so that word boundaries depend on the position in the run
    // and not on the cuts: pieces of 5 and 11 bytes mix the same two words as one of 16.
    if (m_Carried > 0) {
        const size_t fill = count < 8 - m_Carried ? count : 8 - m_Carried;
        std::memcpy(m_Carry + m_Carried, bytes, fill);
        m_Carried += unsigned(fill);
        at = fill;
        if (m_Carried < 8)
            return;
        uint64_t word;
        std::memcpy(&word, m_Carry, 8);
        m_Sum = MixIn(m_Sum, word);
        m_Carried = 0;
    }
    for (; count - at >= 8; at += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        m_Sum = MixIn(m_Sum, word);
    }
    if (at < count) {
        std::memcpy(m_Carry, bytes + at, count - at);
        m_Carried = unsigned(count - at);
    }
}

uint64_t ByteChecksum::Value() const
{
    // Works on a copy, so that Add may go on after a call.
    uint64_t sum = m_Sum;
    if (m_Carried > 0) {
        uint64_t word = 0;
        std::memcpy(&word, m_Carry, m_Carried);
        sum = MixIn(sum, word);
    }
    // Every bit of the last words reaches every bit of the sum.
    sum ^= sum >> 33;
    sum *= 0xFF51AFD7ED558CCDull;
    sum ^= sum >> 33;
    sum *= 0xC4CEB9FE1A85EC53ull;
    return sum ^ (sum >> 33);
}
