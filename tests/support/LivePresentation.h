#pragma once

// A DASH presentation written from the sample container: its initialization
// segment and its media segments one fragment each (or all of it in one
// file), and an MPD that names them.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/FileBoxes.h"
#include "support/MetadataSchemas.h"
#include "support/MpdSchemas.h"
#include "support/SampleContainer.h"
#include "support/TempDir.h"

namespace test {

// Moves the baseMediaDecodeTime of the 'tfdt' `tfdt` of `bytes` on by
// `ticks`; returns the value it had, or ~0 when the box is cut short.
inline uint64_t ShiftDecodeTime(std::string& bytes, const FileBox& tfdt, uint64_t ticks)
{
    if (tfdt.size < tfdt.header + 8)
        return ~uint64_t(0);
    const uint64_t at = tfdt.offset + tfdt.header + 4;
    const bool wide = bytes[tfdt.offset + tfdt.header] == 1;
    const uint64_t value = wide ? Be64(bytes, at) : Be32(bytes, at);
    if (wide)
        PutBe64(bytes, at, value + ticks);
    else
        PutBe32(bytes, at, uint32_t(value + ticks));
    return value;
}

// Moves the baseMediaDecodeTime of the file's first 'tfdt' on by `ticks`;
// returns the value it had.
inline uint64_t ShiftDecodeTime(const std::string& path, uint64_t ticks)
{
    std::string bytes = TempDir::Read(path);
    const std::vector<FileBox> tfdt = BoxesAt(WalkBoxes(bytes), "moof.traf.tfdt");
    if (tfdt.empty())
        return ~uint64_t(0);
    const uint64_t value = ShiftDecodeTime(bytes, tfdt[0], ticks);
    if (value != ~uint64_t(0))
        WriteTextFile(path, bytes);
    return value;
}

// Where the fragments of a written presentation are on the track's clock, and
// how it is laid out.
struct PresentationTiming {
    // The decode time of the first fragment.
    uint64_t firstTime = 0;
    // The fragments from this one (from 1) on are 1000 ticks later; 0: none.
    uint32_t gapAt = 0;
    // The track's edit list shows the media from a composition time of 2002
    // ticks on, after 21 ms of nothing, as x264's B-frames lead an encoder to.
    bool editList = false;
    // One file "stream.mp4" of all the fragments that the Representation's
    // BaseURL names, `segments` being its SegmentBase; else an initialization
    // segment and one media segment per fragment.
    bool singleFile = false;
};

// A presentation of one video Representation in `dir`: four fragments of 48
// samples of 1001 ticks at 24000 a second (48048 ticks each), one after the
// other from `timing.firstTime`, in "init.mp4" and the media segments
// "segment-1.m4s" to "segment-4.m4s" (or in "stream.mp4"). "stream.mpd"
// describes it with `segments`, a SegmentTemplate naming those files (or the
// SegmentBase of the one file), in a Period of 8.008 s. Returns the MPD's path.
inline std::string WriteLivePresentation(const std::string& dir, const std::string& segments,
                                         const PresentationTiming& timing = PresentationTiming())
{
    SampleLayout layout;
    layout.fragments = 4;
    layout.samplesPerFragment = 48;
    if (timing.editList) {
        layout.trackEdits = [](ByteWriter& w) {
            w.FullBox("elst", 0, 0, [&] {
                w.U32(2);
                w.U32(21).U32(0xFFFFFFFF).U32(0x00010000);  // 21 ms at the movie's 1000 a second, empty
                w.U32(0).U32(2002).U32(0x00010000);         // the rest of the media from 2002 on
            });
        };
    }
    const std::vector<uint8_t> built = BuildSampleContainer(layout);
    std::string bytes(built.begin(), built.end());
    const std::vector<FileBox> boxes = WalkBoxes(bytes);
    const std::vector<FileBox> fragments = BoxesAt(boxes, "moof");
    const std::vector<FileBox> decodeTimes = BoxesAt(boxes, "moof.traf.tfdt");
    const std::vector<FileBox> index = BoxesAt(boxes, "mfra");
    if (fragments.size() != 4 || decodeTimes.size() != 4 || index.size() != 1)
        return std::string();
    for (uint32_t k = 0; k < 4; ++k)
        ShiftDecodeTime(bytes, decodeTimes[k], timing.firstTime + (timing.gapAt && k + 1 >= timing.gapAt ? 1000 : 0));
    ::mkdir(dir.c_str(), 0777);
    std::string representation = segments;
    std::string profile = "urn:mpeg:dash:profile:isoff-live:2011";
    if (timing.singleFile) {
        profile = "urn:mpeg:dash:profile:isoff-on-demand:2011";
        WriteTextFile(dir + "/stream.mp4", bytes);
        representation = "<BaseURL>stream.mp4</BaseURL>" + segments;
    } else {
        WriteTextFile(dir + "/init.mp4", bytes.substr(0, fragments[0].offset));
        for (uint32_t k = 0; k < 4; ++k) {
            const uint64_t end = k + 1 < 4 ? fragments[k + 1].offset : index[0].offset;
            WriteTextFile(dir + "/segment-" + std::to_string(k + 1) + ".m4s",
                          bytes.substr(fragments[k].offset, end - fragments[k].offset));
        }
    }
    return WriteTextFile(
        dir + "/stream.mpd",
        MpdDocument("type=\"static\" mediaPresentationDuration=\"PT8.008S\" profiles=\"" + profile + "\"",
                          "<Period id=\"p\" duration=\"PT8.008S\"><AdaptationSet id=\"0\" contentType=\"video\">"
                          "<Representation id=\"v\" bandwidth=\"100000\" codecs=\"avc1.42c01e\" width=\"640\" "
                          "height=\"360\">" +
                              representation + "</Representation></AdaptationSet></Period>"));
}

// The presentation of WriteLivePresentation with its video segments named
// by their decode times ("segment-0.m4s" to "segment-144144.m4s") and given
// by a SegmentTemplate with a SegmentTimeline, and after its AdaptationSet
// an audio one whose Representation "a" a SegmentList with a timeline of its
// own gives, four segments of 2 s at 44100 a second (not written: lists are
// not followed), as an MPD of ffmpeg's edited by hand reads. Returns the
// MPD's path.
inline std::string WriteTemplateAndListPresentation(const std::string& dir)
{
    const std::string mpd = WriteLivePresentation(
        dir, "<SegmentTemplate timescale=\"24000\" initialization=\"init.mp4\" media=\"segment-$Time$.m4s\">"
             "<SegmentTimeline><S t=\"0\" d=\"48048\" r=\"3\"/></SegmentTimeline></SegmentTemplate>");
    if (mpd.empty())
        return mpd;
    for (uint32_t k = 1; k <= 4; ++k) {
        const std::string time = std::to_string((k - 1) * 48048);
        if (std::rename((dir + "/segment-" + std::to_string(k) + ".m4s").c_str(),
                        (dir + "/segment-" + time + ".m4s").c_str()) != 0)
            return std::string();
    }
    std::string list = "<SegmentList timescale=\"44100\"><Initialization sourceURL=\"init-a.mp4\"/>"
                       "<SegmentTimeline><S t=\"0\" d=\"88200\" r=\"3\"/></SegmentTimeline>";
    for (int k = 1; k <= 4; ++k)
        list += "<SegmentURL media=\"a-" + std::to_string(k) + ".m4s\"/>";
    const std::string audio = "<AdaptationSet id=\"1\" contentType=\"audio\"><Representation id=\"a\" "
                              "bandwidth=\"64000\" codecs=\"mp4a.40.2\">" + list +
                              "</SegmentList></Representation></AdaptationSet>";
    std::string text = TempDir::Read(mpd);
    const std::string end = "</AdaptationSet></Period>";
    const size_t at = text.find(end);
    if (at == std::string::npos)
        return std::string();
    text.replace(at, end.size(), "</AdaptationSet>" + audio + "</Period>");
    return WriteTextFile(mpd, text);
}

}  // namespace test
