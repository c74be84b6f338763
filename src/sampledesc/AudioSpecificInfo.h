#pragma once

#include <cstdint>
#include <string>

#include "core/Parsable.h"
#include "sampledesc/DescriptorFieldReader.h"

class BaseDescriptor;
class Box;

// The AudioSpecificConfig (ISO/IEC 14496-3) of an AAC track's decoder
// specific information: object type, sampling frequency, channel
// configuration and explicit SBR signalling, checked against the CFF AAC
// profiles and the audio sample entry. What the AAC stream checks need is
// written into the 'esds' box that owns the tree.
class AudioSpecificInfo : public Parsable {
public:
    AudioSpecificInfo(BitReader* reader, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount);

    bool Parse() override;
    const char* XmlNodeName() const override { return "element"; }
    const Box* HoldingBox() const { return m_Fields.HoldingBox(); }

    // Expected channel count of the sample entry per channelConfiguration.
    static const uint8_t channelConfigToCountMap[16];
    // 1 for the channel configurations a CFF AAC track may use.
    static const uint8_t channelConfigValid[16];

    uint64_t m_StartBitPosition;
    uint8_t m_AudioObjectType = 0;
    uint8_t m_ExtensionAudioObjectType = 0;
    uint8_t m_SamplingFrequencyIndex = 0;
    uint32_t m_SamplingFrequency = 0;
    uint8_t m_ChannelConfiguration = 0;
    uint8_t m_ExtensionSamplingFrequencyIndex = 0;
    uint32_t m_ExtensionSamplingFrequency = 0;
    uint8_t m_ExtensionChannelConfiguration = 0;
    uint32_t m_ChannelCount;
    Box* m_OwnerBox;

private:
    // 5 bits, or 32 plus 6 more bits after the escape value 31.
    uint8_t ReadAudioObjectType();

    DescriptorFieldReader m_Fields;
};
