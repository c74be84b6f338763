#pragma once

#include <cstdint>
#include <cstdio>

#include "sampledesc/SampleEntryBox.h"

class AC3SpecificBox;
class DTSSpecificBox;
class EC3SpecificBox;
class MLPSpecificBox;

// The sample entry of a sound track: 'mp4a', 'ac-3', 'ec-3', 'mlpa', the DTS
// entries 'dtsc', 'dtse', 'dtsh', 'dtsl', and 'enca', whose coding is the
// data_format of its "sinf.frma". Pass 1 reads the AudioSampleEntry fields
// and the children; pass 2 checks the one configuration box of the coding
// and the channel count and sampling rate that the coding and the media
// profile allow.
class AudioSampleEntryBox : public SampleEntryBox {
public:
    AudioSampleEntryBox(BitReader* reader, const char* name, Box* parent) : SampleEntryBox(reader, name, parent) {}

    bool Parse() override;
    bool ParsePass2() override;
    uint32_t BoxErrorSource() const override;
    // Hands the track file to the byte-order conversion of each 'dac3' and
    // 'dec3' child.
    void StreamParsingPreprocess(OutputFile& trackFile) override;

    // Called by the track box for the first audio entry of a sound track:
    // tells the entry its track and records its coding for the track.
    void SetAudioPropertiesForTrack();

    uint32_t m_Reserved2[2] = {0, 0};
    uint16_t m_ChannelCount = 0;
    uint16_t m_SampleSize = 0;
    uint16_t m_PreDefined = 0;
    uint16_t m_Reserved3 = 0;
    // As stored: 16.16 fixed point (48 kHz is 0xBB800000), except that the
    // 'mlpa' rules read it as a plain number of hertz.
    uint32_t m_SampleRate = 0;
    // Set by SetAudioPropertiesForTrack; 0 until then.
    uint32_t m_TrackId = 0;
    // The box type, or for 'enca' the data_format of its "sinf.frma" (0 when
    // there is none).
    uint32_t m_Format = 0;

private:
    uint32_t Coding() const;

    // Each checks nothing and returns false when given no configuration box.
    bool ValidateAAC(const Box* esds);
    bool ValidateAC3(const AC3SpecificBox* dac3);
    bool ValidateEC3(const EC3SpecificBox* dec3);
    bool ValidateMLP(const MLPSpecificBox* dmlp);
    bool ValidateDTS(const DTSSpecificBox* ddts, uint32_t coding);
};
