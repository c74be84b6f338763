#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'trak': one track of the movie, with exactly one track header, at most one
// edit box and exactly one media box.
class TrackBox : public Box {
public:
    TrackBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    bool Parse() override;
    bool ParsePass2() override;
    // While its children are being read: until then a look-up of the track
    // by its ID cannot take what the box holds for final.
    bool ReadingChildren() const { return m_ReadingChildren; }

    uint32_t m_TkhdCount = 0;
    // The track has an encrypted sample entry whose default says encrypted.
    bool m_IsEncrypted = false;
    // Sample bytes of the first run of the track's first movie fragment.
    uint64_t m_FirstFragmentSize = 0;
    uint32_t m_FirstSequenceNumber = 0;
    // Where that fragment's 'moof' starts, when there is one.
    bool m_HasFirstMovieFragment = false;
    uint64_t m_FirstMovieFragmentOffset = 0;
    // handler_type of "mdia.hdlr"; 0 when there is none.
    uint32_t m_HandlerType = 0;

private:
    bool m_ReadingChildren = false;
    // Pass 2: the track's movie fragment with the smallest sequence number and
    // the sample bytes of its first run.
    void FindFirstMovieFragment(uint32_t trackId);
};
