/*
 * Builds small movie files in memory, parses them and compares what a VisualSampleEntryBox
 * records: its fields, its child counts and the exact list of findings with their byte offsets.
 * Most tests describe one entry as a test::VisualEntry, change a few of its members and hand it to
 * ParseVisual, which writes and parses the file and looks the entry up by path. The tables then
 * compare whole finding lists, so an extra, missing or reordered finding fails a row. The entry's
 * results are also checked in the global FileProperties registry, which is shared state and
 * reflects the file parsed last.
 */
#include "sampledesc/VisualSampleEntryBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "sampledesc/SampleEntryFixture.h"
#include "support/BoxFindings.h"

namespace {

// Keeps the parsed file and its entry together: `entry` is a plain pointer into the box tree that
// `file` owns, so it must not be used after `file` is gone or replaced.
struct Parsed {
    std::unique_ptr<test::ParsedFile> file;
    VisualSampleEntryBox* entry = nullptr;
};

// Writes one entry into a file with the given brands and fragments, then parses it. The defaults
// give no extra brands and no fragments, so a test names just what its rule depends on.
Parsed ParseVisual(const test::VisualEntry& e, std::vector<std::string> brands = {},
                   std::vector<test::EntryFile::Fragment> fragments = {})
{
    test::EntryFile f;
    // Captures `e` by reference, which holds because the writer runs inside ParseEntryFile, before
    // this function returns.
    f.entries = [&](test::ByteWriter& w) { test::WriteVisualEntry(w, e); };
    f.brands = std::move(brands);
    f.fragments = std::move(fragments);
    Parsed p;
    p.file = test::ParseEntryFile(f);
    // The cast gives null both when the path leads nowhere and when another class was built for
    // the type, hence the null check in the tests before they touch the entry.
    p.entry = dynamic_cast<VisualSampleEntryBox*>(p.file->Path(test::EntryPath(e.type)));
    return p;
}

// "source.id@offset:detail" with the offset counted from the entry's first byte.
std::string At(const Box* entry, uint64_t offsetInEntry, const std::string& finding)
{
    return test::At(entry->ByteOffset() + offsetInEntry, finding);
}

// Fragments of track 1, each holding `trik` 'trik' boxes.
std::vector<test::EntryFile::Fragment> Fragments(std::vector<int> trikPerFragment, uint32_t trackId = 1)
{
    // An element of 0 still makes a fragment, just one without 'trik'; an empty list makes no
    // fragment. So {1, 0, 1} stands for three fragments holding two 'trik' boxes in total.
    std::vector<test::EntryFile::Fragment> fragments;
    for (int trik : trikPerFragment) {
        // `trik` is captured by value because the writer is stored and runs after this loop is
        // over.
        fragments.push_back({trackId, [trik](test::ByteWriter& w) {
                                 for (int i = 0; i < trik; ++i)
                                     w.FullBox("trik", 0, 0, [&] { w.U8(0x40); });
                             }});
    }
    return fragments;
}

// Many entries of one track: each counts the track's fragments and their
// 'trik' boxes, from records read about once in all, not once per entry.
TEST(VisualSampleEntryBox, ManyEntriesReadTheFragmentsOnce)
{
    // The two numbers differ so that a count of entries cannot pass for a count of fragments.
    const size_t entries = 20, fragments = 30;
    test::VisualEntry e;
    e.type = "avc1";
    test::EntryFile f;
    f.entryCount = entries;
    f.entries = [&](test::ByteWriter& w) {
        for (size_t i = 0; i < entries; ++i)
            test::WriteVisualEntry(w, e);
    };
    f.fragments = Fragments(std::vector<int>(fragments, 1));
    // Belongs to track 2 and has no content writer. If it were counted, m_TrafCount below would be
    // 31 instead of 30.
    f.fragments.push_back({2, nullptr});  // another track's
    test::CountingRecordStore store;
    const std::unique_ptr<test::ParsedFile> file = test::ParseEntryFile(f, store);
    const std::vector<Box*> boxes = test::EntriesOfType(*file, "avc1");
    ASSERT_EQ(boxes.size(), entries);
    for (Box* box : boxes) {
        auto* entry = dynamic_cast<VisualSampleEntryBox*>(box);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->m_TrafCount, int32_t(fragments));
        EXPECT_EQ(entry->m_TrikCount, int32_t(fragments));
    }
    // The limit is 2 * (20 + 30) = 100 reads. Reading all 30 fragments again for each of the 20
    // entries would take at least 600, so the test fails as soon as the cost becomes a product
    // instead of a sum.
    EXPECT_LE(store.Reads(), 2 * (entries + fragments));
}

TEST(VisualSampleEntryBox, ValidEntryRecordsEveryField)
{
    test::VisualEntry e;
    // Three children of different types, so that the counts at the end of the property list show
    // ones and zeros side by side.
    e.children = {"avcC", "btrt", "pasp"};
    Parsed p = ParseVisual(e);
    ASSERT_TRUE(p.file->Pass1());
    ASSERT_NE(p.entry, nullptr);
    EXPECT_EQ(test::OwnFindings(p.entry), std::vector<std::string>());
    const std::string offset = std::to_string(p.entry->ByteOffset());
    // Compares the complete list, so the order in which the properties are recorded is part of the
    // contract. The 16-bit field predefined3 holds -1 and is recorded sign-extended to 64 bits,
    // which prints as 18446744073709551615. There is a count for avcC but none for hvcC, since the
    // coding decides which of the two is recorded.
    EXPECT_EQ(test::PropertyTexts(*p.entry),
              (std::vector<std::string>{
                  "offset=" + offset, "size=" + std::to_string(p.entry->Size()), "type=avc3", "reserved_0=0",
                  "reserved_1=0", "reserved_2=0", "reserved_3=0", "reserved_4=0", "reserved_5=0", "data_ref_index=1",
                  "predefined=0", "reserved1=0", "predefined_0=0", "predefined_1=0", "predefined_2=0", "width=640",
                  "height=360", "horiz_resolution=4718592", "vert_resolution=4718592", "reserved2=0",
                  "frame_count=1", "name_size=10", "compressor_name=AVC Coding", "depth=24",
                  "predefined3=18446744073709551615", "avcC_count=1", "btrt_count=1", "m4ds_count=0",
                  "clap_count=0", "pasp_count=1", "sinf_count=0"}));
    EXPECT_EQ(p.entry->m_Width, 640);
    EXPECT_EQ(p.entry->m_Height, 360);
    EXPECT_EQ(p.entry->m_Format, Box::StringToBoxType("avc3"));
    EXPECT_STREQ(p.entry->m_CompressorName, "AVC Coding");
    // The recorded offset counts from the start of the file, while AT_NAME counts from the entry's
    // first byte, hence the sum.
    EXPECT_EQ(p.entry->m_CompressorNameOffset, p.entry->ByteOffset() + test::AT_NAME);
    EXPECT_EQ(p.entry->Children().size(), 3u);
    // This code is the source shown in front of the entry's own rules, as in "VSEB.2"; rules of a
    // coding carry the coding's name instead, as in "avc3.12".
    EXPECT_EQ(p.entry->BoxErrorSource(), fourCC('V', 'S', 'E', 'B'));
    FileProperties& registry = FileProperties::GlobalFileProperties();
    EXPECT_EQ(registry.m_VideoSampleEntryType, Box::StringToBoxType("avc3"));
    // The registry is indexed by track ID, and the entry belongs to track 1. It holds the same box
    // object that the file tree holds, not a second one.
    EXPECT_EQ(registry.m_SampleEntries[1], p.entry);
}

TEST(VisualSampleEntryBox, FixedFieldRules)
{
    // clang-format off
    struct Case {
        // Each row starts from a valid 'avc3' entry and breaks one kind of field. Depth is
        // reported in hexadecimal, so 0x20 reads "got 20", and the last pre_defined as a signed
        // 16-bit number, so 0xFFFE reads -2. A name length of 40 gives two findings at the same
        // byte: VSEB.4 quotes the 40 that was read, while the coding's rule sees the length after
        // it was limited to 31.
        const char* name;
        std::function<void(test::VisualEntry&)> change;
        std::vector<test::Expected> expected;  // offsets from the entry's first byte
    } const cases[] = {
        {"reserved byte", [](test::VisualEntry& e) { e.reserved[2] = 5; }, {{test::AT_RESERVED + 2, "VSEB.2: Expected 0, got 5"}}},
        {"two reserved bytes", [](test::VisualEntry& e) { e.reserved[0] = 1; e.reserved[5] = 255; },
         {{test::AT_RESERVED, "VSEB.2: Expected 0, got 1"}, {test::AT_RESERVED + 5, "VSEB.2: Expected 0, got 255"}}},
        {"pre_defined", [](test::VisualEntry& e) { e.preDefined = 3; }, {{test::AT_PREDEFINED, "VSEB.1: Expected 0, got 3"}}},
        {"reserved 16 bits", [](test::VisualEntry& e) { e.reserved1 = 0xFFFF; }, {{test::AT_RESERVED1, "VSEB.2: Expected 0, got 65535"}}},
        {"pre_defined words", [](test::VisualEntry& e) { e.preDefined2[1] = 7; e.preDefined2[2] = 0xFFFFFFFF; },
         {{test::AT_PREDEFINED2 + 4, "VSEB.1: Expected 0, got 7"}, {test::AT_PREDEFINED2 + 8, "VSEB.1: Expected 0, got 4294967295"}}},
        {"reserved 32 bits", [](test::VisualEntry& e) { e.reserved2 = 9; }, {{test::AT_RESERVED2, "VSEB.2: Expected 0, got 9"}}},
        {"frame count 0", [](test::VisualEntry& e) { e.frameCount = 0; }, {{test::AT_FRAME_COUNT, "VSEB.3: Expected 1, got 0"}}},
        {"frame count 2", [](test::VisualEntry& e) { e.frameCount = 2; }, {{test::AT_FRAME_COUNT, "VSEB.3: Expected 1, got 2"}}},
        // The name is cut at 31 bytes; its first ten still read "AVC Coding".
        {"name length 40", [](test::VisualEntry& e) { e.nameSize = 40; },
         {{test::AT_NAME_SIZE, "VSEB.4: Expected <= 31, got 40"}, {test::AT_NAME_SIZE, "avc3.12: compressor name size read is (31)"}}},
        {"name length 255", [](test::VisualEntry& e) { e.nameSize = 255; },
         {{test::AT_NAME_SIZE, "VSEB.4: Expected <= 31, got 255"}, {test::AT_NAME_SIZE, "avc3.12: compressor name size read is (31)"}}},
        {"depth", [](test::VisualEntry& e) { e.depth = 0x20; }, {{test::AT_DEPTH, "VSEB.5: Expected 0x18, got 20"}}},
        {"depth 0", [](test::VisualEntry& e) { e.depth = 0; }, {{test::AT_DEPTH, "VSEB.5: Expected 0x18, got 00"}}},
        {"last pre_defined 0", [](test::VisualEntry& e) { e.preDefined3 = 0; }, {{test::AT_PREDEFINED3, "VSEB.1:  Expected -1, read 0"}}},
        {"last pre_defined -2", [](test::VisualEntry& e) { e.preDefined3 = 0xFFFE; }, {{test::AT_PREDEFINED3, "VSEB.1:  Expected -1, read -2"}}},
        {"last pre_defined 1", [](test::VisualEntry& e) { e.preDefined3 = 1; }, {{test::AT_PREDEFINED3, "VSEB.1:  Expected -1, read 1"}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Adds the row's name to a failure message; without it a failing line could not be told
        // apart from the other rows.
        SCOPED_TRACE(c.name);
        test::VisualEntry e;
        c.change(e);
        Parsed p = ParseVisual(e);
        ASSERT_TRUE(p.file->Pass1());
        ASSERT_NE(p.entry, nullptr);
        // InBox turns the row's offsets, relative to the entry, into the absolute ones that
        // findings carry.
        EXPECT_EQ(test::OwnFindings(p.entry), test::InBox(p.entry, c.expected));
        // None of them stops the parse: the children are read.
        EXPECT_EQ(p.entry->Children().size(), 1u);
    }
}

TEST(VisualSampleEntryBox, CompressorNameBufferAndLength)
{
    // A length byte over the limit with all 31 name bytes in use, the fullest the name can be.
    test::VisualEntry e;
    e.nameSize = 40;
    e.name = std::string(31, 'N');
    Parsed p = ParseVisual(e);
    ASSERT_NE(p.entry, nullptr);
    // The member holds the limited length, whereas the name_size property below keeps the 40 found
    // in the file. Code that needs the usable length has to take the member.
    EXPECT_EQ(p.entry->m_CompressorNameSize, 31);
    // Building a string from the buffer works only if a zero follows the 31st character, so the
    // buffer needs room for at least 32 bytes.
    EXPECT_EQ(std::string(p.entry->m_CompressorName), std::string(31, 'N'));
    EXPECT_EQ(p.entry->Find("name_size").StringValue(), "40");
    EXPECT_EQ(p.entry->Find("compressor_name").StringValue(), std::string(31, 'N'));

    // The length byte decides where the name ends, whatever the bytes hold.
    e.nameSize = 3;
    e.name = "AVC Coding";
    // The assignment replaces the first file, so the previous p.entry no longer points to a live
    // box.
    p = ParseVisual(e);
    ASSERT_NE(p.entry, nullptr);
    EXPECT_STREQ(p.entry->m_CompressorName, "AVC");
    // Just the byte at index 3, the blank of "AVC Coding", became the terminator. The bytes behind
    // it stay as read, so the buffer must be used as a string or with its length, not as a cleared
    // array.
    EXPECT_EQ(std::memcmp(p.entry->m_CompressorName, "AVC\0Coding", 10), 0);
}

TEST(VisualSampleEntryBox, WrongParent)
{
    // An entry standing in the sample table itself, beside the sample description.
    test::ByteWriter w;
    test::TrackParts track;
    // Runs later, inside WriteMovieWithTrack, and writes to the same `w` that function is filling,
    // so the boxes land in the sample table being written.
    track.stbl = [&] {
        test::WriteEmptyTable(w, "stsd");
        test::WriteVisualEntry(w, test::VisualEntry());
    };
    test::WriteMovieWithTrack(w, track);
    test::ParsedFile file(w);
    auto* entry = dynamic_cast<VisualSampleEntryBox*>(file.Path("moov.trak.mdia.minf.stbl.avc3"));
    ASSERT_NE(entry, nullptr);
    // The wrong parent costs one finding and nothing more: the coding rules find nothing to
    // report, just as for an entry in its proper place.
    EXPECT_EQ(test::OwnFindings(entry),
              (std::vector<std::string>{At(entry, 0, "FILE.10: [avc3] box expects [stsd] as parent, found [stbl]")}));
    // Fields and children are read all the same.
    EXPECT_EQ(entry->m_Width, 640);
    EXPECT_EQ(entry->Children().size(), 1u);
}

TEST(VisualSampleEntryBox, CodingRules)
{
    // clang-format off
    struct Case {
        // Rows default to 'avc3' with the name "AVC Coding", ten characters long. The tables show
        // the codings' opposite wishes: 'avc3' and 'hev1' report a 'trik', while 'avc1' reports
        // when the totals of 'trik' and 'traf' differ or when there are no fragments. For {2, 1}
        // it finds 3 against 2. Every 'avc1' row also carries avc1.12.
        const char* name;
        std::function<void(test::VisualEntry&)> change;
        std::vector<int> trikPerFragment;  // one fragment of track 1 per element
        std::vector<std::string> expected;  // "source.id@offset:detail"; E = the entry's offset, written as +n
    } const cases[] = {
        {"avc3", [](test::VisualEntry&) {}, {}, {}},
        {"avc3 with fragments without trik", [](test::VisualEntry&) {}, {0, 0}, {}},
        {"avc3 with one trik", [](test::VisualEntry&) {}, {0, 1}, {"avc3.11@0:"}},
        {"avc3 without avcC", [](test::VisualEntry& e) { e.children = {}; }, {}, {"avc3.1@+0:"}},
        {"avc3 with two avcC", [](test::VisualEntry& e) { e.children = {"avcC", "avcC"}; }, {}, {"avc3.1@+0:"}},
        {"avc3 with hvcC", [](test::VisualEntry& e) { e.children = {"hvcC"}; }, {}, {"avc3.1@+0:"}},
        {"avc3 short name", [](test::VisualEntry& e) { e.nameSize = 9; e.name = "AVC Codin"; }, {},
         {"avc3.12@+50:compressor name size read is (9)", "avc3.9@+51:did not find AVC Coding"}},
        {"avc3 other name", [](test::VisualEntry& e) { e.name = "avc coding"; }, {}, {"avc3.9@+51:did not find AVC Coding"}},
        {"avc3 empty name", [](test::VisualEntry& e) { e.nameSize = 0; e.name = ""; }, {},
         {"avc3.12@+50:compressor name size read is (0)", "avc3.9@+51:did not find AVC Coding"}},
        // The length byte cuts the name inside the compared bytes.
        {"avc3 name cut by its length", [](test::VisualEntry& e) { e.nameSize = 4; }, {},
         {"avc3.12@+50:compressor name size read is (4)", "avc3.9@+51:did not find AVC Coding"}},
        {"avc1 with a trik in every fragment", [](test::VisualEntry& e) { e.type = "avc1"; }, {1, 1, 1}, {"avc1.12@+0:"}},
        {"avc1 without fragments", [](test::VisualEntry& e) { e.type = "avc1"; }, {},
         {"avc1.12@+0:", "avc1.11@0:found 0 [trik] boxes and 0 [traf] boxes"}},
        {"avc1 with a fragment short of trik", [](test::VisualEntry& e) { e.type = "avc1"; }, {1, 0, 1},
         {"avc1.12@+0:", "avc1.11@0:found 2 [trik] boxes and 3 [traf] boxes"}},
        {"avc1 with two trik in one fragment", [](test::VisualEntry& e) { e.type = "avc1"; }, {2, 1},
         {"avc1.12@+0:", "avc1.11@0:found 3 [trik] boxes and 2 [traf] boxes"}},
        {"avc1 15-byte name beginning with the recommended one",
         [](test::VisualEntry& e) { e.type = "avc1"; e.nameSize = 15; e.name = "AVC Coding 2015"; }, {1},
         {"avc1.12@+0:", "avc1.13@+50:compressor name size read is (15)"}},
        {"avc1 without avcC", [](test::VisualEntry& e) { e.type = "avc1"; e.children = {}; }, {1},
         {"avc1.12@+0:", "avc1.1@+0:"}},
        {"hev1", [](test::VisualEntry& e) { e.type = "hev1"; e.children = {"hvcC"}; e.nameSize = 11; e.name = "HEVC Coding"; }, {0}, {}},
        {"hev1 with trik", [](test::VisualEntry& e) { e.type = "hev1"; e.children = {"hvcC"}; e.nameSize = 11; e.name = "HEVC Coding"; }, {1},
         {"hev1.11@0:"}},
        {"hev1 with avcC", [](test::VisualEntry& e) { e.type = "hev1"; e.nameSize = 11; e.name = "HEVC Coding"; }, {},
         {"hev1.1@+0:"}},
        {"hev1 with the AVC name", [](test::VisualEntry& e) { e.type = "hev1"; e.children = {"hvcC"}; }, {},
         {"hev1.12@+50:compressor name size read is (10)", "hev1.9@+51:did not find HEVC Coding"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::VisualEntry e;
        c.change(e);
        Parsed p = ParseVisual(e, {}, Fragments(c.trikPerFragment));
        ASSERT_TRUE(p.file->Pass1());
        ASSERT_NE(p.entry, nullptr);
        std::vector<std::string> expected;
        for (const std::string& finding : c.expected) {
            // Translates the table's relative offsets. A finding marked "@+" is placed in the
            // entry; one with a plain "@0" concerns the file's fragments rather than a byte of the
            // entry and is taken over as it stands.
            const size_t plus = finding.find("@+");
            if (plus == std::string::npos) {
                expected.push_back(finding);
                continue;
            }
            // For "avc3.12@+50:compressor..." `plus` is 7 and `colon` is 11, so the substring from
            // 9 with length 2 is "50". With the entry at byte 600 the result is
            // "avc3.12@650:compressor...".
            const size_t colon = finding.find(':', plus);
            const uint64_t offset = p.entry->ByteOffset() + std::stoull(finding.substr(plus + 2, colon - plus - 2));
            expected.push_back(finding.substr(0, plus) + "@" + std::to_string(offset) + finding.substr(colon));
        }
        EXPECT_EQ(test::OwnFindings(p.entry), expected);
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_VideoSampleEntryType, Box::StringToBoxType(e.type.c_str()));
        // Fragments without a 'trik' count too, so the row {0, 0} must give 2 here.
        EXPECT_EQ(p.entry->m_TrafCount, int32_t(c.trikPerFragment.size()));
    }
}

TEST(VisualSampleEntryBox, OnlyTheTracksOwnFragmentsCount)
{
    test::VisualEntry e;
    e.type = "avc1";
    // Fragments of another track with 'trik' boxes, and one of this track.
    std::vector<test::EntryFile::Fragment> fragments = Fragments({1, 1}, 2);
    std::vector<test::EntryFile::Fragment> own = Fragments({1});
    fragments.push_back(own[0]);
    Parsed p = ParseVisual(e, {}, fragments);
    ASSERT_NE(p.entry, nullptr);
    EXPECT_EQ(p.entry->m_TrafCount, 1);
    EXPECT_EQ(p.entry->m_TrikCount, 1);
    EXPECT_EQ(test::OwnFindings(p.entry), (std::vector<std::string>{At(p.entry, 0, "avc1.12:")}));
}

TEST(VisualSampleEntryBox, ChildBoxCountsAndOrder)
{
    // clang-format off
    struct Case {
        // Findings 2, 3, 4 and 6 stand for a repeated btrt, m4ds, clap and pasp, and 8 for a box
        // the entry does not expect, once per box. Findings 5 and 7 say that clap or pasp comes
        // too early: in {avcC, clap, btrt} the clap precedes a btrt, giving 5. Finding 8 comes
        // first in the list because the misplaced boxes are reported after the unknown ones.
        std::vector<std::string> children;
        std::vector<std::string> expected;  // findings of the coding ('avc3' or 'hev1'), all at the entry's offset
    } const cases[] = {
        {{"avcC", "btrt", "clap", "pasp"}, {}},
        {{"avcC", "clap", "pasp"}, {}},
        {{"avcC", "m4ds", "btrt", "clap", "pasp"}, {}},
        {{"avcC", "clap", "btrt"}, {"5"}},
        {{"avcC", "pasp", "m4ds"}, {"7"}},
        {{"avcC", "clap", "pasp", "btrt"}, {"5", "7"}},
        {{"avcC", "btrt", "btrt"}, {"2"}},
        {{"avcC", "m4ds", "m4ds"}, {"3"}},
        {{"avcC", "clap", "clap"}, {"4"}},
        {{"avcC", "pasp", "pasp"}, {"6"}},
        {{"avcC", "abcd"}, {"8"}},
        {{"avcC", "stsl", "abcd"}, {"8", "8"}},
        // An unknown box moves the limit for 'clap' and 'pasp' as well.
        {{"avcC", "clap", "abcd"}, {"8", "5"}},
        {{"avcC", "abcd", "clap", "pasp"}, {"8"}},
        // A protection box is counted, never misplaced.
        {{"avcC", "clap", "sinf"}, {}},
    };
    // clang-format on
    for (const char* coding : {"avc3", "hev1"}) {
        // Runs the same table for both codings, since the rules share their numbers and differ
        // only in the source name. 'avc1' would add its own findings to every row, as no fragments
        // are written here.
        for (const auto& c : cases) {
            std::string trace = coding;
            for (const std::string& child : c.children)
                trace += " " + child;
            SCOPED_TRACE(trace);
            test::VisualEntry e;
            e.type = coding;
            e.children = c.children;
            const bool hevc = e.type == "hev1";
            if (hevc) {
                // Every row begins with avcC, so index 0 exists and is the configuration box to
                // exchange. Left as avcC, and with the AVC name, each row would also report
                // hev1.1, hev1.12 and hev1.9.
                e.children[0] = "hvcC";
                e.nameSize = 11;
                e.name = "HEVC Coding";
            }
            Parsed p = ParseVisual(e);
            ASSERT_NE(p.entry, nullptr);
            std::vector<std::string> expected;
            for (const std::string& id : c.expected)
                expected.push_back(At(p.entry, 0, std::string(coding) + "." + id + ":"));
            EXPECT_EQ(test::OwnFindings(p.entry), expected);
            // Takes the expected number from the row itself, as text because the properties are
            // compared by their string value. A box counts even when it is repeated or misplaced.
            auto count = [&](const char* type) {
                return std::to_string(std::count(c.children.begin(), c.children.end(), std::string(type)));
            };
            EXPECT_EQ(p.entry->Find("btrt_count").StringValue(), count("btrt"));
            EXPECT_EQ(p.entry->Find("m4ds_count").StringValue(), count("m4ds"));
            EXPECT_EQ(p.entry->Find("clap_count").StringValue(), count("clap"));
            EXPECT_EQ(p.entry->Find("pasp_count").StringValue(), count("pasp"));
            EXPECT_EQ(p.entry->Find("sinf_count").StringValue(), count("sinf"));
            EXPECT_EQ(p.entry->Find(hevc ? "hvcC_count" : "avcC_count").StringValue(), "1");
            // Looking up a property that was not recorded gives one of type BAD. The other
            // coding's configuration box has no count at all, not a count of 0.
            EXPECT_EQ(p.entry->Find(hevc ? "avcC_count" : "hvcC_count").Type(), Property::BAD);
        }
    }
}

TEST(VisualSampleEntryBox, StreamingBrandWantsInBandParameterSets)
{
    // clang-format off
    struct Case {
        // The rule depends on the brand cfd4 and the coding together: 'avc3' satisfies it, 'avc1'
        // and 'hev1' do not, and with cfd1 or cfd5 instead neither of those two is reported.
        const char* type;
        std::vector<std::string> brands;
        bool expectVseb8;
    } const cases[] = {
        {"avc3", {"ccff", "cfd4"}, false},
        {"avc1", {"ccff", "cfd4"}, true},
        {"hev1", {"cfd4"}, true},
        {"avc1", {"ccff", "cfd1"}, false},
        {"hev1", {"cfd5"}, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.expectVseb8 ? " with" : " without"));
        test::VisualEntry e;
        e.type = c.type;
        Parsed p = ParseVisual(e, c.brands, Fragments({1}));
        ASSERT_NE(p.entry, nullptr);
        // Other findings are expected here, for instance hev1.11 because of the 'trik' and hev1.1
        // because of the default avcC, so the list is searched for VSEB.8 instead of being
        // compared whole.
        const std::vector<std::string> findings = test::OwnFindings(p.entry);
        const std::string vseb8 = At(p.entry, 0, "VSEB.8:");
        // Stops a row that expects the finding but got none, with a clearer failure than the
        // comparisons below would give.
        ASSERT_FALSE(findings.empty() && c.expectVseb8);
        // The brand rule comes before every rule of the coding.
        EXPECT_EQ(!findings.empty() && findings[0] == vseb8, c.expectVseb8);
        // The check above looks at the first place only; this one makes sure the finding is
        // neither repeated nor hidden further down.
        EXPECT_EQ(std::count(findings.begin(), findings.end(), vseb8), c.expectVseb8 ? 1 : 0);
    }
}

TEST(VisualSampleEntryBox, EncryptedEntryTakesTheOriginalCoding)
{
    // clang-format off
    struct Case {
        // The box type stays 'encv', but once the original format is known the rules and source
        // names of that coding apply, as in avc1.12. For 'hvc1' the two results part: m_Format
        // takes the value while the registry stays at "none", and no coding rule runs. VSEB.8 is
        // reported whether or not an original format was found.
        const char* name;
        std::vector<std::string> children;
        std::string originalFormat;
        std::vector<std::string> brands;
        const char* format;         // m_Format after pass 2
        const char* registryType;   // m_VideoSampleEntryType after pass 2
        std::vector<std::string> expected;
    } const cases[] = {
        {"frma avc1", {"avcC", "sinf"}, "avc1", {}, "avc1", "avc1", {"avc1.12:"}},
        {"frma avc3", {"avcC", "sinf"}, "avc3", {}, "avc3", "avc3", {}},
        {"frma hev1 without hvcC", {"avcC", "sinf"}, "hev1", {}, "hev1", "hev1",
         {"hev1.1:", "hev1.12:compressor name size read is (10)", "hev1.9:did not find HEVC Coding"}},
        {"no sinf", {"avcC"}, "", {}, "encv", "none", {"VSEB.7:Found no [sinf] boxes, expected at least 1"}},
        {"no sinf, streaming brand", {"avcC"}, "", {"cfd4"}, "encv", "none",
         {"VSEB.8:", "VSEB.7:Found no [sinf] boxes, expected at least 1"}},
        {"sinf without frma", {"avcC", "sinf"}, "", {}, "encv", "none", {}},
        {"frma hvc1", {"avcC", "sinf"}, "hvc1", {}, "hvc1", "none", {}},
        {"frma hvc1, streaming brand", {"avcC", "sinf"}, "hvc1", {"cfd4"}, "hvc1", "none", {"VSEB.8:"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::VisualEntry e;
        // The path used for the lookup is built from this type, not from the original format.
        e.type = "encv";
        e.children = c.children;
        e.originalFormat = c.originalFormat;
        // 'avc1' wants a 'trik' in every fragment, the others none.
        Parsed p = ParseVisual(e, c.brands, Fragments({c.originalFormat == "avc1" ? 1 : 0}));
        ASSERT_NE(p.entry, nullptr);
        EXPECT_EQ(p.entry->m_Format, Box::StringToBoxType(c.format));
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_VideoSampleEntryType, Box::StringToBoxType(c.registryType));
        std::vector<std::string> expected;
        for (const std::string& finding : c.expected) {
            // Every finding here is at the entry's offset, except those about the name.
            const bool size = finding.find("size read") != std::string::npos;
            const bool name = finding.find("did not find") != std::string::npos;
            // Picks the offset from the wording: "size read" belongs to the length byte, "did not
            // find" to the name's first byte. "Found no [sinf] boxes" matches neither and stays at
            // the entry's start.
            expected.push_back(At(p.entry, size ? test::AT_NAME_SIZE : name ? test::AT_NAME : 0, finding));
        }
        EXPECT_EQ(test::OwnFindings(p.entry), expected);
    }
}

TEST(VisualSampleEntryBox, CodingWithoutAClassOfItsOwn)
{
    // The factory never builds this class for 'hvc1'; built directly, the
    // entry names the coding it does not know.
    test::ByteWriter w;
    test::VisualEntry e;
    e.type = "hvc1";
    test::WriteVisualEntry(w, e);
    // The registry is global and the entry is built here by hand, so a coding left by an earlier
    // test has to be cleared before the last check can mean anything.
    FileProperties::GlobalFileProperties().Reset();
    BitReader reader(w.Data(), w.Size());
    // With a null parent the parent check reports the type as [XXXX]. The entry starts at byte 0
    // of the buffer, which is why both findings are at 0.
    VisualSampleEntryBox entry(&reader, "hvc1", nullptr);
    ASSERT_TRUE(entry.Parse());
    // The second pass is called by hand, after the first, because no file object drives the passes
    // here.
    ASSERT_TRUE(entry.ParsePass2());
    EXPECT_EQ(test::OwnFindings(&entry),
              (std::vector<std::string>{"FILE.10@0:[hvc1] box expects [stsd] as parent, found [XXXX]",
                                        "VSEB.6@0:found hvc1"}));
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_VideoSampleEntryType, fourCC('n', 'o', 'n', 'e'));
}

TEST(VisualSampleEntryBox, EntryShorterThanItsFields)
{
    // clang-format off
    struct Case {
        // The payload is what follows the 8-byte box header. The shared fields take 8 bytes and
        // the visual ones 70 more. A payload of 5 lacks 3 bytes of the shared part; from 8 on the
        // message counts against all 78, so 60 bytes are 18 too few. The rule avc3.1 follows
        // because no child was read.
        const char* name;
        size_t payloadBytes;
        std::vector<std::string> expected;  // all at the entry's offset
        bool sharedFieldsRead;
    } const cases[] = {
        {"cut inside the shared fields", 5, {"BOX .4:[avc3] box, found 3 too few bytes", "avc3.1:"}, false},
        {"cut after the shared fields", 8, {"BOX .4:[avc3] box, found 70 too few bytes", "avc3.1:"}, true},
        {"cut inside the name", 60, {"BOX .4:[avc3] box, found 18 too few bytes", "avc3.1:"}, true},
        {"cut before the last field", 77, {"BOX .4:[avc3] box, found 1 too few bytes", "avc3.1:"}, true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::VisualEntry e;
        e.payloadBytes = c.payloadBytes;
        Parsed p = ParseVisual(e);
        ASSERT_TRUE(p.file->Pass1());
        ASSERT_NE(p.entry, nullptr);
        std::vector<std::string> expected;
        for (const std::string& finding : c.expected)
            expected.push_back(At(p.entry, 0, finding));
        EXPECT_EQ(test::OwnFindings(p.entry), expected);
        // Compares two truth values, so the rows where the field must be absent are checked as
        // strictly as those where it must be present.
        EXPECT_EQ(p.entry->Find("data_ref_index").Type() == Property::INTEGER, c.sharedFieldsRead);
        // No field of the visual entry is read from a box too short for all of them.
        EXPECT_EQ(p.entry->Find("predefined").Type(), Property::BAD);
        EXPECT_EQ(p.entry->Find("compressor_name").Type(), Property::BAD);
        EXPECT_EQ(p.entry->Children().size(), 0u);
        // The box ends where it says; nothing of it leaks into the next box.
        EXPECT_EQ(test::OwnFindings(p.file->Path("moov.trak.mdia.minf.stbl.stsd")), std::vector<std::string>());
        // Still the track's entry and coding.
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_SampleEntries[1], p.entry);
    }
}

TEST(VisualSampleEntryBox, ZeroSizedChildEndsTheEntrysChildren)
{
    // The entry's fields, then an 'avcC' whose size field is 0.
    test::VisualEntry e;
    // No children, so the writer below produces the header and the fields and nothing else.
    e.children = {};
    test::ByteWriter fields;
    test::WriteVisualEntry(fields, e);
    test::EntryFile f;
    f.entries = [&](test::ByteWriter& w) {
        // Drops the 8 header bytes of the prepared entry and lets Box write new ones, whose size
        // then includes the appended child. The child is 12 bytes: a size of 0, its type and four
        // bytes of content.
        w.Box("avc3", [&] { w.Bytes(fields.Data() + 8, fields.Size() - 8).U32(0).FourCC("avcC").U32(0); });
    };
    // The capture has to be ended by GetCapturedStderr before another one starts. The parse must
    // report the problem as a finding and print nothing.
    testing::internal::CaptureStderr();
    auto file = test::ParseEntryFile(f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The entry stays, with the finding at the child and no children; the
    // track goes on.
    const Box* entry = file->Path(test::EntryPath("avc3"));
    ASSERT_NE(entry, nullptr);
    const std::vector<std::string> findings = test::OwnFindings(entry);
    // The new header is as long as the dropped one, so the child starts exactly fields.Size()
    // bytes into the entry. The list is searched, not compared whole, since other findings may
    // stand beside this one.
    EXPECT_NE(std::find(findings.begin(), findings.end(), At(entry, fields.Size(), "BOX .2:")), findings.end())
        << testing::PrintToString(findings);
    EXPECT_EQ(entry->Children().size(), 0u);
    // The sample table's next box is found only if parsing resumes at the end given by the
    // enclosing boxes, not by the child's size of 0.
    EXPECT_NE(file->Path("moov.trak.mdia.minf.stbl.stts"), nullptr);
}

}  // namespace
