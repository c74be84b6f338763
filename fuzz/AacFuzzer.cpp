// Fuzz entry point over the AAC stream checks: a generated track
// configuration and the samples of one track, each parsed as the
// demultiplexing hands it over, then the end-of-track validation.
//
// Input: byte 0 the configuration (bits 0-3 channelConfiguration, bit 4 SBR
// signalled, bits 5-6 the sampling frequency index 3, 4, 6 or 7), byte 1 the
// sample entry (bits 0-3 channelcount, bit 4 44.1 kHz, bit 5 SD profile),
// then samples, each a 16-bit big-endian size and its bytes; a size past the
// end of the input is handed over as it stands.

#include <cstddef>
#include <cstdint>
#include <list>

#include "audio/AACAudioParser.h"
#include "audio/ParserContext.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/MediaProfiles.h"
#include "sampledesc/AudioSampleEntryBox.h"
#include "sampledesc/ESDBox.h"

namespace {

constexpr uint8_t FREQUENCY_INDEXES[4] = {3, 4, 6, 7};
constexpr unsigned MAX_SAMPLES = 64;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.Reset();
    registry.m_MediaProfile = (data[1] & 0x20) ? MediaProfiles::SD_MEDIA_PROFILE : MediaProfiles::HD_MEDIA_PROFILE;

    AudioSampleEntryBox entry(nullptr, "mp4a", nullptr);
    entry.m_ChannelCount = data[1] & 15;
    entry.m_SampleRate = uint32_t((data[1] & 0x10) ? 44100 : 48000) << 16;
    ESDBox esds(nullptr, "esds", &entry);
    esds.m_ChannelConfiguration = data[0] & 15;
    esds.m_HasSbr = (data[0] & 0x10) != 0;
    esds.m_SamplingFrequencyIndex = FREQUENCY_INDEXES[(data[0] >> 5) & 3];

    BitReader reader(data, size);
    uint64_t position = 2;
    for (unsigned n = 0; n < MAX_SAMPLES && position + 2 <= size; ++n) {
        const uint32_t sampleSize = (uint32_t(data[position]) << 8) | data[position + 1];
        position += 2;
        reader.SetBitPosition(position * 8);
        std::list<Error> errors;
        AACAudioParser parser(&reader);
        parser.ParseAACAudioData(sampleSize, &esds, 1, &errors);
        position += sampleSize < size - position ? sampleSize : size - position;
    }

    std::list<Error> errors;
    for (auto& context : registry.m_ParserContexts) {
        if (context.second)
            context.second->Validate(errors);
        delete context.second;
    }
    registry.m_ParserContexts.clear();
    return 0;
}
