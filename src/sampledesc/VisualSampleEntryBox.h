#pragma once

#include <cstdint>

#include "sampledesc/SampleEntryBox.h"

// The sample entry of a video track: 'avc1', 'avc3', 'hev1', or 'encv' whose
// coding its "sinf.frma" names. Pass 1 reads the VisualSampleEntry fields and
// checks their fixed values; pass 2 settles the coding, applies its rules
// (one configuration box, the recommended compressor name, trick play in the
// track's fragments), checks the small child boxes and publishes the coding
// as the file's video sample entry type.
class VisualSampleEntryBox : public SampleEntryBox {
public:
    VisualSampleEntryBox(BitReader* reader, const char* name, Box* parent);

    bool Parse() override;
    bool ParsePass2() override;
    // The counts of its configuration and of its other boxes, which pass 2
    // adds to an entry of a coding it knows.
    uint64_t LaterValuesText(int depth) const override;
    uint32_t BoxErrorSource() const override;

    // Pass-2 steps.
    void CountInnerBoxes();
    void ValidateAVC1();
    void ValidateAVC3();
    void ValidateHEV1();
    void ValidateCommonBoxes();
    // Counts the track's fragments and their 'trik' boxes; true when there is
    // at least one 'trik'.
    bool HaveTrikBoxes();

    uint32_t m_Format = 0;
    uint16_t m_PreDefined1 = 0;
    uint16_t m_Reserved1 = 0;
    uint32_t m_PreDefined2[3] = {0, 0, 0};
    uint16_t m_Width = 0;
    uint16_t m_Height = 0;
    uint32_t m_HorizResolution = 0;  // 16.16 fixed point
    uint32_t m_VertResolution = 0;   // 16.16 fixed point
    uint32_t m_Reserved2 = 0;
    uint16_t m_FrameCount = 0;
    uint8_t m_CompressorNameSize = 0;  // clipped to 31
    char m_CompressorName[32];
    uint16_t m_Depth = 0;
    int16_t m_PreDefined3 = 0;

    int32_t m_AvcCCount = 0;
    int32_t m_HvcCCount = 0;
    int32_t m_BtrtCount = 0;
    int32_t m_ClapCount = 0;
    int32_t m_M4dsCount = 0;
    int32_t m_PaspCount = 0;
    int32_t m_SinfCount = 0;
    int32_t m_OtherCount = 0;
    // Index (from 0, in file order) of the last child of each kind; 0 while none.
    int32_t m_LastBtrtPosition = 0;
    int32_t m_LastClapPosition = 0;
    int32_t m_LastM4dsPosition = 0;
    int32_t m_LastPaspPosition = 0;
    int32_t m_LastOtherPosition = 0;

    int32_t m_TrafCount = 0;
    int32_t m_TrikCount = 0;
    // Byte offset of the compressor name text, just after its length byte.
    uint64_t m_CompressorNameOffset = 0;
    char m_RecommendedAvcName[32];
    char m_RecommendedHevcName[32];

private:
    struct CodingRules;
    void ValidateCoding(const CodingRules& rules);

    // False for an entry too short for its fields: its name is not checked.
    bool m_FieldsRead = false;
};
