#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'ddts': the decoder configuration of a DTS audio track. The DTS stream
// checks compare every frame with these fields, and the audio sample entry
// reads the stream construction for its channel rules.
class DTSSpecificBox : public Box {
public:
    DTSSpecificBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    bool Parse() override;

    uint32_t m_DTSSamplingFrequency = 0;
    uint32_t m_MaxBitrate = 0;
    uint32_t m_AvgBitrate = 0;
    uint8_t m_PcmSampleDepth = 0;
    uint8_t m_FrameDuration = 0;       // 2-bit code
    uint8_t m_StreamConstruction = 0;  // 5 bits
    uint8_t m_CoreLFEPresent = 0;
    uint8_t m_CoreLayout = 0;  // 6 bits
    uint16_t m_CoreSize = 0;   // 14 bits
    uint8_t m_StereoDownmix = 0;
    uint8_t m_RepresentationType = 0;  // 3 bits
    uint16_t m_ChannelLayout = 0;
    uint8_t m_Reserved = 0;
};
