#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

struct MovieFragmentRecord;

// The movie fragments of each track, for the checks over the whole file that
// ask about a track's fragments: the 'tfra', each 'sidx', each sample entry
// and each track box. It is made from the registry's records, each read once
// in the order of the fragments, and taken further when fragments have been
// listed since it was last asked: a 'tfra' asks while the boxes are being
// read, the others after. What a track's boxes ask is answered from a few
// values kept per track, so that a file that repeats a box thousands of
// times does not walk the track's fragments for each one; the list of the
// track's fragments costs four bytes per fragment.
class MovieFragmentIndex {
public:
    static constexpr uint32_t NONE = ~uint32_t(0);

    // What the index knows of a track's fragments: positions in the
    // registry's list of fragments, NONE where there is none.
    struct Track {
        // Of the fragments whose first track fragment's header names the
        // track, as its class read it:
        uint32_t m_First = NONE;  // the first, where their list starts
        uint32_t m_Last = NONE;
        // The first of those with the smallest sequence number among those
        // with a fragment header, the all-ones number never taken; and that
        // number.
        uint32_t m_LowestNumbered = NONE;
        uint32_t m_LowestSequenceNumber = NONE;
        // The first whose fragment header held a sequence number other than
        // the all-ones one.
        uint32_t m_FirstNumbered = NONE;
        // Of the fragments whose first track fragment's header bytes give the
        // track's ID: how many, their 'trik' boxes (in that track fragment,
        // counted modulo 2^32) and whether one has images in its first sample.
        uint32_t m_HeaderFragments = 0;
        uint32_t m_TrickPlayBoxes = 0;
        bool m_SubtitleImages = false;
    };

    void Clear();
    // How many fragments the index holds: the first ones of the registry's list.
    size_t Count() const { return m_Next.size(); }
    // Room for the fragments up to `count`: a list taken in one go is held
    // in no more memory than it needs.
    void Reserve(size_t count);
    // Takes the record of the next fragment of the list, the one at Count().
    void Add(const MovieFragmentRecord& record);

    // The facts of a track; a track that no fragment names has the empty ones.
    const Track& Facts(uint32_t trackId) const;
    // Appends in file order the position of every fragment whose first track
    // fragment's header, as its class read it, names the track.
    void AppendFragments(uint32_t trackId, std::vector<size_t>& out) const;

private:
    // For each fragment, the next one of its track, or NONE.
    std::vector<uint32_t> m_Next;
    std::map<uint32_t, Track> m_Tracks;
};
