#pragma once

// What the subtitle frame-rate checks of the package and MPD modes are run
// on: a video track file whose sequence parameter set gives its frame rate in
// its VUI timing (in a media timescale of 90000, which is no frame rate), and
// a text subtitle track file of one document that declares the same rate and
// counts frames by it.
//
//   for (const test::SubtitleFrameRate& rate : test::SubtitleFrameRates()) {
//       zip.Add(video, test::Text(test::VideoAtFrameRate(rate)));
//       zip.Add(subtitles, test::Text(test::SubtitlesAtFrameRate(rate)));
//   }
//
// or the two in a package of their own (test::SubtitlePackage).

#include <cstdint>
#include <string>
#include <vector>

#include "subtitles/URI.h"
#include "support/AvcWriter.h"
#include "support/DemuxPlan.h"
#include "support/PackageFixture.h"
#include "support/SampleContainer.h"
#include "support/ZipWriter.h"

namespace test {

struct SubtitleFrameRate {
    const char* name;
    uint32_t timeScale;        // VUI time_scale: two clock ticks a frame
    uint32_t numUnitsInTick;   // VUI num_units_in_tick
    const char* documentRate;  // the frame-rate attributes of the document's tt element
    const char* metadataRate;  // the FrameRate element of a package's movie metadata
};

inline const std::vector<SubtitleFrameRate>& SubtitleFrameRates()
{
    static const std::vector<SubtitleFrameRate> rates = {
        {"24000/1001", 48000, 1001, "ttp:frameRate=\"24\" ttp:frameRateMultiplier=\"1000 1001\"",
         "<FrameRate multiplier=\"1000/1001\">24</FrameRate>"},
        {"25", 50, 1, "ttp:frameRate=\"25\"", "<FrameRate>25</FrameRate>"},
    };
    return rates;
}

inline std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

inline std::vector<uint8_t> VideoAtFrameRate(const SubtitleFrameRate& rate)
{
    SpsFields sps;
    sps.vui.timeScale = rate.timeScale;
    sps.vui.numUnitsInTick = rate.numUnitsInTick;
    AvcCFields record;
    record.sps = {SpsNalUnit(sps)};
    SampleLayout layout;
    layout.timescale = 90000;
    layout.sampleDuration = uint32_t(uint64_t(90000) * 2 * rate.numUnitsInTick / rate.timeScale);
    layout.avcC = AvcCPayload(record);
    return BuildSampleContainer(layout);
}

// One document whose times name frames up to 23: a frame rate taken too low
// makes them out of range, one taken otherwise differs from the declared.
inline std::vector<uint8_t> SubtitlesAtFrameRate(const SubtitleFrameRate& rate, uint32_t trackId = 2)
{
    const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"" + URI::TT() +
                                 "\" xmlns:ttp=\"" + URI::TTP() + "\" " + rate.documentRate +
                                 " xml:lang=\"en\"><body><div><p begin=\"00:00:00:12\" end=\"00:00:01:23\">one</p>"
                                 "</div></body></tt>\n";
    demux::FilePlan plan;
    plan.tracks.push_back(demux::Subtitle(trackId));
    plan.fragments.push_back(demux::FragmentPlan(trackId, {demux::Bytes(document.begin(), document.end())}));
    return demux::BuildFile(plan);
}

// A package of a video track at `rate` and a text subtitle track whose
// document counts frames at that rate, laid out as `layout` says.
inline ZipWriter SubtitlePackage(const SubtitleFrameRate& rate, PackageLayout& layout)
{
    layout.tracks = {{"Video", "uvv", ""}, {"Subtitle", "uvt", "Text"}};
    layout.videoFrameRate = rate.metadataRate;
    ZipWriter zip;
    for (const auto& [name, text] : layout.Documents())
        zip.Add(name, text);
    zip.Add(layout.MediaName(0), Text(VideoAtFrameRate(rate)));
    zip.Add(layout.MediaName(1), Text(SubtitlesAtFrameRate(rate)));
    return zip;
}

}  // namespace test
