#include "boxes/MediaDataBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "support/BoxFindings.h"
#include "support/ByteWriter.h"
#include "support/FragmentWriter.h"
#include "support/ParsedFile.h"
#include "support/SampleContainer.h"

namespace {

TEST(MediaDataBoxTest, FirstBoxOfTheFileHasNothingBeforeIt)
{
    test::ByteWriter w;
    w.Box("mdat", [&] { w.Zeros(10); });
    test::ParsedFile file(w);
    auto* mdat = dynamic_cast<MediaDataBox*>(file.Path("mdat"));
    ASSERT_NE(mdat, nullptr);
    EXPECT_EQ(mdat->PrecedingBox(), nullptr);
    EXPECT_EQ(mdat->DataKind(), MediaDataBox::OTHER_DATA);
    EXPECT_EQ(test::PropertyTexts(*mdat),
              (std::vector<std::string>{"offset=0", "size=18", "type=mdat", "data_bytes_ignored=10"}));
    EXPECT_EQ(file.Findings(), std::vector<std::string>{});
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_MediaDataBoxes, (std::vector<Box*>{mdat}));
}

TEST(MediaDataBoxTest, DataOfTheFragmentBeforeIt)
{
    test::ParsedFile file(test::BuildSampleContainer());
    const std::vector<Box*> boxes = file.Boxes();
    ASSERT_EQ(boxes.size(), 7u);
    for (size_t i : {3u, 5u}) {
        auto* mdat = dynamic_cast<MediaDataBox*>(boxes[i]);
        ASSERT_NE(mdat, nullptr);
        EXPECT_EQ(mdat->PrecedingBox(), boxes[i - 1]);
        EXPECT_EQ(mdat->DataKind(), MediaDataBox::FRAGMENT_DATA);
        EXPECT_EQ(mdat->Find("data_bytes_ignored").IntValue(), mdat->Size() - 8);
        // The data holds the samples of the fragment's run, no more.
        EXPECT_EQ(test::MarkedFindings(*mdat), std::vector<std::string>{});
    }
}

TEST(MediaDataBoxTest, ComparedWithTheRunOfTheFragmentBeforeIt)
{
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> fragment;  // the 'moof' before the data
        uint64_t dataLength;
        std::vector<std::string> findings;  // marked, at the box
    } cases[] = {
        {"as long as the samples",
         [](test::ByteWriter& w) {
             test::FragmentFields f;
             f.run = test::RunOf(3, 1001, 100);
             f.writeMdat = false;
             test::WriteFragment(w, f);
         },
         300, {}},
        {"longer than the samples",
         [](test::ByteWriter& w) {
             test::FragmentFields f;
             f.run = test::RunOf(3, 1001, 100);
             f.writeMdat = false;
             test::WriteFragment(w, f);
         },
         301, {}},
        {"shorter than the samples",
         [](test::ByteWriter& w) {
             test::FragmentFields f;
             f.run = test::RunOf(3, 1001, 100);
             f.writeMdat = false;
             test::WriteFragment(w, f);
         },
         299, {"E mdat.1@%: [mdat] data length:299, sum of corresponding [trun] sample sizes:300"}},
        {"a run without sizes is not compared",
         [](test::ByteWriter& w) {
             test::FragmentFields f;
             f.run = test::RunOf(3, 1001, 100, 0x000101);
             f.writeMdat = false;
             test::WriteFragment(w, f);
         },
         0, {}},
        {"only the first run of the first track fragment counts",
         [](test::ByteWriter& w) {
             w.Box("moof", [&] {
                 w.Box("traf", [&] {
                     test::WriteRun(w, test::RunOf(1, 1, 10));
                     test::WriteRun(w, test::RunOf(1, 1, 1000));
                 });
                 w.Box("traf", [&] { test::WriteRun(w, test::RunOf(1, 1, 1000)); });
             });
         },
         10, {}},
        {"a fragment without run",
         [](test::ByteWriter& w) {
             w.Box("moof", [&] {
                 w.FullBox("mfhd", 0, 0, [&] { w.U32(1); });
                 w.Box("traf", [&] { w.FullBox("tfhd", 0, 0, [&] { w.U32(1); }); });
             });
         },
         5, {"E mdat.3@%: "}},
        {"a fragment without track fragment", [](test::ByteWriter& w) { w.Box("moof"); }, 5, {"E mdat.3@%: "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        c.fragment(w);
        const uint64_t at = w.Size();
        w.Box("mdat", [&] { w.Zeros(c.dataLength); });
        test::ParsedFile file(w, FILE_KIND_OTHER);
        auto* mdat = dynamic_cast<MediaDataBox*>(file.Boxes().back());
        ASSERT_NE(mdat, nullptr);
        EXPECT_EQ(mdat->DataKind(), MediaDataBox::FRAGMENT_DATA);
        EXPECT_EQ(mdat->Find("data_bytes_ignored").IntValue(), c.dataLength);
        std::vector<std::string> expected;
        for (std::string f : c.findings)
            expected.push_back(f.replace(f.find('%'), 1, std::to_string(at)));
        EXPECT_EQ(test::MarkedFindings(*mdat), expected);
    }
}

TEST(MediaDataBoxTest, OtherPlacesAndSizes)
{
    struct Case {
        const char* name;
        std::function<void(test::ByteWriter&)> build;
        const char* path;
        const char* preceding;  // type of the preceding box, "" for none
        uint64_t dataLength;
        std::vector<std::string> findings;
    } const cases[] = {
        {"after the movie box",
         [](test::ByteWriter& w) {
             w.Box("moov");
             w.Box("mdat", [&] { w.Zeros(3); });
         },
         "mdat", "moov", 3, {}},
        {"large header",
         [](test::ByteWriter& w) {
             w.Box("skip");
             w.BeginBox("mdat", true).Zeros(5).EndBox();
         },
         "mdat", "skip", 5, {}},
        {"inside the movie box",
         [](test::ByteWriter& w) { w.Box("moov", [&] { w.Box("mdat"); }); }, "moov.mdat", "moov", 0,
         {"E FILE.10@8: [mdat] box expects (file) as parent, found [moov]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        c.build(w);
        test::ParsedFile file(w, FILE_KIND_OTHER);
        auto* mdat = dynamic_cast<MediaDataBox*>(file.Path(c.path));
        ASSERT_NE(mdat, nullptr);
        ASSERT_NE(mdat->PrecedingBox(), nullptr);
        EXPECT_EQ(Box::BoxTypeToString(mdat->PrecedingBox()->Type()), c.preceding);
        EXPECT_EQ(mdat->DataKind(), MediaDataBox::OTHER_DATA);
        EXPECT_EQ(mdat->Find("data_bytes_ignored").IntValue(), c.dataLength);
        EXPECT_EQ(test::MarkedFindings(*mdat), c.findings);
    }
}

TEST(MediaDataBoxTest, SizeBeyondTheDataIsSkippedToTheDataEnd)
{
    test::ByteWriter w;
    w.BeginBox("mdat", true).Zeros(32).EndBox();
    w.Patch(8, 0x0000100000000000ull, 8);
    test::ParsedFile file(w);
    auto* mdat = dynamic_cast<MediaDataBox*>(file.Path("mdat"));
    ASSERT_NE(mdat, nullptr);
    EXPECT_EQ(mdat->Find("data_bytes_ignored").IntValue(), 0x0000100000000000ull - 16);
    EXPECT_EQ(file.Reader().BitPosition(), w.Size() * 8);
    EXPECT_EQ(file.Boxes().size(), 1u);
}

}  // namespace
