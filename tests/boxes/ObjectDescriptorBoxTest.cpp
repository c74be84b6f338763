#include "boxes/ObjectDescriptorBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/BoxFindings.h"
#include "support/ByteWriter.h"
#include "support/ParsedFile.h"

namespace {

TEST(ObjectDescriptorBoxTest, SkippedWhateverItHolds)
{
    // Any version, any content (here what looks like a 'uuid' box, which
    // would stop the parse if it were read), at the top level or in the movie box.
    test::ByteWriter w;
    w.FullBox("iods", 7, 0xFFFFFF, [&] { w.U32(24).FourCC("uuid").Zeros(16); });
    w.Box("moov", [&] { w.FullBox("iods", 0, 0, [&] { w.Bytes({0x10, 0x07, 0x00}); }); });
    w.Box("skip");
    test::ParsedFile file(w, FILE_KIND_OTHER);
    EXPECT_TRUE(file.Pass1());
    ASSERT_EQ(file.Boxes().size(), 3u);
    for (Box* iods : {file.Path("iods"), file.Path("moov.iods")}) {
        ASSERT_NE(dynamic_cast<ObjectDescriptorBox*>(iods), nullptr);
        EXPECT_TRUE(iods->Properties().empty());
        EXPECT_EQ(test::MarkedFindings(*iods), std::vector<std::string>{});
    }
    EXPECT_EQ(file.Path("iods")->Size(), 36u);
    EXPECT_EQ(file.Path("moov.iods")->Size(), 15u);
    for (const std::string& code : file.Findings())
        EXPECT_EQ(code.compare(0, 4, "moov"), 0) << code;  // only the movie box's own rules
}

TEST(ObjectDescriptorBoxTest, SizeBeyondTheDataStopsAtTheDataEnd)
{
    test::ByteWriter w;
    w.FullBox("iods", 0, 0, [&] { w.Zeros(4); });
    w.Patch(0, 0xFFFFFFFF, 4);
    test::ParsedFile file(w, FILE_KIND_OTHER);
    EXPECT_TRUE(file.Pass1());
    EXPECT_EQ(file.Reader().BitPosition(), w.Size() * 8);
    EXPECT_EQ(file.Boxes().size(), 1u);
}

}  // namespace
