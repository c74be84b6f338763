#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'tkhd': the track header. Its track ID keys every per-track table of the
// registry; its layer, alternate group, volume and size must suit the track's
// handler type, and a video track's size the media profile.
class TrackHeaderBox : public FullBox {
public:
    TrackHeaderBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
    bool ParsePass2() override;
    bool VersionIsValid() const override { return m_Version == 0 || m_Version == 1; }

    // Pass-2 steps; true when the size passes.
    bool ValidateSubtitleWidthHeight();
    bool ValidateVideoWidthHeight();

    uint64_t m_CreationTime = 0;
    uint64_t m_ModificationTime = 0;
    uint32_t m_TrackId = 0;
    uint32_t m_Reserved1 = 0;
    uint64_t m_Duration = 0;
    uint32_t m_Reserved2[2] = {0, 0};
    int16_t m_Layer = 0;
    int16_t m_AlternateGroup = 0;
    int16_t m_Volume = 0;
    uint16_t m_Reserved3 = 0;
    uint32_t m_Matrix[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t m_Width = 0;  // 16.16 fixed point
    uint32_t m_Height = 0;  // 16.16 fixed point

private:
    // Where the width field starts, for the findings about the size.
    uint64_t m_WidthByteOffset = 0;
    // False for a box too short for its fields: nothing of it is checked later.
    bool m_FieldsRead = false;
};
