#include "xml/DistinctNames.h"

#include <algorithm>

void DistinctNames::ShortBytes(unsigned char (&bytes)[SHORT]) const
{
    for (size_t k = 0; k < SHORT; ++k)
        bytes[k] = static_cast<unsigned char>(m_Short[k / 8] >> (8 * (k % 8)));
}

void DistinctNames::AddLong(const unsigned char* bytes, size_t count)
{
    if (m_Length <= SHORT) {
        unsigned char first[SHORT];
        ShortBytes(first);
        m_Long = KeyedHash();
        m_Long.Add(first, size_t(m_Length));
    }
    m_Long.Add(bytes, count);
}

bool DistinctNames::EndShort()
{
    unsigned char bytes[SHORT];
    ShortBytes(bytes);
    KeyedHash hash;
    hash.Add(bytes, size_t(m_Length));
    const bool added = Insert(hash.Value());
    Recent& recent = m_Recent[RecentSlot()];
    recent.m_Words[0] = m_Short[0];
    recent.m_Words[1] = m_Short[1];
    recent.m_Length = m_Length;
    return added;
}

bool DistinctNames::Insert(uint64_t hash)
{
    if (hash == 0)
        hash = 1;
    if ((m_Count + 1) * 2 > m_Slots.size()) {
        std::vector<uint64_t> slots(std::max<size_t>(64, m_Slots.size() * 2), 0);
        for (const uint64_t held : m_Slots) {
            if (held == 0)
                continue;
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
