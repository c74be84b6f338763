/*
 * Keeps a set of names as 64-bit keyed hashes, not as text, so names with equal hashes count as
 * one. A name of up to SHORT bytes stays packed in two words; a longer one runs through a hash as
 * its bytes arrive. Hash turns either form into the value that Insert looks up or adds.
 */
#include "xml/DistinctNames.h"

#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// The key is made once, on first use, and stays the same for the whole process, so hashes from
// different sets agree.
const uint8_t (&DistinctNames::NamesKey())[KeyedHash::KEY_SIZE]
{
    struct Key {
        uint8_t m_Bytes[KeyedHash::KEY_SIZE];
    };
    static const Key key = [] {
        Key made;
        if (KeyedHash::DrawKey(made.m_Bytes))
            return made;
        timespec wall{}, running{};
        ::clock_gettime(CLOCK_REALTIME, &wall);
        ::clock_gettime(CLOCK_MONOTONIC, &running);
        const uint64_t words[] = {
            uint64_t(wall.tv_sec), uint64_t(wall.tv_nsec), uint64_t(running.tv_sec), uint64_t(running.tv_nsec),
            uint64_t(::getpid()), uint64_t(reinterpret_cast<uintptr_t>(&made)),
            uint64_t(reinterpret_cast<uintptr_t>(&DistinctNames::NamesKey)),
            uint64_t(reinterpret_cast<uintptr_t>(&errno))};
        // Folded by a hash of a key of no one's: what is kept secret is
        // what was folded, not how.
        static const uint8_t none[KeyedHash::KEY_SIZE] = {};
        // The number of the half goes in before the same words, so the halves differ: half 0 fills
        // bytes 0 to 7, half 1 bytes 8 to 15.
        for (size_t half = 0; half < 2; ++half) {
            KeyedHash fold(none);
            fold.Add(reinterpret_cast<const uint8_t*>(&half), sizeof half);
            fold.Add(reinterpret_cast<const uint8_t*>(words), sizeof words);
            const uint64_t value = fold.Value();
            std::memcpy(made.m_Bytes + 8 * half, &value, 8);
        }
        return made;
    }();
    return key.m_Bytes;
}

const KeyedHash& DistinctNames::Start()
{
    static const KeyedHash start(NamesKey());
    return start;
}

// The lowest byte of a word comes first: byte 9 is bits 8 to 15 of m_Short[1].
void DistinctNames::Name::ShortBytes(unsigned char (&bytes)[SHORT]) const
{
    for (size_t k = 0; k < SHORT; ++k)
        bytes[k] = static_cast<unsigned char>(m_Short[k / 8] >> (8 * (k % 8)));
}

// m_Length must still be the length before these bytes: it tells whether the packed start has yet
// to go into the hash ahead of them.
void DistinctNames::Name::AddLong(const unsigned char* bytes, size_t count)
{
    if (m_Length <= SHORT) {
        unsigned char first[SHORT];
        ShortBytes(first);
        m_Long = Start();
        m_Long.Add(first, size_t(m_Length));
    }
    m_Long.Add(bytes, count);
}

DistinctNames::Name::Id DistinctNames::Name::Identity() const
{
    if (m_Length <= SHORT)
        return {{m_Short[0], m_Short[1]}, m_Length};
    return {{m_Long.Value(), 0}, m_Length};
}

uint64_t DistinctNames::Name::Hash(uint64_t space) const
{
    KeyedHash hash = Start();
    if (m_Length <= SHORT) {
        unsigned char bytes[SHORT];
        ShortBytes(bytes);
        hash.Add(bytes, size_t(m_Length));
    } else {
        hash = m_Long;
    }
    // Space 0 adds nothing; another is hashed after the name in a fixed byte order.
    if (space != 0) {
        const uint64_t word = htole64(space);
        hash.Add(reinterpret_cast<const uint8_t*>(&word), sizeof word);
    }
    const uint64_t value = hash.Value();
    // Zero marks an empty slot in the table, so a hash of 0 becomes 1.
    return value != 0 ? value : 1;
}

// Only for a name of at most SHORT bytes, as just the two packed words are remembered. The entry
// replaces whatever its slot held.
bool DistinctNames::EndShort(const Name& name, uint64_t space)
{
    const bool added = Insert(name.Hash(space));
    Recent& recent = m_Recent[RecentSlot(name, space)];
    recent.m_Words[0] = name.m_Short[0];
    recent.m_Words[1] = name.m_Short[1];
    recent.m_Length = name.m_Length;
    recent.m_Space = space;
    return added;
}

bool DistinctNames::Insert(uint64_t hash)
{
    // At most half the slots are filled, so a probe always meets an empty one. The first insert
    // makes 64 slots; with 32 held, the next call doubles them to 128. Sizes stay powers of two,
    // which the masks rely on.
    if ((m_Count + 1) * 2 > m_Slots.size()) {
        std::vector<uint64_t> slots(std::max<size_t>(64, m_Slots.size() * 2), 0);
        for (const uint64_t held : m_Slots) {
            if (held == 0)
                continue;
            // Places depend on the table's size, so each hash is placed anew.
            size_t at = size_t(held) & (slots.size() - 1);
            while (slots[at] != 0)
                at = (at + 1) & (slots.size() - 1);
            slots[at] = held;
        }
        m_Slots.swap(slots);
    }
    size_t at = size_t(hash) & (m_Slots.size() - 1);
    for (; m_Slots[at] != 0; at = (at + 1) & (m_Slots.size() - 1)) {
        if (m_Slots[at] == hash)
            return false;
    }
    m_Slots[at] = hash;
    ++m_Count;
    return true;
}
