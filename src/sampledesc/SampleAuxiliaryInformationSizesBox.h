#pragma once

#include <cstdint>
#include <vector>

#include "boxes/Box.h"

// 'saiz': the size of each sample's auxiliary information in a track
// fragment; for common encryption, the length of each record of the
// fragment's 'senc', which that box compares record by record.
class SampleAuxiliaryInformationSizesBox : public FullBox {
public:
    SampleAuxiliaryInformationSizesBox(BitReader* reader, const char* name, Box* parent)
        : FullBox(reader, name, parent)
    {
    }

    bool Parse() override;
    bool ParsePass2() override;
    // The sample count against the sibling 'senc'; always true.
    bool ParsePass2Cenc();

    uint32_t m_AuxInfoType = 0;  // 0 when the box does not name one
    uint32_t m_AuxInfoTypeParameter = 0;
    uint8_t m_DefaultSampleInfoSize = 0;
    uint32_t m_SampleCount = 0;
    // With a default size of 0, the sizes the box holds: sample_count of
    // them, fewer when the box ends first.
    std::vector<uint8_t> m_SampleInfoSizes;
};
