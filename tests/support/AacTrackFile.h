#pragma once

// A fragmented file with one AAC sound track around access units written by
// the test (test::aac), with the AudioSpecificConfig given: an 'mp4a' entry
// with its 'esds', the fragment defaults, and movie fragments of a few
// samples each with their media data. Players decode it; the verifier
// demultiplexes it with -x.
//
//   const auto bytes = test::BuildAacTrackFile(test::HeAacConfig(1), 1, {unit0, unit1});

#include <cstdint>
#include <functional>
#include <vector>

#include "support/AacWriter.h"
#include "support/AudioEntryWriter.h"
#include "support/ByteWriter.h"
#include "support/DescriptorWriter.h"
#include "support/FragmentWriter.h"
#include "support/TrackWriter.h"

namespace test {

using AudioConfigWriter = std::function<void(ByteWriter&)>;

// AAC LC: object type 2 at sampling frequency index `index`.
inline AudioConfigWriter LcConfig(unsigned channelConfiguration, unsigned index = 3)
{
    return [=](ByteWriter& w) { AacConfig(w, 2, index, channelConfiguration); };
}

// Explicit SBR (object type 5), or SBR with parametric stereo (29), over a
// core of object type 2 at half the output rate.
inline AudioConfigWriter HeAacConfig(unsigned channelConfiguration, bool ps = false, unsigned coreIndex = 6)
{
    return [=](ByteWriter& w) {
        w.Bits(ps ? 29 : 5, 5).Bits(coreIndex, 4).Bits(channelConfiguration, 4);
        w.Bits(coreIndex - 3, 4);  // extensionSamplingFrequencyIndex: twice the core's rate
        w.Bits(2, 5).Bits(0, 3).Align();
    };
}

// `count` stereo AAC LC access units, each a channel pair with spectral data
// of its own: a track whose stream the checks walk through.
inline std::vector<std::vector<uint8_t>> StereoLcUnits(size_t count)
{
    std::vector<std::vector<uint8_t>> units;
    for (size_t n = 0; n < count; ++n) {
        aac::ChannelStream c;
        c.maxSfb = 4;
        c.groups = {{{1, 4}}};
        c.firstSymbol = unsigned(n * 3);
        ByteWriter w;
        aac::Cpe(w, c, c);
        aac::End(w);
        units.push_back(w.Vector());
    }
    return units;
}

// `sampleRate` goes into the entry; each sample lasts 1024 ticks of
// `timescale` (the core's rate: half the output rate under SBR). Every size
// field of the 'esds' descriptors takes `descriptorSizeBytes` bytes.
inline std::vector<uint8_t> BuildAacTrackFile(const AudioConfigWriter& config, uint16_t channelCount,
                                              const std::vector<std::vector<uint8_t>>& samples,
                                              uint32_t sampleRate = 48000, uint32_t timescale = 48000,
                                              size_t samplesPerFragment = 8, unsigned descriptorSizeBytes = 1)
{
    const uint32_t trackId = 1;
    ByteWriter w;
    w.Box("ftyp", [&] {
        w.FourCC("ccff").U32(0);
        for (const char* brand : {"ccff", "iso6", "cfd1"})
            w.FourCC(brand);
    });
    TrackFields track = SoundTrack(trackId);
    track.mdhd.timescale = timescale;
    track.minf = [&] {
        w.Box("minf", [&] {
            WriteMediaTypeHeader(w, "soun");
            WriteDataInformation(w);
            w.Box("stbl", [&] {
                w.FullBox("stsd", 0, 0, [&] {
                    w.U32(1);
                    AudioEntryFields entry;
                    entry.channelCount = channelCount;
                    entry.sampleRate = sampleRate << 16;
                    WriteAudioEntry(w, "mp4a", entry,
                                    [&] { WriteEsds(w, [&] { config(w); }, 0, 0x40, descriptorSizeBytes); });
                });
                for (const char* type : {"stts", "stsc", "stco"})
                    w.FullBox(type, 0, 0, [&] { w.U32(0); });
                w.FullBox("stsz", 0, 0, [&] { w.U32(0).U32(0); });
            });
        });
    };
    WriteMovie(w, {track}, [&] { WriteMovieExtends(w, {Trex(trackId, 1024)}); });

    uint32_t sequence = 1;
    uint64_t decodeTime = 0;
    for (size_t first = 0; first < samples.size(); first += samplesPerFragment) {
        const size_t end = std::min(samples.size(), first + samplesPerFragment);
        FragmentFields f;
        f.sequenceNumber = sequence++;
        f.trackId = trackId;
        f.decodeTime = decodeTime;
        f.run.flags = 0x000301;
        f.run.firstSampleFlags = 0;
        for (size_t i = first; i < end; ++i) {
            RunSample s;
            s.duration = 1024;
            s.size = uint32_t(samples[i].size());
            f.run.samples.push_back(s);
        }
        f.writeMdat = false;
        WriteFragment(w, f);
        w.Box("mdat", [&] {
            for (size_t i = first; i < end; ++i)
                w.Bytes(samples[i]);
        });
        decodeTime += 1024 * (end - first);
    }
    return w.Vector();
}

}  // namespace test
