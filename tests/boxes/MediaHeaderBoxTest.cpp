#include "boxes/MediaHeaderBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "support/ParsedFile.h"
#include "support/TrackWriter.h"

namespace {

using test::MediaHeaderFields;
using test::TrackFields;

const MediaHeaderBox* MediaHeaderOf(const test::ParsedFile& file, size_t track)
{
    Box* trak = test::TrackAt(file, track);
    return trak ? dynamic_cast<const MediaHeaderBox*>(trak->FirstBoxInPath("mdia.mdhd")) : nullptr;
}

TrackFields With(TrackFields t, const std::function<void(MediaHeaderFields&)>& change)
{
    change(t.mdhd);
    return t;
}

test::ByteWriter Movie(const std::vector<TrackFields>& tracks)
{
    test::ByteWriter w;
    test::WriteMovie(w, tracks);
    return w;
}

TEST(MediaHeaderBox, ValidHeadersOfBothVersions)
{
    for (unsigned version : {0u, 1u}) {
        TrackFields video = test::VideoTrack(4);
        video.mdhd.version = version;
        video.mdhd.timescale = 90000;
        video.mdhd.language = 0x15C7;  // pad 0, then 00101 01110 00111
        test::ParsedFile file(Movie({video}));
        const MediaHeaderBox* mdhd = MediaHeaderOf(file, 0);
        ASSERT_NE(mdhd, nullptr);
        EXPECT_EQ(test::OwnFindings(mdhd), std::vector<std::string>()) << version;
        EXPECT_EQ(mdhd->Find("create_time").StringValue(), "Fri Nov 28 06:13:20 2014");
        EXPECT_EQ(mdhd->Find("modification_time").StringValue(), "Fri Nov 28 06:13:21 2014");
        EXPECT_EQ(mdhd->Find("timescale").StringValue(), "90000");
        EXPECT_EQ(mdhd->Find("duration").StringValue(), "0");
        EXPECT_EQ(mdhd->Find("language").StringValue(), "eng");
        EXPECT_EQ(mdhd->Find("predefined").StringValue(), "0");
        EXPECT_STREQ(mdhd->m_Language, "eng");
        EXPECT_EQ(mdhd->m_Timescale, 90000u);
        const FileProperties& registry = FileProperties::GlobalFileProperties();
        ASSERT_EQ(registry.m_MediaTimescales.count(4), 1u);
        EXPECT_EQ(registry.m_MediaTimescales.at(4), 90000u);
    }
}

TEST(MediaHeaderBox, Rules)
{
    const TrackFields video = test::VideoTrack(1);
    const TrackFields subtitle = test::SubtitleTrack(2);
    const struct {
        const char* name;
        std::vector<TrackFields> tracks;
        size_t track;
        std::vector<std::pair<const char*, uint64_t>> codes;  // source.id and offset from the box start
        std::vector<std::string> details;
    } cases[] = {
        {"duration",
         {With(video, [](MediaHeaderFields& f) { f.duration = 5; })},
         0,
         {{"mdhd.4", 24}},
         {"Duration is 5"}},
        {"64-bit duration",
         {With(video,
               [](MediaHeaderFields& f) {
                   f.version = 1;
                   f.duration = 0x100000001ull;
               })},
         0,
         {{"mdhd.4", 32}},
         {"Duration is 4294967297"}},
        {"pre_defined, after the field",
         {With(video, [](MediaHeaderFields& f) { f.preDefined = 513; })},
         0,
         {{"mdhd.2", 32}},
         {"Found [513]"}},
        {"version 2 reads the short layout",
         {With(video, [](MediaHeaderFields& f) { f.version = 2; })},
         0,
         {{"BOX .5", 0}},
         {"[mdhd] box version is 2, expected 0 or 1"}},
        {"subtitle timescale other than the video's",
         {video, With(subtitle, [](MediaHeaderFields& f) { f.timescale = 1000; })},
         1,
         {{"mdhd.3", 0}},
         {"Video track timescale = 24000, Subtitle track timescale = 1000"}},
        {"subtitle timescale equal to the video's", {video, subtitle}, 1, {}, {}},
        {"subtitle before the video track is not compared",
         {With(subtitle, [](MediaHeaderFields& f) { f.timescale = 1000; }), video},
         0,
         {},
         {}},
        {"subtitle without video track", {With(subtitle, [](MediaHeaderFields& f) { f.timescale = 1000; })}, 0, {}, {}},
        {"subtitle with timescale 0 is compared, not divided",
         {video, With(subtitle, [](MediaHeaderFields& f) { f.timescale = 0; })},
         1,
         {{"mdhd.3", 0}},
         {"Video track timescale = 24000, Subtitle track timescale = 0"}},
        {"video timescale 0",
         {With(video, [](MediaHeaderFields& f) { f.timescale = 0; })},
         0,
         {{"FILE.40", 0}},
         {"[mdhd].timescale = 0, cannot determine duration in seconds"}},
        {"sound timescale 0",
         {With(test::SoundTrack(), [](MediaHeaderFields& f) { f.timescale = 0; })},
         0,
         {{"FILE.40", 0}},
         {"[mdhd].timescale = 0, cannot determine duration in seconds"}},
    };
    for (const auto& c : cases) {
        test::ParsedFile file(Movie(c.tracks));
        EXPECT_TRUE(file.Pass2()) << c.name;
        const MediaHeaderBox* mdhd = MediaHeaderOf(file, c.track);
        ASSERT_NE(mdhd, nullptr) << c.name;
        std::vector<std::string> expected;
        for (size_t i = 0; i < c.codes.size(); ++i)
            expected.push_back(std::string(c.codes[i].first) + "@" +
                               std::to_string(mdhd->ByteOffset() + c.codes[i].second) + ":" + c.details[i]);
        EXPECT_EQ(test::OwnFindings(mdhd), expected) << c.name;
    }
}

TEST(MediaHeaderBox, TimescaleZeroIsAWarningAndLeavesTheLongestDuration)
{
    TrackFields video = test::VideoTrack(1);
    video.mdhd.timescale = 0;
    video.mdhd.duration = 1000;
    test::ParsedFile file(Movie({video}));
    const MediaHeaderBox* mdhd = MediaHeaderOf(file, 0);
    ASSERT_FALSE(mdhd->Errors().empty());
    EXPECT_EQ(mdhd->Errors().back().GetSeverity(), SEVERITY_WARNING);
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_LongestAVDuration, 0.0);
}

TEST(MediaHeaderBox, LongestAudioOrVideoDurationInSeconds)
{
    TrackFields video = test::VideoTrack(1);
    video.mdhd.duration = 48000;  // 2 s at 24000
    TrackFields sound = test::SoundTrack(2);
    sound.mdhd.version = 1;
    sound.mdhd.timescale = 44100;
    sound.mdhd.duration = 441000;  // 10 s
    TrackFields subtitle = test::SubtitleTrack(3);
    subtitle.mdhd.duration = 24000000;  // subtitles do not count
    test::ParsedFile file(Movie({video, sound, subtitle}));
    EXPECT_DOUBLE_EQ(FileProperties::GlobalFileProperties().m_LongestAVDuration, 10.0);
}

TEST(MediaHeaderBox, TimescaleIsFiledOnlyForATrack)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        test::WriteMovieHeader(w, 1);
        w.Box("mdia", [&] { test::WriteMediaHeader(w, MediaHeaderFields()); });
        test::WriteMediaHeader(w, MediaHeaderFields());
    });
    test::ParsedFile file(w);
    EXPECT_TRUE(FileProperties::GlobalFileProperties().m_MediaTimescales.empty());
    const Box* loose = file.Path("moov.mdhd");
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(test::OwnFindings(loose),
              (std::vector<std::string>{"FILE.10@" + std::to_string(loose->ByteOffset()) +
                                        ":[mdhd] box expects [mdia] as parent, found [moov]"}));
}

TEST(MediaHeaderBox, BoxTooShortForItsFields)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        test::WriteMovieHeader(w, 2);
        w.Box("trak", [&] {
            test::WriteTrackHeader(w, test::VideoTrack(1).tkhd);
            w.Box("mdia", [&] {
                w.FullBox("mdhd", 0, 0, [&] { w.U32(0).U32(0).U32(0); });  // no duration, language, pre_defined
                test::WriteHandler(w, "vide", "Video");
            });
        });
    });
    test::ParsedFile file(w);
    const MediaHeaderBox* mdhd = MediaHeaderOf(file, 0);
    ASSERT_NE(mdhd, nullptr);
    EXPECT_EQ(test::OwnFindings(mdhd),
              (std::vector<std::string>{"BOX .4@" + std::to_string(mdhd->ByteOffset()) +
                                        ":[mdhd] box, found 8 too few bytes"}));
    EXPECT_TRUE(FileProperties::GlobalFileProperties().m_MediaTimescales.empty());
    // The handler after it is read where it starts.
    const Box* hdlr = test::TrackAt(file, 0)->FirstBoxInPath("mdia.hdlr");
    ASSERT_NE(hdlr, nullptr);
    EXPECT_EQ(hdlr->Find("name").StringValue(), "Video");
}

}  // namespace
