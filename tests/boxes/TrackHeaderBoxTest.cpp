/*
 * Checks how a 'tkhd' box is read and judged by writing movies into memory, parsing them and
 * comparing the findings that the box itself carries. A finding is compared as one text of rule
 * code, absolute byte offset and detail, so a change in wording, place or order breaks a test.
 * Rules that depend on the media profile or the handler belong to pass 2, which must run after the
 * global FileProperties has been filled; ParsedMovie keeps that order. Tests with incomplete or
 * cut boxes write their bytes by hand and use test::ParsedFile directly.
 */
#include "boxes/TrackHeaderBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "support/ParsedFile.h"
#include "support/TrackWriter.h"

namespace {

using test::TrackFields;
using test::TrackHeaderFields;

const uint32_t TKHD = fourCC('t', 'k', 'h', 'd');

// Takes the track by value, so a case changes its own copy and the shared valid base stays as it
// was. Just the header fields are handed to `change`; the rest of the track remains that of the
// base.
TrackFields With(TrackFields t, const std::function<void(TrackHeaderFields&)>& change)
{
    change(t.tkhd);
    return t;
}

// Counts tracks from 0 in the order they were written. The result is null when there is no such
// track, when it has no 'tkhd', or when the box found is of another class, since dynamic_cast
// passes null through.
TrackHeaderBox* HeaderOf(const test::ParsedFile& file, size_t track)
{
    Box* trak = test::TrackAt(file, track);
    return trak ? dynamic_cast<TrackHeaderBox*>(trak->FirstChildOfType(TKHD)) : nullptr;
}

// Parses the movie, files what the boxes of other kinds would have filed
// (one 'tfra' per track, the media profile) and runs pass 2.
struct ParsedMovie {
    // The defaults keep two groups of rules quiet: FILE_KIND_UVU sets no range for the track ID,
    // and an unknown profile sets no frame size. A test that wants either has to name the file
    // kind or the profile.
    ParsedMovie(const std::vector<TrackFields>& tracks, uint32_t fileKind = FILE_KIND_UVU,
                MediaProfiles::MEDIA_PROFILE profile = MediaProfiles::UNK_MEDIA_PROFILE)
        : file(Build(tracks), fileKind, false)
    {
        // The registry is one global object, so the profile is set for each movie, even when
        // unknown, and cannot carry over from the movie before. It is set before pass 2 because
        // the size rule 'tkhd.11' depends on it.
        FileProperties& registry = FileProperties::GlobalFileProperties();
        registry.m_MediaProfile = profile;
        // The count goes under the ID written in the header, so a case that changes trackId still
        // has its 'tfra' entry. Two tracks with the same ID would share a single count of 1.
        for (const TrackFields& t : tracks)
            registry.m_TfraCounts[t.tkhd.trackId] = 1;
        pass2 = test::RunPass2(file);
    }
    // Static because it runs in the member initialiser list, before `file` exists.
    static test::ByteWriter Build(const std::vector<TrackFields>& tracks)
    {
        test::ByteWriter w;
        test::WriteMovie(w, tracks);
        return w;
    }
    test::ParsedFile file;
    bool pass2 = false;
};

TEST(TrackHeaderBox, ValidHeadersOfBothVersionsRecordTheirFields)
{
    // Version 1 stores the times and the duration in 64 bits and version 0 in 32, which moves the
    // fields behind them. Equal results for both show that each layout is read at its own offsets.
    for (unsigned version : {0u, 1u}) {
        TrackFields video = test::VideoTrack(7);
        video.tkhd.version = version;
        // Sizes are 16.16 fixed point, and the recorded text prints the two halves as separate
        // whole numbers. Here the upper half is 1920 and the lower half 0x8000 is 32768, which
        // gives "1920.32768" and not 1920.5.
        video.tkhd.width = (1920u << 16) + 0x8000;
        video.tkhd.height = 1080u << 16;
        ParsedMovie movie({video, test::SoundTrack(120)});
        ASSERT_TRUE(movie.pass2);
        const TrackHeaderBox* tkhd = HeaderOf(movie.file, 0);
        ASSERT_NE(tkhd, nullptr);
        EXPECT_EQ(test::OwnFindings(tkhd), std::vector<std::string>()) << version;
        EXPECT_EQ(test::OwnFindings(HeaderOf(movie.file, 1)), std::vector<std::string>()) << version;
        EXPECT_EQ(tkhd->Find("version").IntValue(), version);
        EXPECT_EQ(tkhd->Find("flags").StringValue(), "00 00 07");
        EXPECT_EQ(tkhd->Find("create_time").StringValue(), "Fri Nov 28 06:13:20 2014");
        EXPECT_EQ(tkhd->Find("modification_time").StringValue(), "Fri Nov 28 06:13:21 2014");
        EXPECT_EQ(tkhd->Find("track_id").IntValue(), 7u);
        EXPECT_EQ(tkhd->Find("Reserved").IntValue(), 0u);
        EXPECT_EQ(tkhd->Find("duration").StringValue(), "0");
        EXPECT_EQ(tkhd->Find("layer").StringValue(), "0");
        EXPECT_EQ(tkhd->Find("alternate_group").StringValue(), "0");
        EXPECT_EQ(tkhd->Find("volume").StringValue(), "0");
        EXPECT_EQ(tkhd->Find("width").StringValue(), "1920.32768");
        EXPECT_EQ(tkhd->Find("height").StringValue(), "1080.0");
        // Find answers a name it does not have with a property of type BAD. The matrix is thus
        // kept in m_Matrix, checked below, but not recorded as a property.
        EXPECT_EQ(tkhd->Find("matrix").Type(), uint32_t(Property::BAD));
        EXPECT_EQ(tkhd->m_TrackId, 7u);
        // The last matrix value is 2.30 fixed point, where 1.0 is 0x40000000; in 16.16 form it
        // would be 0x00010000.
        EXPECT_EQ(tkhd->m_Matrix[8], 0x40000000u);
        // The member keeps the raw number, 70778880, while the property of the same field holds
        // the text "1080.0".
        EXPECT_EQ(tkhd->m_Height, 1080u << 16);
        // Full volume is 1.0 in 8.8 fixed point, so the raw value 0x0100 is recorded as 256. The
        // video track above records 0.
        EXPECT_EQ(HeaderOf(movie.file, 1)->Find("volume").StringValue(), "256");
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_MaxTrackId, 120u);
    }
}

TEST(TrackHeaderBox, LargestDurationAndTrackIdAreFiled)
{
    // Read as a signed 32-bit number this ID would be -16, and the 3 of the second track would win
    // the comparison.
    TrackFields a = test::VideoTrack(0xFFFFFFF0u);
    a.tkhd.version = 1;
    // One more than 32 bits can hold, hence version 1. Cut to 32 bits it would be 0, and the 5 of
    // the second track would be filed as the longest duration.
    a.tkhd.duration = 0x100000000ull;
    TrackFields b = test::SoundTrack(3);
    b.tkhd.duration = 5;
    ParsedMovie movie({a, b});
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    EXPECT_EQ(registry.m_MaxTrackDuration, 0x100000000ull);
    EXPECT_EQ(registry.m_MaxTrackId, 0xFFFFFFF0u);  // compared unsigned
}

// The offset is relative because the absolute one depends on what was written before the box; the
// loop in Rules adds the box's own offset. An `at` of 0 points at the box as a whole.
struct Expected {
    const char* code;
    uint64_t at;  // from the start of the checked 'tkhd'
    std::string detail;
};

// One movie and the complete list of findings that its chosen header must carry, in order. An
// empty `expected` demands that there are none, which is how accepted values are pinned down.
struct Case {
    const char* name;
    // Order matters: a subtitle track is compared in size with a video track that comes before it,
    // not with one that follows.
    std::vector<TrackFields> tracks;
    size_t track;  // whose header is checked
    uint32_t fileKind;
    MediaProfiles::MEDIA_PROFILE profile;
    std::vector<Expected> expected;
};

// A case changes a valid track in one or a few fields, so a finding can be traced to that change.
// Comparing the full list also fails a case when a rule fires that should have stayed silent.
TEST(TrackHeaderBox, Rules)
{
    using MediaProfiles::HD_MEDIA_PROFILE;
    using MediaProfiles::SD_MEDIA_PROFILE;
    using MediaProfiles::UNK_MEDIA_PROFILE;
    // The IDs fit the kinds' own ranges. 100 for sound and 10000 for subtitles are the lowest
    // accepted values, as the cases with 99 and 9999 show.
    const TrackFields video = test::VideoTrack(1);
    const TrackFields sound = test::SoundTrack(100);
    const TrackFields subtitle = test::SubtitleTrack(10000);
    // Offsets have to come from the layout of the version that was written. The 64-bit duration
    // case needs v1, because two 64-bit times come before its duration.
    const test::TrackHeaderOffsets v0 = test::TrackHeaderLayout(0);
    const test::TrackHeaderOffsets v1 = test::TrackHeaderLayout(1);
    // Takes whole pixels and shifts them into the upper half of the 16.16 fields, so 1920 becomes
    // 125829120. A size of 65536 or more would lose its upper bits.
    auto sized = [&](uint32_t w, uint32_t h) {
        // Capturing by reference is enough here, since With calls the function before it returns
        // and does not keep it.
        return With(video, [&](TrackHeaderFields& f) {
            f.width = w << 16;
            f.height = h << 16;
        });
    };
    // Limits are tried from both sides: uvv takes 99 but refuses 0 and 100, uva takes 100 but
    // refuses 99 and 10000, uvt takes 10000 but refuses 9999. Flags 01 02 07 end in the right
    // byte, which shows that the upper two count as well. For the frame size one side has to meet
    // the frame while the other stays within it: HD 1920 x 800 passes, 1920 x 1081 does not.
    const Case cases[] = {
        {"flags 00 00 03",
         {With(video, [](TrackHeaderFields& f) { f.flags = 3; })},
         0,
         FILE_KIND_UVU,
         UNK_MEDIA_PROFILE,
         {{"tkhd.1", v0.flags, "flags found: 00 00 03"}}},
        {"flags 01 02 07",
         {With(video, [](TrackHeaderFields& f) { f.flags = 0x010207; })},
         0,
         FILE_KIND_UVU,
         UNK_MEDIA_PROFILE,
         {{"tkhd.1", v0.flags, "flags found: 01 02 07"}}},
        {"version 2 reads the short layout",
         {With(video, [](TrackHeaderFields& f) { f.version = 2; })},
         0,
         FILE_KIND_UVU,
         UNK_MEDIA_PROFILE,
         {{"BOX .5", 0, "[tkhd] box version is 2, expected 0 or 1"}}},
        {"reserved",
         {With(video, [](TrackHeaderFields& f) { f.reserved = 0xAB; })},
         0,
         FILE_KIND_UVU,
         UNK_MEDIA_PROFILE,
         {{"tkhd.2", v0.reserved, "reserved field is set to: 0x000000ab"}}},
        {"duration",
         {With(video, [](TrackHeaderFields& f) { f.duration = 1000; })},
         0,
         FILE_KIND_UVU,
         UNK_MEDIA_PROFILE,
         {{"tkhd.14", v0.duration, "Duration is 1000"}}},
        {"64-bit duration",
         {With(video,
               [](TrackHeaderFields& f) {
                   // Needed for the next value, which does not fit the 32-bit duration of version
                   // 0.
                   f.version = 1;
                   // The low 32 bits alone would be reported as 591751049, so the expected
                   // 4886718345 proves that the upper half is read too.
                   f.duration = 0x123456789ull;
               })},
         0,
         FILE_KIND_UVU,
         UNK_MEDIA_PROFILE,
         {{"tkhd.14", v1.duration, "Duration is 4886718345"}}},
        {"second reserved pair",
         {With(video, [](TrackHeaderFields& f) { f.reserved2[1] = 1; })},
         0,
         FILE_KIND_UVU,
         UNK_MEDIA_PROFILE,
         {{"tkhd.2", v0.reserved2, "reserved[0]: 0x00000000 reserved[1]: 0x00000001"}}},
        {"16-bit reserved",
         {With(video, [](TrackHeaderFields& f) { f.reserved3 = 0xAB; })},
         0,
         FILE_KIND_UVU,
         UNK_MEDIA_PROFILE,
         {{"tkhd.2", v0.reserved3, "reserved field: 0x00AB"}}},
        {"each matrix value that differs",
         {With(video,
               [](TrackHeaderFields& f) {
                   // Both findings carry the offset where the matrix starts, not that of the
                   // value, so the index in the text is what tells them apart.
                   f.matrix[1] = 5;
                   // This is 1.0 in 16.16 form, which is refused here because the last value of
                   // the matrix is in 2.30 form.
                   f.matrix[8] = 0x00010000;
               })},
         0,
         FILE_KIND_UVU,
         UNK_MEDIA_PROFILE,
         {{"tkhd.4", v0.matrix, "index: 1 expected: 0x00000000 found: 0x00000005"},
          {"tkhd.4", v0.matrix, "index: 8 expected: 0x40000000 found: 0x00010000"}}},
        {"uvv track 99",
         {video, With(video, [](TrackHeaderFields& f) { f.trackId = 99; })},
         1,
         FILE_KIND_UVV,
         UNK_MEDIA_PROFILE,
         {}},
        {"uvv track 100",
         {With(video, [](TrackHeaderFields& f) { f.trackId = 100; })},
         0,
         FILE_KIND_UVV,
         UNK_MEDIA_PROFILE,
         {{"tkhd.15", v0.trackId, "TrackID found to be 100"}}},
        {"uvv track 0",
         {With(video, [](TrackHeaderFields& f) { f.trackId = 0; })},
         0,
         FILE_KIND_UVV,
         UNK_MEDIA_PROFILE,
         {{"tkhd.15", v0.trackId, "TrackID found to be 0"}}},
        {"uva track 100", {sound}, 0, FILE_KIND_UVA, UNK_MEDIA_PROFILE, {}},
        {"uva track 99",
         {test::SoundTrack(99)},
         0,
         FILE_KIND_UVA,
         UNK_MEDIA_PROFILE,
         {{"tkhd.16", v0.trackId, "TrackID found to be 99"}}},
        {"uva track 10000",
         {test::SoundTrack(10000)},
         0,
         FILE_KIND_UVA,
         UNK_MEDIA_PROFILE,
         {{"tkhd.16", v0.trackId, "TrackID found to be 10000"}}},
        {"uvt track 10000", {subtitle}, 0, FILE_KIND_UVT, UNK_MEDIA_PROFILE, {}},
        {"uvt track 9999",
         {test::SubtitleTrack(9999)},
         0,
         FILE_KIND_UVT,
         UNK_MEDIA_PROFILE,
         {{"tkhd.17", v0.trackId, "TrackID found to be 9999"}}},
        {"track ID above 2^31 prints unsigned",
         {test::VideoTrack(0x80000000u)},
         0,
         FILE_KIND_UVV,
         UNK_MEDIA_PROFILE,
         {{"tkhd.15", v0.trackId, "TrackID found to be 2147483648"}}},
        {"uvu has no range", {test::VideoTrack(0)}, 0, FILE_KIND_UVU, UNK_MEDIA_PROFILE, {}},
        {"video layer -1",
         {With(video, [](TrackHeaderFields& f) { f.layer = 0xFFFF; })},
         0,
         FILE_KIND_UVU,
         UNK_MEDIA_PROFILE,
         {{"tkhd.3", 0, "expected 0 when track is of type 'vide', found 65535"}}},
        {"subtitle layer 0",
         {With(subtitle, [](TrackHeaderFields& f) { f.layer = 0; })},
         0,
         FILE_KIND_UVU,
         UNK_MEDIA_PROFILE,
         {{"tkhd.3", 0, "expected 65535 when track is of type 'subt', found 0"}}},
        {"sound layer 1",
         {With(sound, [](TrackHeaderFields& f) { f.layer = 1; })},
         0,
         FILE_KIND_UVU,
         UNK_MEDIA_PROFILE,
         {{"tkhd.3", 0, "expected 0 when track is of type 'soun', found 1"}}},
        {"video alternate group",
         {With(video, [](TrackHeaderFields& f) { f.alternateGroup = 2; })},
         0,
         FILE_KIND_UVU,
         UNK_MEDIA_PROFILE,
         {{"tkhd.6", 0, "expected 0 when track is of type 'vide', found 2"}}},
        {"subtitle alternate group is free",
         {With(subtitle, [](TrackHeaderFields& f) { f.alternateGroup = 2; })},
         0,
         FILE_KIND_UVU,
         UNK_MEDIA_PROFILE,
         {}},
        {"sound volume",
         {With(sound, [](TrackHeaderFields& f) { f.volume = 0; })},
         0,
         FILE_KIND_UVU,
         UNK_MEDIA_PROFILE,
         {{"tkhd.5", 0, "expected 256 when track is of type 'soun', found 0"}}},
        {"video volume is free",
         {With(video, [](TrackHeaderFields& f) { f.volume = 0x0100; })},
         0,
         FILE_KIND_UVU,
         UNK_MEDIA_PROFILE,
         {}},
        {"sound with a size",
         {With(sound,
               [](TrackHeaderFields& f) {
                   // The halves are 1 and 32768, printed as "1.32768". One side that is not zero
                   // is enough to raise 'tkhd.7' for a sound track.
                   f.width = (1u << 16) + 32768;
                   f.height = 0;
               })},
         0,
         FILE_KIND_UVU,
         UNK_MEDIA_PROFILE,
         {{"tkhd.7", v0.width, "found width: 1.32768 height: 0.0"}}},
        {"sound with every pass-2 fault",
         {With(sound,
               [](TrackHeaderFields& f) {
                   // Four rules are broken at once to fix the order of the findings: layer,
                   // alternate group, volume, size. None of them keeps the later ones from being
                   // checked.
                   f.layer = 2;
                   f.alternateGroup = 1;
                   f.volume = 0x00FF;
                   // The finding points at the width although only the height is wrong, because
                   // the pair is reported where it begins.
                   f.height = 5u << 16;
               })},
         0,
         FILE_KIND_UVU,
         UNK_MEDIA_PROFILE,
         {{"tkhd.3", 0, "expected 0 when track is of type 'soun', found 2"},
          {"tkhd.6", 0, "expected 0 when track is of type 'soun', found 1"},
          {"tkhd.5", 0, "expected 256 when track is of type 'soun', found 255"},
          {"tkhd.7", v0.width, "found width: 0.0 height: 5.0"}}},
        {"HD 1920 x 800 fills the width", {sized(1920, 800)}, 0, FILE_KIND_UVU, HD_MEDIA_PROFILE, {}},
        {"HD 1440 x 1080 fills the height", {sized(1440, 1080)}, 0, FILE_KIND_UVU, HD_MEDIA_PROFILE, {}},
        {"HD 1280 x 1080 fills the height", {sized(1280, 1080)}, 0, FILE_KIND_UVU, HD_MEDIA_PROFILE, {}},
        {"HD 1280 x 720", {sized(1280, 720)}, 0, FILE_KIND_UVU, HD_MEDIA_PROFILE, {}},
        {"HD 1000 x 700",
         {sized(1000, 700)},
         0,
         FILE_KIND_UVU,
         HD_MEDIA_PROFILE,
         {{"tkhd.11", v0.width, "width: 1000.0 height: 700.0 for media profile 'cfhd'"}}},
        {"HD 1920 x 1081",
         {sized(1920, 1081)},
         0,
         FILE_KIND_UVU,
         HD_MEDIA_PROFILE,
         {{"tkhd.11", v0.width, "width: 1920.0 height: 1081.0 for media profile 'cfhd'"}}},
        {"SD 854 x 480", {sized(854, 480)}, 0, FILE_KIND_UVU, SD_MEDIA_PROFILE, {}},
        {"SD 640 x 360 fills the width", {sized(640, 360)}, 0, FILE_KIND_UVU, SD_MEDIA_PROFILE, {}},
        {"SD 1280 x 720",
         {sized(1280, 720)},
         0,
         FILE_KIND_UVU,
         SD_MEDIA_PROFILE,
         {{"tkhd.11", v0.width, "width: 1280.0 height: 720.0 for media profile 'cfsd'"}}},
        {"no size rule without a known profile", {sized(5000, 5000)}, 0, FILE_KIND_UVU, UNK_MEDIA_PROFILE, {}},
        {"no size rule for other profiles",
         {sized(3840, 2160)},
         0,
         FILE_KIND_UVU,
         MediaProfiles::UHD_MEDIA_PROFILE,
         {}},
        {"sound is not a picture", {sound}, 0, FILE_KIND_UVU, HD_MEDIA_PROFILE, {}},
        {"subtitle after video of the same size", {video, subtitle}, 1, FILE_KIND_UVU, UNK_MEDIA_PROFILE, {}},
        {"subtitle after video, other size",
         {video,
          With(subtitle,
               [](TrackHeaderFields& f) {
                   // The video before it is 640 x 360, and the two sides are reported separately.
                   // These texts show raw 16.16 numbers, unlike 'tkhd.7' and 'tkhd.11': 1920 << 16
                   // is 125829120 and 640 << 16 is 41943040.
                   f.width = 1920u << 16;
                   f.height = 1080u << 16;
               })},
         1,
         FILE_KIND_UVU,
         UNK_MEDIA_PROFILE,
         {{"tkhd.12", 0, "width: 125829120. video track width: 41943040"},
          {"tkhd.13", 0, "height: 70778880. video track height: 23592960"}}},
        {"subtitle before video is not compared",
         {With(subtitle, [](TrackHeaderFields& f) { f.width = 1u << 16; }), video},
         0,
         FILE_KIND_UVU,
         UNK_MEDIA_PROFILE,
         {}},
    };
    for (const Case& c : cases) {
        ParsedMovie movie(c.tracks, c.fileKind, c.profile);
        // Findings are not failures: pass 2 has to return true even for a header that breaks
        // rules.
        EXPECT_TRUE(movie.pass2) << c.name;
        const TrackHeaderBox* tkhd = HeaderOf(movie.file, c.track);
        // Ends the test on null, since the offsets below are read through this pointer.
        ASSERT_NE(tkhd, nullptr) << c.name;
        std::vector<std::string> expected;
        for (const Expected& e : c.expected)
            expected.push_back(std::string(e.code) + "@" + std::to_string(tkhd->ByteOffset() + e.at) + ":" + e.detail);
        EXPECT_EQ(test::OwnFindings(tkhd), expected) << c.name;
    }
}

// The finding texts leave out the severity, so it is read from the error itself. Track 100 is one
// above the uvv range and gives a single finding, which the assert confirms before index 0 is
// used.
TEST(TrackHeaderBox, SeverityOfTheTrackIdRangesIsWarning)
{
    ParsedMovie movie({test::VideoTrack(100)}, FILE_KIND_UVV);
    const TrackHeaderBox* tkhd = HeaderOf(movie.file, 0);
    ASSERT_EQ(tkhd->Errors().size(), 1u);
    EXPECT_EQ(tkhd->Errors()[0].GetSeverity(), SEVERITY_WARNING);
}

// Pass 2 needs the media box and the handler inside it to know the kind of a track. The three
// headers each miss a part of that chain: the first has no 'mdia', the second an 'mdia' without
// 'hdlr', and the third is not in a track at all.
TEST(TrackHeaderBox, MissingMediaOrHandlerInPass2)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        test::WriteMovieHeader(w, 3);
        w.Box("trak", [&] { test::WriteTrackHeader(w, test::VideoTrack(1).tkhd); });
        w.Box("trak", [&] {
            test::WriteTrackHeader(w, test::VideoTrack(2).tkhd);
            w.Box("mdia", [&] { test::WriteMediaHeader(w, test::MediaHeaderFields()); });
        });
        test::WriteTrackHeader(w, test::VideoTrack(3).tkhd);
    });
    test::ParsedFile file(w);
    EXPECT_TRUE(file.Pass2());
    const TrackHeaderBox* first = HeaderOf(file, 0);
    const TrackHeaderBox* second = HeaderOf(file, 1);
    // Fetched by path because HeaderOf looks only inside tracks. Being misplaced does not exempt
    // this header from pass 2: it gets the parent finding and then 'tkhd.9' as well.
    const Box* loose = file.Path("moov.tkhd");
    EXPECT_EQ(test::OwnFindings(first),
              (std::vector<std::string>{"tkhd.9@" + std::to_string(first->ByteOffset()) + ":"}));
    EXPECT_EQ(test::OwnFindings(second),
              (std::vector<std::string>{"tkhd.10@" + std::to_string(second->ByteOffset()) + ":"}));
    const std::string at = std::to_string(loose->ByteOffset());
    EXPECT_EQ(test::OwnFindings(loose),
              (std::vector<std::string>{"FILE.10@" + at + ":[tkhd] box expects [trak] as parent, found [moov]",
                                        "tkhd.9@" + at + ":"}));
}

TEST(TrackHeaderBox, BoxTooShortForItsFieldsIsNotReadPastItsEnd)
{
    // A sound header cut after its track ID: nothing beyond the box is taken
    // for its fields, and nothing that was not read is checked in pass 2.
    for (unsigned version : {0u, 1u}) {
        test::ByteWriter w;
        w.Box("moov", [&] {
            test::WriteMovieHeader(w, 2);
            w.Box("trak", [&] {
                // Three words, 12 bytes, are all the body there is. In version 0 they are the two
                // times and track ID 77; in version 1 the times take 64 bits each, so 77 falls
                // into the second time.
                w.FullBox("tkhd", version, 7, [&] { w.U32(0).U32(0).U32(77); });
                w.Box("mdia", [&] {
                    test::WriteMediaHeader(w, test::MediaHeaderFields());
                    test::WriteHandler(w, "soun", "Sound");
                    test::WriteMediaInformation(w, "soun");
                });
            });
        });
        // A uva file refuses IDs below 100, so checking either 77 or an unread 0 would add
        // 'tkhd.16' to the single finding expected below.
        test::ParsedFile file(w, FILE_KIND_UVA);
        const TrackHeaderBox* tkhd = HeaderOf(file, 0);
        ASSERT_NE(tkhd, nullptr);
        // The fields behind the version and flags take 80 bytes in version 0 and 92 in version 1.
        // With 12 present, 68 or 80 are missing.
        const uint64_t missing = (version == 1 ? 92 : 80) - 12;
        EXPECT_EQ(test::OwnFindings(tkhd),
                  (std::vector<std::string>{"BOX .4@" + std::to_string(tkhd->ByteOffset()) + ":[tkhd] box, found " +
                                            std::to_string(missing) + " too few bytes"}));
        // Even in version 0, where the ID lies inside the box, it is neither kept nor recorded nor
        // filed: a header that is too short yields no fields.
        EXPECT_EQ(tkhd->m_TrackId, 0u);
        EXPECT_EQ(tkhd->Find("track_id").Type(), uint32_t(Property::BAD));
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_MaxTrackId, 0u);
        // The track reads on at the declared end: no second size finding.
        for (const std::string& f : test::OwnFindings(test::TrackAt(file, 0)))
            EXPECT_EQ(f.find("BOX "), std::string::npos) << f;
    }
}

// An 8-byte 'tkhd' lacks even the 4 bytes of version and flags. The box itself stays without a
// finding, and the shortage shows up on the track that holds it.
TEST(TrackHeaderBox, BareFullBoxHeaderIsLeftToTheParentsSizeCheck)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        test::WriteMovieHeader(w, 2);
        w.Box("trak", [&] {
            w.Box("tkhd");
            // Puts more bytes behind the short header, so the shortage is one of the box's
            // declared size and not of the end of the file.
            w.Box("skip", [&] { w.Zeros(4); });
        });
    });
    test::ParsedFile file(w);
    const TrackHeaderBox* tkhd = HeaderOf(file, 0);
    ASSERT_NE(tkhd, nullptr);
    EXPECT_EQ(test::OwnFindings(tkhd), std::vector<std::string>());
    const std::vector<std::string> trak = test::OwnFindings(test::TrackAt(file, 0));
    ASSERT_FALSE(trak.empty());
    // Only the first finding is compared, as the track may have others, for instance about what it
    // lacks.
    EXPECT_EQ(trak[0], "BOX .4@" + std::to_string(tkhd->ByteOffset()) + ":[tkhd] box, found 4 too few bytes");
}

}  // namespace
