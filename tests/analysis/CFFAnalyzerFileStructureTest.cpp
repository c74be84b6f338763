// The file structure checks of the container analysis: the top-level layout
// (header, movie fragments, footer), the decode-time order of the fragments
// and the size order of the tracks' first fragments, run on files built in
// memory box by box.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "analysis/CFFAnalyzer.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "support/VerifierOutput.h"
#include "support/BoxFindings.h"
#include "support/ByteWriter.h"
#include "support/FragmentWriter.h"
#include "support/ParsedFile.h"
#include "support/RandomAccessFixture.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/TempDir.h"
#include "support/TrackWriter.h"

namespace {

// Video: track 1, 24000 ticks a second, fragments of 48 frames of 1001 ticks
// (2.002 s). Audio: track 2, 48000 ticks a second, fragments of 94 frames of
// 1024 ticks (about 2.005 s).
const uint32_t VIDEO_TRACK = 1;
const uint32_t AUDIO_TRACK = 2;
const uint32_t OTHER_TRACK = 3;
const uint32_t VIDEO_SAMPLES = 48;
const uint32_t VIDEO_DURATION = 1001;
const uint32_t AUDIO_SAMPLES = 94;
const uint32_t AUDIO_DURATION = 1024;
const uint32_t SAMPLE_BYTES = 10;

// Writes a file from a list of top-level items, one word each:
//   "ftyp", "ftyp:cfd3"    file type with the brands ccff and cfd1 (or the one named)
//   "moov"                 the video and the audio track with their 'trex';
//                          "moov:timeless3" adds track 3 with a media timescale of 0
//   "pair:3"               a 'moof' numbered 3 with a video and then an audio track fragment
//   "frag:V1", "frag:A2"   a 'moof' of the video (V), audio (A) or other (X) track with that
//                          sequence number and its 'mdat'; "moof:V1" without the 'mdat';
//                          "frag:A2/1" with samples of 1 byte instead of 10
//   "mdat", "free", "meta", "emsg", "sidx"
//   "mfra"                 a 'tfra' then the 'mfro'; "mfra:empty" no children;
//                          "mfra:tfra-last" the 'mfro' first
//   "mdat:cut"             an 'mdat' declared longer than the file
// Decode times follow each track's earlier fragments. The byte offset of
// every item is kept, for the findings that point at a box.
class LayoutWriter {
public:
    std::vector<uint8_t> Build(const std::vector<std::string>& items)
    {
        for (const std::string& item : items) {
            m_Offsets.push_back(m_Writer.Size());
            Write(item);
        }
        return m_Writer.Vector();
    }
    uint64_t OffsetOf(size_t item) const { return item < m_Offsets.size() ? m_Offsets[item] : ~uint64_t(0); }

private:
    void Write(const std::string& item)
    {
        const std::string kind = item.substr(0, item.find(':'));
        const std::string arg = item.find(':') == std::string::npos ? "" : item.substr(item.find(':') + 1);
        test::ByteWriter& w = m_Writer;
        if (kind == "ftyp") {
            w.Box("ftyp", [&] {
                w.FourCC("ccff").U32(0);
                w.FourCC("ccff").FourCC(arg.empty() ? "cfd1" : arg.c_str());
            });
        } else if (kind == "moov") {
            std::vector<test::TrackFields> tracks = {test::VideoTrack(VIDEO_TRACK), test::SoundTrack(AUDIO_TRACK)};
            if (arg == "timeless3") {
                tracks.push_back(test::SoundTrack(OTHER_TRACK));
                tracks.back().mdhd.timescale = 0;
            }
            test::WriteMovie(w, tracks, [&] {
                test::WriteMovieExtends(w, {test::Trex(VIDEO_TRACK), test::Trex(AUDIO_TRACK)});
            });
        } else if (kind == "frag" || kind == "moof") {
            WriteFragment(arg, kind == "frag");
        } else if (kind == "pair") {
            WritePair(uint32_t(std::strtoul(arg.c_str(), nullptr, 10)));
        } else if (kind == "mdat") {
            if (arg == "cut")
                w.U32(1000).FourCC("mdat").Zeros(8);
            else
                w.Box("mdat", [&] { w.Zeros(8); });
        } else if (kind == "sidx") {
            w.FullBox("sidx", 0, 0, [&] {
                w.U32(VIDEO_TRACK).U32(24000).U32(0).U32(0).U16(0).U16(1);
                w.U32(1000).U32(VIDEO_SAMPLES * VIDEO_DURATION).U32(0x90000000);  // starts with a SAP of type 1
            });
        } else if (kind == "emsg") {
            w.FullBox("emsg", 0, 0, [&] { w.StrZ("urn:x").StrZ("1").U32(1000).U32(0).U32(0).U32(1); });
        } else if (kind == "mfra") {
            w.Box("mfra", [&] {
                if (arg == "empty")
                    return;
                if (arg != "tfra-last")
                    test::WriteTfra(w, 1, VIDEO_TRACK, {0, 0, 0}, {});
                w.FullBox("mfro", 0, 0, [&] { w.U32(0); });
                if (arg == "tfra-last")
                    test::WriteTfra(w, 1, VIDEO_TRACK, {0, 0, 0}, {});
            });
        } else {
            w.Box(kind.c_str(), [&] { w.Zeros(4); });
        }
    }

    void WriteFragment(const std::string& arg, bool withMdat)
    {
        const bool video = arg[0] == 'V';
        const size_t slash = arg.find('/');
        test::FragmentFields f;
        f.trackId = video ? VIDEO_TRACK : arg[0] == 'A' ? AUDIO_TRACK : OTHER_TRACK;
        f.sequenceNumber = uint32_t(std::strtoul(arg.substr(1, slash).c_str(), nullptr, 10));
        const uint32_t bytes =
            slash == std::string::npos ? SAMPLE_BYTES : uint32_t(std::strtoul(arg.substr(slash + 1).c_str(), nullptr, 10));
        const uint32_t duration = video ? VIDEO_DURATION : AUDIO_DURATION;
        // Video fragments start with a sync sample.
        f.run = test::RunOf(video ? VIDEO_SAMPLES : AUDIO_SAMPLES, duration, bytes, video ? 0x000305 : 0x000301);
        f.decodeTime = m_DecodeTimes[f.trackId];
        f.writeMdat = withMdat;
        m_DecodeTimes[f.trackId] += uint64_t(f.run.samples.size()) * duration;
        test::WriteFragment(m_Writer, f);
    }

    // One 'moof' holding a video and then an audio track fragment, each going
    // on from its track's earlier fragments, and no media data.
    void WritePair(uint32_t sequenceNumber)
    {
        test::ByteWriter& w = m_Writer;
        w.Box("moof", [&] {
            w.FullBox("mfhd", 0, 0, [&] { w.U32(sequenceNumber); });
            for (const bool video : {true, false}) {
                test::FragmentFields f;
                f.trackId = video ? VIDEO_TRACK : AUDIO_TRACK;
                const uint32_t duration = video ? VIDEO_DURATION : AUDIO_DURATION;
                f.run = test::RunOf(video ? VIDEO_SAMPLES : AUDIO_SAMPLES, duration, SAMPLE_BYTES,
                                    video ? 0x000305 : 0x000301);
                w.Box("traf", [&] {
                    test::WriteFragmentHeader(w, f);
                    w.FullBox("tfdt", 1, 0, [&] { w.U64(m_DecodeTimes[f.trackId]); });
                    test::WriteRun(w, f.run);
                });
                m_DecodeTimes[f.trackId] += uint64_t(f.run.samples.size()) * duration;
            }
        });
    }

    test::ByteWriter m_Writer;
    std::vector<uint64_t> m_Offsets;
    std::map<uint32_t, uint64_t> m_DecodeTimes;
};

// The findings of the file structure checks: the analyzer's own, as
// "E FILE.6@0: detail" ("W" for warnings).
std::vector<std::string> StructureFindings(test::ParsedFile& file)
{
    std::vector<std::string> texts;
    for (const std::string& text : test::MarkedFindings(file.Analyzer())) {
        // What the top-level parse itself reports is tested with the parse.
        if (text.compare(2, 5, "BOX .") != 0)
            texts.push_back(text);
    }
    return texts;
}

// "@#3" in an expected text stands for the byte offset of item 3.
std::vector<std::string> WithOffsets(const std::vector<std::string>& texts, const LayoutWriter& writer)
{
    std::vector<std::string> out;
    for (std::string text : texts) {
        const size_t at = text.find("@#");
        if (at != std::string::npos) {
            const size_t end = text.find(':', at);
            const size_t item = std::strtoul(text.substr(at + 2, end - at - 2).c_str(), nullptr, 10);
            text.replace(at + 1, end - at - 1, std::to_string(writer.OffsetOf(item)));
        }
        out.push_back(text);
    }
    return out;
}

struct Settings {
    uint32_t fileKind = FILE_KIND_UVU;
    bool mpdMode = false;
    bool onDemand = false;
    int32_t startWithSAP = -1;
    // Registry facts other boxes would have filed (encryption state and keys).
    std::function<void(FileProperties&)> adjust = nullptr;
};

struct LayoutCase {
    const char* name;
    std::vector<std::string> items;
    std::vector<std::string> findings;
    Settings settings = Settings();
};

// Parses the file and runs the checks in the analysis' order.
std::vector<std::string> Check(const std::vector<std::string>& items, const Settings& settings, LayoutWriter& writer)
{
    test::ParsedFile file(writer.Build(items), settings.fileKind);
    EXPECT_TRUE(file.Pass1());
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.m_IsOnDemandProfile = settings.onDemand;
    registry.m_StartWithSAP = settings.startWithSAP;
    if (settings.adjust)
        settings.adjust(registry);
    file.Analyzer().m_Options->m_AnalyzeMPDFileSet = settings.mpdMode;
    file.Analyzer().ValidateElstBoxes();
    file.Analyzer().ValidateMovieFragmentOrder();
    file.Analyzer().VerifyBoxLayout();
    return StructureFindings(file);
}

void RunCases(const std::vector<LayoutCase>& cases)
{
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutWriter writer;
        const std::vector<std::string> found = Check(c.items, c.settings, writer);
        EXPECT_EQ(found, WithOffsets(c.findings, writer));
    }
}

const std::vector<std::string> FRAGMENTS = {"frag:V1", "frag:A2", "frag:V3", "frag:A4"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CFFAnalyzerFileStructure, ValidFragmentedFilesPassClean)
{
    RunCases({
        {"video and audio fragments in decode-time order", Join(Join({"ftyp", "moov"}, FRAGMENTS), {"mfra"}), {}},
        {"a meta box before the random access box", Join(Join({"ftyp", "moov"}, FRAGMENTS), {"meta", "mfra"}), {}},
        {"other boxes between fragments", {"ftyp", "moov", "frag:V1", "free", "frag:A2", "emsg", "mfra"}, {}},
        {"other boxes in the header after the file type", {"ftyp", "free", "moov", "free", "frag:V1", "mfra"}, {}},
        {"fragments of two tracks starting together, the smaller first",
         {"ftyp", "moov", "frag:A1/1", "frag:V2", "mfra"},
         {}},
        // The fragment is placed in time by its first track fragment's track;
        // the audio one after it starts later on another clock.
        {"a fragment holding a video and an audio track fragment",
         {"ftyp", "moov", "frag:V1", "frag:A2", "pair:3", "mdat", "frag:V4", "frag:A5", "mfra"},
         {}},
    });

    // The generated CFF sample file as well.
    test::ParsedFile file(test::BuildSampleContainer());
    ASSERT_TRUE(file.Pass2());
    file.Analyzer().ValidateMovieFragmentOrder();
    file.Analyzer().VerifyBoxLayout();
    EXPECT_EQ(test::MarkedFindings(file.Analyzer()), std::vector<std::string>{});
}

TEST(CFFAnalyzerFileStructure, Header)
{
    RunCases({
        {"movie before the file type",
         {"moov", "ftyp", "frag:V1", "mfra"},
         {"E FILE.25@0: 0 [ftyp] boxes precede [moov]", "E FILE.6@0: [ftyp] follows [moov]"}},
        {"a box before the file type",
         {"free", "ftyp", "moov", "frag:V1", "mfra"},
         {"E FILE.9@0: [free] box found before all DCC Header boxes found", "E FILE.6@0: [ftyp] follows [free]"}},
        {"two file types", {"ftyp", "ftyp", "moov", "frag:V1", "mfra"}, {"E FILE.26@0: Found 2 [ftyp] boxes"}},
        {"two movies", {"ftyp", "moov", "moov", "frag:V1", "mfra"}, {"E FILE.20@0: Found 2 [moov] boxes"}},
        {"no movie in a uvu file",
         {"ftyp", "frag:V1", "mfra"},
         {"E FILE.29@0: 1 [ftyp], 0 [moov] boxes before [moof] box encountered"}},
        {"nothing but fragments in a uvu file",
         {"frag:V1", "mfra"},
         {"E FILE.29@0: 0 [ftyp], 0 [moov] boxes before [moof] box encountered"}},
        {"segment index before the movie",
         {"ftyp", "sidx", "moov", "frag:V1", "mfra"},
         {"E FILE.8@0: 0 [moov] boxes found before [sidx]",
          "E FILE.29@0: 1 [ftyp], 0 [moov] boxes before [sidx] box encountered"}},
        {"no movie in a uvv file is left to the other checks", {"ftyp", "frag:V1", "mfra"}, {}, {FILE_KIND_UVV}},
    });
}

TEST(CFFAnalyzerFileStructure, SegmentIndexAndStartWithSAP)
{
    const std::vector<std::string> withIndex = {"ftyp:cfd4", "moov", "sidx", "frag:V1", "frag:A2", "mfra"};
    const std::vector<std::string> withoutIndex = {"ftyp:cfd4", "moov", "frag:V1", "frag:A2", "mfra"};
    auto mpd = [](int32_t startWithSAP, bool onDemand = false) {
        Settings s;
        s.fileKind = FILE_KIND_UVV;
        s.mpdMode = true;
        s.onDemand = onDemand;
        s.startWithSAP = startWithSAP;
        return s;
    };
    RunCases({
        {"pre-packaged file without an index",
         {"ftyp:cfd3", "moov", "frag:V1", "mfra"},
         {"E FILE.71@0: Expected 1 [sidx] box, found 0"},
         {FILE_KIND_UVV}},
        {"pre-packaged file with an index", {"ftyp:cfd3", "moov", "sidx", "frag:V1", "mfra"}, {}, {FILE_KIND_UVV}},
        {"pre-packaged uvu file needs none", {"ftyp:cfd3", "moov", "frag:V1", "mfra"}, {}},
        {"streaming file analysed on its own needs no index", withoutIndex, {}, {FILE_KIND_UVV}},
        {"streaming file of an on-demand presentation without an index",
         withoutIndex,
         {"E FILE.71@0: Expected 1 [sidx] box, found 0"},
         mpd(2, true)},
        {"streaming file of an on-demand presentation with an index", withIndex, {}, mpd(2, true)},
        // The first video sample is a sync sample.
        {"startWithSAP 2", withIndex, {}, mpd(2)},
        {"startWithSAP 1", withIndex, {}, mpd(1)},
        {"startWithSAP 0", withIndex, {"E STRE.41@0: @startWithSAP = 0"}, mpd(0)},
        {"startWithSAP 3", withIndex, {"E STRE.41@0: @startWithSAP = 3"}, mpd(3)},
        {"startWithSAP missing from the representation", withIndex, {"E STRE.41@0: @startWithSAP = -1"}, mpd(-1)},
        {"no presentation, no startWithSAP to compare", withIndex, {}, {FILE_KIND_UVV}},
    });
}

TEST(CFFAnalyzerFileStructure, MovieFragments)
{
    RunCases({
        {"two fragment boxes, then two media data boxes",
         {"ftyp", "moov", "moof:V1", "moof:V2", "mdat", "mdat", "mfra"},
         {"E FILE.27@0: Found [moof] box without corresponding [mdat] box"}},
        {"a second media data box",
         {"ftyp", "moov", "frag:V1", "mdat", "mfra"},
         {"E FILE.27@0: Found [mdat] box without corresponding [moof] box",
          "E FILE.28@0: found 1 [moof] boxes, 2 [mdat] boxes in file"}},
        {"a box between a fragment and its media data",
         {"ftyp", "moov", "moof:V1", "free", "mdat", "mfra"},
         {"E FILE.27@0: unexpected [free] box found"}},
        {"media data in the header is no fragment", {"ftyp", "moov", "mdat", "mfra"}, {"E FILE.19@0: "}},
        // An event message ends the header.
        {"media data without fragments",
         {"ftyp", "moov", "emsg", "mdat", "mfra"},
         {"E FILE.16@0: Found 0 [moof] boxes", "E FILE.28@0: found 0 [moof] boxes, 1 [mdat] boxes in file"}},
        {"a fragment without media data",
         {"ftyp", "moov", "moof:V1", "mfra"},
         {"E FILE.17@0: Found 0 [mdat] boxes", "E FILE.28@0: found 1 [moof] boxes, 0 [mdat] boxes in file"}},
        {"no fragments at all", {"ftyp", "moov", "mfra"}, {"E FILE.19@0: "}},
    });
}

TEST(CFFAnalyzerFileStructure, KeysOfEncryptedAudioAndVideo)
{
    auto keys = [](MediaProfiles::MEDIA_PROFILE profile, const char* audio, const char* video, bool both = true) {
        Settings s;
        s.adjust = [=](FileProperties& r) {
            r.m_MediaProfile = profile;
            r.m_AudioTrackEncrypted = true;
            r.m_VideoTrackEncrypted = both;
            r.m_AudioKID = audio;
            r.m_VideoKID = video;
        };
        return s;
    };
    const std::vector<std::string> file = {"ftyp", "moov", "frag:V1", "frag:A2", "mfra"};
    RunCases({
        {"SD with two keys", file, {"E FILE.31@0: \n    audio KID: AA \n    video KID: BB"}, keys(MediaProfiles::SD_MEDIA_PROFILE, "AA", "BB")},
        {"SD with one key", file, {}, keys(MediaProfiles::SD_MEDIA_PROFILE, "AA", "AA")},
        {"HD with one key", file, {"W FILE.32@0: \n    audio KID: AA \n    video KID: AA"}, keys(MediaProfiles::HD_MEDIA_PROFILE, "AA", "AA")},
        {"HD with two keys", file, {}, keys(MediaProfiles::HD_MEDIA_PROFILE, "AA", "BB")},
        {"SD with only audio encrypted", file, {}, keys(MediaProfiles::SD_MEDIA_PROFILE, "AA", "", false)},
    });
}

TEST(CFFAnalyzerFileStructure, Footer)
{
    const std::vector<std::string> body = {"ftyp", "moov", "frag:V1"};
    RunCases({
        {"no footer", body, {"E FILE.22@0: "}},
        {"meta after the random access box",
         Join(body, {"mfra", "meta"}),
         {"E FILE.15@#4: Last file-level box is a [meta] box"}},
        {"two random access boxes", Join(body, {"mfra", "mfra"}), {"E FILE.18@0: found 2 [mfra] boxes, expected exactly 1"}},
        {"two meta boxes", Join(body, {"meta", "meta", "mfra"}), {"E FILE.18@0: found 2 [meta] boxes, expected 0 or 1"}},
        {"meta and no random access box",
         Join(body, {"meta"}),
         {"E FILE.18@0: found 0 [mfra] boxes, expected exactly 1", "E FILE.15@#3: Last file-level box is a [meta] box"}},
        {"a box after the random access box",
         Join(body, {"mfra", "free"}),
         {"E FILE.18@0: [free] box found after start of DCC Footer", "E FILE.15@#4: Last file-level box is a [free] box"}},
        {"a fragment after the footer started",
         Join(body, {"meta", "frag:A2", "mfra"}),
         {"E FILE.18@0: [moof] box found after start of DCC Footer", "E FILE.18@0: [mdat] box found after start of DCC Footer"}},
        {"random access box without children", Join(body, {"mfra:empty"}), {"E mfra.1@#3: Found no contained boxes"}},
        {"random access offset box not last", Join(body, {"mfra:tfra-last"}), {"E mfra.1@#3: Last box found is a [tfra] box"}},
    });
}

TEST(CFFAnalyzerFileStructure, FragmentOrderAndSizes)
{
    RunCases({
        {"audio fragment that starts before the video fragment in front of it",
         {"ftyp", "moov", "frag:V1", "frag:V2", "frag:A3", "frag:A4", "mfra"},
         {"E FILE.49@0: Movie Fragment with Seq. #2 in track 1 has beginning decode time=2.0020; Movie Fragment with "
          "Seq. #3 in track 2 has beginning decode time=0.0000"}},
        // Audio 2.005 s, then video 2.002 s.
        {"fragments of two tracks a little out of order",
         {"ftyp", "moov", "frag:V1", "frag:A2", "frag:A3", "frag:V4", "mfra"},
         {"E FILE.49@0: Movie Fragment with Seq. #3 in track 2 has beginning decode time=2.0053; Movie Fragment with "
          "Seq. #4 in track 1 has beginning decode time=2.0020"}},
        // The first fragments of both tracks start at 0: the smaller comes first.
        {"larger first fragment first",
         {"ftyp", "moov", "frag:V1", "frag:A2/1", "mfra"},
         {"W FILE.33@0: fragment with sequence #1 has size 480, fragment with sequence #2 has size 94"}},
        {"larger first fragment of the track listed later",
         {"ftyp", "moov", "frag:A1", "frag:V2", "mfra"},
         {"W FILE.33@0: fragment with sequence #2 has size 480, fragment with sequence #1 has size 940"}},
    });
}

TEST(CFFAnalyzerFileStructure, FragmentOrderStopsAtATrackWithoutTimescale)
{
    // Track 3 has no usable timescale: its fragment and every later one are
    // not placed in time, so the audio fragment that goes back is not reported.
    RunCases({
        {"track without timescale", {"ftyp", "moov:timeless3", "frag:V1", "frag:V2", "frag:X3", "frag:A4", "mfra"}, {}},
        {"the same fragments without it",
         {"ftyp", "moov:timeless3", "frag:V1", "frag:V2", "frag:A4", "mfra"},
         {"E FILE.49@0: Movie Fragment with Seq. #2 in track 1 has beginning decode time=2.0020; Movie Fragment with "
          "Seq. #4 in track 2 has beginning decode time=0.0000"}},
    });
}

TEST(CFFAnalyzerFileStructure, BadInput)
{
    RunCases({
        // Walking every number up to the largest would take billions of steps.
        {"sequence numbers near the top of their range",
         {"ftyp", "moov", "frag:V1", "frag:V4000000000", "frag:A4294967294", "mfra"},
         {"E FILE.49@0: Movie Fragment with Seq. #4000000000 in track 1 has beginning decode time=2.0020; Movie "
          "Fragment with Seq. #4294967294 in track 2 has beginning decode time=0.0000"}},
        // The largest number is also the registry's mark for "no fragment
        // header yet"; it must not switch the order check off.
        {"largest possible sequence number last",
         {"ftyp", "moov", "frag:V1", "frag:V2", "frag:A4294967295", "mfra"},
         {"E FILE.49@0: Movie Fragment with Seq. #2 in track 1 has beginning decode time=2.0020; Movie Fragment with "
          "Seq. #4294967295 in track 2 has beginning decode time=0.0000"}},
        {"zero fragments and no footer", {"ftyp", "moov"}, {"E FILE.19@0: ", "E FILE.22@0: "}},
        {"empty file", {}, {"E FILE.29@0: 0 [ftyp], 0 [moov] boxes before [none] box encountered", "E FILE.19@0: ",
                            "E FILE.22@0: "}},
        {"last media data cut short", {"ftyp", "moov", "frag:V1", "moof:A2", "mdat:cut"}, {"E FILE.22@0: "}},
    });
}

TEST(CFFAnalyzerFileStructure, ThousandsOfFragments)
{
    // Three thousand fragments of the two tracks in decode-time order, the
    // way a muxer interleaves them.
    const uint32_t count = 3000;
    std::vector<char> tracks;
    std::vector<double> starts;
    double video = 0.0, audio = 0.0;
    for (uint32_t i = 0; i < count; ++i) {
        const bool nextIsVideo = video <= audio;
        tracks.push_back(nextIsVideo ? 'V' : 'A');
        starts.push_back(nextIsVideo ? video : audio);
        (nextIsVideo ? video : audio) += nextIsVideo ? VIDEO_SAMPLES * VIDEO_DURATION / 24000.0
                                                     : AUDIO_SAMPLES * AUDIO_DURATION / 48000.0;
    }
    auto items = [&] {
        std::vector<std::string> list = {"ftyp", "moov"};
        for (uint32_t i = 0; i < count; ++i)
            list.push_back(std::string("frag:") + tracks[i] + std::to_string(i + 1));
        list.push_back("mfra");
        return list;
    };
    LayoutWriter inOrder;
    EXPECT_EQ(Check(items(), Settings(), inOrder), std::vector<std::string>{});

    // Two neighbours of different tracks swapped: the later one now has the
    // smaller sequence number, and exactly one finding names the pair.
    size_t k = 2000;
    while (tracks[k] == tracks[k + 1] || !(starts[k] < starts[k + 1]))
        ++k;
    std::swap(tracks[k], tracks[k + 1]);
    LayoutWriter swapped;
    const std::vector<std::string> found = Check(items(), Settings(), swapped);
    ASSERT_EQ(found.size(), 1u);
    const std::string expected = "E FILE.49@0: Movie Fragment with Seq. #" + std::to_string(k + 1) + " in track " +
                                 (tracks[k] == 'V' ? "1" : "2") + " has beginning decode time=";
    EXPECT_EQ(found[0].rfind(expected, 0), 0u) << found[0];
}

// The checks run in the analysis of the program: the sample file without
// its random access box has no footer, and the report says so.
TEST(CFFAnalyzerFileStructureRun, FindingsReachTheReport)
{
    std::vector<uint8_t> bytes = test::BuildSampleContainer();
    bytes.resize(test::TopLevelOffset(bytes, "mfra"));
    test::TempDir dir;
    const std::string input = dir.Write("nofooter.uvu", bytes);
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    const test::ProcessResult run = test::RunVerifier({"-n", "-o", out, "-i=cfd1", input}, dir.Path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Found 1 instance of error:\nError: failed to find DCC Footer\n  file offset: 0 (0x0)\n  Error: [FILE].22\n"), std::string::npos) << run.out;

    std::string report;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        report = test::TempDir::Read(entry.path().string() + "/VerifierReport_nofooter.xml");
    size_t footerFindings = 0;
    for (const test::ReportFinding& finding : test::ReportFindings(report)) {
        footerFindings += finding.code == "FILE.22" && finding.offset == 0;
        EXPECT_NE(finding.code, "FILE.15");
    }
    EXPECT_EQ(footerFindings, 1u) << report;
}

}  // namespace
