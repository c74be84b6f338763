#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

// A value per movie fragment sequence number, the last one set for each
// number, in the order of the numbers. A long file sets millions of them,
// mostly in increasing order: the values are kept in one array of pairs
// (sixteen bytes each where a node of a std::map takes more than sixty), new
// ones appended after those already in order, and the whole put in order
// again when it is read or when the new ones have grown as many as the old.
// The values are all set by one pass and read by a later one, so that writes
// in any order cost n log n overall; numbers that go on upwards cost nothing
// more than their append.
template <class T>
class SequenceMap {
public:
    using value_type = std::pair<uint32_t, T>;
    using Entries = std::vector<value_type>;
    using const_iterator = typename Entries::const_iterator;
    using iterator = typename Entries::iterator;
    using const_reverse_iterator = typename Entries::const_reverse_iterator;

    // Sets the value of `key`, in place of any it had.
    void Set(uint32_t key, const T& value)
    {
        m_Entries.emplace_back(key, value);
        // The new ones go in with the old once there are as many.
        const size_t added = m_Entries.size() - m_Ordered;
        if (added >= MIN_PENDING && added >= m_Ordered)
            Order();
    }

    bool empty() const { return m_Entries.empty(); }
    size_t size() const
    {
        Order();
        return m_Entries.size();
    }
    void clear()
    {
        Entries().swap(m_Entries);
        m_Ordered = 0;
    }

    iterator begin()
    {
        Order();
        return m_Entries.begin();
    }
    iterator end()
    {
        Order();
        return m_Entries.end();
    }
    const_iterator begin() const
    {
        Order();
        return m_Entries.begin();
    }
    const_iterator end() const
    {
        Order();
        return m_Entries.end();
    }
    const_reverse_iterator rbegin() const
    {
        Order();
        return m_Entries.rbegin();
    }
    const_reverse_iterator rend() const
    {
        Order();
        return m_Entries.rend();
    }
    iterator find(uint32_t key)
    {
        Order();
        const auto at = std::lower_bound(m_Entries.begin(), m_Entries.end(), key, KeyBelow());
        return at != m_Entries.end() && at->first == key ? at : m_Entries.end();
    }
    const_iterator find(uint32_t key) const { return const_cast<SequenceMap*>(this)->find(key); }
    size_t count(uint32_t key) const { return find(key) != end() ? 1 : 0; }
    const T& at(uint32_t key) const
    {
        const auto found = find(key);
        if (found == end())
            throw std::out_of_range("SequenceMap::at");
        return found->second;
    }

    std::map<uint32_t, T> ToMap() const { return std::map<uint32_t, T>(begin(), end()); }
    bool operator==(const SequenceMap& other) const { return ToMap() == other.ToMap(); }
    bool operator==(const std::map<uint32_t, T>& other) const { return ToMap() == other; }

private:
    struct KeyBelow {
        bool operator()(const value_type& entry, uint32_t key) const { return entry.first < key; }
    };
    static constexpr size_t MIN_PENDING = 4096;

    // Puts the entries in order of their keys, keeping the last value set
    // of each.
    void Order() const
    {
        if (m_Ordered == m_Entries.size())
            return;
        const auto byKey = [](const value_type& a, const value_type& b) { return a.first < b.first; };
        const auto newer = m_Entries.begin() + ptrdiff_t(m_Ordered);
        // Stable: of the new ones with one key, the last set stays last.
        if (!std::is_sorted(newer, m_Entries.end(), byKey))
            std::stable_sort(newer, m_Entries.end(), byKey);
        KeepNewest(m_Ordered);
        // The usual case, numbers that go on upwards, needs no merge.
        const auto first = m_Entries.begin() + ptrdiff_t(m_Ordered);
        if (m_Ordered > 0 && first->first <= (first - 1)->first) {
            std::inplace_merge(m_Entries.begin(), first, m_Entries.end(), byKey);
            KeepNewest(0);
        }
        m_Ordered = m_Entries.size();
    }

    // Of each run of one key from `from` on, keeps the last, the newest.
    void KeepNewest(size_t from) const
    {
        size_t kept = from;
        for (size_t i = from; i < m_Entries.size(); ++i) {
            if (i + 1 < m_Entries.size() && m_Entries[i + 1].first == m_Entries[i].first)
                continue;
            if (kept != i)
                m_Entries[kept] = std::move(m_Entries[i]);
            ++kept;
        }
        m_Entries.resize(kept);
    }

    mutable Entries m_Entries;
    mutable size_t m_Ordered = 0;
};
