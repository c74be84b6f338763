/*
 * Tests edit lists in three stages: reading the entries within the limits of the box, checking
 * durations and rates against the track's samples, and running the whole analysis as a separate
 * process. Reading enters each box in the global FileProperties registry, and well-formed lists
 * with a track ID also in a map by track. The later check takes the movie timescale and the summed
 * fragment durations from that registry, and the handler and media timescale from the boxes around
 * the list. The registry is shared by the whole process, so the fixtures clear it between tests.
 */
#include "boxes/EditListBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/TempDir.h"
#include "support/TrackFixture.h"
#include "support/VerifierOutput.h"

namespace {

// Holds an edit in the widths of version 1. WriteEdits cuts the two times to 32 bits for other
// versions, so a media time of -1 becomes 0xFFFFFFFF there.
struct Edit {
    uint64_t segmentDuration;
    int64_t mediaTime;
    int16_t rateInteger;
    int16_t rateFraction;
};

// The payload after version and flags: entry_count, then the edits in the
// layout of the version.
void WriteEdits(test::ByteWriter& w, unsigned version, uint32_t count, const std::vector<Edit>& edits)
{
    // The count is the caller's and is not taken from `edits`, so a test can claim more entries
    // than it writes.
    w.U32(count);
    for (const Edit& e : edits) {
        // A version 1 edit takes 8 + 8 + 2 + 2 = 20 bytes, the other layout 4 + 4 + 2 + 2 = 12.
        // The sizes in the expected "needs ... bytes" findings are multiples of these.
        if (version == 1)
            w.U64(e.segmentDuration).U64(uint64_t(e.mediaTime));
        else
            w.U32(uint32_t(e.segmentDuration)).U32(uint32_t(e.mediaTime));
        w.U16(uint16_t(e.rateInteger)).U16(uint16_t(e.rateFraction));
    }
}

// The findings of one box from the `from`-th on.
std::vector<std::string> FindingsSince(const Box* box, size_t from)
{
    std::vector<std::string> all = test::OwnFindings(box);
    // The start is limited to the list's size, so nothing new gives an empty list instead of an
    // iterator past the end. Callers pass the number of errors before a check, which relies on one
    // string per error in the same order.
    return std::vector<std::string>(all.begin() + std::min(from, all.size()), all.end());
}

// Reads a 'trak' box child by child, the way its own parse does, so that an
// edit list read after the track header finds it.
class EditListRead : public testing::Test {
protected:
    void SetUp() override { FileProperties::GlobalFileProperties().Reset(); }
    void TearDown() override
    {
        // The registry holds plain pointers to edit list boxes, so it is cleared together with the
        // tree that owns them; the next test would otherwise meet pointers to boxes that are gone.
        m_Trak.reset();
        FileProperties::GlobalFileProperties().Reset();
        Box::ReleaseDiscardedBoxes();
    }

    // Writes a 'trak' with the given content and returns its edit list, or null if there is none.
    // The box belongs to m_Trak, and the next call replaces that tree, so a pointer from an
    // earlier call must not be used after it.
    EditListBox* ReadTrack(const std::function<void(test::ByteWriter&)>& content)
    {
        m_Writer = test::ByteWriter();
        m_Writer.Box("trak", [&] { content(m_Writer); });
        m_Reader.reset(new BitReader(m_Writer.Data(), m_Writer.Size()));
        m_Trak = Box::Create(m_Reader.get(), nullptr);
        // The qualified name bypasses the virtual call, so the track's own parse does not run and
        // the children are left for the loop below.
        m_Trak->Box::Parse();
        while (m_Reader->BytePosition() < m_Trak->EndByteOffset()) {
            const uint64_t start = m_Reader->BytePosition();
            Box* child = Box::Create(m_Reader.get(), m_Trak.get()).release();
            // The child is parsed before it joins the list, so while it reads, its parent's
            // children are just the boxes that came before it. The track ID tests depend on this
            // order.
            child->Parse();
            // The list takes over the pointer that release() gave up above.
            m_Trak->Children().push_back(child);
            // Moves to the child's stated end, in bits, however much the child has read. A list
            // that stops early, as with a count that does not fit, would otherwise make the next
            // box start in the wrong place.
            m_Reader->SetBitPosition((start + child->Size()) * 8);
        }
        Box* elst = m_Trak->FirstBoxInPath("edts.elst");
        // Falls back to an 'elst' directly under 'trak', which the test without an edit box needs.
        return dynamic_cast<EditListBox*>(elst ? elst : m_Trak->FirstChildOfType(fourCC('e', 'l', 's', 't')));
    }

    static constexpr uint32_t TRACK_ID = 7;
    // Members are destroyed in reverse order, so the tree goes before the reader and the reader
    // before the writer whose bytes it was given.
    test::ByteWriter m_Writer;
    std::unique_ptr<BitReader> m_Reader;
    std::unique_ptr<Box> m_Trak;
};

struct ReadCase {
    const char* name;
    unsigned version;
    std::function<void(test::ByteWriter&)> payload;  // after version and flags
    const char* entryCount;                          // the property's text; null when not read
    // Numbers appear as unsigned 64-bit text: -1 reads 18446744073709551615, and a rate of -32768
    // reads 2^64 - 32768 = 18446744073709518848.
    std::vector<std::vector<std::string>> entries;   // the four texts of each "entry[%d]"
    std::vector<test::Expected> expected;
    // Tells whether the list must be in the registry's map by track. Any finding in these cases,
    // even just a count of 2 or an unexpected version, keeps it out.
    bool wellFormed;
};

// The count is held against the rest of the box before any entry is read: 4294967295 x 12 =
// 51539607540 bytes, or x 20 = 85899345900 in version 1. If it does not fit, no entry is recorded,
// not even those that are complete. A count other than 1 gives elst.1 but the entries are still
// read when they fit. Version 2 is reported and then read with the 32-bit layout.
TEST_F(EditListRead, EntriesAreRecordedAndCountsBoundedByTheBox)
{
    // entry_count is at byte 12 of the box.
    // clang-format off
    const ReadCase cases[] = {
        {"one edit", 0, [](test::ByteWriter& w) { WriteEdits(w, 0, 1, {{150, 0, 1, 0}}); },
         "1", {{"150", "0", "1", "0"}}, {}, true},
        {"one edit, 64-bit fields", 1, [](test::ByteWriter& w) { WriteEdits(w, 1, 1, {{uint64_t(1) << 40, -1, 1, 0}}); },
         "1", {{"1099511627776", "18446744073709551615", "1", "0"}}, {}, true},
        {"media_time of all ones in 32 bits", 0, [](test::ByteWriter& w) { WriteEdits(w, 0, 1, {{150, int64_t(0xFFFFFFFF), 1, 0}}); },
         "1", {{"150", "18446744073709551615", "1", "0"}}, {}, true},
        {"negative rates", 0, [](test::ByteWriter& w) { WriteEdits(w, 0, 1, {{150, 0, -1, -32768}}); },
         "1", {{"150", "0", "18446744073709551615", "18446744073709518848"}}, {}, true},
        {"two edits", 0, [](test::ByteWriter& w) { WriteEdits(w, 0, 2, {{100, 0, 1, 0}, {50, 25, 2, 3}}); },
         "2", {{"100", "0", "1", "0"}, {"50", "25", "2", "3"}}, {{12, "elst.1: found 2"}}, false},
        {"no edits", 0, [](test::ByteWriter& w) { WriteEdits(w, 0, 0, {}); },
         "0", {}, {{12, "elst.1: found 0"}}, false},
        {"count of all ones", 0, [](test::ByteWriter& w) { WriteEdits(w, 0, 0xFFFFFFFF, {{150, 0, 1, 0}}); },
         "4294967295", {},
         {{12, "elst.1: found 4294967295"},
          {12, "BOX .4: [elst] box, entry_count 4294967295 needs 51539607540 bytes, only 12 left in the box"}}, false},
        {"count of all ones, 64-bit fields", 1, [](test::ByteWriter& w) { WriteEdits(w, 1, 0xFFFFFFFF, {{150, 0, 1, 0}}); },
         "4294967295", {},
         {{12, "elst.1: found 4294967295"},
          {12, "BOX .4: [elst] box, entry_count 4294967295 needs 85899345900 bytes, only 20 left in the box"}}, false},
        {"truncated edit", 0, [](test::ByteWriter& w) { w.U32(1).U32(150).U32(0); },
         "1", {}, {{12, "BOX .4: [elst] box, entry_count 1 needs 12 bytes, only 8 left in the box"}}, false},
        {"32-bit edit in a version 1 box", 1, [](test::ByteWriter& w) { WriteEdits(w, 0, 1, {{150, 0, 1, 0}}); },
         "1", {}, {{12, "BOX .4: [elst] box, entry_count 1 needs 20 bytes, only 12 left in the box"}}, false},
        {"no room for the count", 0, [](test::ByteWriter& w) { w.U16(0); },
         nullptr, {}, {{12, "BOX .4: [elst] box ends before its entry_count field"}}, false},
        {"version 2 keeps the 32-bit layout", 2, [](test::ByteWriter& w) { WriteEdits(w, 0, 1, {{150, 0, 1, 0}}); },
         "1", {{"150", "0", "1", "0"}}, {{0, "BOX .5: [elst] box version is 2, expected 0 or 1"}}, false},
    };
    // clang-format on
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        FileProperties& registry = FileProperties::GlobalFileProperties();
        // Cleared for every case, because the comparison below expects the list of edit list boxes
        // to hold this one alone.
        registry.Reset();
        EditListBox* elst = ReadTrack([&](test::ByteWriter& w) {
            test::WriteTrackHeader(w, TRACK_ID);
            w.Box("edts", [&] { w.FullBox("elst", c.version, 0, [&] { c.payload(w); }); });
        });
        ASSERT_NE(elst, nullptr);
        EXPECT_EQ(test::OwnFindings(elst), test::InBox(elst, c.expected));
        if (c.entryCount) {
            EXPECT_EQ(elst->Find("entry_count").StringValue(), c.entryCount);
            EXPECT_EQ(std::to_string(elst->m_EntryCount), c.entryCount);
        } else {
            // When the box ends before the count, the property must be absent and not show a 0.
            EXPECT_EQ(elst->Find("entry_count").Type(), Property::BAD);
        }

        ASSERT_EQ(elst->m_Entries.size(), c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const Property list = test::MapProperty(*elst, "entry[" + std::to_string(i) + "]");
            ASSERT_EQ(list.Type(), Property::LIST);
            std::vector<std::string> names, texts;
            for (const Property& p : list.ListValue()) {
                names.push_back(p.Name());
                texts.push_back(p.StringValue());
            }
            EXPECT_EQ(names, (std::vector<std::string>{"segment_duration", "mediaTime", "media_rate_integer",
                                                       "media_rate_fraction"}));
            EXPECT_EQ(texts, c.entries[i]);
            const EditListBox::entryInfo& entry = elst->m_Entries[i];
            EXPECT_EQ(entry.index, i);
            EXPECT_EQ(std::to_string(entry.segment_duration), c.entries[i][0]);
            // For the 32-bit layout this also shows that 0xFFFFFFFF was widened as a signed value:
            // the stored media time is -1, not 4294967295.
            EXPECT_EQ(std::to_string(uint64_t(entry.media_time)), c.entries[i][1]);
            // The step through int64_t spreads the sign of the 16-bit rate first, so that -1
            // prints as the property does.
            EXPECT_EQ(std::to_string(uint64_t(int64_t(entry.media_rate_integer))), c.entries[i][2]);
            EXPECT_EQ(std::to_string(uint64_t(int64_t(entry.media_rate_fraction))), c.entries[i][3]);
        }
        // Asks for one entry past the last, so a surplus property would be noticed.
        EXPECT_EQ(test::MapProperty(*elst, "entry[" + std::to_string(c.entries.size()) + "]").Type(), Property::BAD);

        EXPECT_EQ(elst->m_TrackId, TRACK_ID);
        // A malformed list is still listed here; only the map by track leaves it out.
        EXPECT_EQ(registry.m_EditListBoxes, std::vector<EditListBox*>{elst});
        EXPECT_EQ(registry.m_EditLists.count(TRACK_ID), c.wellFormed ? 1u : 0u);
        if (c.wellFormed) {
            // operator[] would add a missing track, so it is used only after the count above has
            // been checked.
            EXPECT_EQ(registry.m_EditLists[TRACK_ID], elst);
        }
        // The box always ends where it says.
        EXPECT_EQ(test::OwnFindings(m_Trak->FirstChildOfType(fourCC('e', 'd', 't', 's'))), std::vector<std::string>());
    }
}

// The ID is looked up while the edit list is being parsed, so a 'tkhd' that follows the edit box
// comes too late and the ID stays 0, as with no header at all.
TEST_F(EditListRead, TheTrackIdComesFromTheTrackHeaderReadBefore)
{
    const auto editBox = [](test::ByteWriter& w) {
        w.Box("edts", [&] { w.FullBox("elst", 0, 0, [&] { WriteEdits(w, 0, 1, {{150, 0, 1, 0}}); }); });
    };
    struct Case {
        const char* name;
        std::function<void(test::ByteWriter&)> content;
        uint32_t trackId;
    } const cases[] = {
        {"header first",
         [&](test::ByteWriter& w) {
             test::WriteTrackHeader(w, TRACK_ID);
             editBox(w);
         },
         TRACK_ID},
        {"no header", [&](test::ByteWriter& w) { editBox(w); }, 0},
        {"header after the edit box",
         [&](test::ByteWriter& w) {
             editBox(w);
             test::WriteTrackHeader(w, TRACK_ID);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileProperties& registry = FileProperties::GlobalFileProperties();
        registry.Reset();
        EditListBox* elst = ReadTrack(c.content);
        ASSERT_NE(elst, nullptr);
        EXPECT_EQ(elst->m_TrackId, c.trackId);
        // Only an edit list with a track ID is entered by track, but every one is listed.
        EXPECT_EQ(registry.m_EditLists.size(), c.trackId ? 1u : 0u);
        EXPECT_EQ(registry.m_EditListBoxes, std::vector<EditListBox*>{elst});
    }
}

TEST_F(EditListRead, OutsideAnEditBoxItIsReadButNotEnteredByTrack)
{
    // Here the track header is a sibling of the list itself and not of its parent, yet the ID is
    // still found. The entry is read too, and the wrong parent is what keeps the list out of the
    // map by track.
    EditListBox* elst = ReadTrack([&](test::ByteWriter& w) {
        test::WriteTrackHeader(w, TRACK_ID);
        w.FullBox("elst", 0, 0, [&] { WriteEdits(w, 0, 1, {{150, 0, 1, 0}}); });
    });
    ASSERT_NE(elst, nullptr);
    EXPECT_EQ(test::OwnFindings(elst),
              test::InBox(elst, {{0, "FILE.10: [elst] box expects [edts] as parent, found [trak]"}}));
    EXPECT_EQ(elst->m_Entries.size(), 1u);
    EXPECT_EQ(elst->m_TrackId, TRACK_ID);
    FileProperties& registry = FileProperties::GlobalFileProperties();
    EXPECT_EQ(registry.m_EditListBoxes, std::vector<EditListBox*>{elst});
    EXPECT_TRUE(registry.m_EditLists.empty());
}

// One track for the duration check: what is written to the file, what is then placed in the
// registry, and the findings expected from the check alone.
struct CheckCase {
    const char* name;
    const char* handler;
    uint32_t movieTimescale;
    uint32_t mediaTimescale;
    // If false, the registry has no entry for the track, which is how a track without fragments
    // looks. `summed` is then not used.
    bool hasSum;
    uint64_t summed;
    uint32_t trackId;
    unsigned version;
    std::vector<Edit> edits;
    std::vector<std::string> expected;  // all at the entry_count field
};

class EditListCheck : public testing::Test {
protected:
    void TearDown() override { FileProperties::GlobalFileProperties().Reset(); }

    // Parses a movie whose track has the edit list, then sets what the
    // check reads as the rest of the file would have left it.
    // `stts` holds the (sample_count, sample_delta) entries of the track's
    // sample table, for a track whose samples are in the movie box.
    std::unique_ptr<test::ParsedFile> Parse(const CheckCase& c, EditListBox*& elst,
                                            const std::vector<std::pair<uint32_t, uint32_t>>& stts = {})
    {
        test::ByteWriter w;
        test::TrackParts track;
        if (!stts.empty()) {
            // The callback is set only when there are entries; otherwise the helper's own sample
            // table is written.
            track.stbl = [&] {
                w.FullBox("stts", 0, 0, [&] {
                    w.U32(uint32_t(stts.size()));
                    for (const auto& entry : stts)
                        w.U32(entry.first).U32(entry.second);
                });
            };
        }
        track.handler = c.handler;
        track.movieTimescale = c.movieTimescale;
        track.mediaTimescale = c.mediaTimescale;
        track.trackId = c.trackId;
        track.edts = [&] {
            w.FullBox("elst", c.version, 0, [&] { WriteEdits(w, c.version, uint32_t(c.edits.size()), c.edits); });
        };
        test::WriteMovieWithTrack(w, track);
        std::unique_ptr<test::ParsedFile> file(new test::ParsedFile(w));
        elst = dynamic_cast<EditListBox*>(file->Path("moov.trak.edts.elst"));
        // Overwrites the ID found while parsing, which also makes the case with ID 0 certain to
        // have none.
        if (elst)
            elst->m_TrackId = c.trackId;
        FileProperties& registry = FileProperties::GlobalFileProperties();
        registry.m_MovieTimescale = c.movieTimescale;
        // Removes whatever parsing has entered, so that the sum of the case, or its absence, is
        // what the check sees.
        registry.m_TrackDecodeTimes.clear();
        if (c.hasSum)
            registry.m_TrackDecodeTimes[c.trackId] = c.summed;
        return file;
    }
};

// The expected duration is the sample total times the movie timescale, divided by the media
// timescale, with halves rounded up. In sound tracks the first edit's media time is taken off as
// priming: (490 - 10) x 100 / 480 = 100. A media time of -1 therefore adds a tick, 480 + 1 = 481.
// With two edits the sum printed grows by the expected value per entry, 100 and then 200. A rate
// of -1 is printed as its unsigned 16-bit value, 65535.
TEST_F(EditListCheck, SegmentDurationsAgainstTheFragments)
{
    // clang-format off
    const CheckCase cases[] = {
        // 900 x 100 / 600 = 150
        {"video, durations agree", "vide", 100, 600, true, 900, 1, 0, {{150, 0, 1, 0}}, {}},
        // (490 - 10) x 100 / 480 = 100
        {"sound, priming left out", "soun", 100, 480, true, 490, 1, 0, {{100, 10, 1, 0}}, {}},
        {"sound, one tick long", "soun", 100, 480, true, 490, 1, 0, {{101, 10, 1, 0}},
         {"elst.3: segmentDuration=101 for entry 0; expected 100 when mediaType='soun' and sum of sample durations = 100"}},
        // 490 x 100 / 480 = 102.08
        {"video has no priming", "vide", 100, 480, true, 490, 1, 0, {{100, 10, 1, 0}},
         {"elst.3: segmentDuration=100 for entry 0; expected 102 when mediaType='vide' and sum of sample durations = 102"}},
        // 7 x 1 / 2 = 3.5
        {"half rounds up", "vide", 1, 2, true, 7, 1, 0, {{4, 0, 1, 0}}, {}},
        {"half rounds up, differs", "vide", 1, 2, true, 7, 1, 0, {{3, 0, 1, 0}},
         {"elst.3: segmentDuration=3 for entry 0; expected 4 when mediaType='vide' and sum of sample durations = 4"}},
        // media_time -1 (0xFFFFFFFF in 32 bits): one tick more than the fragments hold
        {"media_time of -1 in a sound track", "soun", 480, 480, true, 480, 1, 0, {{481, -1, 1, 0}}, {}},
        {"two edits are both examined", "vide", 100, 600, true, 600, 1, 0, {{50, 0, 1, 0}, {50, 0, 1, 0}},
         {"elst.3: segmentDuration=50 for entry 0; expected 100 when mediaType='vide' and sum of sample durations = 100",
          "elst.3: segmentDuration=50 for entry 1; expected 100 when mediaType='vide' and sum of sample durations = 200"}},
        {"rate of 2", "vide", 100, 600, true, 900, 1, 0, {{150, 0, 2, 0}},
         {"elst.2: mediaRateInteger=2 for entry 0; expected 1 when mediaType='vide'"}},
        {"negative rate and a fraction", "soun", 100, 480, true, 480, 1, 0, {{100, 0, -1, 256}},
         {"elst.2: mediaRateInteger=65535 for entry 0; expected 1 when mediaType='soun'",
          "elst.2: mediaRateFraction=256 for entry 0; expected 0 when mediaType='soun'"}},
        {"subtitle tracks are not checked", "subt", 100, 600, true, 900, 1, 0, {{1, 0, 2, 3}}, {}},
        {"other handlers are not checked", "hint", 100, 600, true, 900, 1, 0, {{1, 0, 2, 3}}, {}},
        {"media timescale of 0", "vide", 100, 0, true, 900, 1, 0, {{1, 0, 2, 3}}, {}},
        {"movie timescale of 0", "vide", 0, 600, true, 900, 1, 0, {{150, 0, 1, 0}},
         {"elst.3: segmentDuration=150 for entry 0; expected 0 when mediaType='vide' and sum of sample durations = 0"}},
        {"no track ID", "vide", 100, 600, true, 900, 0, 0, {{150, 0, 2, 0}},
         {"elst.2: mediaRateInteger=2 for entry 0; expected 1 when mediaType='vide'", "elst.5: "}},
        {"a track without fragments", "vide", 100, 600, false, 0, 1, 0, {{150, 0, 1, 0}},
         {"elst.3: segmentDuration=150 for entry 0; expected 0 when mediaType='vide' and sum of sample durations = 0"}},
        {"largest values", "vide", 1, 1, true, UINT64_MAX, 1, 1, {{UINT64_MAX, 0, 1, 0}}, {}},
    };
    // clang-format on
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        EditListBox* elst = nullptr;
        auto file = Parse(c, elst);
        ASSERT_NE(elst, nullptr);
        // Parsing may already have left findings, such as elst.1 for the two edits, so their
        // number is noted and skipped below.
        const size_t before = elst->Errors().size();
        // The result is true even in the cases that report wrong durations or rates; those show up
        // only as findings.
        EXPECT_TRUE(elst->ValidateSegmentDuration());
        EXPECT_EQ(FindingsSince(elst, before), test::AtAll(elst->ByteOffset() + 12, c.expected));
        EXPECT_EQ(elst->m_HandlerType, Box::StringToBoxType(c.handler));
        EXPECT_EQ(elst->m_MediaTimescale, c.mediaTimescale);
        // The look-up enters the track.
        if (c.trackId && c.mediaTimescale && std::string(c.handler) == "vide") {
            // For the track without fragments the map was empty before the check, so this entry
            // comes from the check itself, and a missing sum counts as 0.
            EXPECT_EQ(FileProperties::GlobalFileProperties().m_TrackDecodeTimes.count(c.trackId), 1u);
        }
    }
}

// The check adds the durations from 'stts' to those of the fragments. For the sound table that is
// 94 x 1024 + 768 = 97024, less 1024 of priming = 96000, and 96000 x 1000 / 48000 = 2000. Priming
// beyond the total leaves 0, and a negative media time stops at the largest 64-bit value.
TEST_F(EditListCheck, SegmentDurationsAgainstTheSampleTableAndLargeValues)
{
    using Stts = std::vector<std::pair<uint32_t, uint32_t>>;
    // An AAC track of 2 s at 48 kHz as common encoders write it when the
    // samples stay in the movie box: 94 packets of 1024 and a short last one,
    // of which the first 1024 ticks are priming.
    const Stts aac = {{94, 1024}, {1, 768}};
    // 2^62 fits 64 bits, but times 48000 it does not. It also has more digits than a double can
    // hold exactly, so the cases that differ by one tick need whole-number arithmetic.
    const uint64_t big = uint64_t(1) << 62;
    // clang-format off
    const struct {
        CheckCase check;
        // The track's sample table entries as count and duration; empty where the samples are in
        // fragments or there are none.
        Stts stts;
    } cases[] = {
        {{"sound, samples in the movie box", "soun", 1000, 48000, false, 0, 1, 0, {{2000, 1024, 1, 0}}, {}}, aac},
        {{"sound, samples in the movie box, wrong", "soun", 1000, 48000, false, 0, 1, 0, {{1999, 1024, 1, 0}},
          {"elst.3: segmentDuration=1999 for entry 0; expected 2000 when mediaType='soun' and sum of sample durations = 2000"}}, aac},
        // 50 x 512 x 1000 / 12800 = 2000
        {{"video, samples in the movie box", "vide", 1000, 12800, false, 0, 1, 0, {{2000, 0, 1, 0}}, {}}, {{50, 512}}},
        // (600 + 300) x 100 / 600 = 150: the table's samples come before the fragments'
        {{"samples in both", "vide", 100, 600, true, 300, 1, 0, {{150, 0, 1, 0}}, {}}, {{1, 600}}},
        {{"samples in both, wrong", "vide", 100, 600, true, 300, 1, 0, {{100, 0, 1, 0}},
          {"elst.3: segmentDuration=100 for entry 0; expected 150 when mediaType='vide' and sum of sample durations = 150"}}, {{1, 600}}},
        // Priming larger than the media once wrapped around to about 2^64 / 48000.
        {{"sound track with no samples", "soun", 1000, 48000, false, 0, 1, 0, {{2000, 1024, 1, 0}},
          {"elst.3: segmentDuration=2000 for entry 0; expected 0 when mediaType='soun' and sum of sample durations = 0"}}, {}},
        {{"priming longer than the media", "soun", 1000, 48000, true, 1000, 1, 0, {{0, 1024, 1, 0}}, {}}, {}},
        // 2^62 x 48000 passes 2^64 before the division brings it back.
        {{"product beyond 64 bits", "vide", 48000, 48000, true, big, 1, 1, {{big, 0, 1, 0}}, {}}, {}},
        {{"product beyond 64 bits, wrong", "vide", 48000, 48000, true, big, 1, 1, {{big - 1, 0, 1, 0}},
          {"elst.3: segmentDuration=4611686018427387903 for entry 0; expected 4611686018427387904 when mediaType='vide' "
           "and sum of sample durations = 4611686018427387904"}}, {}},
        // A negative media_time adds to the largest sum instead of wrapping to 0.
        {{"negative media_time on the largest sum", "soun", 1, 1, true, UINT64_MAX, 1, 1, {{UINT64_MAX, -1, 1, 0}}, {}}, {}},
        // The rounding of a large quotient is exact:
        // (2^62 + 1) x 3 / 2 = 6917529027641081857.5, rounded up.
        {{"half of a large quotient rounds up", "vide", 3, 2, true, big + 1, 1, 1, {{6917529027641081858ull, 0, 1, 0}}, {}}, {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.check.name);
        EditListBox* elst = nullptr;
        auto file = Parse(c.check, elst, c.stts);
        ASSERT_NE(elst, nullptr);
        const size_t before = elst->Errors().size();
        EXPECT_TRUE(elst->ValidateSegmentDuration());
        EXPECT_EQ(FindingsSince(elst, before), test::AtAll(elst->ByteOffset() + 12, c.check.expected));
    }
}

TEST_F(EditListCheck, WithoutAHandlerNothingIsChecked)
{
    // Each layout uses a rate of 2, which would give elst.2 if the check went on. The single
    // elst.4 expected at the end shows that it stops once no handler is found.
    const std::function<void(test::ByteWriter&)> layouts[] = {
        // The track's media box has no handler box.
        [](test::ByteWriter& w) {
            w.Box("trak", [&] {
                test::WriteTrackHeader(w, 1);
                w.Box("edts", [&] { w.FullBox("elst", 0, 0, [&] { WriteEdits(w, 0, 1, {{150, 0, 2, 0}}); }); });
                w.Box("mdia", [&] { w.FullBox("mdhd", 0, 0, [&] { w.U32(0).U32(0).U32(600).U32(0).U32(0); }); });
            });
        },
        // A handler box whose type is 0: it prints as "XXXX" but names no handler.
        [](test::ByteWriter& w) {
            w.Box("trak", [&] {
                test::WriteTrackHeader(w, 1);
                w.Box("edts", [&] { w.FullBox("elst", 0, 0, [&] { WriteEdits(w, 0, 1, {{150, 0, 2, 0}}); }); });
                w.Box("mdia", [&] {
                    w.FullBox("mdhd", 0, 0, [&] { w.U32(0).U32(0).U32(600).U32(0).U16(0x55C4).U16(0); });
                    // The second zero is the handler type; the media header before it is complete,
                    // so the type alone is at issue.
                    w.FullBox("hdlr", 0, 0, [&] { w.U32(0).U32(0).Zeros(12).StrZ("Track"); });
                });
            });
        },
        // No edit box: the media box is no sibling of the edit list's parent.
        [](test::ByteWriter& w) {
            w.Box("trak", [&] {
                test::WriteTrackHeader(w, 1);
                w.FullBox("elst", 0, 0, [&] { WriteEdits(w, 0, 1, {{150, 0, 2, 0}}); });
                test::TrackParts track;
                test::WriteMedia(w, track);
            });
        },
    };
    for (const auto& layout : layouts) {
        test::ByteWriter w;
        w.Box("moov", [&] { layout(w); });
        test::ParsedFile file(w);
        // The expected size of 1 holds in each round, so no list of an earlier round may remain in
        // the registry.
        ASSERT_EQ(FileProperties::GlobalFileProperties().m_EditListBoxes.size(), 1u);
        // The list is taken from the registry because its path differs between the layouts.
        EditListBox* elst = FileProperties::GlobalFileProperties().m_EditListBoxes[0];
        // With a track ID set, the handler is the one thing the check lacks.
        elst->m_TrackId = 1;
        const size_t before = elst->Errors().size();
        EXPECT_TRUE(elst->ValidateSegmentDuration());
        EXPECT_EQ(FindingsSince(elst, before), test::AtAll(elst->ByteOffset() + 12, {"elst.4: "}));
    }
}

// The media time is returned only if the list has a single edit, both timescales are known, the
// track has a sum, and that sum less the edit's length is below the argument. The edit lasts 150 x
// 600 / 100 = 900, so the difference is 1000 - 900 = 100: 101 gives 1024, while 100 gives 0
// because the comparison is strict.
TEST_F(EditListCheck, TimelineAdjustmentOfASingleEdit)
{
    // 150 in the movie timescale of 100 is 900 in the media timescale of 600.
    const CheckCase base = {"", "vide", 100, 600, true, 1000, 1, 0, {{150, 1024, 1, 0}}, {}};
    EditListBox* elst = nullptr;
    auto file = Parse(base, elst);
    ASSERT_NE(elst, nullptr);
    FileProperties& registry = FileProperties::GlobalFileProperties();

    // Known only once the check has looked at the track.
    EXPECT_EQ(elst->TimelineAdjustment(101), 0);
    // This call stores the media timescale in the box; before it the adjustment cannot convert the
    // edit's length and gives 0.
    elst->ValidateSegmentDuration();
    ASSERT_EQ(elst->m_MediaTimescale, 600u);

    EXPECT_EQ(elst->TimelineAdjustment(101), 1024);  // 1000 - 900 < 101
    EXPECT_EQ(elst->TimelineAdjustment(100), 0);
    registry.m_TrackDecodeTimes[1] = 800;  // 800 - 900 wraps around to a huge difference
    EXPECT_EQ(elst->TimelineAdjustment(uint64_t(1) << 40), 0);

    registry.m_TrackDecodeTimes.clear();
    EXPECT_EQ(elst->TimelineAdjustment(UINT64_MAX), 0);
    // Unlike the duration check, this look-up must not enter a missing track in the map.
    EXPECT_TRUE(registry.m_TrackDecodeTimes.empty());

    registry.m_TrackDecodeTimes[1] = 1000;
    // With a movie timescale of 0 the edit's length cannot be converted, so the answer is 0 even
    // for the largest argument.
    registry.m_MovieTimescale = 0;
    EXPECT_EQ(elst->TimelineAdjustment(UINT64_MAX), 0);
    registry.m_MovieTimescale = 100;
    // A second, identical edit is enough to turn the adjustment off, although the timescales and
    // the sum are valid again.
    elst->m_Entries.push_back(elst->m_Entries[0]);
    EXPECT_EQ(elst->TimelineAdjustment(UINT64_MAX), 0);
}

TEST(EditListBox, ALongListIsReadInOnePass)
{
    // Entry i has duration i and media time 2i, so the last one must show 99999 and 199998; a
    // skipped or repeated entry would change these values.
    const uint32_t n = 100000;
    test::ByteWriter w;
    test::TrackParts track;
    track.edts = [&] {
        w.FullBox("elst", 0, 0, [&] {
            w.U32(n);
            for (uint32_t i = 0; i < n; ++i)
                w.U32(i).U32(i * 2).U16(1).U16(0);
        });
    };
    test::WriteMovieWithTrack(w, track);
    test::ParsedFile file(w);
    auto* elst = dynamic_cast<EditListBox*>(file.Path("moov.trak.edts.elst"));
    ASSERT_NE(elst, nullptr);
    ASSERT_EQ(elst->m_Entries.size(), n);
    EXPECT_EQ(elst->m_Entries.back().segment_duration, n - 1);
    // Every entry is read and checked, and the box map lists every one, made
    // from the box's records as the map is written: the box holds no
    // property per entry.
    std::vector<std::string> findings;
    // Only source and number are compared. elst.1 is expected once for the whole list, since the
    // count is not 1.
    for (const Error& e : elst->Errors())
        findings.push_back(e.SourceToStr() + "." + std::to_string(e.Id()));
    EXPECT_EQ(findings, (std::vector<std::string>{"elst.1"}));
    EXPECT_LE(elst->Properties().size(), 20u);
    size_t listed = 0;
    std::string last;
    for (const Property& table : elst->Properties()) {
        if (table.Type() != Property::TABLE)
            continue;
        elst->ListTable(table, [&](const Property& entry) {
            ++listed;
            // Element 1 of an entry is its media time, after the segment duration at 0. After the
            // loop `last` holds the final entry listed.
            last = entry.Name() + "=" + entry.ListValue().at(1).StringValue();
        });
    }
    EXPECT_EQ(listed, n);
    EXPECT_EQ(last, "entry[" + std::to_string(n - 1) + "]=" + std::to_string(2 * (n - 1)));
}

// The analysis checks the edit lists once the whole file is parsed.
TEST(EditListBox, TheAnalysisChecksEveryEditList)
{
    test::ByteWriter w;
    w.Box("ftyp", [&] { w.FourCC("ccff").U32(0).FourCC("ccff"); });
    w.Box("moov", [&] {
        w.Box("trak", [&] {
            // The track has neither a header nor a media box, so no handler can be found. The
            // offset 44 is the sum of 20 bytes of 'ftyp' and three box headers of 8 for 'moov',
            // 'trak' and 'edts'.
            w.Box("edts", [&] { w.FullBox("elst", 0, 0, [&] { WriteEdits(w, 0, 1, {{150, 0, 1, 0}}); }); });
        });
    });
    test::TempDir dir;
    const std::string input = dir.Write("edit.uvu", w.Vector());
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    const test::ProcessResult run = test::RunVerifier({"-n", "-o", out, input}, dir.Path());
    // The process ends with status 0 although it reports an error, so the finding has to be looked
    // for in the output.
    EXPECT_EQ(run.status, 0) << run.err;
    // The entry_count field of the 'elst' at 44 is at 56.
    EXPECT_NE(run.out.find("Error: unable to find handler type to validate [elst] mediaRate and segmentDuration\n"
                           "  file offset: 56 (0x38)\n"
                           "  Error: [elst].4\n"),
              std::string::npos)
        << run.out;
}

// A sound track whose samples are described in the movie box, with the
// priming edit common encoders write: the check holds the edit against the
// sample table, so a right edit passes and a wrong one is still found.
TEST(EditListBox, TheAnalysisUsesTheSampleTableOfTheMovieBox)
{
    const struct {
        // In movie ticks, 1000 a second: the samples without priming last (94 x 1024 + 768 - 1024)
        // x 1000 / 48000 = 2000, so 1990 is wrong.
        uint32_t segmentDuration;
        bool reported;
    } cases[] = {{2000, false}, {1990, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segmentDuration);
        test::ByteWriter w;
        w.Box("ftyp", [&] { w.FourCC("ccff").U32(0).FourCC("ccff"); });
        test::TrackParts track;
        track.handler = "soun";
        track.mediaTimescale = 48000;
        track.edts = [&] { w.FullBox("elst", 0, 0, [&] { WriteEdits(w, 0, 1, {{c.segmentDuration, 1024, 1, 0}}); }); };
        track.stbl = [&] { w.FullBox("stts", 0, 0, [&] { w.U32(2).U32(94).U32(1024).U32(1).U32(768); }); };
        test::WriteMovieWithTrack(w, track);
        test::TempDir dir;
        const std::string input = dir.Write("sound.uva", w.Vector());
        const std::string out = dir.File("out");
        std::filesystem::create_directory(out);
        const test::ProcessResult run = test::RunVerifier({"-n", "-v", "-o", out, input}, dir.Path());
        EXPECT_EQ(run.status, 0) << run.err;
        // The text names 1990 outright, so it must change together with the wrong value in the
        // table above.
        const std::string detail = "additional info: segmentDuration=1990 for entry 0; expected 2000 when "
                                   "mediaType='soun' and sum of sample durations = 2000\n";
        // Compares presence with the expectation, so the right edit must leave the finding out
        // just as the wrong one must bring it.
        EXPECT_EQ(run.out.find("[elst].3\n") != std::string::npos, c.reported) << run.out;
        if (c.reported) {
            EXPECT_NE(run.out.find(detail), std::string::npos) << run.out;
        }
    }
}

// A sound track of 150 fragments, whose top-level boxes are past the
// number the analysis keeps in memory before the trees of a long file leave
// it: the edit list of its movie box is checked as that of a short file is,
// with -x and without.
TEST(EditListBox, TheAnalysisChecksTheEditListOfALongFragmentedFile)
{
    test::SampleLayout layout = test::SoundLayout(101);
    layout.fragments = 150;
    layout.samplesPerFragment = 1;
    layout.trackEdits = [](test::ByteWriter& w) {
        // The duration of 0 is wrong on purpose. The check then has something to report, and a run
        // that skipped it would fail the comparison instead of passing with no findings.
        w.FullBox("elst", 0, 0, [&] { WriteEdits(w, 0, 1, {{0, 0, 1, 0}}); });
    };
    test::TempDir dir;
    const std::string input = dir.Write("long.uva", test::BuildSampleContainer(layout));
    // 150 frames of 1024 ticks at 48 kHz last 3200 ticks of the movie's 1000 a second.
    const std::vector<std::string> expected = {"elst.3: segmentDuration=0 for entry 0; expected 3200 when "
                                               "mediaType='soun' and sum of sample durations = 3200"};
    // The same single finding must come back from each mode, so the result may not depend on -x.
    for (const auto& [mode, edits] : test::FindingsOfKindWithAndWithoutDemux(input, dir.Path(), "elst."))
        EXPECT_EQ(edits, expected) << mode;
}

}  // namespace
