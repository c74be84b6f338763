#include "core/MovieFragmentIndex.h"

#include <algorithm>

#include "core/FileProperties.h"

void MovieFragmentIndex::Clear()
{
    std::vector<uint32_t>().swap(m_Next);
    m_Tracks.clear();
}

void MovieFragmentIndex::Reserve(size_t count)
{
    // A list that grows again is given room ahead, so that taking it further
    // a few fragments at a time does not copy it each time.
    if (count > m_Next.capacity())
        m_Next.reserve(std::max(count, m_Next.capacity() + m_Next.capacity() / 2));
}

void MovieFragmentIndex::Add(const MovieFragmentRecord& record)
{
    // A position must fit in 32 bits; the registry's list would take 32 GB
    // of pointers before it came to that.
    if (m_Next.size() >= NONE)
        return;
    const uint32_t position = uint32_t(m_Next.size());
    m_Next.push_back(NONE);
    if (record.Has(MovieFragmentRecord::TRACK_FRAGMENT_HEADER)) {
        Track& track = m_Tracks[record.m_TrackId];
        if (track.m_Last == NONE)
            track.m_First = position;
        else
            m_Next[track.m_Last] = position;
        track.m_Last = position;
        const uint32_t number = record.m_SequenceNumber;
        if (record.Has(MovieFragmentRecord::FRAGMENT_HEADER) && number < track.m_LowestSequenceNumber) {
            track.m_LowestNumbered = position;
            track.m_LowestSequenceNumber = number;
        }
        if (record.Has(MovieFragmentRecord::SEQUENCE_NUMBER) && number != NONE && track.m_FirstNumbered == NONE)
            track.m_FirstNumbered = position;
    }
    if (record.Has(MovieFragmentRecord::HEADER_TRACK_ID)) {
        Track& track = m_Tracks[record.m_HeaderTrackId];
        ++track.m_HeaderFragments;
        track.m_TrickPlayBoxes += record.m_TrickPlayBoxes;
        if (record.Has(MovieFragmentRecord::SUBTITLE_IMAGES))
            track.m_SubtitleImages = true;
    }
}

const MovieFragmentIndex::Track& MovieFragmentIndex::Facts(uint32_t trackId) const
{
    static const Track none;
    const auto found = m_Tracks.find(trackId);
    return found == m_Tracks.end() ? none : found->second;
}

void MovieFragmentIndex::AppendFragments(uint32_t trackId, std::vector<size_t>& out) const
{
    for (uint32_t position = Facts(trackId).m_First; position != NONE; position = m_Next[position])
        out.push_back(position);
}
