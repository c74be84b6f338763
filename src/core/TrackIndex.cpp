#include "core/TrackIndex.h"

#include "boxes/TrackBox.h"
#include "boxes/TrackHeaderBox.h"
#include "core/Utilities.h"

namespace {

const uint32_t TKHD = fourCC('t', 'k', 'h', 'd');

uint64_t& Examined()
{
    static uint64_t count = 0;
    return count;
}

// The track ID an entry is found by, if any; `settled` when what it says can
// no longer change: its first track header, once it has one, stays first,
// and a track box reads no children after its own reading.
bool IdOf(const Box* entry, uint32_t& trackId, bool& settled)
{
    ++Examined();
    settled = true;
    const TrackBox* track = dynamic_cast<const TrackBox*>(entry);
    if (!track)
        return false;
    const TrackHeaderBox* tkhd =
        track->Children().empty() ? nullptr : dynamic_cast<const TrackHeaderBox*>(track->FirstChildOfType(TKHD));
    if (!tkhd) {
        settled = !track->ReadingChildren();
        return false;
    }
    trackId = tkhd->m_TrackId;
    return true;
}

}  // namespace

void TrackIndex::Clear()
{
    m_Indexed = 0;
    m_Front = m_Back = nullptr;
    m_First.clear();
    m_Unsettled.clear();
}

uint64_t TrackIndex::EntriesExamined()
{
    return Examined();
}

void TrackIndex::Extend(const std::vector<Box*>& tracks)
{
    if (m_Indexed > tracks.size() || (m_Indexed > 0 && (tracks.front() != m_Front || tracks[m_Indexed - 1] != m_Back)))
        Clear();
    for (; m_Indexed < tracks.size(); ++m_Indexed) {
        uint32_t trackId = 0;
        bool settled = true;
        if (IdOf(tracks[m_Indexed], trackId, settled))
            m_First.emplace(trackId, m_Indexed);
        else if (!settled)
            m_Unsettled.push_back(m_Indexed);
    }
    if (!tracks.empty()) {
        m_Front = tracks.front();
        m_Back = tracks.back();
    }
}

Box* TrackIndex::Find(const std::vector<Box*>& tracks, size_t count, uint32_t trackId)
{
    Extend(tracks);
    const auto found = m_First.find(trackId);
    size_t first = found == m_First.end() ? tracks.size() : found->second;
    // The track boxes still reading their children when they were indexed
    // (a handful: those a look-up was made from inside).
    size_t kept = 0;
    for (size_t position : m_Unsettled) {
        uint32_t id = 0;
        bool settled = true;
        if (IdOf(tracks[position], id, settled)) {
            if (id == trackId && position < first)
                first = position;
            const auto known = m_First.find(id);
            if (known == m_First.end() || position < known->second)
                m_First[id] = position;
        } else if (!settled) {
            m_Unsettled[kept++] = position;
        }
    }
    m_Unsettled.resize(kept);
    return first < count ? tracks[first] : nullptr;
}
