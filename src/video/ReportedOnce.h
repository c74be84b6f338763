#pragma once

#include <set>

// What a finding has already been raised for. A condition of a parameter set
// (or of the configuration record) holds at every access unit that uses the
// set; it is reported for the set once, not at each of those access units.
template <typename Key>
class ReportedOnce {
public:
    // True the first time `key` is given, false ever after.
    bool First(const Key& key) { return m_Keys.insert(key).second; }

private:
    std::set<Key> m_Keys;
};
