// Fuzz entry point over the MLP frame parser: a 'dmlp' and the 'mlpa' rate
// made of the input's first bytes and the access units of one track after
// them (see AudioFuzzInput.h).

#include <cstddef>
#include <cstdint>

#include "AudioFuzzInput.h"
#include "audio/MLPAudioParser.h"
#include "sampledesc/AudioSampleEntryBox.h"
#include "sampledesc/MLPSpecificBox.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::AudioInput input;
    if (!fuzz::ReadAudioInput(data, size, 10, input))
        return 0;
    const uint8_t* c = input.config;
    MLPSpecificBox dmlp(nullptr, "dmlp", nullptr);
    dmlp.m_FormatInfo = fuzz::Field32(c);
    dmlp.m_PeakDataRate = uint16_t(fuzz::Field16(c + 4) & 0x7FFF);
    AudioSampleEntryBox entry(nullptr, "mlpa", nullptr);
    entry.m_SampleRate = fuzz::Field32(c + 6);
    fuzz::RunTrack(input, [&](BitReader* reader, int32_t sampleSize, uint32_t index, std::list<Error>& errors) {
        MLPAudioParser(reader).ParseMLPAudioData(sampleSize, &dmlp, &entry, fuzz::TRACK_ID, &errors, index);
    });
    return 0;
}
