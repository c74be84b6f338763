#pragma once

#include <cstdint>
#include <string>

#include "core/Parsable.h"
#include "sampledesc/DescriptorFieldReader.h"

class Box;
class GASpecificInfo;

// The program_config_element that an AAC channel configuration of 0 requires.
// A CFF track may use it for one layout only, 5.1: a front single channel
// element and channel pair, a back channel pair and an LFE element.
class ProgramConfigElement : public Parsable {
public:
    ProgramConfigElement(BitReader* reader, GASpecificInfo* parent, Box* ownerBox);

    bool Parse() override;
    const char* XmlNodeName() const override { return "element"; }

    uint64_t m_StartBitPosition;
    uint8_t m_ElementInstanceTag = 0;
    uint8_t m_ObjectType = 0;
    uint8_t m_SamplingFrequencyIndex = 0;
    uint8_t m_NumFrontChannelElements = 0;
    uint8_t m_NumSideChannelElements = 0;
    uint8_t m_NumBackChannelElements = 0;
    uint8_t m_NumLfeChannelElements = 0;
    uint8_t m_NumAssocDataElements = 0;
    uint8_t m_NumValidCcElements = 0;
    uint8_t m_MonoMixdownPresent = 0;
    uint8_t m_MonoMixdownElementNumber = 0;
    uint8_t m_StereoMixdownPresent = 0;
    uint8_t m_StereoMixdownElementNumber = 0;
    uint8_t m_MatrixMixdownIdxPresent = 0;
    uint8_t m_MatrixMixdownIdx = 0;
    uint8_t m_PseudoSurroundEnable = 0;
    uint8_t m_CommentFieldBytes = 0;
    std::string m_Comment;
    Box* m_OwnerBox;

private:
    DescriptorFieldReader m_Fields;
};
