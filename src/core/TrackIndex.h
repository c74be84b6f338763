#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class Box;

// The registry's track list by track ID, for the look-ups that every
// fragment, run and sample makes of its track: a file may list a hundred
// thousand track boxes before the one asked for. Each entry of the list is
// looked at once, when it is first asked past; an entry whose track box is
// still reading its children then (a look-up from inside the track) is
// looked at again until it is done. The list itself is the registry's, which
// only ever grows at its end while a file is read; a list changed in another
// way is indexed again from its start.
class TrackIndex {
public:
    void Clear();
    // The first of the first `count` entries of `tracks` that is a track box
    // with children whose first 'tkhd' has the track ID; null when none is.
    Box* Find(const std::vector<Box*>& tracks, size_t count, uint32_t trackId);

    // How many entries the look-ups have looked at, in all.
    static uint64_t EntriesExamined();

private:
    // Takes the entries from m_Indexed on.
    void Extend(const std::vector<Box*>& tracks);

    size_t m_Indexed = 0;
    // The first and last entries indexed, to tell a list changed under the index.
    const Box* m_Front = nullptr;
    const Box* m_Back = nullptr;
    // The position of the first entry of each track ID.
    std::unordered_map<uint32_t, size_t> m_First;
    // Positions of track boxes that had no track header while they were still
    // reading their children, in ascending order.
    std::vector<size_t> m_Unsettled;
};
