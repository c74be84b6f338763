#pragma once

// A Live presentation written from the sample container: its initialization
// segment, its media segments one fragment each, and an MPD that names them.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/FileBoxes.h"
#include "support/MetadataSchemas.h"
#include "support/MpdSchemas.h"
#include "support/SampleContainer.h"
#include "support/TempDir.h"

namespace test {

// Moves the baseMediaDecodeTime of the file's first 'tfdt' on by `ticks`;
// returns the value it had.
inline uint64_t ShiftDecodeTime(const std::string& path, uint64_t ticks)
{
    std::string bytes = TempDir::Read(path);
    const std::vector<FileBox> tfdt = BoxesAt(WalkBoxes(bytes), "moof.traf.tfdt");
    if (tfdt.empty() || tfdt[0].size < tfdt[0].header + 8)
        return ~uint64_t(0);
    const uint64_t at = tfdt[0].offset + tfdt[0].header + 4;
    const bool wide = bytes[tfdt[0].offset + tfdt[0].header] == 1;
    const uint64_t value = wide ? Be64(bytes, at) : Be32(bytes, at);
    if (wide)
        PutBe64(bytes, at, value + ticks);
    else
        PutBe32(bytes, at, uint32_t(value + ticks));
    WriteTextFile(path, bytes);
    return value;
}

// A Live presentation of one video Representation in `dir`: "init.mp4" and
// the media segments "segment-1.m4s" to "segment-4.m4s" of 48 samples of 1001
// ticks at 24000 a second (48048 ticks each), one after the other from
// `firstTime`, those from segment `gapAt` on (0: none) 1000 ticks later.
// "stream.mpd" describes it with `segments`, a SegmentTemplate naming those
// files, in a Period of 8.008 s. Returns the MPD's path.
inline std::string WriteLivePresentation(const std::string& dir, const std::string& segments, uint64_t firstTime = 0,
                                  uint32_t gapAt = 0)
{
    SampleLayout layout;
    layout.fragments = 4;
    layout.samplesPerFragment = 48;
    const std::vector<uint8_t> built = BuildSampleContainer(layout);
    const std::string bytes(built.begin(), built.end());
    const std::vector<FileBox> boxes = WalkBoxes(bytes);
    const std::vector<FileBox> fragments = BoxesAt(boxes, "moof");
    const std::vector<FileBox> index = BoxesAt(boxes, "mfra");
    if (fragments.size() != 4 || index.size() != 1)
        return std::string();
    ::mkdir(dir.c_str(), 0777);
    WriteTextFile(dir + "/init.mp4", bytes.substr(0, fragments[0].offset));
    for (uint32_t k = 0; k < 4; ++k) {
        const uint64_t end = k + 1 < 4 ? fragments[k + 1].offset : index[0].offset;
        const std::string path = dir + "/segment-" + std::to_string(k + 1) + ".m4s";
        WriteTextFile(path, bytes.substr(fragments[k].offset, end - fragments[k].offset));
        ShiftDecodeTime(path, firstTime + (gapAt && k + 1 >= gapAt ? 1000 : 0));
    }
    return WriteTextFile(
        dir + "/stream.mpd",
        MpdDocument("type=\"static\" mediaPresentationDuration=\"PT8.008S\" "
                          "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\"",
                          "<Period id=\"p\" duration=\"PT8.008S\"><AdaptationSet id=\"0\" contentType=\"video\">"
                          "<Representation id=\"v\" bandwidth=\"100000\" codecs=\"avc1.42c01e\" width=\"640\" "
                          "height=\"360\">" +
                              segments + "</Representation></AdaptationSet></Period>"));
}

}  // namespace test
