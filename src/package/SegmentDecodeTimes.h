#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/FileProperties.h"

// Where the track of a presentation's media file ends, and the decode-time
// checks of its fragments, as its full pass left them in the registry. A file
// that several segments name is verified once, for the first; each later one
// is held to these from where that segment starts, without the file being
// read again.
//
// A segment that starts at `start` finds fragment i where it is due when
// start + before(i) is its decode time, that is when start equals the
// fragment's offset, its decode time less the durations before it. The
// fragments of a file whose decode times follow on share one offset: they are
// kept as runs of one offset, so that a segment is told how many fragments
// are out of place at the cost of one look-up, and which ones at the cost of
// those it is told, however many fragments and segments there are.
class SegmentDecodeTimes {
public:
    using Check = FileProperties::DecodeTimeCheck;

    // What the registry holds of track `trackId` after its file's full pass,
    // with the checks of its fragments kept during it.
    static SegmentDecodeTimes Read(uint32_t trackId, std::vector<Check> checks);

    // Where the track starts for a segment expected to start at `start`:
    // there, or (FileProperties::START_UNSEEN, a segment whose predecessor's
    // end is not known) where its first fragment checked says; START_UNSEEN
    // when there is none.
    uint64_t Start(uint64_t start) const;
    // Where the track ends for a segment that starts at `start` (as Start
    // gives it): after its last fragment, or its durations after `start`
    // where no fragment says; false when its durations or its start are not known.
    bool End(uint64_t start, uint64_t& end) const;

    // How many of the fragments are not where a segment that starts at
    // `start` puts them.
    uint64_t Misplaced(uint64_t start) const;
    // Calls visit(check, expected) for the first `limit` of those, in file
    // order; returns the runs and fragments it looked at.
    template <class Visit>
    uint64_t VisitMisplaced(uint64_t start, uint64_t limit, Visit visit) const;

    const std::vector<Check>& Checks() const { return m_Checks; }

private:
    struct Run {
        uint64_t m_Offset;
        size_t m_First;
        size_t m_Count;
    };

    bool m_DurationsKnown = false;
    uint64_t m_Durations = 0;
    // The end the last fragment gives, which is where the track ends
    // whatever the segment's start.
    bool m_EndAtFragment = false;
    uint64_t m_FragmentEnd = 0;
    std::vector<Check> m_Checks;
    std::vector<Run> m_Runs;
    // The fragments of each offset, in the order of the offsets.
    std::vector<std::pair<uint64_t, uint64_t>> m_Placed;
};

template <class Visit>
uint64_t SegmentDecodeTimes::VisitMisplaced(uint64_t start, uint64_t limit, Visit visit) const
{
    // A run in place is passed in one step; the runs beside it are not in
    // place, so at most one is passed for each fragment visited.
    uint64_t looked = 0;
    uint64_t visited = 0;
    for (const Run& run : m_Runs) {
        if (visited == limit)
            break;
        ++looked;
        if (run.m_Offset == start)
            continue;
        for (size_t i = run.m_First; i < run.m_First + run.m_Count && visited < limit; ++i, ++visited, ++looked)
            visit(m_Checks[i], start + m_Checks[i].m_Before);
    }
    return looked;
}
