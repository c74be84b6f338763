/*
 * Builds small 'mfra' boxes in memory, parses them and compares the recorded properties and
 * findings with literal texts. The main test is a table: each case writes its children into an
 * 'mfra', the 'mfro' sizes are patched once the total is known, and the parsed box must show the
 * right counts. The other two tests cover an 'mfra' in the wrong parent and a child header that
 * cannot be read, which ends pass 1.
 */
#include "boxes/MovieFragmentRandomAccessBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/BadContainers.h"
#include "support/BoxFindings.h"
#include "support/RandomAccessFixture.h"
#include "support/TrackWriter.h"

namespace {

using Texts = std::vector<std::string>;

void EmptyTfra(test::ByteWriter& w, uint32_t trackId)
{
    // With no entries this comes to 24 bytes, the figure that the size sums in these tests build
    // on.
    test::WriteTfra(w, 1, trackId, {0, 0, 0}, {});
}

void Mfro(test::ByteWriter& w, uint32_t size)
{
    w.FullBox("mfro", 0, 0, [&] { w.U32(size); });
}

TEST(MovieFragmentRandomAccessBox, CountsItsOffsetAndTrackBoxes)
{
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> children;  // the 'mfro' is patched to the right size
        // A plain box has no version or flags, so the counts directly follow the three common
        // properties.
        Texts properties;                                 // after offset, size and type
        Texts findings;                                   // details, at the box offset
    } cases[] = {
        {"two tracks and the offset box",
         [](test::ByteWriter& w) {
             EmptyTfra(w, 1);
             EmptyTfra(w, 2);
             Mfro(w, 0);
         },
         {"mfro_count=1", "tfra_count=2"},
         {}},
        // Where the 'mfro' stands among the children is not checked.
        {"offset box first", [](test::ByteWriter& w) {
             Mfro(w, 0);
             EmptyTfra(w, 1);
         },
         {"mfro_count=1", "tfra_count=1"}, {}},
        {"no offset box", [](test::ByteWriter& w) { EmptyTfra(w, 1); }, {"mfro_count=0", "tfra_count=1"},
         {"mfra.1:found 0 [mfro] boxes, expected exactly one"}},
        {"two offset boxes",
         [](test::ByteWriter& w) {
             EmptyTfra(w, 1);
             Mfro(w, 0);
             Mfro(w, 0);
         },
         {"mfro_count=2", "tfra_count=1"},
         {"mfra.1:found 2 [mfro] boxes, expected exactly one"}},
        {"empty", [](test::ByteWriter&) {}, {"mfro_count=0", "tfra_count=0"},
         {"mfra.1:found 0 [mfro] boxes, expected exactly one"}},
        {"other boxes are not counted",
         [](test::ByteWriter& w) {
             w.Box("skip", [&] { w.Zeros(4); });
             Mfro(w, 0);
         },
         {"mfro_count=1", "tfra_count=0"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        w.Box("mfra", [&] { c.children(w); });
        // Every 'mfro' carries the true size, so only the counts are at stake.
        for (size_t at = 8; at + 16 <= w.Size(); ++at) {
            if (std::string(w.Data() + at + 4, w.Data() + at + 8) == "mfro")
                w.Patch(at + 12, w.Size(), 4);
        }
        test::ParsedFile file(w);
        Box* mfra = file.Path("mfra");
        ASSERT_NE(mfra, nullptr);
        EXPECT_EQ(test::OwnFindings(mfra), test::AtAll(0, c.findings));
        const Texts properties = test::PropertyTexts(*mfra);
        EXPECT_EQ(Texts(properties.begin() + 3, properties.end()), c.properties);
        // The children must be clean too, or a wrong size in an 'mfro' could pass unseen behind
        // the right counts.
        for (Parsable* child : mfra->Children())
            EXPECT_EQ(test::OwnFindings(child), Texts{});
    }
}

TEST(MovieFragmentRandomAccessBox, BelongsAtTheTopLevel)
{
    test::ByteWriter w;
    w.Box("moov", [&] { test::WriteMfra(w, [&] { EmptyTfra(w, 1); }); });
    test::ParsedFile file(w);
    Box* mfra = file.Path("moov.mfra");
    ASSERT_NE(mfra, nullptr);
    // The 'mfra' starts at 8, right after the header of the 'moov'.
    EXPECT_EQ(test::OwnFindings(mfra), Texts{test::At(8, "FILE.10:[mfra] box expects (file) as parent, found [moov]")});
    // Its children are read all the same.
    EXPECT_EQ(mfra->Find("tfra_count").StringValue(), "1");
}

TEST(MovieFragmentRandomAccessBox, ChildThatCannotBeReadStopsTheBox)
{
    test::ByteWriter w;
    // A child header that the file ends inside.
    w.Box("mfra", [&] { test::bad::CutLargeSizeHeader(w); });
    // Parsing writes to stderr here; the text is caught and dropped, and only the result and the
    // finding codes are checked.
    testing::internal::CaptureStderr();
    test::ParsedFile file(w);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(file.Pass1());
    // Told as a box that cannot be made, as at the top level.
    EXPECT_EQ(file.Findings(), (Texts{"BOX .3"}));
}

}  // namespace
