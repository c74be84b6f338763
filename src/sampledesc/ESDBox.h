#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'esds': the elementary stream descriptor of an MPEG-4 audio sample entry.
// Its descriptor tree is read, recorded and checked during the parse and then
// dropped; what the AAC stream checks need of it stays in the two members.
class ESDBox : public FullBox {
public:
    ESDBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) { }

    bool Parse() override;
    bool ParsePass2() override { return true; }

    // The AudioSpecificConfig's channelConfiguration; 6 when it is 0 (5.1
    // through a program config element); 0 until set.
    uint8_t m_ChannelConfiguration = 0;
    // The AudioSpecificConfig signals SBR explicitly (object type 5 or 29).
    bool m_HasSbr = false;
    // The AudioSpecificConfig's samplingFrequencyIndex (with SBR signalled,
    // that of the core coder); NO_SAMPLING_FREQUENCY_INDEX until read.
    static constexpr uint8_t NO_SAMPLING_FREQUENCY_INDEX = 0xFF;
    uint8_t m_SamplingFrequencyIndex = NO_SAMPLING_FREQUENCY_INDEX;
    // The channels that the program config element of a channelConfiguration
    // of 0 lays out, LFE channels included, and how many of them are LFE
    // channels; 0 until one was read whole.
    uint8_t m_ProgramChannels = 0;
    uint8_t m_ProgramLfeChannels = 0;
    // The decoder configuration's objectTypeIndication; NO_OBJECT_TYPE_INDICATION
    // until read (0xFF is a value of the field: no object type specified).
    static constexpr uint16_t NO_OBJECT_TYPE_INDICATION = 0x100;
    uint16_t m_ObjectTypeIndication = NO_OBJECT_TYPE_INDICATION;

    // The samples are AAC access units as far as the decoder configuration
    // tells: its object type is MPEG-4 Audio or one of the MPEG-2 AAC
    // profiles, or it named none.
    bool CarriesAac() const;

private:
    // The channel count of the audio sample entry that holds the box; 0 when
    // the parent is no audio sample entry.
    uint32_t SampleEntryChannelCount() const;
};
