#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'mdhd': the media header: the track's timescale, duration and language.
class MediaHeaderBox : public FullBox {
public:
    MediaHeaderBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
    bool ParsePass2() override;
    bool VersionIsValid() const override { return m_Version == 0 || m_Version == 1; }

    uint64_t m_CreationTime = 0;
    uint64_t m_ModificationTime = 0;
    uint32_t m_Timescale = 0;
    uint64_t m_Duration = 0;
    char m_Language[4] = {0, 0, 0, 0};  // three letters and a NUL
    uint16_t m_PreDefined = 0;

private:
    // False for a box too short for its fields: nothing of it is checked later.
    bool m_FieldsRead = false;
};
