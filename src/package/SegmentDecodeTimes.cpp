/*
 * Takes a snapshot of a track's decode times from the global registry and answers questions on it
 * for a given track start. Read builds the state: the total duration, the end reckoned from the
 * last fragment with a known place, and the checks counted by offset, which is m_Found less
 * m_Before. Start, End and Misplaced only read it. For a start of START_UNSEEN, Start derives one
 * from the first check, while End returns false and leaves its output untouched.
 */
#include "package/SegmentDecodeTimes.h"

#include <algorithm>
#include <utility>

#include "boxes/TrackFragmentBaseMediaDecodeTimeBox.h"

SegmentDecodeTimes SegmentDecodeTimes::Read(uint32_t trackId, std::vector<Check> checks)
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    SegmentDecodeTimes times;
    const auto durations = registry.m_TrackDecodeTimes.find(trackId);
    times.m_DurationsKnown = trackId != 0 && durations != registry.m_TrackDecodeTimes.end();
    if (times.m_DurationsKnown) {
        times.m_Durations = durations->second;
        // The last fragment whose start is known: the track goes on from
        // its decode time, so that a segment that starts late moves the
        // expected start of the next one with it.
        for (auto fragment = registry.m_FragmentDecodeTimes.rbegin();
             fragment != registry.m_FragmentDecodeTimes.rend(); ++fragment) {
            const auto before = registry.m_FragmentStartTimes.find(fragment->first);
            // The comparison keeps the unsigned subtraction from wrapping. With 300 in all, 200
            // before the fragment and a decode time of 1000, the end is 1000 + 100 = 1100.
            if (before != registry.m_FragmentStartTimes.end() && before->second <= times.m_Durations) {
                times.m_EndAtFragment = true;
                times.m_FragmentEnd = fragment->second + (times.m_Durations - before->second);
                break;
            }
        }
    }
    times.m_Checks = std::move(checks);
    for (size_t i = 0; i < times.m_Checks.size(); ++i) {
        // Decode times are compared as the check does, on 64 bits that wrap.
        const uint64_t offset = times.m_Checks[i].m_Found - times.m_Checks[i].m_Before;
        if (times.m_Runs.empty() || times.m_Runs.back().m_Offset != offset)
            times.m_Runs.push_back({offset, i, 0});
        ++times.m_Runs.back().m_Count;
    }
    for (const Run& run : times.m_Runs)
        times.m_Placed.emplace_back(run.m_Offset, run.m_Count);
    std::sort(times.m_Placed.begin(), times.m_Placed.end());
    // Runs of one offset apart from each other count together.
    size_t kept = 0;
    // Offsets 0, 0, 5, 0 make runs of 2, 1 and 1, which merge into 3 for offset 0 and 1 for offset
    // 5. kept never passes i, so no entry is overwritten before it is read.
    for (size_t i = 0; i < times.m_Placed.size(); ++i) {
        if (kept > 0 && times.m_Placed[kept - 1].first == times.m_Placed[i].first)
            times.m_Placed[kept - 1].second += times.m_Placed[i].second;
        else
            times.m_Placed[kept++] = times.m_Placed[i];
    }
    times.m_Placed.resize(kept);
    return times;
}

uint64_t SegmentDecodeTimes::Start(uint64_t start) const
{
    if (start != FileProperties::START_UNSEEN || m_Checks.empty())
        return start;
    return TrackFragmentBaseMediaDecodeTimeBox::StartOfTrack(m_Checks.front().m_Before, m_Checks.front().m_Found);
}

bool SegmentDecodeTimes::End(uint64_t start, uint64_t& end) const
{
    if (!m_DurationsKnown || start == FileProperties::START_UNSEEN)
        return false;
    end = m_EndAtFragment ? m_FragmentEnd : start + m_Durations;
    return true;
}

uint64_t SegmentDecodeTimes::Misplaced(uint64_t start) const
{
    // Each entry counts at least one check, so the pair of start and 0 sorts just before the entry
    // for start.
    const auto placed = std::lower_bound(m_Placed.begin(), m_Placed.end(), std::make_pair(start, uint64_t(0)));
    return m_Checks.size() - (placed != m_Placed.end() && placed->first == start ? placed->second : 0);
}
