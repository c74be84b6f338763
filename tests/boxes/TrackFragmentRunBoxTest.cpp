/*
 * Builds small fragmented movies in memory, parses them and checks what the track run box records,
 * reports and writes into the box map. Tests write boxes through a ByteWriter, hand the bytes to
 * ParsedFile, and fetch the run with the local RunOf, which is distinct from test::RunOf, the
 * maker of run fields to be written. Some tests stop after the first pass; those on tracks,
 * durations and data positions call Pass2 before looking at findings. Expected positions are
 * derived from the run's own byte offset, so they hold wherever the fragment lands. One test goes
 * through a real encoder and another through a fresh process.
 */
#include "boxes/TrackFragmentRunBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "boxes/TrackFragmentHeaderBox.h"
#include "core/FileProperties.h"
#include "support/Ffmpeg.h"
#include "support/FragmentWriter.h"
#include "support/TempDir.h"
#include "support/TrackFixture.h"
#include "support/TrackWriter.h"
#include "support/Written.h"

namespace {

// The parameters follow the order of the fields in a run's record. The offset is given as its raw
// 32 bits, so a negative one is passed in two's complement: 0xFFFFFC18 stands for -1000.
test::RunSample Sample(uint32_t duration, uint32_t size, uint32_t flags = 0, uint32_t offset = 0)
{
    test::RunSample s;
    s.duration = duration;
    s.size = size;
    s.flags = flags;
    s.compositionOffset = offset;
    return s;
}

// What the box map writes of a list property of the run.
std::string ListXml(TrackFragmentRunBox& trun, const Property& list, int depth)
{
    // The call goes through the run itself, so the text is that of the box's own list writer and
    // not of the generic one in FullBox.
    return test::Written([&](FILE* out) { trun.FormatXmlPropertyListNode(list, out, depth); });
}

// The run's properties as "name=value" texts; the "Samples" list as the box
// map writes it, in the same notation ("Samples=[Sample[0]=[a=1,b=2]]").
std::vector<std::string> RunPropertyTexts(TrackFragmentRunBox& trun)
{
    std::vector<std::string> texts;
    for (const Property& p : trun.Properties()) {
        // Plain properties are turned to text directly. The sample list goes through the box's
        // writer and is folded back, so these checks cover the written map as well as the parsed
        // values.
        if (p.Name() != "Samples") {
            texts.push_back(test::PropertyText(p));
            continue;
        }
        std::istringstream lines(ListXml(trun, p, 0));
        std::string text, line;
        // Both patterns allow leading spaces because nested lists are indented. A line that
        // matches neither is taken as a closing tag.
        const std::regex list(" *<list name=\"([^\"]*)\">"), item(" *<item name=\"([^\"]*)\" value=\"([^\"]*)\"/>");
        std::smatch m;
        while (std::getline(lines, line)) {
            const bool open = std::regex_match(line, m, list);
            // A comma is due between neighbours only: not at the very start, not right after an
            // opening bracket and not before a closing tag. After "Sample[0]=[a=1]" the last
            // character is a bracket that closes, so the next sample gets its comma, while an
            // empty list becomes "Samples=[]".
            if (!text.empty() && text.back() != '[' && line.find("</list>") == std::string::npos)
                text += ",";
            if (open)
                text += m[1].str() + "=[";
            else if (std::regex_match(line, m, item))
                text += m[1].str() + "=" + m[2].str();
            else
                text += "]";
        }
        texts.push_back(text);
    }
    return texts;
}

TrackFragmentRunBox* RunOf(const test::ParsedFile& file, size_t fragment = 0)
{
    for (Box* box : file.Boxes()) {
        // The count goes down only for 'moof' boxes, as the && reaches it just for those. With
        // fragment 1 the first 'moof' compares 1 with 0 and leaves 0, and the second one matches.
        // A fragment without a run, or with another type at that path, gives null through the
        // dynamic_cast.
        if (box && box->IsBoxOfType(fourCC('m', 'o', 'o', 'f')) && fragment-- == 0)
            return dynamic_cast<TrackFragmentRunBox*>(box->FirstBoxInPath("traf.trun"));
    }
    return nullptr;
}

// Pass 1 alone: a run in a fragment of no known track.
TEST(TrackFragmentRunBox, FieldsRecordsAndTotals)
{
    // sample_count is at byte 12 of the box, the optional fields follow.
    const struct {
        // Each row is one hand-written box. In the flags 0x000001 stands for the data offset,
        // 0x000004 for the first sample flags, and 0x000100 to 0x000800 for the four fields a
        // sample can have, so 0x000301 means 8 bytes per sample.
        const char* name;
        unsigned version;
        uint32_t flags;
        std::function<void(test::ByteWriter&)> payload;  // after version and flags
        std::vector<std::string> properties;             // after "flags"
        // Positions count from the start of the box: 8 bytes of size and type, 4 of version and
        // flags, then sample_count at 12. With a data offset present, the first sample flags are
        // therefore at 20.
        std::vector<test::Expected> expected;
        // This can differ from the recorded sample_count property. A table cut short still records
        // the 3 it read but counts 0 samples, whereas 0xFFFFFFFF samples without any field of
        // their own are a valid count and are kept.
        uint32_t sampleCount;  // GetSampleCount()
        // Records exist only when the flags name a field per sample. Five samples with flags
        // 0x000005 give a count of 5 and no records. A count of all ones with 8 bytes each would
        // need 34359738360 bytes, so it must be refused against the bytes left before memory is
        // taken.
        size_t records;        // RecordCount()
    } cases[] = {
        {"durations and sizes", 1, 0x000301,
         [](test::ByteWriter& w) { w.U32(2).U32(100).U32(1001).U32(10).U32(1002).U32(20); },
         {"sample_count=2", "data_offset=100",
          "Samples=[Sample[0]=[sample_duration=1001,sample_size=10],Sample[1]=[sample_duration=1002,sample_size=20]]",
          "total_fragment_size=30", "total_fragment_duration=2003"},
         {}, 2, 2},
        {"every field; first sample flags beside sample flags", 1, 0x000F05,
         [](test::ByteWriter& w) { w.U32(1).U32(8).U32(0x02000000).U32(5).U32(6).U32(7).U32(8); },
         {"sample_count=1", "data_offset=8", "first_sample_flags=0x2000000",
          "Samples=[Sample[0]=[sample_duration=5,sample_size=6,sample_flags=7,sample_composition_time_offset=8]]",
          "total_fragment_size=6", "total_fragment_duration=5"},
         {{20, "trun.2: "}}, 1, 1},
        {"negative values widened with their sign", 1, 0x000801,
         [](test::ByteWriter& w) { w.U32(1).U32(0xFFFFFFF8).U32(0xFFFFFFFE); },
         {"sample_count=1", "data_offset=18446744073709551608",
          "Samples=[Sample[0]=[sample_composition_time_offset=18446744073709551614]]", "total_fragment_size=0",
          "total_fragment_duration=0"},
         {}, 1, 1},
        {"nothing per sample", 1, 0x000005, [](test::ByteWriter& w) { w.U32(5).U32(16).U32(0x02000000); },
         {"sample_count=5", "data_offset=16", "first_sample_flags=0x2000000", "total_fragment_size=0",
          "total_fragment_duration=0"},
         {}, 5, 0},
        {"no samples", 1, 0x000301, [](test::ByteWriter& w) { w.U32(0).U32(16); },
         {"sample_count=0", "data_offset=16", "Samples=[]", "total_fragment_size=0", "total_fragment_duration=0"},
         {{12, "BOX .4: [trun] box, sample_count is 0: the run holds no samples"}}, 0, 0},
        {"a count of all ones is not allocated for", 1, 0x000301,
         [](test::ByteWriter& w) { w.U32(0xFFFFFFFF).U32(16).U32(1001).U32(10).U32(1001).U32(10); },
         {"sample_count=4294967295", "data_offset=16", "total_fragment_size=0", "total_fragment_duration=0"},
         {{12, "BOX .4: [trun] box, sample_count 4294967295 needs 34359738360 bytes, only 16 left in the box"}}, 0,
         0},
        {"a count of all ones with nothing per sample", 1, 0x000001,
         [](test::ByteWriter& w) { w.U32(0xFFFFFFFF).U32(16); },
         {"sample_count=4294967295", "data_offset=16", "total_fragment_size=0", "total_fragment_duration=0"}, {},
         0xFFFFFFFFu, 0},
        {"bits of no field make no records", 1, 0x00F001, [](test::ByteWriter& w) { w.U32(0xFFFFFFFF).U32(16); },
         {"sample_count=4294967295", "data_offset=16", "total_fragment_size=0", "total_fragment_duration=0"}, {},
         0xFFFFFFFFu, 0},
        {"table cut short", 1, 0x000300, [](test::ByteWriter& w) { w.U32(3).U32(1).U32(2).U32(3).U32(4); },
         {"sample_count=3", "total_fragment_size=0", "total_fragment_duration=0"},
         {{12, "BOX .4: [trun] box, sample_count 3 needs 24 bytes, only 16 left in the box"}}, 0, 0},
        {"no room for the data offset", 1, 0x000001, [](test::ByteWriter& w) { w.U32(1); },
         {"sample_count=1", "total_fragment_size=0", "total_fragment_duration=0"},
         {{16, "BOX .4: [trun] box ends before its data_offset field"}}, 0, 0},
        {"no room for the first sample flags", 1, 0x000005, [](test::ByteWriter& w) { w.U32(1).U32(8).U16(0); },
         {"sample_count=1", "data_offset=8", "total_fragment_size=0", "total_fragment_duration=0"},
         {{20, "BOX .4: [trun] box ends before its first_sample_flags field"}}, 0, 0},
        {"no sample count", 1, 0x000001, [](test::ByteWriter&) {},
         {"total_fragment_size=0", "total_fragment_duration=0"},
         {{0, "BOX .4: [trun] box, found 4 too few bytes"}}, 0, 0},
        {"version 0 reads offsets unsigned", 0, 0x000800, [](test::ByteWriter& w) { w.U32(1).U32(0x7FFFFFFF); },
         {"sample_count=1", "Samples=[Sample[0]=[sample_composition_time_offset=2147483647]]",
          "total_fragment_size=0", "total_fragment_duration=0"},
         {{0, "BOX .5: [trun] box version is 0, expected 1"}}, 1, 1},
        {"version 2 reads offsets signed", 2, 0x000800, [](test::ByteWriter& w) { w.U32(1).U32(0x80000000); },
         {"sample_count=1", "Samples=[Sample[0]=[sample_composition_time_offset=18446744071562067968]]",
          "total_fragment_size=0", "total_fragment_duration=0"},
         {{0, "BOX .5: [trun] box version is 2, expected 1"}}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        // The fragment holds nothing but the run, so no header names a track and the findings come
        // from the run's own bytes.
        w.Box("moof", [&] { w.Box("traf", [&] { w.FullBox("trun", c.version, c.flags, [&] { c.payload(w); }); }); });
        test::ParsedFile file(w, FILE_KIND_OTHER, false);
        TrackFragmentRunBox* trun = RunOf(file);
        ASSERT_NE(trun, nullptr);
        EXPECT_EQ(test::OwnFindings(trun), test::InBox(trun, c.expected));
        std::vector<std::string> properties = RunPropertyTexts(*trun);
        // The erase below removes five entries, the last of them the flags, and would run past the
        // end of a shorter list. Hence this has to stop the test and not merely note a failure.
        ASSERT_GE(properties.size(), 5u);
        properties.erase(properties.begin(), properties.begin() + 5);
        EXPECT_EQ(properties, c.properties);
        EXPECT_EQ(trun->GetSampleCount(), c.sampleCount);
        EXPECT_EQ(trun->RecordCount(), c.records);
        // The totals must be recorded as properties even when parsing gave up early, and agree
        // with the members. A refused table leaves both at 0 instead of a partial sum.
        EXPECT_EQ(trun->m_TotalSize, trun->Find("total_fragment_size").IntValue());
        EXPECT_EQ(trun->m_TotalDuration, trun->Find("total_fragment_duration").IntValue());
        // The box is read to its end or reported, never past it.
        EXPECT_EQ(test::OwnFindings(file.Path("moof.traf")), std::vector<std::string>());
    }
}

TEST(TrackFragmentRunBox, RecordsHoldTheFieldsPresent)
{
    test::ByteWriter w;
    w.Box("moof", [&] {
        w.Box("traf", [&] {
            test::RunFields run;
            // The data offset and all four fields per sample are present, so each record takes 16
            // bytes.
            run.flags = 0x000F01;
            run.dataOffset = 0;
            run.samples = {Sample(1001, 500, 0x02000000, 2002), Sample(1002, 20, 0x01010000, 0xFFFFFC18)};
            test::WriteRun(w, run);
        });
    });
    test::ParsedFile file(w, FILE_KIND_OTHER, false);
    TrackFragmentRunBox* trun = RunOf(file);
    ASSERT_NE(trun, nullptr);
    ASSERT_EQ(trun->RecordCount(), 2u);
    EXPECT_EQ(trun->Sample(0).m_SampleDuration, 1001u);
    EXPECT_EQ(trun->Sample(0).m_SampleSize, 500u);
    EXPECT_EQ(trun->Sample(0).m_SampleFlags, 0x02000000u);
    EXPECT_EQ(trun->Sample(0).m_CompositionTimeOffset, 2002);
    // The raw bits 0xFFFFFC18 have to come back as a signed value, since 4294967296 - 1000 is
    // 4294966296. The same bits in a version 0 run are kept unsigned, as a later test shows.
    EXPECT_EQ(trun->Sample(1).m_CompositionTimeOffset, -1000);
    // The totals are sums over the records: 1001 + 1002 ticks and 500 + 20 bytes.
    EXPECT_EQ(trun->m_TotalDuration, 2003u);
    EXPECT_EQ(trun->m_TotalSize, 520u);
    EXPECT_EQ(trun->m_DataOffset, 0);
}

// The run writes its sample list straight from the records. This test holds that text against a
// list of ordinary properties built by hand and written by the base class, then against a literal.
TEST(TrackFragmentRunBox, TheBoxMapListsEachSampleLikeARecordedList)
{
    test::ByteWriter w;
    w.Box("moof", [&] {
        w.Box("traf", [&] {
            test::RunFields run;
            run.flags = 0x000F01;
            run.dataOffset = 0;
            run.samples = {Sample(1001, 500, 0x02000000, 2002), Sample(1002, 20, 0x01010000, 0xFFFFFC18),
                           Sample(0, 0, 0, 0)};
            test::WriteRun(w, run);
        });
    });
    test::ParsedFile file(w, FILE_KIND_OTHER, false);
    TrackFragmentRunBox* trun = RunOf(file);
    ASSERT_NE(trun, nullptr);
    // The lists that recording each field at once would have given.
    std::vector<Property> samples;
    // The longest name is "Sample[" with 20 digits, a bracket and the terminating zero, 29 bytes
    // in all, so it fits for every 64-bit index.
    char name[32];
    for (size_t i = 0; i < trun->RecordCount(); ++i) {
        const TrackRunSample s = trun->Sample(i);
        std::snprintf(name, sizeof name, "Sample[%zu]", i);
        // The cast widens the signed offset with its sign, so -1000 appears as
        // 18446744073709550616. The run's writer has to print negative offsets the same way.
        samples.emplace_back(name, std::vector<Property>{
                                       Property("sample_duration", s.m_SampleDuration, "%llu"),
                                       Property("sample_size", s.m_SampleSize, "%llu"),
                                       Property("sample_flags", s.m_SampleFlags, "%llu"),
                                       Property("sample_composition_time_offset",
                                                static_cast<uint64_t>(s.m_CompositionTimeOffset), "%llu"),
                                   });
    }
    const Property recorded("Samples", samples);
    // Two depths are compared because the indentation depends on the depth at every level of the
    // nested lists.
    for (int depth : {0, 3}) {
        const std::string generic =
            test::Written([&](FILE* out) { trun->FullBox::FormatXmlPropertyListNode(recorded, out, depth); });
        EXPECT_EQ(ListXml(*trun, trun->Find("Samples"), depth), generic);
    }
    // The literal pins the format itself, which the comparison above can't do if both writers
    // change alike. Each depth adds two spaces, so at depth 1 the items sit six spaces in. The
    // flags print in decimal: 0x02000000 is 33554432. The third sample shows that zero values are
    // written and not left out.
    EXPECT_EQ(ListXml(*trun, trun->Find("Samples"), 1),
              "  <list name=\"Samples\">\n"
              "    <list name=\"Sample[0]\">\n"
              "      <item name=\"sample_duration\" value=\"1001\"/>\n"
              "      <item name=\"sample_size\" value=\"500\"/>\n"
              "      <item name=\"sample_flags\" value=\"33554432\"/>\n"
              "      <item name=\"sample_composition_time_offset\" value=\"2002\"/>\n"
              "    </list>\n"
              "    <list name=\"Sample[1]\">\n"
              "      <item name=\"sample_duration\" value=\"1002\"/>\n"
              "      <item name=\"sample_size\" value=\"20\"/>\n"
              "      <item name=\"sample_flags\" value=\"16842752\"/>\n"
              "      <item name=\"sample_composition_time_offset\" value=\"18446744073709550616\"/>\n"
              "    </list>\n"
              "    <list name=\"Sample[2]\">\n"
              "      <item name=\"sample_duration\" value=\"0\"/>\n"
              "      <item name=\"sample_size\" value=\"0\"/>\n"
              "      <item name=\"sample_flags\" value=\"0\"/>\n"
              "      <item name=\"sample_composition_time_offset\" value=\"0\"/>\n"
              "    </list>\n"
              "  </list>\n");
    // Other lists are written as recorded.
    const Property other("other", std::vector<Property>{Property("a", 1, "%llu")});
    // The run's writer receives every list property of the box, so it must hand on those that are
    // not its samples without touching them.
    EXPECT_EQ(ListXml(*trun, other, 0), "<list name=\"other\">\n  <item name=\"a\" value=\"1\"/>\n</list>\n");
}

// Long runs make map text far larger than the writer's buffer; every field
// combination must still give exactly what the recorded lists would give.
TEST(TrackFragmentRunBox, ALongRunInTheBoxMapIsTheRecordedListsText)
{
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t samples;
    };
    const Case cases[] = {
        {"durations only", 0x000101, 40000},
        {"sizes and offsets", 0x000A01, 30000},
        {"every field", 0x000F01, 20000},
    };
    // The order matters: the index into this table is also the index into the values taken from a
    // record below, and it is the order in which the fields are written for a sample.
    const struct {
        uint32_t flag;
        const char* name;
    } fields[] = {
        {TrackFragmentRunBox::SAMPLE_DURATION_PRESENT, "sample_duration"},
        {TrackFragmentRunBox::SAMPLE_SIZE_PRESENT, "sample_size"},
        {TrackFragmentRunBox::SAMPLE_FLAGS_PRESENT, "sample_flags"},
        {TrackFragmentRunBox::SAMPLE_COMPOSITION_TIME_OFFSET_PRESENT, "sample_composition_time_offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        w.Box("moof", [&] {
            w.Box("traf", [&] {
                test::RunFields run;
                run.flags = c.flags;
                run.dataOffset = 0;
                // Every sample gets its own values, so a record lost, doubled or swapped where the
                // output buffer is flushed changes the text. The offsets run downward from -1, as
                // 0xFFFFFFFF - i is -(i + 1) when read as signed.
                for (uint32_t i = 0; i < c.samples; ++i)
                    run.samples.push_back(Sample(1000 + i, 7 * i, i << 16, 0xFFFFFFFFu - i));
                test::WriteRun(w, run);
            });
        });
        test::ParsedFile file(w, FILE_KIND_OTHER, false);
        TrackFragmentRunBox* trun = RunOf(file);
        ASSERT_NE(trun, nullptr);
        ASSERT_EQ(trun->RecordCount(), c.samples);
        // A long file holds every fragment's records until the map is
        // written: each takes the fields the run carries, and no more.
        size_t present = 0;
        for (const auto& field : fields)
            present += (c.flags & field.flag) ? 1 : 0;
        // Each field takes 4 bytes. 40000 samples with durations alone make 160000 bytes, and
        // 20000 samples with all four fields make 320000.
        EXPECT_EQ(trun->RecordBytes(), c.samples * present * 4);
        std::vector<Property> samples;
        for (size_t i = 0; i < trun->RecordCount(); ++i) {
            const TrackRunSample s = trun->Sample(i);
            // The entries stand in the order of the fields table. Those whose flag is not set are
            // skipped below, so the value a record gives for an absent field doesn't matter.
            const uint64_t values[] = {s.m_SampleDuration, s.m_SampleSize, s.m_SampleFlags,
                                       static_cast<uint64_t>(s.m_CompositionTimeOffset)};
            std::vector<Property> items;
            for (size_t f = 0; f < 4; ++f) {
                if (c.flags & fields[f].flag)
                    items.emplace_back(fields[f].name, values[f], "%llu");
            }
            samples.emplace_back(("Sample[" + std::to_string(i) + "]").c_str(), std::move(items));
        }
        const Property recorded("Samples", std::move(samples));
        // Naming FullBox explicitly bypasses the run's own writer. Without the qualifier the run
        // would be compared with itself.
        const std::string generic =
            test::Written([&](FILE* out) { trun->FullBox::FormatXmlPropertyListNode(recorded, out, 2); });
        // Guards the point of the test: unless the text exceeds 2 MiB, the comparison would say
        // little about output that spans many buffers.
        ASSERT_GT(generic.size(), size_t(2) << 20);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two texts of several
        // megabytes, which EXPECT_EQ would do.
        EXPECT_TRUE(ListXml(*trun, trun->Find("Samples"), 2) == generic);
    }
}

TEST(TrackFragmentRunBox, ExpectsATrackFragmentAsParent)
{
    test::ByteWriter w;
    // The run lies directly in the 'moof'. Its flags are 0, so the one sample has no fields and
    // the table itself can't cause a finding.
    w.Box("moof", [&] { w.FullBox("trun", 1, 0, [&] { w.U32(1); }); });
    test::ParsedFile file(w, FILE_KIND_OTHER);
    Box* trun = file.Path("moof.trun");
    ASSERT_NE(trun, nullptr);
    // Both findings are at offset 0, the start of the run: one for the wrong parent, one from the
    // run's own check. Their order is part of the comparison.
    EXPECT_EQ(test::OwnFindings(trun),
              test::InBox(trun, {{0, "FILE.10: [trun] box expects [traf] as parent, found [moof]"},
                                 {0, "trun.9: "}}));
}

// A movie with video track 1 (24000 ticks a second), sound track 2 (48000),
// subtitle track 3 and track 4 without handler, each with a 'trex'.
void WriteTracks(test::ByteWriter& w, const std::vector<test::TrexFields>& trex = {})
{
    test::WriteMovie(w, {test::VideoTrack(1), test::SoundTrack(2), test::SubtitleTrack(3)}, [&] {
        // Track 4 gets a track header and nothing else, which is what leaves it without a handler.
        w.Box("trak", [&] { test::WriteTrackHeader(w, test::VideoTrack(4).tkhd); });
        // An empty list means the default records for tracks 1 to 4. A caller that passes its own
        // list has to supply all the records it needs, as the two are not merged.
        test::WriteMovieExtends(w, trex.empty() ? std::vector<test::TrexFields>{test::Trex(1), test::Trex(2),
                                                                                 test::Trex(3), test::Trex(4)}
                                                : trex);
    });
}

TEST(TrackFragmentRunBox, FlagsByTrackType)
{
    // An expected entry is a mark, E or W, then a space and the code with any detail. One code can
    // appear twice: flags 0x000B05 on subtitles bring both first sample flags and composition
    // offsets, and each is reported.
    const struct {
        const char* name;
        uint32_t trackId;
        uint32_t flags;
        std::vector<std::string> expected;  // marked, at the flags field unless said
        const char* handler;                // "found_hdlr_type"; null when not recorded
    } cases[] = {
        {"video", 1, 0x000301, {}, "vide"},
        {"video with everything", 1, 0x000F01, {}, "vide"},
        {"video without data offset", 1, 0x000300, {"E trun.1: "}, "vide"},
        {"video without durations", 1, 0x000201, {"W trun.4: "}, "vide"},
        {"video without sizes", 1, 0x000101, {"E trun.5: "}, "vide"},
        {"video with nothing", 1, 0x000000, {"E trun.1: ", "W trun.4: ", "E trun.5: "}, "vide"},
        {"subtitles", 3, 0x000301, {}, "subt"},
        {"subtitles with composition offsets and first sample flags", 3, 0x000B05, {"E trun.8: ", "E trun.8: "},
         "subt"},
        {"subtitles with nothing", 3, 0x000000, {"E trun.6: ", "E trun.7: ", "E trun.14: "}, "subt"},
        {"subtitles with sample flags and a high bit", 3, 0x010701, {"E trun.8: ", "E trun.8: "}, "subt"},
        {"sound without durations or sizes", 2, 0x000001, {}, "soun"},
        {"a track without handler", 4, 0x000301, {"E trun.11: [tfhd] indicates track ID is 4\n"}, nullptr},
        {"no such track", 9, 0x000301, {"E trun.10: [tfhd] indicates track ID is 9\n"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        WriteTracks(w);
        test::FragmentFields f;
        f.trackId = c.trackId;
        // 24 samples of 1001 ticks are 1.001 seconds of video but about half a second of sound.
        // The sound case still gets no duration finding, as its run carries no durations and the
        // only fragment is also the last.
        f.run = test::RunOf(24, 1001, 10, c.flags);
        test::WriteFragment(w, f);
        test::ParsedFile file(w);
        ASSERT_TRUE(file.Pass2());
        TrackFragmentRunBox* trun = RunOf(file);
        ASSERT_NE(trun, nullptr);
        // The track look-ups are reported at the box, the flags at their field.
        std::vector<std::string> expected;
        for (const std::string& e : c.expected) {
            // The table has no column for the position. The look-up findings are recognised by the
            // word "indicates" in their detail, so a new row with that word is expected at the box
            // too.
            const bool atBox = e.find("indicates") != std::string::npos;
            // The flags share a 4-byte word with the version, which starts 8 bytes into the box,
            // right after size and type.
            const std::string finding = test::At(trun->ByteOffset() + (atBox ? 0 : 8), e.substr(2));
            // The mark is put back in front and a space goes after the first colon, to give the
            // form MarkedFindings uses, as in "W trun.15@36: value is ...".
            expected.push_back(e.substr(0, 2) + finding.substr(0, finding.find(':') + 1) + " " +
                               finding.substr(finding.find(':') + 1));
        }
        EXPECT_EQ(test::MarkedFindings(*trun), expected);
        if (c.handler) {
            EXPECT_EQ(trun->Find("found_track_id").IntValue(), c.trackId);
            EXPECT_EQ(trun->Find("found_hdlr_type").StringValue(), c.handler);
        } else {
            // Find answers with a property of type BAD for a name that was not recorded, so a
            // failed look-up must leave no handler type at all, not an empty one.
            EXPECT_EQ(trun->Find("found_hdlr_type").Type(), Property::BAD);
        }
    }
}

// One or two fragments of one track; the first one's run is checked.
TEST(TrackFragmentRunBox, FragmentDurationLimits)
{
    // Seconds are samples times duration over the timescale. For video, 240 * 1001 / 24000 is
    // exactly 10.01 and passes, while 240 * 1002 / 24000 is 10.02 and fails. For sound, 288000 /
    // 48000 is the limit of 6. The rows sit on both sides of each upper limit.
    const struct {
        const char* name;
        uint32_t trackId;
        // With two fragments the run under test is not the last one, so the lower limit of one
        // second applies. With one it is the last and may be shorter, but the upper limit still
        // holds.
        uint32_t fragments;
        uint32_t samples;
        uint32_t duration;  // of each sample, in the run or as a default
        // Where the durations are: 'r' the run, 'h' the fragment header, 't' the trex, '-' nowhere.
        char source;
        std::vector<std::string> expected;  // at the box
    } cases[] = {
        {"half a second, last fragment", 1, 1, 12, 1000, 'r', {}},
        {"half a second, not the last fragment", 1, 2, 12, 1000, 'r',
         {"trun.13: found 0.500000 seconds, expected at least 1 seconds for 'vide' track"}},
        {"five seconds", 1, 2, 120, 1000, 'r', {}},
        {"exactly the video limit", 1, 2, 240, 1001, 'r', {}},
        {"above the video limit", 1, 1, 240, 1002, 'r',
         {"trun.12: found 10.020000 seconds, expected no more than 10.010000 seconds for 'vide' track"}},
        {"exactly the audio limit", 2, 1, 1, 288000, 'r', {}},
        {"above the audio limit", 2, 1, 1, 288048, 'r',
         {"trun.12: found 6.001000 seconds, expected no more than 6.000000 seconds for 'soun' track"}},
        {"short audio fragment", 2, 2, 1, 24000, 'r',
         {"trun.13: found 0.500000 seconds, expected at least 1 seconds for 'soun' track"}},
        {"audio durations from the fragment header", 2, 1, 350, 1024, 'h',
         {"trun.12: found 7.466667 seconds, expected no more than 6.000000 seconds for 'soun' track"}},
        {"audio durations from the trex", 2, 2, 20, 1024, 't',
         {"trun.13: found 0.426667 seconds, expected at least 1 seconds for 'soun' track"}},
        {"video durations from the trex", 1, 1, 288, 1001, 't',
         {"W trun.4: ", "trun.12: found 12.012000 seconds, expected no more than 10.010000 seconds for 'vide' track"}},
        {"video durations from the fragment header", 1, 2, 12, 1000, 'h',
         {"W trun.4: ", "trun.13: found 0.500000 seconds, expected at least 1 seconds for 'vide' track"}},
        {"audio without durations anywhere", 2, 2, 20, 1024, '-', {}},
        {"subtitles are not timed here", 3, 2, 1, 24000 * 20, 'r', {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        std::vector<test::TrexFields> trex = {test::Trex(1), test::Trex(2), test::Trex(3), test::Trex(4)};
        // The records are listed by track ID starting at 1, hence the index of ID minus 1.
        if (c.source == 't')
            trex[c.trackId - 1].duration = c.duration;
        WriteTracks(w, trex);
        for (uint32_t i = 0; i < c.fragments; ++i) {
            test::FragmentFields f;
            f.sequenceNumber = i + 1;
            f.trackId = c.trackId;
            // Flags 0x000201 leave the durations out of the run, so the box has to find them in
            // the fragment header or the trex. With source '-' neither gives one, and no duration
            // may be reported.
            f.run = test::RunOf(c.samples, c.duration, 10, c.source == 'r' ? 0x000301 : 0x000201);
            // The second fragment starts where the first one ends. The product is formed in 64
            // bits because the factors are 32 bits wide.
            f.decodeTime = uint64_t(c.samples) * c.duration * i;
            if (c.source == 'h') {
                f.tfhdFlags |= TrackFragmentHeaderBox::DEFAULT_SAMPLE_DURATION_PRESENT;
                f.defaultDuration = c.duration;
            }
            test::WriteFragment(w, f);
        }
        test::ParsedFile file(w);
        ASSERT_TRUE(file.Pass2());
        TrackFragmentRunBox* trun = RunOf(file);
        ASSERT_NE(trun, nullptr);
        std::vector<std::string> expected;
        for (const std::string& e : c.expected) {
            // Warnings about missing durations belong to the flags field, 8 bytes into the box.
            // The duration limits belong to the box as a whole.
            if (e.compare(0, 2, "W ") == 0)
                expected.push_back(test::At(trun->ByteOffset() + 8, e.substr(2)));
            else
                expected.push_back(test::At(trun->ByteOffset(), e));
        }
        EXPECT_EQ(test::OwnFindings(trun), expected);
    }
}

// A common encoder gives the durations as defaults: a twelve-second group of
// pictures in one fragment is too long all the same.
TEST(TrackFragmentRunBox, AnEncodersOverlongFragmentIsFound)
{
    SKIP_WITHOUT_FFMPEG();
    test::TempDir dir;
    const std::string path = dir.File("long.mp4");
    // 14 seconds at 24 frames are 336 frames. A key frame every 288 frames, with scene cuts turned
    // off, and a new fragment at each key frame give one fragment of 12 seconds and one of 2
    // seconds.
    ASSERT_TRUE(test::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=24", "-t", "14", "-c:v", "libx264", "-g",
                              "288", "-keyint_min", "288", "-sc_threshold", "0", "-movflags",
                              "+frag_keyframe+empty_moov+default_base_moof", "-f", "mp4"},
                             path));
    const std::string data = test::TempDir::Read(path);
    test::ParsedFile file(std::vector<uint8_t>(data.begin(), data.end()), FILE_KIND_OTHER);
    ASSERT_TRUE(file.Pass2());
    TrackFragmentRunBox* first = RunOf(file, 0);
    TrackFragmentRunBox* last = RunOf(file, 1);
    ASSERT_TRUE(first && last);
    // Makes sure the encoder really left the durations out of the run. Otherwise the test would
    // pass without touching the defaults.
    EXPECT_FALSE(first->Flags() & TrackFragmentRunBox::SAMPLE_DURATION_PRESENT);
    // Exactly two fragments are needed, or the one called last would not be the last and the lower
    // limit would apply to it.
    EXPECT_EQ(RunOf(file, 2), nullptr);
    std::vector<std::string> details;
    for (const Error& e : first->Errors())
        details.push_back(e.SourceToStr() + "." + std::to_string(e.Id()) + ": " + e.AdditionalInfo());
    // Only this one finding is looked for, since an encoder's file may bring others that depend on
    // its build.
    EXPECT_NE(std::find(details.begin(), details.end(),
                        "trun.12: found 12.000000 seconds, expected no more than 10.010000 seconds for 'vide' track"),
              details.end());
    // The last fragment, two seconds, is within the limits.
    for (const Error& e : last->Errors())
        EXPECT_TRUE(e.Id() != 12 && e.Id() != 13) << e.AdditionalInfo();
}

TEST(TrackFragmentRunBox, NoDurationLimitWithoutATimescale)
{
    test::ByteWriter w;
    test::TrackFields video = test::VideoTrack(1);
    // Without a timescale, ticks can't be turned into seconds, so neither limit may be tested, and
    // dividing by it must not happen.
    video.mdhd.timescale = 0;
    test::WriteMovie(w, {video}, [&] { test::WriteMovieExtends(w, {test::Trex(1)}); });
    // Two fragments make the first run subject to the lower limit as well as the upper one, so the
    // test covers both.
    for (uint32_t i = 0; i < 2; ++i) {
        test::FragmentFields f;
        f.sequenceNumber = i + 1;
        f.run = test::RunOf(1, 1000000);
        f.decodeTime = 1000000 * i;
        test::WriteFragment(w, f);
    }
    test::ParsedFile file(w);
    ASSERT_TRUE(file.Pass2());
    EXPECT_EQ(test::OwnFindings(RunOf(file)), std::vector<std::string>());
}

TEST(TrackFragmentRunBox, SamplesMustLieAfterTheFragmentAndInsideTheFile)
{
    const struct {
        const char* name;
        // Each change is applied to an otherwise valid fragment just before it is written, so a
        // row shows only what differs.
        std::function<void(test::FragmentFields&)> change;
        // Detail with the offsets put in: %M the 'moof', %S the data start,
        // %E the data end, %F the file size; empty when none.
        std::string expected;
    } cases[] = {
        {"right after the fragment", [](test::FragmentFields&) {}, ""},
        {"pointing back into the fragment is allowed", [](test::FragmentFields& f) { f.run.dataOffset = 8; }, ""},
        {"pointing before the fragment", [](test::FragmentFields& f) { f.run.dataOffset = -16; },
         "[trun] data_offset -16 from the [moof] at byte %M puts the samples before the [moof] at byte %M"},
        {"before the start of the file", [](test::FragmentFields& f) { f.run.dataOffset = INT32_MIN; },
         "[trun] data_offset -2147483648 from the [moof] at byte %M puts the samples before the [moof] at byte %M"},
        {"past the end of the file", [](test::FragmentFields& f) { f.run.dataOffset = 0x7FFFFFFF; },
         "[trun] samples at bytes %S to %E run past the end of the file at byte %F"},
        {"samples larger than the data",
         [](test::FragmentFields& f) {
             // The large size is only claimed: with the 'mdat' left out, the file ends well before
             // the 100000 bytes the second sample asks for.
             f.run.samples[1].size = 100000;
             f.writeMdat = false;
         },
         "[trun] samples at bytes %S to %E run past the end of the file at byte %F"},
        {"default sizes for a count of all ones",
         [](test::FragmentFields& f) {
             // The run has no records and its count is then set by hand. With a default size of 1
             // the samples span 4294967295 bytes, so the extent has to come from count times
             // default, in 64 bits, without a loop over records.
             f.run = test::RunOf(0, 0, 0, 0x000001);
             f.run.sampleCount = 0xFFFFFFFFu;
             f.tfhdFlags |= TrackFragmentHeaderBox::DEFAULT_SAMPLE_SIZE_PRESENT;
             f.defaultSize = 1;
         },
         "[trun] samples at bytes %S to %E run past the end of the file at byte %F"},
        {"a base data offset before the fragment",
         [](test::FragmentFields& f) {
             // Assigned and not added with |=, so the base data offset is the only flag left in
             // the fragment header. Base 0 plus data offset 0 then points to the start of the
             // file, ahead of the 'moof'.
             f.tfhdFlags = TrackFragmentHeaderBox::BASE_DATA_OFFSET_PRESENT;
             f.baseDataOffset = 0;
             f.run.dataOffset = 0;
         },
         "[trun] data_offset 0 from the base_data_offset at byte 0 puts the samples before the [moof] at byte %M"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        WriteTracks(w);
        test::FragmentFields f;
        // Two samples of 12000 ticks make one second of video, and 20 bytes of data by the run's
        // own sizes.
        f.run = test::RunOf(2, 12000, 10);
        c.change(f);
        test::WriteFragment(w, f);
        test::ParsedFile file(w);
        ASSERT_TRUE(file.Pass2());
        TrackFragmentRunBox* trun = RunOf(file);
        ASSERT_NE(trun, nullptr);
        std::vector<std::string> found;
        for (const Error& e : trun->Errors()) {
            // Position findings carry "mdat" as their source although they are attached to the
            // run. Findings from other sources are left to the other tests.
            if (e.SourceToStr() == "mdat")
                found.push_back(std::to_string(e.FileOffset()) + ":" + e.AdditionalInfo());
        }
        if (c.expected.empty()) {
            EXPECT_EQ(found, std::vector<std::string>());
            continue;
        }
        const uint64_t moof = file.Path("moof")->ByteOffset();
        const bool hasBase = f.tfhdFlags & TrackFragmentHeaderBox::BASE_DATA_OFFSET_PRESENT;
        // The offset is widened with its sign before the unsigned addition, so -16 moves the start
        // back by 16 bytes: from a 'moof' at 1000 it would be 984.
        const uint64_t start = (hasBase ? f.baseDataOffset : moof) + uint64_t(int64_t(trun->m_DataOffset));
        // The size is resolved with the fragment header because a run without sizes of its own
        // depends on the default there.
        const uint64_t end = start + trun->ResolvedSize(
                                         dynamic_cast<TrackFragmentHeaderBox*>(file.Path("moof.traf.tfhd")));
        std::string detail = c.expected;
        const struct {
            const char* key;
            uint64_t value;
        } values[] = {{"%M", moof}, {"%S", start}, {"%E", end}, {"%F", w.Size()}};
        for (const auto& v : values) {
            // The search starts over after each replacement, as %M can occur twice in one text. It
            // ends because the numbers put in contain no percent sign.
            for (size_t at = detail.find(v.key); at != std::string::npos; at = detail.find(v.key))
                detail.replace(at, 2, std::to_string(v.value));
        }
        // At the data_offset field: 16 bytes into the run.
        EXPECT_EQ(found, (std::vector<std::string>{std::to_string(trun->ByteOffset() + 16) + ":" + detail}));
    }
}

// Parses two files with a version 0 run whose offsets look negative; 0 when
// only the first file's first such offset was reported.
int ParseTwoFilesWithNegativeLookingOffsets()
{
    std::vector<std::string> all;
    for (int file = 0; file < 2; ++file) {
        test::ByteWriter w;
        w.Box("moof", [&] {
            w.Box("traf", [&] {
                test::RunFields run;
                run.version = 0;
                // Only composition offsets are present, and no data offset, so the records start
                // 16 bytes into the run and take 4 bytes each.
                run.flags = 0x000800;
                // The second and third offsets both have the top bit set. Only the second may be
                // reported, which shows that one warning covers the rest of the same run as well
                // as the next file.
                run.samples = {Sample(0, 0, 0, 10), Sample(0, 0, 0, 0xFFFFFFFE), Sample(0, 0, 0, 0xFFFFFFFD)};
                test::WriteRun(w, run);
            });
        });
        test::ParsedFile parsed(w, FILE_KIND_OTHER, false);
        TrackFragmentRunBox* trun = RunOf(parsed);
        for (const std::string& f : test::MarkedFindings(*trun))
            all.push_back(f + " in file " + std::to_string(file));
        // The warning must not change the value: in version 0 the offset stays 4294967294 and does
        // not become -2. The result goes into the same list, so any surprise makes the comparison
        // fail.
        if (trun->RecordCount() != 3 || trun->Sample(1).m_CompositionTimeOffset != 0xFFFFFFFEll)
            all.push_back("unexpected record");
    }
    // The second sample's offset field is 20 bytes into the run at 16.
    const std::vector<std::string> expected = {
        "E BOX .5@16: [trun] box version is 0, expected 1 in file 0",
        "W trun.15@36: value is FFFFFFFE which is -2 as signed\n in file 0",
        "E BOX .5@16: [trun] box version is 0, expected 1 in file 1",
    };
    if (all == expected)
        return 0;
    // The child process can't report through the test's own expectations, so what it found goes to
    // stderr for the parent to show.
    for (const std::string& f : all)
        std::fprintf(stderr, "%s\n", f.c_str());
    return 1;
}

TEST(TrackFragmentRunBox, NegativeLookingOffsetsInVersion0AreReportedOncePerProcess)
{
    // A fresh process: the warning may already have been given in this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The function's result becomes the exit code of the child, so 0 means that both files gave
    // exactly the expected findings.
    EXPECT_EXIT(std::exit(ParseTwoFilesWithNegativeLookingOffsets()), testing::ExitedWithCode(0), "");
}

// The sizes do the work here: steps that grow with the square of a million samples would take so
// long that the test appears to hang.
TEST(TrackFragmentRunBox, AMillionSamplesAndThousandsOfFragmentsInLinearTime)
{
    test::ByteWriter w;
    WriteTracks(w);
    // One large run, then many small fragments; every decode time agrees.
    const uint32_t big = 1000000;
    uint64_t time = 0;
    uint32_t number = 1;
    {
        test::FragmentFields f;
        f.sequenceNumber = number++;
        f.trackId = 2;
        // One tick and one byte per sample make the count, the total duration and the total size
        // the same number.
        f.run = test::RunOf(big, 1, 1);
        // The fragment writer's own data box is left out and one of exactly a million zero bytes
        // is written by hand, so the samples lie inside the file.
        f.writeMdat = false;
        test::WriteFragment(w, f);
        w.Box("mdat", [&] { w.Zeros(big); });
        time += big;
    }
    const uint32_t fragments = 5000;
    for (uint32_t i = 0; i < fragments; ++i) {
        test::FragmentFields f;
        f.sequenceNumber = number++;
        f.trackId = 2;
        // Each fragment starts at the running sum of all durations before it. The sum must be
        // advanced after every fragment, or the later decode times no longer agree.
        f.decodeTime = time;
        f.run = test::RunOf(2, 24000, 1);
        test::WriteFragment(w, f);
        time += 48000;
    }
    test::ParsedFile file(w);
    ASSERT_TRUE(file.Pass2());
    TrackFragmentRunBox* trun = RunOf(file);
    ASSERT_NE(trun, nullptr);
    EXPECT_EQ(trun->RecordCount(), big);
    EXPECT_EQ(trun->m_TotalDuration, big);
    EXPECT_EQ(trun->m_TotalSize, big);
    EXPECT_EQ(trun->Find("Samples").Type(), Property::LIST);
    // The registry is shared by the whole process, so the exact values below also need it to hold
    // nothing from files parsed by earlier tests.
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    // The time reached is 1000000 + 5000 * 48000 = 241000000 ticks, the end of the last fragment
    // and not its start. Looking up with at() throws if track 2 was never entered.
    EXPECT_EQ(registry.m_TrackDecodeTimes.at(2), time);
    // The large fragment counts too, which gives 5001.
    EXPECT_EQ(registry.m_TrafCounts.at(2), fragments + 1);
    // All findings of the file are searched, not only those of the first run, since a decode time
    // could disagree in any of the fragments.
    for (const std::string& code : file.Findings())
        EXPECT_NE(code, "tfdt.1");
}

}  // namespace
