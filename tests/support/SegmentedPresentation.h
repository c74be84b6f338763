#pragma once

// A DASH presentation of one AAC Representation cut into many media
// segments: its initialization segment "init.mp4", the segments
// "segment-1.m4s" on, each of one-sample fragments numbered on from the last
// segment's, and "manifest.mpd", which names them by a segment template with
// a timeline. The segments may lie `folders` folders below the MPD (each
// named "f"), as a packager's tree of them does. Needs nothing of the
// system: the tools write presentations with it.
//
//   const std::string mpd = test::WriteSegmentedPresentation(dir, 10, 4);

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ByteWriter.h"
#include "support/FragmentWriter.h"
#include "support/MpdDocument.h"
#include "support/SampleContainer.h"
#include "support/TempDir.h"

namespace test {

inline std::string WriteSegmentedPresentation(const std::string& dir, uint32_t segments, uint32_t fragmentsPerSegment,
                                              const std::vector<uint8_t>& sample = std::vector<uint8_t>(4, 0),
                                              uint32_t folders = 0)
{
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create " + dir);
    std::string below;
    for (uint32_t f = 0; f < folders; ++f) {
        below += "f/";
        const std::string folder = dir + "/" + below;
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot create " + folder);
    }
    const SampleLayout layout = SoundLayout();
    const auto write = [&](const std::string& name, const ByteWriter& w) {
        WriteTextFile(dir + "/" + name, std::string(w.Vector().begin(), w.Vector().end()));
    };
    ByteWriter init;
    WriteSampleMovie(init, layout);
    write("init.mp4", init);
    for (uint32_t s = 0; s < segments; ++s) {
        ByteWriter segment;
        WriteOneSampleFragments(segment, layout.trackId, layout.sampleDuration, s * fragmentsPerSegment + 1,
                                fragmentsPerSegment, sample);
        write(below + "segment-" + std::to_string(s + 1) + ".m4s", segment);
    }
    const uint64_t ticks = uint64_t(fragmentsPerSegment) * layout.sampleDuration;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", double(ticks) * segments / layout.timescale);
    const std::string duration = std::string("PT") + seconds + "S";
    return WriteTextFile(
        dir + "/manifest.mpd",
        MpdDocument("type=\"static\" mediaPresentationDuration=\"" + duration +
                        "\" minBufferTime=\"PT2S\" profiles=\"urn:mpeg:dash:profile:isoff-live:2011\"",
                    "<Period id=\"p\" duration=\"" + duration +
                        "\"><AdaptationSet id=\"0\" contentType=\"audio\"><Representation id=\"a\" "
                        "bandwidth=\"16000\" codecs=\"mp4a.40.2\" audioSamplingRate=\"48000\"><SegmentTemplate "
                        "timescale=\"" + std::to_string(layout.timescale) +
                        "\" startNumber=\"1\" initialization=\"init.mp4\" media=\"" + below + "segment-$Number$.m4s\">"
                        "<SegmentTimeline><S t=\"0\" d=\"" + std::to_string(ticks) + "\" r=\"" +
                        std::to_string(segments - 1) +
                        "\"/></SegmentTimeline></SegmentTemplate></Representation></AdaptationSet></Period>"));
}

}  // namespace test
