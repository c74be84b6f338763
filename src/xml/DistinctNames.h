#pragma once

#include <endian.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/KeyedHash.h"

// The distinct names among those given one after another, each in as many
// pieces as its bytes come in. A name is kept as its keyed hash (KeyedHash),
// in a table of open addressing that doubles as it fills: some 16 bytes a
// distinct name, however long the names are, and no writer of a document
// can make two names collide, since the key never leaves the run.
//
// The key is one of the names' own, not the run's: the run's key is drawn
// only by the runs whose digests need it, and one that cannot be drawn ends
// the run, where every run reads documents (a report signed is read again).
// Two names that shared a hash would only be counted once, a bound reached
// a name later; so where the system's random source gives nothing, the key
// is made of what no writer of a document can know before the run: the
// clocks, the process and where the system placed the run's memory.
//
// Names repeat: a document of thousands of elements has some tens of names.
// The names of up to 16 bytes last counted are kept as they are, a few
// dozen of them, so that a name met again is known by its bytes without
// being hashed: two loads of its bytes and a comparison.
class DistinctNames {
public:
    static constexpr size_t SHORT = 16;

    // The bytes of one name, given in as many pieces as they come: up to
    // SHORT of them as they are, the rest zero, and past SHORT, their keyed
    // hash.
    class Name {
    public:
        void Begin()
        {
            m_Short[0] = m_Short[1] = 0;
            m_Length = 0;
        }
        void Add(const unsigned char* bytes, size_t count)
        {
            if (m_Length == 0 && count <= SHORT)
                TakeShort(bytes, count);
            else if (m_Length + count <= SHORT)
                AppendShort(bytes, count);
            else
                AddLong(bytes, count);
            m_Length += count;
        }
        uint64_t Length() const { return m_Length; }
        // Who the name is, the same for the same bytes however they came:
        // its bytes where they are SHORT at most, or their hash.
        struct Id {
            uint64_t m_Words[2];
            uint64_t m_Length;
            bool operator==(const Id& other) const
            {
                return m_Words[0] == other.m_Words[0] && m_Words[1] == other.m_Words[1] && m_Length == other.m_Length;
            }
        };
        Id Identity() const;
        // The keyed hash of its bytes, and of `space` after them where it is
        // not 0; never 0.
        uint64_t Hash(uint64_t space = 0) const;

    private:
        // Its first bytes, the rest zero: all of a name of SHORT bytes at
        // most, and of a longer one those given before the piece that took
        // it past SHORT.
        void ShortBytes(unsigned char (&bytes)[SHORT]) const;
        friend class DistinctNames;
        // The bytes of a name of up to SHORT bytes given whole, as the words
        // of m_Short: two loads of eight bytes, or four, that overlap, where
        // the bytes of the name are enough.
        void TakeShort(const unsigned char* bytes, size_t count)
        {
            if (count >= 8) {
                const uint64_t first = Word(bytes);
                const uint64_t last = Word(bytes + count - 8);
                m_Short[0] = first;
                m_Short[1] = count == 8 ? 0 : last >> (8 * (SHORT - count));
            } else if (count >= 4) {
                const uint64_t first = HalfWord(bytes);
                const uint64_t last = HalfWord(bytes + count - 4);
                m_Short[0] = first | last << (8 * (count - 4));
                m_Short[1] = 0;
            } else {
                AppendShort(bytes, count);
            }
        }
        // The byte k of the name is byte k % 8 of word k / 8, from the lowest.
        void AppendShort(const unsigned char* bytes, size_t count)
        {
            for (size_t k = 0; k < count; ++k) {
                const size_t at = size_t(m_Length) + k;
                m_Short[at / 8] |= uint64_t(bytes[k]) << (8 * (at % 8));
            }
        }
        static uint64_t Word(const unsigned char* bytes)
        {
            uint64_t word;
            std::memcpy(&word, bytes, 8);
            return le64toh(word);
        }
        static uint64_t HalfWord(const unsigned char* bytes)
        {
            uint32_t word;
            std::memcpy(&word, bytes, 4);
            return le32toh(word);
        }
        void AddLong(const unsigned char* bytes, size_t count);

        // Its first bytes, the rest zero, and while it is longer than SHORT,
        // its hash.
        uint64_t m_Short[2] = {0, 0};
        uint64_t m_Length = 0;
        KeyedHash m_Long = Start();
    };

    // A name begins: its bytes follow.
    void Begin() { m_Name.Begin(); }
    void Add(const unsigned char* bytes, size_t count) { m_Name.Add(bytes, count); }
    // The name given last, whole or not.
    const Name& Given() const { return m_Name; }
    // The name is whole: true where it was not given before.
    bool End() { return End(m_Name, 0); }
    // The same for `name` in the namespace `space` (0 for none): the same
    // name in two namespaces is two.
    bool End(const Name& name, uint64_t space)
    {
        if (name.m_Length > SHORT)
            return Insert(name.Hash(space));
        const Recent& recent = m_Recent[RecentSlot(name, space)];
        if (recent.m_Length == name.m_Length && recent.m_Words[0] == name.m_Short[0] &&
            recent.m_Words[1] == name.m_Short[1] && recent.m_Space == space)
            return false;
        return EndShort(name, space);
    }

    size_t Count() const { return m_Count; }

private:
    static constexpr size_t RECENT = 64;

    struct Recent {
        uint64_t m_Words[2] = {0, 0};
        // None: a length no name has, where 0 would take an empty name (the
        // local name of "<p:>") for one counted.
        uint64_t m_Length = UINT64_MAX;
        uint64_t m_Space = 0;
    };

    static size_t RecentSlot(const Name& name, uint64_t space)
    {
        const uint64_t mixed = (name.m_Short[0] * 0x9E3779B97F4A7C15ull) ^ (name.m_Short[1] * 0xC2B2AE3D27D4EB4Full) ^
                               name.m_Length ^ space;
        return size_t(mixed >> 58);
    }
    static const uint8_t (&NamesKey())[KeyedHash::KEY_SIZE];
    // The hash of no bytes yet, by the names' key, which the first set of
    // names made draws: before a parser reads, not in a call from it.
    static const KeyedHash& Start();
    bool EndShort(const Name& name, uint64_t space);
    // Whether `hash` was not there yet: it is now.
    bool Insert(uint64_t hash);

    // The name being given.
    Name m_Name;
    Recent m_Recent[RECENT];
    std::vector<uint64_t> m_Slots;  // 0 for none
    size_t m_Count = 0;
};
