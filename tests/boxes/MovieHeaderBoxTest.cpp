/*
 * Writes movie headers with chosen field values, parses them and checks what is recorded and
 * reported. A Fields value starts out valid; a test changes what it needs, MoovWith wraps it in a
 * 'moov', and the parsed 'mvhd' is looked up by path. Pass 1 judges the fields one by one, while
 * pass 2 compares duration and next_track_ID with the largest values among the tracks. Those
 * maxima live in the global FileProperties, so tests that choose them must set them after pass 1
 * and before pass 2.
 */
#include "boxes/MovieHeaderBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "support/BoxFindings.h"
#include "support/ByteWriter.h"
#include "support/ParsedFile.h"

namespace {

// The fields of a movie header, defaulting to what a CFF file carries.
struct Fields {
    // Selects the layout in WriteMvhd: 1 gives 64-bit times and duration, any other value gives
    // 32-bit ones.
    unsigned version = 0;
    // Both times fit in 32 bits, so the defaults can be written in either layout. Counted in
    // seconds from the start of 1904, this one is 28 November 2014, 06:13:20.
    uint64_t creationTime = 3500000000u;
    uint64_t modificationTime = 3600000000u;
    uint32_t timescale = 1000;
    uint64_t duration = 0;
    // Rate is 16.16 fixed point and volume 8.8, so both defaults mean 1.0; the properties show the
    // raw integers, 65536 and 256.
    uint32_t rate = 0x00010000;
    uint16_t volume = 0x0100;
    uint16_t reserved1 = 0;
    uint32_t reserved2[2] = {0, 0};
    // The identity matrix: the last element has 30 fraction bits where the other two on the
    // diagonal have 16, hence 0x40000000 for 1.0.
    uint32_t matrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    uint32_t preDefined[6] = {0, 0, 0, 0, 0, 0};
    uint32_t nextTrackId = 2;
};

void WriteMvhd(test::ByteWriter& w, const Fields& f)
{
    // After version and flags come 96 bytes in the 32-bit layout and 108 in version 1, as two
    // times and the duration grow by 4 bytes each. With the 12 bytes before them, a version 0 box
    // is 108 bytes long.
    w.FullBox("mvhd", f.version, 0, [&] {
        if (f.version == 1)
            w.U64(f.creationTime).U64(f.modificationTime).U32(f.timescale).U64(f.duration);
        else
            w.U32(f.creationTime).U32(f.modificationTime).U32(f.timescale).U32(f.duration);
        w.U32(f.rate).U16(f.volume).U16(f.reserved1).U32(f.reserved2[0]).U32(f.reserved2[1]);
        for (uint32_t v : f.matrix)
            w.U32(v);
        for (uint32_t v : f.preDefined)
            w.U32(v);
        w.U32(f.nextTrackId);
    });
}

// A movie box (at offset 0) holding only the movie header (at offset 8).
test::ByteWriter MoovWith(const Fields& f)
{
    test::ByteWriter w;
    w.Box("moov", [&] { WriteMvhd(w, f); });
    return w;
}

TEST(MovieHeaderBoxTest, RecordsEveryField)
{
    Fields f;
    f.timescale = 24000;
    f.nextTrackId = 7;
    test::ParsedFile file(MoovWith(f), FILE_KIND_OTHER);
    auto* mvhd = dynamic_cast<MovieHeaderBox*>(file.Path("moov.mvhd"));
    ASSERT_NE(mvhd, nullptr);
    EXPECT_EQ(test::MarkedFindings(*mvhd), std::vector<std::string>{});
    EXPECT_EQ(test::PropertyTexts(*mvhd),
              (std::vector<std::string>{
                  "offset=8", "size=108", "type=mvhd", "version=0", "flags=00 00 00",
                  "create_time=Fri Nov 28 06:13:20 2014", "modification_time=Sun Jan 28 16:00:00 2018",
                  "timescale=24000", "duration=0", "rate=65536", "volume=256", "reserved1=0", "reserved2_0=0",
                  "reserved2_1=0", "matrix_0=65536", "matrix_1=0", "matrix_2=0", "matrix_3=0", "matrix_4=65536",
                  "matrix_5=0", "matrix_6=0", "matrix_7=0", "matrix_8=1073741824", "predefined_0=0", "predefined_1=0",
                  "predefined_2=0", "predefined_3=0", "predefined_4=0", "predefined_5=0", "next_track_ID=7"}));
    // The timescale is also published in the global registry, not just kept in the box.
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_MovieTimescale, 24000u);
    EXPECT_EQ(mvhd->Timescale(), 24000u);
    EXPECT_EQ(mvhd->NextTrackId(), 7u);
}

TEST(MovieHeaderBoxTest, FieldRules)
{
    // Version 0 offsets: duration 32, rate 36, volume 40, reserved 42 and 44,
    // matrix 52, pre_defined 88. Version 1: duration 40, rate 48.
    struct Case {
        const char* name;
        std::function<void(Fields&)> change;
        // Each text starts with E for an error or W for a warning, and the number after '@' is an
        // offset in the file. The version 0 duration is at 8 ('moov' header) + 12 ('mvhd' header,
        // version and flags) + 4 + 4 + 4 = 32. Pass 2 findings point at the box itself, at 8. The
        // movie has no tracks, so a duration other than 0 fails in both passes.
        std::vector<std::string> findings;  // pass 1, then pass 2
    } const cases[] = {
        {"version 1 with the default values", [](Fields& f) { f.version = 1; }, {}},
        {"duration",
         [](Fields& f) { f.duration = 5; },
         {"E mvhd.6@32: Duration is 5", "E mvhd.4@8: [mvhd] duration is 5, longest track duration is 0"}},
        {"64-bit duration",
         [](Fields& f) {
             f.version = 1;
             // This is 2 to the power of 40, whose low 32 bits are 0: a reader that dropped the
             // high half would see a duration of 0 and report nothing.
             f.duration = 0x10000000000ull;
         },
         {"E mvhd.6@40: Duration is 1099511627776",
          "E mvhd.4@8: [mvhd] duration is 1099511627776, longest track duration is 0"}},
        {"rate", [](Fields& f) { f.rate = 0x00020000; }, {"E mvhd.1@36: rate is 0x00020000, expected 0x00010000"}},
        {"rate in version 1",
         [](Fields& f) {
             // The three wider fields before it move the rate from 36 to 48.
             f.version = 1;
             f.rate = 0;
         },
         {"E mvhd.1@48: rate is 0x00000000, expected 0x00010000"}},
        {"volume", [](Fields& f) { f.volume = 0; }, {"E mvhd.1@40: volume is 0x0000, expected 0x0100"}},
        {"16-bit reserved", [](Fields& f) { f.reserved1 = 1; }, {"E mvhd.2@42: "}},
        {"second 32-bit reserved", [](Fields& f) { f.reserved2[1] = 1; }, {"E mvhd.2@44: "}},
        {"both 32-bit reserved: one finding",
         [](Fields& f) { f.reserved2[0] = f.reserved2[1] = 9; },
         {"E mvhd.2@44: "}},
        {"matrix: one finding",
         [](Fields& f) {
             // The first and last elements are both wrong, but the matrix is judged as a whole, at
             // its start.
             f.matrix[0] = 0;
             f.matrix[8] = 0;
         },
         {"E mvhd.1@52: "}},
        {"pre_defined: one warning",
         [](Fields& f) {
             f.preDefined[0] = 1;
             f.preDefined[5] = 1;
         },
         {"W mvhd.3@88: "}},
        {"version 2 is read as version 0",
         [](Fields& f) {
             // The wrong rate shows which layout was used: it is reported at 36, its place in
             // version 0.
             f.version = 2;
             f.rate = 0;
         },
         {"E BOX .5@8: [mvhd] box version is 2, expected 0 or 1",
          "E mvhd.1@36: rate is 0x00000000, expected 0x00010000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fields f;
        c.change(f);
        test::ParsedFile file(MoovWith(f), FILE_KIND_OTHER);
        Box* mvhd = file.Path("moov.mvhd");
        ASSERT_NE(mvhd, nullptr);
        EXPECT_EQ(test::MarkedFindings(*mvhd), c.findings);
        // Each layout is read to its end: no size finding anywhere.
        for (const std::string& code : file.Findings())
            EXPECT_NE(code, "BOX .4");
        // The timescale lies before the changed fields and next_track_ID is the last field of the
        // box, so the right values here show that nothing between them was read with the wrong
        // width.
        EXPECT_EQ(mvhd->Find("timescale").IntValue(), 1000u);
        EXPECT_EQ(mvhd->Find("next_track_ID").IntValue(), 2u);
    }
}

TEST(MovieHeaderBoxTest, TimesBeyondTheCalendarAreNamedAsSuch)
{
    Fields f;
    // Only the 64-bit layout can hold a time of all ones.
    f.version = 1;
    f.creationTime = ~uint64_t(0);
    f.modificationTime = 5;
    test::ParsedFile file(MoovWith(f), FILE_KIND_OTHER);
    Box* mvhd = file.Path("moov.mvhd");
    ASSERT_NE(mvhd, nullptr);
    EXPECT_EQ(mvhd->Find("create_time").StringValue(), "Out-of-range date value: 18446744073709551615");
    EXPECT_EQ(mvhd->Find("modification_time").StringValue(), "Pre-1904 date value: 5");
}

TEST(MovieHeaderBoxTest, OnlyInTheMovieBox)
{
    test::ByteWriter w;
    WriteMvhd(w, Fields());
    test::ParsedFile file(w, FILE_KIND_OTHER);
    Box* mvhd = file.Path("mvhd");
    ASSERT_NE(mvhd, nullptr);
    EXPECT_EQ(test::MarkedFindings(*mvhd),
              (std::vector<std::string>{"E FILE.10@0: [mvhd] box expects [moov] as parent, found [XXXX]"}));
}

TEST(MovieHeaderBoxTest, BoxTooShortForItsFieldsIsSkipped)
{
    struct Case {
        unsigned version;
        // 100 bytes would be enough for version 0, so the last case shows that the required length
        // depends on the version.
        size_t fieldBytes;
        const char* finding;
    } const cases[] = {
        {0, 40, "E BOX .4@8: [mvhd] box, found 40 bytes after version and flags, expected 96"},
        {0, 0, "E BOX .4@8: [mvhd] box, found 0 bytes after version and flags, expected 96"},
        {1, 100, "E BOX .4@8: [mvhd] box, found 100 bytes after version and flags, expected 108"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fieldBytes);
        test::ByteWriter w;
        w.Box("moov", [&] { w.FullBox("mvhd", c.version, 0, [&] { w.Zeros(c.fieldBytes); }); });
        // With false the constructor stops after pass 1, which leaves room to set the maxima
        // before running pass 2 by hand.
        test::ParsedFile file(w, FILE_KIND_UVV, false);
        // Pass 2 has nothing to compare: no next_track_ID was read.
        FileProperties::GlobalFileProperties().m_MaxTrackId = 5;
        // A duration wrongly taken as 0 would now be reported as differing from the longest track.
        FileProperties::GlobalFileProperties().m_MaxTrackDuration = 5;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(file.Analyzer().ParsePass2());
        testing::internal::GetCapturedStdout();
        Box* mvhd = file.Path("moov.mvhd");
        ASSERT_NE(mvhd, nullptr);
        EXPECT_EQ(test::MarkedFindings(*mvhd), std::vector<std::string>{c.finding});
        EXPECT_EQ(mvhd->Find("timescale").Type(), Property::BAD);
        // The registry outlives each parse, so 0 also means that no timescale from an earlier file
        // is left in it.
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_MovieTimescale, 0u);
        const std::vector<std::string> codes = file.Findings();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), "BOX .4"), 1);  // the box's own, nothing after it
    }
}

TEST(MovieHeaderBoxTest, ComparedWithTheTrackHeadersInPass2)
{
    // The track headers' largest duration and track ID, as pass 1 leaves them.
    struct Case {
        const char* name;
        // The track ID rule applies to the UVV and UVU cases but not to UVA or OTHER; the duration
        // rule is seen to apply to OTHER too.
        uint32_t kind;
        // Must be above the largest ID in use: 4 against 3 passes, 3 against 3 is an error. The
        // value is compared as it stands, also when the largest ID is 0xFFFFFFFF.
        uint32_t nextTrackId;
        uint64_t maxTrackDuration;
        uint32_t maxTrackId;
        std::vector<std::string> findings;
    } const cases[] = {
        {"next track ID in use, video file", FILE_KIND_UVV, 3, 0, 3,
         {"E mvhd.5@8: [mvhd] next_track_ID is 3, largest track id in use is 3"}},
        {"next track ID below, multi-track file", FILE_KIND_UVU, 2, 0, 0xFFFFFFFF,
         {"E mvhd.5@8: [mvhd] next_track_ID is 2, largest track id in use is 4294967295"}},
        {"next track ID above", FILE_KIND_UVU, 4, 0, 3, {}},
        {"audio file", FILE_KIND_UVA, 3, 0, 3, {}},
        {"other file", FILE_KIND_OTHER, 1, 0, 9, {}},
        {"a longer track", FILE_KIND_OTHER, 1, 100, 0,
         {"E mvhd.4@8: [mvhd] duration is 0, longest track duration is 100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fields f;
        f.nextTrackId = c.nextTrackId;
        test::ParsedFile file(MoovWith(f), c.kind, false);
        FileProperties& registry = FileProperties::GlobalFileProperties();
        // Replaces what pass 1 left there, so that tracks can be simulated without writing any.
        registry.m_MaxTrackDuration = c.maxTrackDuration;
        registry.m_MaxTrackId = c.maxTrackId;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(file.Analyzer().ParsePass2());
        testing::internal::GetCapturedStdout();
        Box* mvhd = file.Path("moov.mvhd");
        ASSERT_NE(mvhd, nullptr);
        EXPECT_EQ(test::MarkedFindings(*mvhd), c.findings);
    }
}

}  // namespace
