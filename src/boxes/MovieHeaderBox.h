#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'mvhd': the movie timescale and the movie-wide fixed fields; in pass 2 its
// duration and next track ID are compared with the track headers.
class MovieHeaderBox : public FullBox {
public:
    MovieHeaderBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
    bool ParsePass2() override;
    bool VersionIsValid() const override { return m_Version == 0 || m_Version == 1; }

    uint64_t CreationTime() const { return m_CreationTime; }
    uint64_t ModificationTime() const { return m_ModificationTime; }
    uint32_t Timescale() const { return m_Timescale; }
    uint64_t Duration() const { return m_Duration; }
    uint32_t NextTrackId() const { return m_NextTrackId; }

private:
    uint64_t m_CreationTime = 0;
    uint64_t m_ModificationTime = 0;
    uint32_t m_Timescale = 0;
    uint64_t m_Duration = 0;
    uint32_t m_Rate = 0;
    uint16_t m_Volume = 0;
    uint16_t m_Reserved1 = 0;
    uint32_t m_Reserved2[2] = {0, 0};
    uint32_t m_Matrix[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t m_PreDefined[6] = {0, 0, 0, 0, 0, 0};
    uint32_t m_NextTrackId = 0;
    // False when the box was too short for its fields: nothing was read, so
    // there is nothing to compare in pass 2.
    bool m_FieldsRead = false;
};
