/*
 * Checks movie fragments from the single [moof] box up to a whole fragmented file. The first tests
 * look at child counts, at the box's place, and at the record each fragment files in the global
 * FileProperties. The last one builds a sound container, patches two fields through Find() and
 * Put32(), and parses both versions, so that any difference in the findings must come from the
 * patches. The registry is shared by all parsed files, so its values are read while the file in
 * question is the latest one parsed.
 */
#include "boxes/MovieFragmentBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "boxes/TrackBox.h"
#include "core/FileProperties.h"
#include "support/FragmentWriter.h"
#include "support/SampleContainer.h"
#include "support/TrackFixture.h"

namespace {

TEST(MovieFragmentBox, OneHeaderAndOneTrackFragment)
{
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> children;
        // Counts are compared as text, in the form the properties give them.
        const char* mfhdCount;
        const char* trafCount;
        std::vector<std::string> expected;  // at the box
    } cases[] = {
        {"one of each",
         [](test::ByteWriter& w) {
             w.FullBox("mfhd", 0, 0, [&] { w.U32(1); });
             // An empty track fragment is enough: this box counts its children, and what they lack
             // is not among its own findings.
             w.Box("traf");
         },
         "1", "1", {}},
        {"two track fragments",
         [](test::ByteWriter& w) {
             w.FullBox("mfhd", 0, 0, [&] { w.U32(1); });
             w.Box("traf");
             w.Box("traf");
         },
         "1", "2", {"moof.1: Found 2 [traf] boxes, expect exactly 1"}},
        {"nothing", [](test::ByteWriter&) {}, "0", "0",
         {"moof.1: Found 0 [traf] boxes, expect exactly 1", "moof.1: Found 0 [mfhd] boxes, expect exactly 1"}},
        {"two headers, other boxes not counted",
         [](test::ByteWriter& w) {
             w.FullBox("mfhd", 0, 0, [&] { w.U32(1); });
             w.Box("free");
             w.Box("traf");
             // The second header stands after the track fragment, so headers are counted wherever
             // they appear among the children.
             w.FullBox("mfhd", 0, 0, [&] { w.U32(2); });
         },
         "2", "1", {"moof.1: Found 2 [mfhd] boxes, expect exactly 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        w.Box("moof", [&] { c.children(w); });
        test::ParsedFile file(w, FILE_KIND_OTHER);
        Box* moof = file.Path("moof");
        ASSERT_NE(dynamic_cast<MovieFragmentBox*>(moof), nullptr);
        EXPECT_EQ(test::OwnFindings(moof), test::AtAll(0, c.expected));
        EXPECT_EQ(moof->Find("mfhd_box_count").StringValue(), c.mfhdCount);
        EXPECT_EQ(moof->Find("traf_box_count").StringValue(), c.trafCount);
        // The list must hold this row's box alone; nothing may remain from the file of the row
        // before.
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_MovieFragmentBoxes, (std::vector<Box*>{moof}));
    }
}

// What the checks over the whole file read of a fragment is filed when its
// tree has been read, and stays when the tree goes.
TEST(MovieFragmentBox, FilesItsRecordWhenItsTreeIsRead)
{
    test::ByteWriter w;
    for (uint32_t n : {5u, 6u}) {
        w.Box("moof", [&] {
            w.FullBox("mfhd", 0, 0, [&] { w.U32(n); });
            // The track ID is the sequence number less 2, giving 3 and 4 beside 5 and 6, so a
            // mix-up of the two fields cannot go unnoticed.
            w.Box("traf", [&] { w.FullBox("tfhd", 0, 0, [&] { w.U32(n - 2); }); });
        });
    }
    test::ParsedFile file(w, FILE_KIND_OTHER);
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const std::vector<Box*> moofs = file.Boxes();
    // The file consists of the two fragments only, so its top-level boxes and the registered ones
    // must be the same pointers in the same order.
    ASSERT_EQ(registry.m_MovieFragmentBoxes, moofs);
    EXPECT_EQ(registry.m_MovieFragmentRecords.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const MovieFragmentRecord record = registry.MovieFragment(i);
        EXPECT_EQ(record.m_ByteOffset, moofs[i]->ByteOffset());
        EXPECT_EQ(record.m_SequenceNumber, 5 + i);
        EXPECT_EQ(record.m_TrackId, 3 + i);
        EXPECT_TRUE(record.Has(MovieFragmentRecord::SEQUENCE_NUMBER));
        EXPECT_TRUE(record.Has(MovieFragmentRecord::TRACK_FRAGMENT_HEADER));
    }
    // Taken by the keeper of a tree that leaves memory, the record is no
    // longer held here.
    const MovieFragmentRecord taken = registry.TakeMovieFragmentRecord(0);
    EXPECT_EQ(taken.m_SequenceNumber, 5u);
    // Taking record 0 does not renumber the rest: the second fragment is still found under key 1.
    EXPECT_EQ(registry.m_MovieFragmentRecords.count(0), 0u);
    EXPECT_EQ(registry.m_MovieFragmentRecords.count(1), 1u);
}

TEST(MovieFragmentBox, BelongsAtTheTopLevel)
{
    test::ByteWriter w;
    w.Box("moov", [&] { w.Box("moof", [&] { w.FullBox("mfhd", 0, 0, [&] { w.U32(1); }).Box("traf"); }); });
    test::ParsedFile file(w, FILE_KIND_OTHER);
    Box* moof = file.Path("moov.moof");
    ASSERT_NE(moof, nullptr);
    EXPECT_EQ(test::OwnFindings(moof), test::AtAll(8, {"FILE.10: [moof] box expects (file) as parent, found [moov]"}));
}

// Positions of a four-character type in the bytes, in order.
std::vector<size_t> Find(const std::vector<uint8_t>& bytes, const char* type)
{
    std::vector<size_t> at;
    // The type follows the 4-byte size, so the search starts at 4 and stores i - 4, the start of
    // the box. It compares bytes without following the box structure, so the same four letters
    // inside a payload would count too.
    for (size_t i = 4; i + 4 <= bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], type, 4) == 0)
            at.push_back(i - 4);
    }
    return at;
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    // Writes big-endian, as box fields are stored: 5000 is 0x1388 and becomes 00 00 13 88. The
    // caller must make sure that four bytes exist at the position.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (24 - 8 * i));
}

// A generated fragmented file of four fragments of three samples of 1001
// ticks, with two faults planted: the third fragment's sequence number goes
// back to 1, and the fourth fragment's decode time disagrees with the
// durations of the three before it.
TEST(MovieFragmentBox, PlantedFaultsInAFragmentedFile)
{
    test::SampleLayout layout;
    layout.fragments = 4;
    const std::vector<uint8_t> clean = test::BuildSampleContainer(layout);
    std::vector<uint8_t> bytes = clean;
    const std::vector<size_t> mfhd = Find(bytes, "mfhd");
    const std::vector<size_t> tfdt = Find(bytes, "tfdt");
    // One hit per fragment shows that the search found the boxes and nothing else; the indexes
    // used for patching depend on it.
    ASSERT_EQ(mfhd.size(), 4u);
    ASSERT_EQ(tfdt.size(), 4u);
    // The sequence number follows 8 bytes of box header and 4 of version and flags, hence 12.
    Put32(bytes, mfhd[2] + 12, 1);
    Put32(bytes, tfdt[3] + 16, 5000);  // the low half of the 64-bit time

    test::ParsedFile cleanFile(clean, FILE_KIND_UVV);
    std::vector<std::string> cleanDetails = cleanFile.Details();
    for (const std::string& d : cleanDetails) {
        // rfind() with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_NE(d.rfind("mfhd.", 0), 0u) << d;
        EXPECT_NE(d.rfind("tfdt.", 0), 0u) << d;
    }
    // Has to be read before the second file is parsed, because the registry then describes that
    // one.
    EXPECT_FALSE(FileProperties::GlobalFileProperties().m_FragmentSequenceError);

    test::ParsedFile file(bytes, FILE_KIND_UVV);
    ASSERT_TRUE(file.Pass2());
    // The two faults, each where it is, and nothing else changes.
    std::vector<std::string> details = file.Details();
    std::vector<std::string> planted;
    for (auto it = details.begin(); it != details.end();) {
        if (it->rfind("mfhd.", 0) == 0 || it->rfind("tfdt.", 0) == 0) {
            planted.push_back(*it);
            // erase() returns the next element, so the iterator is advanced by hand only when
            // nothing was removed.
            it = details.erase(it);
        } else {
            ++it;
        }
    }
    // 9009 is the sum of three fragments of three samples of 1001 ticks. The fourth fragment,
    // numbered 4, follows the patched 1 and is therefore in order again.
    EXPECT_EQ(planted, (std::vector<std::string>{
                           "mfhd.1: Current sequence number is [1], previous sequence number is [2]",
                           "tfdt.1: Track 1: expected 9009, found 5000",
                       }));
    EXPECT_EQ(details, cleanDetails);

    std::vector<Box*> fragments;
    for (Box* box : file.Boxes()) {
        if (box->IsBoxOfType(fourCC('m', 'o', 'o', 'f')))
            fragments.push_back(box);
    }
    ASSERT_EQ(fragments.size(), 4u);
    // Reported at 16 bytes into the box, just behind the sequence number, while the decode time
    // finding below sits at the start of its box.
    EXPECT_EQ(test::OwnFindings(fragments[2]->FirstChildOfType(fourCC('m', 'f', 'h', 'd'))),
              test::AtAll(mfhd[2] + 16, {"mfhd.1: Current sequence number is [1], previous sequence number is [2]"}));
    EXPECT_EQ(test::OwnFindings(fragments[3]->FirstBoxInPath("traf.tfdt")),
              test::AtAll(tfdt[3], {"tfdt.1: Track 1: expected 9009, found 5000"}));

    const FileProperties& registry = FileProperties::GlobalFileProperties();
    // The flag stays set although the last fragment was in order.
    EXPECT_TRUE(registry.m_FragmentSequenceError);
    EXPECT_EQ(registry.m_LastFragmentSequenceNumber, 4u);
    // The sums go on from the durations, not from the wrong decode time.
    EXPECT_EQ(registry.m_TrackDecodeTimes, (std::map<uint32_t, uint64_t>{{1, 12012}}));
    // The keys are sequence numbers. The third fragment now carries 1 and replaces the first one's
    // entry of 0 with 6006, and key 3 is gone. For fragment 4 the two maps differ: 5000 is the
    // time stored in the file, 9009 the one summed up from the durations.
    EXPECT_EQ(registry.m_FragmentDecodeTimes, (std::map<uint32_t, uint64_t>{{1, 6006}, {2, 3003}, {4, 5000}}));
    EXPECT_EQ(registry.m_FragmentStartTimes, (std::map<uint32_t, uint64_t>{{1, 6006}, {2, 3003}, {4, 9009}}));
    // The first fragment of the track is the first of the two numbered 1.
    const TrackBox* trak = dynamic_cast<const TrackBox*>(file.Path("moov.trak"));
    ASSERT_NE(trak, nullptr);
    EXPECT_TRUE(trak->m_HasFirstMovieFragment);
    EXPECT_EQ(trak->m_FirstMovieFragmentOffset, fragments[0]->ByteOffset());
    EXPECT_EQ(trak->m_FirstSequenceNumber, 1u);
    EXPECT_EQ(trak->m_FirstFragmentSize, 44u + 52u + 60u);
}

}  // namespace
