/*
 * Keeps one record, shared by the whole program, of whether a replay is active and its track
 * count; each object saves the earlier values and restores them when destroyed, so nested replays
 * unwind in reverse order.
 */
#include "core/ParseReplay.h"

namespace {

struct ReplayState {
    bool m_Active = false;
    size_t m_TrackCount = 0;
};

ReplayState& State()
{
    static ReplayState state;
    return state;
}

}  // namespace

ParseReplay::ParseReplay(size_t trackCount) : m_WasActive(State().m_Active), m_PreviousTrackCount(State().m_TrackCount)
{
    State().m_Active = true;
    State().m_TrackCount = trackCount;
}

ParseReplay::~ParseReplay()
{
    State().m_Active = m_WasActive;
    State().m_TrackCount = m_PreviousTrackCount;
}

bool ParseReplay::Active()
{
    return State().m_Active;
}

size_t ParseReplay::TrackCount()
{
    return State().m_TrackCount;
}
