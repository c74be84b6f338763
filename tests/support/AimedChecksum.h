#pragma once

// A checksum a writer can aim at: the one the system once compared the bytes
// it read ahead of a source digest by. It mixes the run's 8-byte words into
// its sum one at a time, and every step can be undone: given the sum before
// a word and the sum wanted after it, the word can be solved. A writer who
// changes bytes of a run the checks have read solves one word elsewhere in
// the run so that the run's checksum stays what it was. The tests make that
// change, which only a hash with a key the writer does not know can tell.

#include <cstdint>
#include <cstring>
#include <vector>

namespace test {

// The inverse of an odd number modulo 2^64 (Newton's iteration).
constexpr uint64_t InverseOfOdd(uint64_t odd)
{
    uint64_t inverse = odd;
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - odd * inverse;
    return inverse;
}

class AimedChecksum {
public:
    // The checksum of `length` bytes at `bytes`.
    static uint64_t Of(const uint8_t* bytes, uint64_t length)
    {
        uint64_t sum = Start(length);
        for (uint64_t at = 0; at + 8 <= length; at += 8)
            sum = MixIn(sum, WordAt(bytes + at));
        if (length % 8 != 0) {
            uint64_t word = 0;
            std::memcpy(&word, bytes + length / 8 * 8, length % 8);
            sum = MixIn(sum, word);
        }
        return Finish(sum);
    }

    // Sets the 8 bytes at `bytes + word` (a whole word from the run's start,
    // before a word not yet whole at its end) so that the `length` bytes at
    // `bytes` give the checksum `wanted` again, whatever else differs.
    static void SolveWord(uint8_t* bytes, uint64_t length, uint64_t word, uint64_t wanted)
    {
        // The sum before the word, forwards; the sum wanted after it,
        // backwards from the end.
        uint64_t before = Start(length);
        for (uint64_t at = 0; at < word; at += 8)
            before = MixIn(before, WordAt(bytes + at));
        uint64_t after = Unfinish(wanted);
        if (length % 8 != 0) {
            uint64_t last = 0;
            std::memcpy(&last, bytes + length / 8 * 8, length % 8);
            after = MixOut(after, last);
        }
        for (uint64_t at = length / 8 * 8; at > word + 8; at -= 8)
            after = MixOut(after, WordAt(bytes + at - 8));
        // MixIn(before, w) == after: undo the rotation and the multiplier of
        // the step, then the word's own mixing.
        const uint64_t mixed = RotateLeft((after - STEP_ADD) * PRIME_1_INVERSE, 64 - 27) ^ before;
        const uint64_t solved = RotateLeft(mixed * PRIME_1_INVERSE, 64 - 31) * PRIME_2_INVERSE;
        std::memcpy(bytes + word, &solved, 8);
    }

private:
    static constexpr uint64_t PRIME_1 = 0x9E3779B185EBCA87ull;
    static constexpr uint64_t PRIME_2 = 0xC2B2AE3D27D4EB4Full;
    static constexpr uint64_t STEP_ADD = 0x85EBCA77C2B2AE63ull;
    static constexpr uint64_t FINAL_1 = 0xFF51AFD7ED558CCDull;
    static constexpr uint64_t FINAL_2 = 0xC4CEB9FE1A85EC53ull;

    static constexpr uint64_t PRIME_1_INVERSE = InverseOfOdd(PRIME_1);
    static constexpr uint64_t PRIME_2_INVERSE = InverseOfOdd(PRIME_2);
    static constexpr uint64_t FINAL_1_INVERSE = InverseOfOdd(FINAL_1);
    static constexpr uint64_t FINAL_2_INVERSE = InverseOfOdd(FINAL_2);
    static_assert(PRIME_1 * PRIME_1_INVERSE == 1 && FINAL_2 * FINAL_2_INVERSE == 1, "inverses");

    static uint64_t RotateLeft(uint64_t value, unsigned bits)
    {
        return bits % 64 == 0 ? value : (value << bits) | (value >> (64 - bits));
    }
    static uint64_t WordAt(const uint8_t* bytes)
    {
        uint64_t word;
        std::memcpy(&word, bytes, 8);
        return word;
    }
    static uint64_t Start(uint64_t length) { return length * 0x27D4EB2F165667C5ull; }
    static uint64_t MixIn(uint64_t sum, uint64_t word)
    {
        sum ^= RotateLeft(word * PRIME_2, 31) * PRIME_1;
        return RotateLeft(sum, 27) * PRIME_1 + STEP_ADD;
    }
    // The sum before MixIn(sum, word), from the one after it.
    static uint64_t MixOut(uint64_t sum, uint64_t word)
    {
        return RotateLeft((sum - STEP_ADD) * PRIME_1_INVERSE, 64 - 27) ^ (RotateLeft(word * PRIME_2, 31) * PRIME_1);
    }
    static uint64_t Finish(uint64_t sum)
    {
        sum ^= sum >> 33;
        sum *= FINAL_1;
        sum ^= sum >> 33;
        sum *= FINAL_2;
        return sum ^ (sum >> 33);
    }
    // x ^= x >> 33 is its own inverse on 64 bits: the top 33 bits are kept.
    static uint64_t Unfinish(uint64_t value)
    {
        value ^= value >> 33;
        value *= FINAL_2_INVERSE;
        value ^= value >> 33;
        value *= FINAL_1_INVERSE;
        return value ^ (value >> 33);
    }
};

}  // namespace test
