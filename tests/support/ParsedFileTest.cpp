/*
 * Exercises the in-memory parse helper on a whole sample, for both passes, top-level order and
 * dotted-path lookup, and on a movie box with stray bytes, for the order and text of its findings.
 */
#include "support/ParsedFile.h"

#include <gtest/gtest.h>

#include "support/SampleContainer.h"

namespace {

TEST(ParsedFile, ParsesTheSampleLikeTheAnalysis)
{
    test::ParsedFile file(test::BuildSampleContainer());
    EXPECT_TRUE(file.Pass1());
    EXPECT_TRUE(file.Pass2());
    std::vector<std::string> types;
    for (Box* box : file.Boxes())
        types.push_back(Box::BoxTypeToString(box->Type()));
    EXPECT_EQ(types, (std::vector<std::string>{"ftyp", "moov", "moof", "mdat", "moof", "mdat", "mfra"}));
    // Fatal on null, because the next line dereferences the same lookup.
    ASSERT_NE(file.Path("moov.trak.mdia.minf.stbl"), nullptr);
    EXPECT_EQ(file.Path("moov.trak.mdia.minf.stbl")->Type(), fourCC('s', 't', 'b', 'l'));
    // The top-level piece matches here, so the null comes from the search below it.
    EXPECT_EQ(file.Path("moov.nothing"), nullptr);
}

TEST(ParsedFile, CollectsFindingsInTreeOrder)
{
    test::ByteWriter w;
    // The three bytes follow the already closed, empty udta, so they count as moov's own leftover:
    // too few for another 8-byte box header.
    w.Box("moov", [&] { w.Box("udta").Bytes({1, 2, 3}); });
    test::ParsedFile file(w, FILE_KIND_OTHER);
    // The trailing bytes while the children are read, then the movie box's
    // own count check when they are done.
    EXPECT_EQ(file.Findings(), (std::vector<std::string>{"BOX .4", "moov.1", "moov.5"}));
    // A finding without detail text still gets the separator, hence the trailing blank after
    // moov.5.
    EXPECT_EQ(file.Details(), (std::vector<std::string>{"BOX .4: [moov] box, found 3 extra bytes",
                                                        "moov.1: Found 0 [mvhd] boxes", "moov.5: "}));
}

}  // namespace
