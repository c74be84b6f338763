// The chapter list of the required metadata: indices, labels, image
// descriptions and references, sizes against each other and the video picture.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "support/MetadataSchemas.h"
#include "support/ParsedFile.h"
#include "support/RequiredMetadataDocument.h"
#include "support/SampleContainer.h"

namespace {

// A Chapter with the given index attribute text (none when empty) and
// content.
std::string Chapter(const std::string& index, const std::string& content = "")
{
    // The index is inserted as plain text, so a case can pass something that is no number, such as
    // "one".
    return "<Chapter" + (index.empty() ? std::string() : " index=\"" + index + "\"") + ">" + content + "</Chapter>";
}

// A chapter image: its description and its reference.
std::string Image(unsigned width, unsigned height, const std::string& encoding = "image/png",
                  const std::string& reference = "urn:dece:container:metadataimageindex:5.png")
{
    // The reference follows the description as a sibling and is not nested in it. The rules on
    // missing descriptions and on matching extensions relate these two elements.
    return "<ImageDescription><Width>" + std::to_string(width) + "</Width><Height>" + std::to_string(height) +
           "</Height><Encoding>" + encoding + "</Encoding></ImageDescription><ImageReference>" + reference +
           "</ImageReference>";
}

std::vector<std::string> Findings(test::MetadataCheck& check, const std::vector<std::string>& chapters)
{
    std::string list = "<Chapters>";
    for (const std::string& chapter : chapters)
        list += chapter;
    return test::RuleFindings(check.Required(test::RequiredMetadata(list + "</Chapters>")));
}

// References from chapters are stored in the global registry, so it is reset on both sides of a
// test.
class RequiredMetadataChaptersTest : public testing::Test {
protected:
    void SetUp() override { FileProperties::GlobalFileProperties().Reset(); }
    void TearDown() override { FileProperties::GlobalFileProperties().Reset(); }

    // One checker serves all documents of a test. The exact comparisons in the loops rely on its
    // returning the findings of the latest document alone.
    test::MetadataCheck m_Check;
};

TEST_F(RequiredMetadataChaptersTest, ChapterRules)
{
    // A 16:9 image with matching encoding and extension, for cases that are about something else.
    const std::string image = Image(640, 360);
    // Indices must run 0, 1, 2 without a gap, and a missing or unreadable one is listed as "none".
    // A single label needs no language, but with two the finding counts those lacking one.
    // Languages are trimmed, so " fr " passes. An extension is matched without regard to case, as
    // "a.PNG" shows, and a reference with no extension, such as "urn:x:5", raises both the
    // extension and the mismatch finding.
    const struct {
        const char* name;
        std::vector<std::string> chapters;
        std::vector<std::string> findings;
    } cases[] = {
        {"indices from 0", {Chapter("0", image), Chapter("1", image), Chapter("2", image)}, {}},
        {"indices from 1", {Chapter("1"), Chapter("2"), Chapter("3")}, {"E XML .8@0:Chapter list indices: 1, 2, 3"}},
        {"gap at the second", {Chapter("0"), Chapter("2"), Chapter("3")}, {"E XML .8@0:Chapter list indices: 0, 2, 3"}},
        // Such a chapter keeps its children to itself and matches no position.
        {"first chapter without index", {Chapter("", "<DisplayLabel>a</DisplayLabel><DisplayLabel>b</DisplayLabel>"),
                                         Chapter("1")},
         {"E XML .21@0:2 DisplayLabel elements found without language attributes",
          "E XML .8@0:Chapter list indices: none, 1"}},
        {"index that is no number", {Chapter("0"), Chapter("one")},
         {"E XML .5@5:line: 5\n  failure parsing value of attribute 'index': 'one'",
          "E XML .8@0:Chapter list indices: 0, none"}},
        {"reference without description", {Chapter("0", "<ImageReference>a.png</ImageReference>")},
         {"E XML .22@0:1 ImageReference elements found with without ImageDescription elements"}},
        {"URL without description",
         {Chapter("0", "<ExternalImageURL>http://x/a.png</ExternalImageURL><ImageReference>a.png</ImageReference>")},
         {"E XML .22@0:1 ExternalImageURL elements found with without ImageDescription elements"}},
        {"png reference in capitals", {Chapter("0", Image(640, 360, "image/png", "a.PNG"))}, {}},
        {"jpeg encoding, png reference", {Chapter("0", Image(640, 360, "image/jpeg", "a.png"))},
         {"E XML .28@0:Image Encoding in ImageDescription (image/jpeg) does not match image reference extension (.png)."}},
        {"png encoding, jpg reference", {Chapter("0", Image(640, 360, "image/png", "a.jpg"))},
         {"E XML .28@0:Image Encoding in ImageDescription (image/png) does not match image reference extension (.jpg)."}},
        {"jpeg encoding, jpeg reference", {Chapter("0", Image(640, 360, "image/jpeg", "a.jpeg"))}, {}},
        {"other extension", {Chapter("0", Image(640, 360, "image/gif", "a.gif"))},
         {"E XML .34@0:In ImageDescription, Image Encoding (image/gif) unrecognized.",
          "E XML .26@0:Image extension (.gif) unrecognized."}},
        {"reference without extension", {Chapter("0", Image(640, 360, "image/png", "urn:x:5"))},
         {"E XML .26@0:Image extension () unrecognized.",
          "E XML .28@0:Image Encoding in ImageDescription (image/png) does not match image reference extension ()."}},
        {"one label without language", {Chapter("0", "<DisplayLabel>a</DisplayLabel>")}, {}},
        {"two labels, one language",
         {Chapter("0", "<DisplayLabel language=\"en\">a</DisplayLabel><DisplayLabel>b</DisplayLabel>")},
         {"E XML .21@0:1 DisplayLabel elements found without language attributes"}},
        {"illegal languages",
         {Chapter("0", "<DisplayLabel language=\"en-xx\">a</DisplayLabel><DisplayLabel language=\" fr \">b</DisplayLabel>" +
                           Image(640, 360) + "<ImageReference language=\"eng\">b.png</ImageReference>")},
         {"E XML .23@0:Illegal language code found in DisplayLabel: en-xx",
          "E XML .23@0:Illegal language code found in ImageReference: eng"}},
        {"sizes differ", {Chapter("0", Image(640, 360)), Chapter("1", Image(640, 480))},
         {"E XML .24@0:Found mismatched image sizes in chapter container (640, 360) != (640, 480)"}},
        {"portrait image", {Chapter("0", Image(300, 400))},
         {"E XML .25@0:Found image in chapter container with an aspect ratio < 1:1 : (300, 400)"}},
    };
    for (const auto& c : cases) {
        // Drops the references that the previous case recorded.
        FileProperties::GlobalFileProperties().Reset();
        EXPECT_EQ(Findings(m_Check, c.chapters), c.findings) << c.name;
    }
}

// The picture is 1920 x 1080, an aspect ratio of about 1.778. At 1920 x 800 the image has 2.4 and
// is too wide in shape. At 2000 x 1125 the ratio is exactly that of the picture, so just the width
// is reported. The lower width limit is 1920 / 8 = 240, which 200 misses.
TEST_F(RequiredMetadataChaptersTest, ImagesAgainstTheVideoPicture)
{
    // The height 113 keeps the narrow image at about 1.770, just below the picture's ratio. With
    // 112 it would be about 1.786 and raise the aspect finding as well.
    const struct {
        const char* name;
        unsigned width, height;
        std::vector<std::string> findings;
    } cases[] = {
        {"within the picture", 960, 540, {}},
        {"wider aspect than the picture", 1920, 800,
         {"E XML .25@0:Found image in chapter container with an aspect ratio greater than the active picture aspect "
          "ratio: (1920, 800)"}},
        {"wider than the picture", 2000, 1125,
         {"E XML .27@0:Found image width in chapter container greater than the video picture size 2000 > 1920"}},
        {"narrower than an eighth", 200, 113,
         {"E XML .27@0:Found image width in chapter container smaller than 1/8 video picture size 200 < 240"}},
    };
    test::SampleLayout layout;
    layout.width = 1920;
    layout.height = 1080;
    for (const auto& c : cases) {
        // Parsing the container fills the registry from which the chapter check takes the picture
        // size. No reset may come between this line and the check.
        test::ParsedFile file(test::BuildSampleContainer(layout));
        // Without a registered video track there would be no picture to compare with, and the
        // first case would pass for the wrong reason.
        ASSERT_NE(FileProperties::GlobalFileProperties().m_VideoTrackBox, nullptr);
        EXPECT_EQ(Findings(m_Check, {Chapter("0", Image(c.width, c.height))}), c.findings) << c.name;
    }
}

TEST_F(RequiredMetadataChaptersTest, ReferencesAreRecordedForTheContainerChecks)
{
    // The findings are ignored on purpose, since "image/gif" raises some. The test shows that a
    // reference is recorded even when its type is not recognized.
    Findings(m_Check, {Chapter("0", Image(640, 360, "image/png", "a.png")),
                       Chapter("1", Image(640, 360, "image/gif", "b.gif"))});
    // References from separate chapters share one key and keep document order.
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_MetadataImageReferences.at("Chapter"),
              (std::vector<std::string>{"a.png", "b.gif"}));
}

}  // namespace
