// Fuzz entry point over the E-AC-3 frame parser: a 'dec3' made of the
// input's first bytes (up to two substream records, possibly none) and the
// samples of one track after them (see AudioFuzzInput.h).

#include <cstddef>
#include <cstdint>

#include "AudioFuzzInput.h"
#include "audio/EC3AudioParser.h"
#include "sampledesc/EC3SpecificBox.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::AudioInput input;
    if (!fuzz::ReadAudioInput(data, size, 8, input))
        return 0;
    EC3SpecificBox dec3(nullptr, "dec3", nullptr);
    const uint8_t* c = input.config;
    // A box may end before its records: 0, 1 or 2 of them.
    for (unsigned i = 0; i < unsigned(c[0] % 3); ++i) {
        EC3SubstreamInfoType s;
        s.fscod = c[1 + i] >> 6;
        s.bsid = c[1 + i] & 31;
        s.bsmod = c[3 + i] & 7;
        s.acmod = (c[3 + i] >> 3) & 7;
        s.lfeon = c[3 + i] >> 7;
        dec3.m_Substreams.push_back(s);
    }
    dec3.m_ChanLoc = uint16_t(fuzz::Field16(c + 5) & 0x1FF);
    fuzz::RunTrack(input, [&](BitReader* reader, int32_t sampleSize, uint32_t, std::list<Error>& errors) {
        EC3AudioParser(reader).ParseEC3AudioData(sampleSize, &dec3, fuzz::TRACK_ID, &errors);
    });
    return 0;
}
