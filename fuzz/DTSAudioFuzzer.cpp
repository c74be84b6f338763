// Fuzz entry point over the DTS frame parser: a 'ddts' and the sample
// entry's rate made of the input's first bytes and the samples of one track
// after them (see AudioFuzzInput.h).

#include <cstddef>
#include <cstdint>

#include "AudioFuzzInput.h"
#include "audio/DTSAudioParser.h"
#include "sampledesc/AudioSampleEntryBox.h"
#include "sampledesc/DTSSpecificBox.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::AudioInput input;
    if (!fuzz::ReadAudioInput(data, size, 24, input))
        return 0;
    const uint8_t* c = input.config;
    DTSSpecificBox ddts(nullptr, "ddts", nullptr);
    ddts.m_DTSSamplingFrequency = fuzz::Field32(c);
    ddts.m_MaxBitrate = fuzz::Field32(c + 4);
    ddts.m_AvgBitrate = fuzz::Field32(c + 8);
    ddts.m_FrameDuration = c[12] & 3;
    ddts.m_StreamConstruction = (c[12] >> 2) & 31;
    ddts.m_CoreLFEPresent = c[12] >> 7;
    ddts.m_CoreLayout = c[13] & 63;
    ddts.m_CoreSize = uint16_t(fuzz::Field16(c + 14) & 0x3FFF);
    ddts.m_StereoDownmix = c[16] & 1;
    ddts.m_RepresentationType = (c[16] >> 1) & 7;
    ddts.m_ChannelLayout = fuzz::Field16(c + 17);
    AudioSampleEntryBox entry(nullptr, "dtsc", nullptr);
    entry.m_SampleRate = fuzz::Field32(c + 19);
    fuzz::RunTrack(input, [&](BitReader* reader, int32_t sampleSize, uint32_t, std::list<Error>& errors) {
        DTSAudioParser(reader).ParseDTSAudioData(sampleSize, &ddts, &entry, fuzz::TRACK_ID, &errors);
    });
    return 0;
}
