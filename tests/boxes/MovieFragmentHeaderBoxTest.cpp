/*
 * Checks the sequence numbers and track IDs that movie fragment headers hand to the global
 * FileProperties. The tests write runs of fragments, parse them, collect the headers with
 * Headers() and compare members, findings and registry entries. Numbers are compared and filed as
 * the headers are read, while the track ID is known only after the second pass. The last test
 * covers a wrong version, a wrong parent and a missing field.
 */
#include "boxes/MovieFragmentHeaderBox.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "support/FragmentWriter.h"
#include "support/TrackFixture.h"

namespace {

// The fragment headers of the file, in file order.
std::vector<MovieFragmentHeaderBox*> Headers(const test::ParsedFile& file)
{
    // One entry per fragment, so that the index matches the fragment's place among the fragments.
    // A fragment without a header gives a null entry instead of being left out, and callers have
    // to allow for that.
    std::vector<MovieFragmentHeaderBox*> headers;
    for (Box* box : file.Boxes()) {
        if (box && box->IsBoxOfType(fourCC('m', 'o', 'o', 'f')))
            headers.push_back(dynamic_cast<MovieFragmentHeaderBox*>(box->FirstChildOfType(fourCC('m', 'f', 'h', 'd'))));
    }
    return headers;
}

// Each number must be greater than the one directly before it; an equal one is a fault as well,
// but gaps such as 2 to 5 are fine.
TEST(MovieFragmentHeaderBox, SequenceNumbersMustGrow)
{
    const struct {
        const char* name;
        std::vector<uint32_t> numbers;
        // Per fragment header: the details of its findings, after the field.
        std::vector<std::vector<std::string>> expected;
        // Once set, the flag remains: in 5, 3, 4 the last step is in order, yet the result is
        // still true.
        bool sequenceError;
    } cases[] = {
        {"growing", {1, 2, 5}, {{}, {}, {}}, false},
        {"repeated", {1, 2, 2},
         {{}, {}, {"mfhd.1: Current sequence number is [2], previous sequence number is [2]"}}, true},
        {"going back", {5, 3}, {{}, {"mfhd.1: Current sequence number is [3], previous sequence number is [5]"}},
         true},
        {"compared with the last one only", {5, 3, 4},
         {{}, {"mfhd.1: Current sequence number is [3], previous sequence number is [5]"}, {}}, true},
        // All ones is what "no fragment yet" looks like: the next one is not compared.
        {"all ones first", {0xFFFFFFFFu, 1}, {{}, {}}, false},
        {"zero after all ones in the middle", {1, 0xFFFFFFFFu, 0}, {{}, {}, {}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        // The fragments of a row differ only in their sequence number, so a finding on a header
        // can only come from that.
        for (uint32_t number : c.numbers) {
            test::FragmentFields f;
            f.sequenceNumber = number;
            f.run = test::RunOf(1, 1001);
            test::WriteFragment(w, f);
        }
        test::ParsedFile file(w, FILE_KIND_OTHER);
        const std::vector<MovieFragmentHeaderBox*> headers = Headers(file);
        ASSERT_EQ(headers.size(), c.numbers.size());
        const FileProperties& registry = FileProperties::GlobalFileProperties();
        for (size_t i = 0; i < headers.size(); ++i) {
            ASSERT_NE(headers[i], nullptr);
            // Findings are placed after the field: 8 bytes of box header, 4 of version and flags
            // and 4 of the number itself make 16.
            EXPECT_EQ(test::OwnFindings(headers[i]), test::AtAll(headers[i]->ByteOffset() + 16, c.expected[i]));
            EXPECT_EQ(headers[i]->m_SequenceNumber, c.numbers[i]);
            EXPECT_EQ(headers[i]->Find("sequence_number").IntValue(), c.numbers[i]);
        }
        // Each number is filed with the last header that carries it.
        for (size_t i = 0; i < headers.size(); ++i) {
            // Looks for the last header from i onwards with the same number. For 1, 2, 2 both i =
            // 1 and i = 2 end at index 2, so the entry for 2 must describe the third fragment.
            size_t last = i;
            for (size_t j = i; j < headers.size(); ++j)
                last = c.numbers[j] == c.numbers[i] ? j : last;
            EXPECT_EQ(registry.m_FragmentHeaders.at(c.numbers[i]).m_ByteOffset, headers[last]->ByteOffset());
            EXPECT_EQ(registry.m_FragmentHeaders.at(c.numbers[i]).m_TrackId, headers[last]->m_TrackId);
        }
        // Repeated numbers share one entry: 1, 2, 2 leaves two of them.
        EXPECT_EQ(registry.m_FragmentHeaders.size(), std::set<uint32_t>(c.numbers.begin(), c.numbers.end()).size());
        EXPECT_EQ(registry.m_FragmentSequenceError, c.sequenceError);
        // The last number is taken over even when it was out of order: after 5, 3 it is 3, which
        // is why a following 4 passes.
        EXPECT_EQ(registry.m_LastFragmentSequenceNumber, c.numbers.back());
    }
}

TEST(MovieFragmentHeaderBox, ALaterHeaderWithTheSameNumberIsFiled)
{
    test::ByteWriter w;
    for (uint32_t number : {3u, 3u}) {
        test::FragmentFields f;
        f.sequenceNumber = number;
        f.run = test::RunOf(1, 1001);
        test::WriteFragment(w, f);
    }
    test::ParsedFile file(w, FILE_KIND_OTHER);
    const std::vector<MovieFragmentHeaderBox*> headers = Headers(file);
    ASSERT_EQ(headers.size(), 2u);
    // Copied into a plain map so that its size and keys can be checked directly.
    const std::map<uint32_t, FileProperties::FragmentHeader> filed =
        FileProperties::GlobalFileProperties().m_FragmentHeaders.ToMap();
    ASSERT_EQ(filed.size(), 1u);
    ASSERT_EQ(filed.count(3), 1u);
    EXPECT_EQ(filed.at(3).m_ByteOffset, headers[1]->ByteOffset());
    EXPECT_EQ(filed.at(3).m_TrackId, headers[1]->m_TrackId);
}

// Only the first [traf] box is looked at. In the first fragment it has no header, so the track ID
// stays 0 although the second one names track 9; in the other fragment track 4 wins over track 5.
TEST(MovieFragmentHeaderBox, TakesTheTrackOfTheFirstTrackFragmentInPass2)
{
    test::ByteWriter w;
    w.Box("moof", [&] {
        w.FullBox("mfhd", 0, 0, [&] { w.U32(1); });
        w.Box("traf");  // no header
        w.Box("traf", [&] { w.FullBox("tfhd", 0, 0, [&] { w.U32(9); }); });
    });
    w.Box("moof", [&] {
        w.FullBox("mfhd", 0, 0, [&] { w.U32(2); });
        w.Box("traf", [&] { w.FullBox("tfhd", 0, 0, [&] { w.U32(4); }); });
        w.Box("traf", [&] { w.FullBox("tfhd", 0, 0, [&] { w.U32(5); }); });
    });
    // The last argument leaves out the second pass, and without it the track ID is still 0.
    test::ParsedFile pass1Only(w, FILE_KIND_OTHER, false);
    EXPECT_EQ(Headers(pass1Only)[1]->m_TrackId, 0u);
    test::ParsedFile file(w, FILE_KIND_OTHER);
    const std::vector<MovieFragmentHeaderBox*> headers = Headers(file);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0]->m_TrackId, 0u);
    EXPECT_EQ(headers[1]->m_TrackId, 4u);
    // The registry files the track with the number, for the order check.
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_FragmentHeaders.at(2).m_TrackId, 4u);
}

TEST(MovieFragmentHeaderBox, ParentVersionAndSize)
{
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> build;
        const char* path;
        std::vector<test::Expected> expected;
        // A wrong version or parent does not keep the number 4 from being taken over. Without the
        // field the registry keeps 0xFFFFFFFF, its value for no fragment so far.
        uint32_t lastNumber;
    } cases[] = {
        {"version 1", [](test::ByteWriter& w) { w.Box("moof", [&] { w.FullBox("mfhd", 1, 0, [&] { w.U32(4); }); }); },
         "moof.mfhd", {{0, "BOX .5: [mfhd] box version is 1, expected 0"}}, 4},
        {"outside a fragment", [](test::ByteWriter& w) { w.FullBox("mfhd", 0, 0, [&] { w.U32(4); }); }, "mfhd",
         {{0, "FILE.10: [mfhd] box expects [moof] as parent, found [XXXX]"}}, 4},
        {"no sequence number", [](test::ByteWriter& w) { w.Box("moof", [&] { w.FullBox("mfhd", 0, 0); }); },
         "moof.mfhd", {{0, "BOX .4: [mfhd] box, found 4 too few bytes"}}, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        c.build(w);
        test::ParsedFile file(w, FILE_KIND_OTHER);
        Box* mfhd = file.Path(c.path);
        // Ends the test if the path leads nowhere or to a box of another class, before the pointer
        // is used below.
        ASSERT_NE(dynamic_cast<MovieFragmentHeaderBox*>(mfhd), nullptr);
        EXPECT_EQ(test::OwnFindings(mfhd), test::InBox(mfhd, c.expected));
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_LastFragmentSequenceNumber, c.lastNumber);
    }
}

}  // namespace
