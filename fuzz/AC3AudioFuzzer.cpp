// Fuzz entry point over the AC-3 frame parser: a 'dac3' made of the input's
// first bytes and the samples of one track after them (see AudioFuzzInput.h).

#include <cstddef>
#include <cstdint>

#include "AudioFuzzInput.h"
#include "audio/AC3AudioParser.h"
#include "sampledesc/AC3SpecificBox.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::AudioInput input;
    if (!fuzz::ReadAudioInput(data, size, 6, input))
        return 0;
    AC3SpecificBox dac3(nullptr, "dac3", nullptr);
    AC3InfoType& info = dac3.m_AC3Info;
    info.fscod = input.config[0] & 3;
    info.bsid = input.config[1] & 31;
    info.bsmod = input.config[2] & 7;
    info.acmod = input.config[3] & 7;
    info.lfeon = input.config[4] & 1;
    info.bit_rate_code = input.config[5] & 31;
    fuzz::RunTrack(input, [&](BitReader* reader, int32_t sampleSize, uint32_t, std::list<Error>& errors) {
        AC3AudioParser(reader).ParseAC3AudioData(sampleSize, &dac3, fuzz::TRACK_ID, &errors);
    });
    return 0;
}
