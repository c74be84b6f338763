/*
 * Builds small files around 'free' boxes, parses them and checks the findings, the properties and
 * the offset left in the shared FileProperties registry. Each test writes its bytes with a
 * ByteWriter and hands them to a ParsedFile, whose parse fills the registry that is read
 * afterwards. Findings and the offset property count bytes, while the registry value and
 * updated_moovFreeBoxOffset count bits.
 */
#include "boxes/FreeSpaceBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "support/BoxFindings.h"
#include "support/ByteWriter.h"
#include "support/ParsedFile.h"

namespace {

TEST(FreeSpaceBoxTest, OneInTheMovieBoxOfAMultiTrackFile)
{
    test::ByteWriter w;
    w.Box("moov", [&] { w.Box("free", [&] { w.Zeros(20); }); });
    test::ParsedFile file(w);
    Box* free = file.Path("moov.free");
    ASSERT_NE(free, nullptr);
    EXPECT_NE(dynamic_cast<FreeSpaceBox*>(free), nullptr);
    EXPECT_EQ(test::MarkedFindings(*free), std::vector<std::string>{});
    // The 'moov' header takes 8 bytes, so 'free' starts at byte 8, which is bit 64. Its size is
    // its own 8-byte header plus the 20 zeros, 28.
    EXPECT_EQ(test::PropertyTexts(*free),
              (std::vector<std::string>{"offset=8", "size=28", "type=free", "updated_moovFreeBoxOffset=64"}));
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_MoovFreeBoxOffset, 64u);
    // The content is skipped whole: no size finding anywhere.
    for (const std::string& code : file.Findings())
        EXPECT_NE(code, "BOX .4");
}

TEST(FreeSpaceBoxTest, Placement)
{
    struct Case {
        const char* name;
        uint32_t kind;
        std::function<void(test::ByteWriter&)> build;
        const char* path;
        // free.1 is reported at the byte after the box header, free.2 at the box start. With the
        // 16-byte large header at byte 0 they read 16 and 0; inside 'moov' and 'trak' the box
        // itself starts at 16.
        std::vector<std::string> findings;
        uint64_t moovFreeBoxOffset;  // bit position, 0 for none
    } const cases[] = {
        {"single-track file", FILE_KIND_UVA, [](test::ByteWriter& w) { w.Box("moov", [&] { w.Box("free"); }); },
         "moov.free", {"W free.1@16: "}, 64},
        {"single-track file, large header", FILE_KIND_UVT,
         [](test::ByteWriter& w) { w.BeginBox("free", true).Zeros(4).EndBox(); }, "free",
         {"W free.1@16: ", "E free.2@0: [free] found in [XXXX] box"}, 0},
        {"top level of a multi-track file", FILE_KIND_UVU, [](test::ByteWriter& w) { w.Box("free"); }, "free",
         {"E free.2@0: [free] found in [XXXX] box"}, 0},
        {"inside a track", FILE_KIND_UVU,
         [](test::ByteWriter& w) { w.Box("moov", [&] { w.Box("trak", [&] { w.Box("free"); }); }); },
         "moov.trak.free", {"E free.2@16: [free] found in [trak] box"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        c.build(w);
        test::ParsedFile file(w, c.kind);
        Box* free = file.Path(c.path);
        ASSERT_NE(free, nullptr);
        EXPECT_EQ(test::MarkedFindings(*free), c.findings);
        // The second case expects 0 right after one that recorded 64, so this also fails if an
        // offset survives from one parsed file to the next.
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_MoovFreeBoxOffset, c.moovFreeBoxOffset);
        if (c.moovFreeBoxOffset == 0) {
            EXPECT_EQ(free->Find("updated_moovFreeBoxOffset").Type(), Property::BAD);
        }
    }
}

TEST(FreeSpaceBoxTest, SecondInTheMovieBox)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        w.Box("free", [&] { w.Zeros(4); });
        w.Box("free");
    });
    test::ParsedFile file(w);
    Box* moov = file.Path("moov");
    ASSERT_NE(moov, nullptr);
    ASSERT_EQ(moov->Children().size(), 2u);
    const Box* first = dynamic_cast<Box*>(moov->Children()[0]);
    const Box* second = dynamic_cast<Box*>(moov->Children()[1]);
    EXPECT_EQ(test::MarkedFindings(*first), std::vector<std::string>{});
    // The first box takes 8 + 4 = 12 bytes from byte 8, so the second starts at byte 20, which is
    // bit 160.
    EXPECT_EQ(test::MarkedFindings(*second),
              (std::vector<std::string>{"E free.2@20: [free] appears multiple times in [moov] box"}));
    // The last one is the one the registry keeps.
    EXPECT_EQ(second->Find("updated_moovFreeBoxOffset").IntValue(), 160u);
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_MoovFreeBoxOffset, 160u);
}

TEST(FreeSpaceBoxTest, SizeBeyondTheDataEndsTheParseAtTheDataEnd)
{
    test::ByteWriter w;
    w.Box("free", [&] { w.Zeros(8); });
    // Replaces the true size of 16 with one far larger than the 16 bytes written; the parse must
    // still succeed and stop at bit 128.
    w.Patch(0, 0xFFFFFFF0, 4);
    test::ParsedFile file(w, FILE_KIND_UVU);
    EXPECT_TRUE(file.Pass1());
    ASSERT_EQ(file.Boxes().size(), 1u);
    EXPECT_EQ(file.Reader().BitPosition(), w.Size() * 8);
}

}  // namespace
