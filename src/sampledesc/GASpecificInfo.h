#pragma once

#include <cstdint>

#include "core/Parsable.h"
#include "sampledesc/DescriptorFieldReader.h"

class AudioSpecificInfo;
class Box;

// The GASpecificConfig of an AAC AudioSpecificConfig; with channel
// configuration 0 it holds the program config element.
class GASpecificInfo : public Parsable {
public:
    GASpecificInfo(BitReader* reader, uint8_t channelConfiguration, AudioSpecificInfo* parent, Box* ownerBox);

    bool Parse() override;
    const char* XmlNodeName() const override { return "element"; }
    const Box* HoldingBox() const { return m_Fields.HoldingBox(); }

    uint64_t m_StartBitPosition;
    uint8_t m_FrameLengthFlag = 0;
    uint8_t m_DependsOnCoreCoder = 0;
    uint8_t m_ExtensionFlag = 0;
    uint8_t m_ChannelConfiguration;
    Box* m_OwnerBox;

private:
    DescriptorFieldReader m_Fields;
};
