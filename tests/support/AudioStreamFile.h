#pragma once

// A fragmented file of sound tracks whose samples are given, for the tests
// of the audio stream checks: a movie with one sound track per entry writer
// (its sample description holds what the writer writes), the fragment
// defaults, then one movie fragment with its media data per group of
// samples, in the order given:
//
//   const auto bytes = test::BuildAudioStreamFile(
//       {{100, [](test::ByteWriter& w) { test::WriteAudioEntry(w, "ac-3", ...); }}},
//       {{100, {frame, frame}}, {100, {frame}}});

#include <cstdint>
#include <functional>
#include <vector>

#include "support/AudioEntryWriter.h"
#include "support/ByteWriter.h"
#include "support/FragmentWriter.h"
#include "support/TrackWriter.h"

namespace test {

struct AudioStreamTrack {
    uint32_t trackId = 100;
    // Writes the track's sample entries, `entryCount` of them.
    std::function<void(ByteWriter&)> entries;
    uint32_t entryCount = 1;
};

struct AudioStreamFragment {
    uint32_t trackId = 100;
    std::vector<std::vector<uint8_t>> samples;
};

inline std::vector<uint8_t> BuildAudioStreamFile(const std::vector<AudioStreamTrack>& tracks,
                                                 const std::vector<AudioStreamFragment>& fragments)
{
    ByteWriter w;
    w.Box("ftyp", [&] {
        w.FourCC("ccff").U32(0);
        for (const char* brand : {"ccff", "iso6"})
            w.FourCC(brand);
    });
    std::vector<TrackFields> fields;
    std::vector<TrexFields> trex;
    for (const AudioStreamTrack& t : tracks) {
        const auto entries = t.entries;
        fields.push_back(SoundTrackWithEntries(w, [&w, entries] { entries(w); }, t.entryCount, t.trackId));
        trex.push_back(Trex(t.trackId, 1536));
    }
    WriteMovie(w, fields, [&] { WriteMovieExtends(w, trex); });
    uint32_t sequence = 1;
    for (const AudioStreamFragment& f : fragments) {
        FragmentFields fragment;
        fragment.sequenceNumber = sequence++;
        fragment.trackId = f.trackId;
        fragment.decodeTime = 0;
        for (const auto& s : f.samples) {
            RunSample sample;
            sample.duration = 1536;
            sample.size = uint32_t(s.size());
            fragment.run.samples.push_back(sample);
        }
        fragment.writeMdat = false;
        WriteFragment(w, fragment);
        w.Box("mdat", [&] {
            for (const auto& s : f.samples)
                w.Bytes(s);
        });
    }
    return w.Vector();
}

}  // namespace test
