#include "boxes/TrackFragmentRandomAccessBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <functional>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "support/BoxFindings.h"
#include "support/RandomAccessFixture.h"
#include "support/SampleContainer.h"
#include "support/TrackWriter.h"

namespace {

const uint32_t TFRA = fourCC('t', 'f', 'r', 'a');

using Texts = std::vector<std::string>;

// A movie with video track 1 and sound track 2, three fragments of track 1
// with one of track 2 between the first two, and an 'mfra' whose 'tfra' the
// test writes from the offsets of the fragments.
struct Layout {
    std::vector<uint64_t> video;  // 'moof' offsets of track 1, in file order
    uint64_t sound = 0;           // the 'moof' of track 2
};

struct Built {
    std::vector<uint8_t> bytes;
    uint64_t mfra = 0;
    Layout layout;
};

Built Build(const std::function<void(test::ByteWriter&, const Layout&)>& tfra)
{
    Built b;
    test::ByteWriter w;
    test::WriteMovie(w, {test::VideoTrack(1), test::SoundTrack(2)});
    b.layout.video.push_back(test::WriteIndexedFragment(w, {1, 1}));
    b.layout.sound = test::WriteIndexedFragment(w, {2, 2});
    b.layout.video.push_back(test::WriteIndexedFragment(w, {3, 1}));
    b.layout.video.push_back(test::WriteIndexedFragment(w, {4, 1}));
    b.mfra = w.Size();
    test::WriteMfra(w, [&] { tfra(w, b.layout); });
    b.bytes = w.Vector();
    return b;
}

std::string Hex(uint64_t v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llu (0x%llx)", static_cast<unsigned long long>(v),
                  static_cast<unsigned long long>(v));
    return text;
}

// One entry per fragment of track 1 for its first sample, at times 0, 2002, 4004.
std::vector<test::RandomAccessEntry> OnePerFragment(const Layout& l)
{
    std::vector<test::RandomAccessEntry> entries;
    for (size_t i = 0; i < l.video.size(); ++i)
        entries.push_back({2002 * i, l.video[i], 1, 1, 1});
    return entries;
}

struct Case {
    const char* name;
    std::function<void(test::ByteWriter&, const Layout&)> tfra;
    std::function<void(FileProperties&)> adjust;  // before the 'mfra' is read
    // Expected findings of the 'tfra', "src.id:detail", all at the box offset;
    // "$1" and "$2" stand for the offsets of the 2nd and 3rd fragment of track 1.
    Texts findings;
    bool coverageRecorded;  // "sample_num_1_entries" recorded
};

void Tfra(test::ByteWriter& w, const std::vector<test::RandomAccessEntry>& entries, unsigned version = 1)
{
    test::WriteTfra(w, version, 1, {0, 0, 0}, entries);
}

TEST(TrackFragmentRandomAccessBox, EntriesAgainstTheTracksFragments)
{
    const std::string moof2 = "[moof] at offset $1";
    const std::string moof3 = "[moof] at offset $2";
    // clang-format off
    const Case cases[] = {
        {"one entry for the first sample of each fragment",
         [](test::ByteWriter& w, const Layout& l) { Tfra(w, OnePerFragment(l)); }, {}, {}, true},
        {"version 0 reads 32-bit time and offset",
         [](test::ByteWriter& w, const Layout& l) { Tfra(w, OnePerFragment(l), 0); }, {}, {}, true},
        {"the second fragment's entry names sample 2",
         [](test::ByteWriter& w, const Layout& l) {
             auto e = OnePerFragment(l);
             e[1].sampleNumber = 2;
             Tfra(w, e);
         }, {}, {"tfra.7:trackID = 1, " + moof2}, true},
        {"two entries for the first fragment, none for the others",
         [](test::ByteWriter& w, const Layout& l) {
             Tfra(w, {{0, l.video[0], 1, 1, 1}, {1001, l.video[0], 1, 1, 2}});
         }, {}, {"tfra.5:trackID = 1, " + moof2, "tfra.5:trackID = 1, " + moof3}, true},
        {"no entries at all",
         [](test::ByteWriter& w, const Layout&) { Tfra(w, {}); }, {},
         {"tfra.5:trackID = 1, [moof] at offset $0", "tfra.5:trackID = 1, " + moof2, "tfra.5:trackID = 1, " + moof3},
         true},
        {"an entry that points past its fragment suppresses the coverage check",
         [](test::ByteWriter& w, const Layout& l) {
             auto e = OnePerFragment(l);
             e.erase(e.begin() + 2);
             e[1].moofOffset += 8;
             Tfra(w, e);
         }, {}, {"tfra.1:moof_Offset=$1+8 for entry 1; trackID = 1"}, false},
        {"an entry that points at the other track's fragment",
         [](test::ByteWriter& w, const Layout& l) {
             auto e = OnePerFragment(l);
             e.push_back({0, l.sound, 1, 1, 1});
             Tfra(w, e);
         }, {}, {"tfra.1:moof_Offset=$S for entry 3; trackID = 1"}, false},
        {"fragment numbers went backwards: no coverage check",
         [](test::ByteWriter& w, const Layout&) { Tfra(w, {}); },
         [](FileProperties& r) { r.m_FragmentSequenceError = true; }, {}, false},
        {"no timescale for the track: no coverage check",
         [](test::ByteWriter& w, const Layout&) { Tfra(w, {}); },
         [](FileProperties& r) { r.m_MediaTimescales.erase(1); }, {}, false},
        {"a timescale of 0: no coverage check",
         [](test::ByteWriter& w, const Layout&) { Tfra(w, {}); },
         [](FileProperties& r) { r.m_MediaTimescales[1] = 0; }, {}, false},
        {"traf, trun and sample numbers of 0",
         [](test::ByteWriter& w, const Layout& l) {
             auto e = OnePerFragment(l);
             e.push_back({0, l.video[0], 0, 0, 0});
             Tfra(w, e);
         }, {},
         {"tfra.2:traf_number=0 for entry 3; trackID = 1", "tfra.3:trun_number=0 for entry 3; trackID = 1",
          "tfra.4:sample_number=0 for entry 3; trackID = 1"}, true},
        {"number_of_entry of all ones",
         [](test::ByteWriter& w, const Layout& l) { test::WriteTfra(w, 1, 1, {0, 0, 0}, OnePerFragment(l), 0xFFFFFFFF); },
         {}, {"BOX .4@C:[tfra] box, number_of_entry 4294967295 needs 81604378605 bytes, only 57 left in the box"},
         false},
        {"number_of_entry one more than the table holds",
         [](test::ByteWriter& w, const Layout& l) { test::WriteTfra(w, 1, 1, {0, 0, 0}, OnePerFragment(l), 4); },
         {}, {"BOX .4@C:[tfra] box, number_of_entry 4 needs 76 bytes, only 57 left in the box"}, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Built b = Build(c.tfra);
        test::IndexParse parse(b.bytes, b.mfra, c.adjust);
        ASSERT_TRUE(parse.Parsed());
        EXPECT_EQ(parse.End(), b.bytes.size());
        auto* tfra = dynamic_cast<TrackFragmentRandomAccessBox*>(parse.Index()->FirstChildOfType(TFRA));
        ASSERT_NE(tfra, nullptr);
        Texts expected;
        for (std::string f : c.findings) {
            const char* names[] = {"$0", "$1+8", "$1", "$2", "$S"};
            const uint64_t values[] = {b.layout.video[0], b.layout.video[1] + 8, b.layout.video[1], b.layout.video[2],
                                       b.layout.sound};
            for (size_t i = 0; i < 5; ++i) {
                const size_t at = f.find(names[i]);
                if (at != std::string::npos)
                    f.replace(at, std::string(names[i]).size(), Hex(values[i]));
            }
            const size_t count = f.find("@C:");
            if (count != std::string::npos)  // at the number_of_entry field
                f = f.substr(0, count) + "@" + std::to_string(tfra->ByteOffset() + 20) + ":" + f.substr(count + 3);
            else
                f = test::At(tfra->ByteOffset(), f);
            expected.push_back(f);
        }
        EXPECT_EQ(test::OwnFindings(tfra), expected);
        EXPECT_EQ(test::MapProperty(*tfra, "sample_num_1_entries").Type() == Property::LIST, c.coverageRecorded);
        EXPECT_EQ(test::OwnFindings(parse.Index()), Texts{});
        // The 'tfra' counts for its track whatever its entries say.
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_TfraCounts.at(1), 1u);
        ASSERT_EQ(FileProperties::GlobalFileProperties().m_RandomAccessBoxes.size(), 1u);
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_RandomAccessBoxes[0], tfra);
    }
}

TEST(TrackFragmentRandomAccessBox, ValidIndexRecordsFieldsEntriesAndFragmentTimes)
{
    const Built b = Build([](test::ByteWriter& w, const Layout& l) {
        auto e = OnePerFragment(l);
        e.insert(e.begin() + 1, {1001, l.video[0], 1, 1, 2});  // a second entry into the first fragment
        e.push_back({5005, l.video[2], 1, 1, 1});              // a later entry for sample 1 does not count
        Tfra(w, e);
    });
    test::IndexParse parse(b.bytes, b.mfra);
    auto* tfra = dynamic_cast<TrackFragmentRandomAccessBox*>(parse.Index()->FirstChildOfType(TFRA));
    ASSERT_NE(tfra, nullptr);
    EXPECT_EQ(test::OwnFindings(tfra), Texts{});
    const Texts properties = test::PropertyTexts(*tfra);
    EXPECT_EQ(Texts(properties.begin() + 5, properties.end()),
              (Texts{"track_ID=1", "reserved=0", "traf_num_length=0", "trun_num_length=0", "sample_num_length=0",
                     "num_entries=5",
                     "sample_num_1_entries=[fragment_1_time=0,fragment_3_time=2002,fragment_4_time=4004]"}));
    EXPECT_EQ(tfra->m_TrackId, 1u);
    EXPECT_EQ(tfra->m_NumberOfEntries, 5u);
    EXPECT_TRUE(tfra->m_AllEntriesFound);
    // The track's fragments by their place in the registry's list; the
    // entries by their place among the track's.
    EXPECT_EQ(tfra->m_MovieFragments, (std::vector<size_t>{0, 2, 3}));
    EXPECT_EQ(tfra->m_EntriesFound, 5u);
    EXPECT_EQ(tfra->m_SyncEntriesFound, 4u);
    const std::vector<Box*>& moofs = FileProperties::GlobalFileProperties().m_MovieFragmentBoxes;
    const std::map<uint64_t, uint32_t>& pointedAt = FileProperties::GlobalFileProperties().m_MoofRandomAccessCounts;
    EXPECT_EQ(pointedAt, (std::map<uint64_t, uint32_t>{
                             {moofs[0]->ByteOffset(), 2}, {moofs[2]->ByteOffset(), 1}, {moofs[3]->ByteOffset(), 2}}));
}

// Every value of the three length_size fields, in both versions: the numbers
// are read in their widths, so the entries stay in step and the box ends
// where its table ends.
TEST(TrackFragmentRandomAccessBox, EveryLengthSizeIsReadInItsWidth)
{
    for (unsigned version : {0u, 1u}) {
        for (unsigned sizes = 0; sizes < 64; ++sizes) {
            const test::LengthSizes lengths = {sizes >> 4, (sizes >> 2) & 3, sizes & 3};
            SCOPED_TRACE("version " + std::to_string(version) + ", length sizes " + std::to_string(lengths.traf) +
                         std::to_string(lengths.trun) + std::to_string(lengths.sample));
            const Built b = Build([&](test::ByteWriter& w, const Layout& l) {
                auto e = OnePerFragment(l);
                // The widest number each field can hold, then 1 again.
                const auto widest = [](unsigned n) { return uint32_t((uint64_t(1) << (8 * (n + 1))) - 1); };
                e.push_back({7, l.video[1], widest(lengths.traf), widest(lengths.trun), widest(lengths.sample)});
                test::WriteTfra(w, version, 1, lengths, e);
            });
            test::IndexParse parse(b.bytes, b.mfra);
            auto* tfra = dynamic_cast<TrackFragmentRandomAccessBox*>(parse.Index()->FirstChildOfType(TFRA));
            ASSERT_NE(tfra, nullptr);
            EXPECT_EQ(test::OwnFindings(tfra), Texts{});
            EXPECT_EQ(test::OwnFindings(parse.Index()), Texts{});
            EXPECT_EQ(tfra->m_EntriesFound, 4u);
            EXPECT_EQ(tfra->m_SyncEntriesFound, 3u);
            EXPECT_EQ(tfra->m_LengthSizeOfTrafNum, lengths.traf);
            EXPECT_EQ(tfra->m_LengthSizeOfTrunNum, lengths.trun);
            EXPECT_EQ(tfra->m_LengthSizeOfSampleNum, lengths.sample);
            EXPECT_EQ(parse.End(), b.bytes.size());
        }
    }
}

TEST(TrackFragmentRandomAccessBox, WideNumbersReservedBitsAndLaterVersions)
{
    // 8 + 8 + 4 + 1 + 2 bytes per entry with version 1 and length sizes 3, 0, 1.
    const Built b = Build([](test::ByteWriter& w, const Layout& l) {
        w.FullBox("tfra", 1, 0, [&] {
            w.U32(1).U32(0xFFFFFFC0 | (3 << 4) | (0 << 2) | 1).U32(3);
            for (size_t i = 0; i < 3; ++i)
                w.U64(i).U64(l.video[i]).U32(1).U8(1).U16(1);
        });
    });
    test::IndexParse parse(b.bytes, b.mfra);
    auto* tfra = dynamic_cast<TrackFragmentRandomAccessBox*>(parse.Index()->FirstChildOfType(TFRA));
    ASSERT_NE(tfra, nullptr);
    EXPECT_EQ(test::OwnFindings(tfra), Texts{});
    EXPECT_EQ(tfra->m_Reserved, 0x3FFFFFFu);
    EXPECT_EQ(tfra->Find("reserved").StringValue(), "67108863");
    EXPECT_EQ(tfra->Find("traf_num_length").StringValue(), "3");
    EXPECT_EQ(tfra->Find("sample_num_length").StringValue(), "1");
    EXPECT_EQ(tfra->Size(), 12u + 12u + 3u * 23u);

    // A version above 1 is reported and read with 32-bit fields.
    const Built v2 = Build([](test::ByteWriter& w, const Layout& l) { Tfra(w, OnePerFragment(l), 2); });
    test::IndexParse second(v2.bytes, v2.mfra);
    Box* tfra2 = second.Index()->FirstChildOfType(TFRA);
    EXPECT_EQ(test::OwnFindings(tfra2),
              Texts{test::At(tfra2->ByteOffset(), "BOX .5:[tfra] box version is 2, expected 0 or 1")});
    EXPECT_EQ(dynamic_cast<TrackFragmentRandomAccessBox*>(tfra2)->m_EntriesFound, 3u);
}

TEST(TrackFragmentRandomAccessBox, BoxTooShortForItsHeaderNamesNoTrack)
{
    const Built b = Build([](test::ByteWriter& w, const Layout&) { w.FullBox("tfra", 1, 0, [&] { w.U32(1).U16(0); }); });
    test::IndexParse parse(b.bytes, b.mfra);
    Box* tfra = parse.Index()->FirstChildOfType(TFRA);
    ASSERT_NE(tfra, nullptr);
    EXPECT_EQ(test::OwnFindings(tfra), Texts{test::At(tfra->ByteOffset(), "BOX .4:[tfra] box, found 6 too few bytes")});
    EXPECT_EQ(tfra->Find("track_ID").Type(), uint32_t(Property::BAD));
    EXPECT_TRUE(FileProperties::GlobalFileProperties().m_TfraCounts.empty());
    EXPECT_EQ(parse.End(), b.bytes.size());
}

TEST(TrackFragmentRandomAccessBox, ExpectsAnMfraParent)
{
    test::ByteWriter w;
    test::WriteTfra(w, 1, 1, {0, 0, 0}, {});
    test::ParsedFile file(w);
    Box* tfra = file.Path("tfra");
    ASSERT_NE(tfra, nullptr);
    EXPECT_EQ(test::OwnFindings(tfra),
              Texts{test::At(0, "FILE.10:[tfra] box expects [mfra] as parent, found [XXXX]")});
    // Read all the same: the track has its 'tfra'.
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_TfraCounts.at(1), 1u);
}

// There is one 'tfra' per track. A later one for a track that has one is the
// fault the track box reports, once, with the count; it is not checked
// against the track's fragments again, which would repeat the first one's
// findings as often as the file repeats the box.
TEST(TrackFragmentRandomAccessBox, ALaterTfraOfATrackIsNotCheckedAgain)
{
    const Built b = Build([](test::ByteWriter& w, const Layout&) {
        for (uint32_t track : {1u, 2u, 1u, 1u})
            test::WriteTfra(w, 1, track, {0, 0, 0}, {});
    });
    test::ParsedFile file(b.bytes);
    std::vector<Box*> boxes;
    file.Path("mfra")->ChildrenOfType(TFRA, boxes);
    ASSERT_EQ(boxes.size(), 4u);
    std::vector<TrackFragmentRandomAccessBox*> tfra;
    for (Box* box : boxes)
        tfra.push_back(dynamic_cast<TrackFragmentRandomAccessBox*>(box));
    // The first of each track: a finding per fragment of its track, none of
    // which it names.
    const std::string at = "tfra.5:trackID = ";
    EXPECT_EQ(test::OwnFindings(tfra[0]), test::AtAll(tfra[0]->ByteOffset(),
                                                      {at + "1, [moof] at offset " + Hex(b.layout.video[0]),
                                                       at + "1, [moof] at offset " + Hex(b.layout.video[1]),
                                                       at + "1, [moof] at offset " + Hex(b.layout.video[2])}));
    EXPECT_EQ(test::OwnFindings(tfra[1]),
              Texts{test::At(tfra[1]->ByteOffset(), at + "2, [moof] at offset " + Hex(b.layout.sound))});
    for (size_t later : {2u, 3u}) {
        EXPECT_EQ(test::OwnFindings(tfra[later]), Texts{});
        EXPECT_TRUE(tfra[later]->m_MovieFragments.empty());
        EXPECT_EQ(test::MapProperty(*tfra[later], "sample_num_1_entries").Type(), uint32_t(Property::BAD));
    }
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    EXPECT_EQ(registry.m_TfraCounts, (std::map<uint32_t, uint32_t>{{1, 3}, {2, 1}}));
    EXPECT_EQ(registry.m_RandomAccessBoxes.size(), 4u);
    const Texts details = file.Details();
    EXPECT_EQ(std::count(details.begin(), details.end(), "trak.2: track ID 1, found 3 [tfra] boxes"), 1);
    EXPECT_EQ(std::count_if(details.begin(), details.end(),
                            [](const std::string& d) { return d.compare(0, 7, "trak.2:") == 0; }),
              1);
}

// The 'tfra' sees the fragments read before it; the fragments after it are
// there for the checks that come after the boxes have all been read.
TEST(TrackFragmentRandomAccessBox, FragmentsAfterItAreThereForLaterChecks)
{
    test::ByteWriter w;
    test::WriteMovie(w, {test::VideoTrack(1)});
    const uint64_t before = test::WriteIndexedFragment(w, {1, 1});
    test::WriteMfra(w, [&] { test::WriteTfra(w, 1, 1, {0, 0, 0}, {{0, before, 1, 1, 1}}); });
    test::WriteIndexedFragment(w, {2, 1});
    test::ParsedFile file(w);
    auto* tfra = dynamic_cast<TrackFragmentRandomAccessBox*>(file.Path("mfra.tfra"));
    ASSERT_NE(tfra, nullptr);
    EXPECT_EQ(tfra->m_MovieFragments, (std::vector<size_t>{0}));
    EXPECT_EQ(test::OwnFindings(tfra), Texts{});
    std::vector<size_t> fragments;
    FileProperties::GlobalFileProperties().MovieFragmentsForTrackID(1, fragments);
    EXPECT_EQ(fragments, (std::vector<size_t>{0, 1}));
}

TEST(TrackFragmentRandomAccessBox, EntriesThatNameOneFragmentAreCountedNotKept)
{
    // Millions of entries can name one fragment: what the checks need is
    // kept per fragment (named or not, and the first time for its sample
    // 1), the entries only counted.
    const uint32_t n = 50000;
    test::ByteWriter w;
    test::WriteMovie(w, {test::VideoTrack(1)});
    const uint64_t moof = test::WriteIndexedFragment(w, {1, 1});
    std::vector<test::RandomAccessEntry> entries;
    for (uint32_t i = 0; i < n; ++i)
        entries.push_back({uint64_t(n - i), moof, 1, 1, 1});
    const uint64_t mfra = w.Size();
    test::WriteMfra(w, [&] { test::WriteTfra(w, 1, 1, {0, 0, 0}, entries); });
    test::IndexParse parse(w.Vector(), mfra);
    auto* tfra = dynamic_cast<TrackFragmentRandomAccessBox*>(parse.Index()->FirstChildOfType(TFRA));
    ASSERT_NE(tfra, nullptr);
    EXPECT_EQ(test::OwnFindings(tfra), Texts{});
    EXPECT_EQ(tfra->m_EntriesFound, n);
    EXPECT_EQ(tfra->m_SyncEntriesFound, n);
    EXPECT_EQ(test::PropertyTexts(*tfra).back(), "sample_num_1_entries=[fragment_1_time=" + std::to_string(n) + "]");
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_MoofRandomAccessCounts,
              (std::map<uint64_t, uint32_t>{{moof, n}}));
}

// The index of a long film: thousands of fragments, each pointed at once.
TEST(TrackFragmentRandomAccessBox, ThousandsOfFragments)
{
    const uint32_t n = 4000;
    test::ByteWriter w;
    test::WriteMovie(w, {test::VideoTrack(1)});
    std::vector<test::RandomAccessEntry> entries;
    for (uint32_t i = 0; i < n; ++i)
        entries.push_back({uint64_t(i) * 2002, test::WriteIndexedFragment(w, {i + 1, 1}), 1, 1, 1});
    // Entries in reverse order find their fragments just the same.
    std::reverse(entries.begin(), entries.end());
    const uint64_t mfra = w.Size();
    test::WriteMfra(w, [&] { test::WriteTfra(w, 1, 1, {0, 0, 0}, entries); });
    test::IndexParse parse(w.Vector(), mfra);
    auto* tfra = dynamic_cast<TrackFragmentRandomAccessBox*>(parse.Index()->FirstChildOfType(TFRA));
    ASSERT_NE(tfra, nullptr);
    EXPECT_EQ(test::OwnFindings(tfra), Texts{});
    EXPECT_EQ(tfra->m_EntriesFound, n);
    // The box holds its own fields only: the fragments' times are worked
    // out again from its entries when the maps are written.
    std::function<size_t(const std::vector<Property>&)> held = [&held](const std::vector<Property>& properties) {
        size_t count = properties.size();
        for (const Property& p : properties)
            count += held(p.ListValue());
        return count;
    };
    EXPECT_LE(held(tfra->Properties()), 20u);
    const Property times = test::MapProperty(*tfra, "sample_num_1_entries");
    ASSERT_EQ(times.ListValue().size(), n);
    EXPECT_EQ(times.ListValue().back().Name(), "fragment_4000_time");
    EXPECT_EQ(times.ListValue().back().StringValue(), std::to_string(uint64_t(n - 1) * 2002));
    EXPECT_EQ(times.ListValue().front().Name(), "fragment_1_time");
    EXPECT_EQ(times.ListValue().front().StringValue(), "0");
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_MoofRandomAccessCounts.size(), n);
}

// The sample container with one 'tfra' entry moved off its 'moof': that entry
// is reported, the other one still finds its fragment.
TEST(TrackFragmentRandomAccessBox, PlantedWrongMoofOffset)
{
    std::vector<uint8_t> bytes = test::BuildSampleContainer();
    const uint64_t mfra = test::TopLevelOffset(bytes, "mfra");
    ASSERT_LT(mfra, bytes.size());
    // mfra header 8, tfra header and fields 24, first entry 19, second entry's time 8.
    const uint64_t secondOffsetField = mfra + 8 + 24 + 19 + 8;
    uint64_t moofOffset = 0;
    for (int i = 0; i < 8; ++i)
        moofOffset = (moofOffset << 8) | bytes[secondOffsetField + i];
    ASSERT_LT(moofOffset + 8, bytes.size());
    ASSERT_EQ(std::string(bytes.begin() + moofOffset + 4, bytes.begin() + moofOffset + 8), "moof");
    const uint64_t planted = moofOffset - 8;  // the 'mdat' before it
    for (int i = 0; i < 8; ++i)
        bytes[secondOffsetField + i] = uint8_t(planted >> (8 * (7 - i)));

    test::IndexParse parse(bytes, mfra);
    Box* tfra = parse.Index()->FirstChildOfType(TFRA);
    ASSERT_NE(tfra, nullptr);
    EXPECT_EQ(test::OwnFindings(tfra),
              Texts{test::At(tfra->ByteOffset(), "tfra.1:moof_Offset=" + Hex(planted) + " for entry 1; trackID = 1")});
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    ASSERT_EQ(registry.m_MovieFragmentBoxes.size(), 2u);
    EXPECT_EQ(registry.m_MoofRandomAccessCounts,
              (std::map<uint64_t, uint32_t>{{registry.m_MovieFragmentBoxes[0]->ByteOffset(), 1}}));

    // Through the whole analysis the planted entry is reported the same way.
    test::ParsedFile whole(bytes);
    const Texts details = whole.Details();
    EXPECT_NE(std::find(details.begin(), details.end(),
                        "tfra.1: moof_Offset=" + Hex(planted) + " for entry 1; trackID = 1"),
              details.end());
}

TEST(TrackFragmentRandomAccessBox, SampleContainerIndexIsClean)
{
    const std::vector<uint8_t> bytes = test::BuildSampleContainer();
    test::IndexParse parse(bytes, test::TopLevelOffset(bytes, "mfra"));
    Box* tfra = parse.Index()->FirstChildOfType(TFRA);
    ASSERT_NE(tfra, nullptr);
    EXPECT_EQ(test::OwnFindings(tfra), Texts{});
    EXPECT_EQ(test::OwnFindings(parse.Index()), Texts{});
    EXPECT_EQ(test::PropertyText(test::MapProperty(*tfra, "sample_num_1_entries")),
              "sample_num_1_entries=[fragment_1_time=0,fragment_2_time=3003]");
}

}  // namespace
