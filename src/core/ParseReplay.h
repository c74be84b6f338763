#pragma once

#include <cstddef>

// A parse of bytes that were parsed once already, to have their items in
// memory again: a movie fragment whose tree was let go once its checks were
// done, read again for the checks and walks that come later. What it finds
// was found the first time, so while one is active no finding is raised and
// nothing is filed in the registry (no box is counted, listed or remembered).
// The registry's track list shows only the tracks it held when the bytes
// were first parsed, so that what the parse looks up there is what it found
// then.
class ParseReplay {
public:
    explicit ParseReplay(size_t trackCount);
    ~ParseReplay();
    ParseReplay(const ParseReplay&) = delete;
    ParseReplay& operator=(const ParseReplay&) = delete;

    static bool Active();
    // How many tracks of the registry's list the parse may see.
    static size_t TrackCount();

private:
    bool m_WasActive;
    size_t m_PreviousTrackCount;
};
