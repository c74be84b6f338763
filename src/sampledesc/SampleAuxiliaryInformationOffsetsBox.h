#pragma once

#include <cstdint>
#include <vector>

#include "boxes/Box.h"

// 'saio': where a track fragment's auxiliary information starts; for common
// encryption, the first IV of the fragment's 'senc', counted from the first
// byte of the 'moof'.
class SampleAuxiliaryInformationOffsetsBox : public FullBox {
public:
    SampleAuxiliaryInformationOffsetsBox(BitReader* reader, const char* name, Box* parent)
        : FullBox(reader, name, parent)
    {
    }

    bool Parse() override;
    bool ParsePass2() override;
    bool VersionIsValid() const override { return m_Version == 0 || m_Version == 1; }
    // The first offset against the sibling 'senc'; always true.
    bool ParsePass2Cenc();

    uint32_t m_AuxInfoType = 0;  // 0 when the box does not name one
    uint32_t m_AuxInfoTypeParameter = 0;
    uint32_t m_EntryCount = 0;
    // The offsets the box holds: entry_count of them, fewer when it ends first.
    std::vector<uint64_t> m_Offsets;
};
