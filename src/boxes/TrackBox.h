#pragma once

#include "boxes/Box.h"

// 'trak': a container of other boxes.
class TrackBox : public Box {
public:
    TrackBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;

    // The track has a protected sample entry whose 'tenc' marks it encrypted.
    bool m_IsEncrypted = false;
    // handler_type of the track's "mdia.hdlr"; 0 when there is none.
    uint32_t m_HandlerType = 0;
};
