#pragma once

#include <cstdint>
#include <map>

// The parameter sets a stream parser keeps by identifier: those sent in
// band, owned by the parser's map, and those of the decoder configuration
// record, which come first.

// The set of `id` sent in band, or null.
template <class Set>
Set* FindInBand(const std::map<uint64_t, Set*>& sets, uint64_t id)
{
    const auto found = sets.find(id);
    return found == sets.end() ? nullptr : found->second;
}

// The record's set (`fromRecord`, null when it has none of that id), else
// the one sent in band: a set sent in band never overrides the record's.
template <class Set>
Set* RecordSetOrInBand(Set* fromRecord, const std::map<uint64_t, Set*>& inBand, uint64_t id)
{
    return fromRecord ? fromRecord : FindInBand(inBand, id);
}
