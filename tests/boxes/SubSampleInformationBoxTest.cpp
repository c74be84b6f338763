/*
 * Exercises the 'subs' box: reading entries and their sub-samples, reporting wrong counts and
 * values, showing them as nested properties, and finding the entry for a sample number. The tests
 * write a small 'moof', parse it, and compare what was kept with what was written. Entries
 * produces well-formed payloads from plain structs and Records turns the parsed entries back into
 * text, while malformed payloads are written by hand in the case table.
 */
#include "boxes/SubSampleInformationBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/BoxFindings.h"
#include "support/TrackFixture.h"

namespace {

struct SubSample {
    uint32_t size;
    uint8_t priority;
    uint8_t discardable;
    uint32_t reserved;
};

struct Entry {
    uint32_t delta;
    std::vector<SubSample> subsamples;
};

// Builds the payload that follows version and flags, with counts that match the vectors. The
// version picks only the width of the size, 32 bits for 1 and 16 otherwise, and is independent of
// the version put in the box header. Both arguments are captured by value, so the returned writer
// can outlive them.
std::function<void(test::ByteWriter&)> Entries(unsigned version, const std::vector<Entry>& entries)
{
    return [version, entries](test::ByteWriter& w) {
        w.U32(entries.size());
        for (const Entry& e : entries) {
            w.U32(e.delta).U16(e.subsamples.size());
            for (const SubSample& s : e.subsamples) {
                if (version == 1)
                    w.U32(s.size);
                else
                    w.U16(s.size);
                w.U8(s.priority).U8(s.discardable).U32(s.reserved);
            }
        }
    };
}

// Each entry as "delta:size/priority/discardable/reserved,...".
std::vector<std::string> Records(const SubSampleInformationBox& subs)
{
    std::vector<std::string> out;
    for (const SubSampleEntry& entry : subs.m_Entries) {
        std::string text = std::to_string(entry.m_SampleDelta) + ":";
        // An entry without sub-samples skips the loop and leaves just its delta, as in "1:".
        for (uint16_t j = 0; j < entry.m_SubsampleCount; ++j) {
            const SubSampleRecord& r = entry.m_Subsamples[j];
            text += (j ? "," : "") + std::to_string(r.m_SubsampleSize) + "/" + std::to_string(r.m_SubsamplePriority) +
                    "/" + std::to_string(r.m_Discardable) + "/" + std::to_string(r.m_Reserved);
        }
        out.push_back(text);
    }
    return out;
}

TEST(SubSampleInformationBox, EntriesAndSubSamples)
{
    // entry_count is at byte 12 of the box.
    const struct {
        const char* name;
        unsigned version;
        std::function<void(test::ByteWriter&)> payload;
        // Just the entries that were read whole: parsing keeps those before a bad one and drops
        // the rest.
        std::vector<std::string> records;
        // Offsets count from the start of the box. For the sub-sample count beyond the box, 12
        // bytes of header, 4 of entry count, 6 + 10 of the first entry and 4 of the second delta
        // lead to 36, and 65535 records of 10 bytes need 655350. An entry takes at least 6 bytes,
        // hence 4294967295 * 6 = 25769803770 for a count of all ones.
        std::vector<test::Expected> expected;
    } cases[] = {
        {"a document and two images, 32-bit sizes", 1,
         Entries(1, {{1, {{70000, 0, 0, 0}, {1200, 1, 0, 0}, {900, 2, 1, 0}}}}),
         {"1:70000/0/0/0,1200/1/0/0,900/2/1/0"}, {}},
        {"16-bit sizes", 0, Entries(0, {{1, {{700, 0, 0, 0}, {65535, 255, 255, 0}}}}), {"1:700/0/0/0,65535/255/255/0"},
         {}},
        {"a sample without sub-samples", 0, Entries(0, {{1, {}}}), {"1:"}, {}},
        {"no entries", 0, Entries(0, {}), {}, {{12, "subs.2: found 0"}}},
        {"two entries, the second with a delta of 2", 0, Entries(0, {{1, {{5, 0, 0, 0}}}, {2, {{6, 0, 0, 0}}}}),
         {"1:5/0/0/0", "2:6/0/0/0"}, {{12, "subs.2: found 2"}, {0, "subs.3: entry[1]: 2 "}}},
        {"reserved not 0", 1, Entries(1, {{1, {{5, 0, 0, 7}, {6, 0, 0, 0x80000000u}}}}),
         {"1:5/0/0/7,6/0/0/2147483648"}, {{0, "subs.1: found [7]"}, {0, "subs.1: found [2147483648]"}}},
        {"version 2", 2, Entries(0, {{1, {{5, 0, 0, 0}}}}), {"1:5/0/0/0"},
         {{0, "BOX .5: [subs] box version is 2, expected 0 or 1"}}},
        {"entry count of all ones", 0,
         [](test::ByteWriter& w) { w.U32(0xFFFFFFFF).U32(1).U16(0); },
         {},
         {{12, "subs.2: found 4294967295"},
          {12, "BOX .4: [subs] box, entry_count 4294967295 needs 25769803770 bytes, only 6 left in the box"}}},
        {"sub-sample count beyond the box", 1,
         [](test::ByteWriter& w) { w.U32(2).U32(1).U16(1).U32(5).U8(0).U8(0).U32(0).U32(1).U16(0xFFFF).U32(6); },
         {"1:5/0/0/0"},
         {{12, "subs.2: found 2"},
          {36, "BOX .4: [subs] box, subsample_count 65535 needs 655350 bytes, only 4 left in the box"}}},
        {"entry cut short", 0, [](test::ByteWriter& w) { w.U32(1).U32(1).U8(0); }, {},
         {{12, "BOX .4: [subs] box, entry_count 1 needs 6 bytes, only 5 left in the box"}}},
        {"no entry count", 0, [](test::ByteWriter&) {}, {}, {{0, "BOX .4: [subs] box, found 4 too few bytes"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        // The box version and the payload come from separate fields, so version 2 can be paired
        // with 16-bit sizes, which is how it is read.
        w.Box("moof", [&] { w.Box("traf", [&] { w.FullBox("subs", c.version, 0, [&] { c.payload(w); }); }); });
        test::ParsedFile file(w, FILE_KIND_OTHER, false);
        auto* subs = dynamic_cast<SubSampleInformationBox*>(file.Path("moof.traf.subs"));
        ASSERT_NE(subs, nullptr);
        EXPECT_EQ(test::OwnFindings(subs), test::InBox(subs, c.expected));
        EXPECT_EQ(Records(*subs), c.records);
        // m_EntryCount is the number of entries kept, not the one in the file: 0 for the count of
        // all ones.
        EXPECT_EQ(subs->m_EntryCount, c.records.size());
        EXPECT_EQ(test::OwnFindings(file.Path("moof.traf")), std::vector<std::string>());
    }
}

TEST(SubSampleInformationBox, PropertiesNestEntriesAndSubSamples)
{
    test::ByteWriter w;
    w.Box("moof", [&] {
        w.Box("traf", [&] {
            // Version 1 is needed here, since 70000 does not fit a 16-bit size.
            w.FullBox("subs", 1, 0, [&] { Entries(1, {{1, {{70000, 1, 0, 0}, {1200, 0, 1, 0}}}, {1, {}}})(w); });
        });
    });
    test::ParsedFile file(w, FILE_KIND_OTHER, false);
    Box* subs = file.Path("moof.traf.subs");
    ASSERT_NE(subs, nullptr);
    std::vector<std::string> properties = test::PropertyTexts(*subs);
    // Stops the test before the indexes 5 and 6 could run past the end.
    ASSERT_EQ(properties.size(), 7u);
    EXPECT_EQ(properties[5], "entry_count=2");
    EXPECT_EQ(properties[6],
              "entries=[entry[0]=[sample_delta=1,subsample_count=2,subsamples=["
              "subsample[0]=[subsample_size=70000,subsample_priority=1,subsample_discardable=0,reserved=0],"
              "subsample[1]=[subsample_size=1200,subsample_priority=0,subsample_discardable=1,reserved=0]]],"
              "entry[1]=[sample_delta=1,subsample_count=0,subsamples=[]]]");
}

// Each delta is added to a running sample number, and only an exact match counts: deltas 2 and 3
// describe samples 2 and 5, so 4 finds nothing. The sum must not wrap at 32 bits, or 0xFFFFFFFF +
// 1 would give 0 and match that look-up.
TEST(SubSampleInformationBox, SampleInfoForSample)
{
    const struct {
        std::vector<uint32_t> deltas;
        // Sample number, then the index of the entry found (-1 for none).
        std::vector<std::pair<uint32_t, int>> lookups;
    } cases[] = {
        {{1}, {{1, 0}, {2, -1}, {0, -1}}},
        {{1, 1, 1}, {{1, 0}, {2, 1}, {3, 2}, {4, -1}}},
        {{2, 3}, {{1, -1}, {2, 0}, {5, 1}, {4, -1}}},
        // A delta of 0 gives the same number twice: the first entry wins.
        {{1, 0, 1}, {{1, 0}, {2, 2}}},
        // Deltas that would wrap a 32-bit running number.
        {{0xFFFFFFFFu, 1, 1}, {{0xFFFFFFFFu, 0}, {0, -1}, {1, -1}}},
        {{}, {{1, -1}}},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        w.Box("moof", [&] {
            w.Box("traf", [&] {
                w.FullBox("subs", 0, 0, [&] {
                    std::vector<Entry> entries;
                    for (uint32_t d : c.deltas)
                        entries.push_back({d, {{10, 0, 0, 0}}});
                    Entries(0, entries)(w);
                });
            });
        });
        test::ParsedFile file(w, FILE_KIND_OTHER, false);
        auto* subs = dynamic_cast<SubSampleInformationBox*>(file.Path("moof.traf.subs"));
        ASSERT_NE(subs, nullptr);
        ASSERT_EQ(subs->m_Entries.size(), c.deltas.size());
        for (const auto& lookup : c.lookups) {
            // Compared by address below, because the entries of a case can be equal in content.
            // The pointer leads into m_Entries, so it is good only while the file lives.
            const SubSampleEntry* found = subs->SampleInfoForSample(lookup.first);
            if (lookup.second < 0)
                EXPECT_EQ(found, nullptr) << lookup.first;
            else
                EXPECT_EQ(found, &subs->m_Entries[size_t(lookup.second)]) << lookup.first;
        }
    }
}

TEST(SubSampleInformationBox, ExpectsATrackFragmentAsParent)
{
    test::ByteWriter w;
    w.Box("moof", [&] { w.FullBox("subs", 0, 0, [&] { Entries(0, {{1, {}}})(w); }); });
    test::ParsedFile file(w, FILE_KIND_OTHER, false);
    Box* subs = file.Path("moof.subs");
    ASSERT_NE(subs, nullptr);
    EXPECT_EQ(test::OwnFindings(subs),
              test::InBox(subs, {{0, "FILE.10: [subs] box expects [traf] as parent, found [moof]"}}));
}

}  // namespace
