#pragma once

#include <cstdint>
#include <vector>

#include "sampledesc/BaseDescriptor.h"

// ES_Descriptor (tag 0x03): the top descriptor of an 'esds' box. An AAC track
// holds one decoder configuration and one SL configuration in it, and none of
// the optional stream references.
class ESDescriptor : public BaseDescriptor {
public:
    ESDescriptor(BitReader* reader, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount,
                 const Box* holdingBox);

    bool Parse() override;
    // One decoder configuration, one SL configuration and nothing else;
    // raises the finding of the first rule broken.
    bool DescriptorListIsValid(const std::vector<int>& tags);

    uint16_t m_ES_ID = 0;
    uint8_t m_StreamDependenceFlag = 0;
    uint8_t m_URL_Flag = 0;
    uint8_t m_OCRstreamFlag = 0;
    uint8_t m_StreamPriority = 0;
};
