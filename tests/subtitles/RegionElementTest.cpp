/*
 * Checks how a region's attributes become pixel rectangles, end times and computed styles, and
 * when two regions overlap. Most of it goes through the fixture's Resolved, which parses a small
 * timed text document and resolves it against a root size; the tests then find regions by id and
 * compare their fields and the collected findings. The overlap test instead writes pixel fields
 * directly into two resolved regions, to reach values without going through attributes.
 */
#include "subtitles/RegionElement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/SubtitleFindings.h"
#include "support/TimedTextDocument.h"
#include "support/TimedTextValues.h"

namespace {

// Groups a region's four pixel fields so that one comparison covers them all. Unlike a rectangle
// of edges, it holds an origin and a size.
struct Rectangle {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
    bool operator==(const Rectangle& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};

// Lets GoogleTest print a mismatch as "192,972 1920x1080" instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Rectangle& r)
{
    return out << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

Rectangle Pixels(const RegionElement& region)
{
    return {region.m_OriginX, region.m_OriginY, region.m_ExtentWidth, region.m_ExtentHeight};
}

class RegionElementTest : public testing::Test {
protected:
    // At 25 frames a second, the times in seconds below become frames: 7 s is 175.
    void SetUp() override { test::SetTimeRates(25, 1, 1000); }

    // A document whose layout (starting on line 4) holds `layout`, resolved
    // on a root of the given size.
    test::TimedTextDocument& Resolved(const std::string& styling, const std::string& layout, uint32_t width,
                                      uint32_t height)
    {
        // Replaces the document of the previous call, so references and region pointers taken from
        // that one are no longer valid.
        m_Document = std::make_unique<test::TimedTextDocument>();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
        // return a reference.
        EXPECT_TRUE(m_Document->Parse(test::TimedTextDocumentText(styling, layout, "")));
        m_Document->Resolve(width, height);
        return *m_Document;
    }

    // Declared before the document so that it is destroyed after it: members are destroyed in
    // reverse order, and the parsed document must not outlive the Xerces scope.
    test::XercesScope m_Xerces;
    std::unique_ptr<test::TimedTextDocument> m_Document;
};

// Percentages are taken of the root's width for the first value and its height for the second, and
// fractions are dropped: 33.5% of 1920 is 643.2, giving 643. Without an origin the region starts
// at 0,0, and without an extent it takes the root's full size. An origin does not shrink that
// extent, so "10% 90%" still gives 1920x1080.
TEST_F(RegionElementTest, OriginAndExtentInPixels)
{
    struct Case {
        const char* attributes;
        uint32_t rootWidth;
        uint32_t rootHeight;
        Rectangle pixels;
        std::vector<std::string> findings;
    };
    // The two coordinates are judged separately: "10pt 10px" loses its width but keeps a height of
    // 10. A coordinate that fails stays 0, also in an extent, which takes the root's size only
    // when the attribute is absent. Findings come per coordinate too, so two bad ones can repeat
    // the same text. The largest pixel count accepted is 2147483647; one more is SUBT 41.
    const Case cases[] = {
        {"tts:extent=\"640px 480px\"", 1920, 1080, {0, 0, 640, 480}, {}},
        {"tts:extent=\"50% 25%\"", 1920, 1080, {0, 0, 960, 270}, {}},
        {"tts:extent=\"33.5% 10%\"", 1920, 1080, {0, 0, 643, 108}, {}},
        {"tts:extent=\"50% 50%\"", 1280, 720, {0, 0, 640, 360}, {}},
        {"tts:origin=\"10% 90%\"", 1920, 1080, {192, 972, 1920, 1080}, {}},
        {"tts:origin=\"10px 20px\" tts:extent=\"100px 50px\"", 1280, 720, {10, 20, 100, 50}, {}},
        {"", 1280, 720, {0, 0, 1280, 720}, {}},
        // An em is the font size: 1/15 of the root height in both directions.
        {"tts:extent=\"2em 1em\"",
         1920,
         1080,
         {0, 0, 144, 72},
         {"SUBT 80@4: units of em found in extent attribute", "SUBT 80@4: units of em found in extent attribute"}},
        {"tts:extent=\"2em 1em\"",
         1280,
         720,
         {0, 0, 96, 48},
         {"SUBT 80@4: units of em found in extent attribute", "SUBT 80@4: units of em found in extent attribute"}},
        {"tts:fontSize=\"54px\" tts:origin=\"1em 2em\"",
         1920,
         1080,
         {54, 108, 1920, 1080},
         {"SUBT 82@4: origin='1em 2em'", "SUBT 82@4: origin='1em 2em'"}},
        {"tts:origin=\"1c 2c\"", 1920, 1080, {0, 0, 1920, 1080}, {}},
        {"tts:origin=\"10px\"",
         1920,
         1080,
         {10, 0, 1920, 1080},
         {"SUBT 5@4: failure parsing style origin='10px'", "SUBT 26@4: origin='10px'"}},
        {"tts:extent=\"10pt 10px\"", 1920, 1080, {0, 0, 0, 10}, {"SUBT 26@4: extent='10pt 10px'"}},
        {"tts:extent=\"10pxxxxxxxxxxxxx 20px\"",
         1920,
         1080,
         {0, 0, 0, 0},
         {"SUBT 5@4: failure parsing style extent='10pxxxxxxxxxxxxx 20px'",
          "SUBT 26@4: extent='10pxxxxxxxxxxxxx 20px'", "SUBT 26@4: extent='10pxxxxxxxxxxxxx 20px'"}},
        // No wrapped or undefined pixel counts: negative, not-a-number and
        // huge lengths are findings and leave the coordinate as it was.
        {"tts:extent=\"-9.5px 10px\"", 1920, 1080, {0, 0, 0, 10}, {"SUBT 81@4: extent='-9.5px 10px'"}},
        {"tts:origin=\"-10% 10px\"", 1920, 1080, {0, 10, 1920, 1080}, {"SUBT 81@4: origin='-10% 10px'"}},
        {"tts:origin=\"nanpx infpx\"",
         1920,
         1080,
         {0, 0, 1920, 1080},
         {"SUBT 5@4: failure parsing style origin='nanpx infpx'", "SUBT 5@4: failure parsing style origin='nanpx infpx'"}},
        {"tts:extent=\"1e12px 5px\"", 1920, 1080, {0, 0, 0, 5}, {"SUBT 41@4: extent='1e12px 5px'"}},
        {"tts:extent=\"3000000000% 5px\"", 1920, 1080, {0, 0, 0, 5}, {"SUBT 41@4: extent='3000000000% 5px'"}},
        {"tts:extent=\"2147483647px 1px\"", 1920, 1080, {0, 0, 2147483647, 1}, {}},
        {"tts:extent=\"2147483648px 1px\"", 1920, 1080, {0, 0, 0, 1}, {"SUBT 41@4: extent='2147483648px 1px'"}},
    };
    for (const Case& c : cases) {
        test::TimedTextDocument& document =
            Resolved("", "<region xml:id=\"r\" " + std::string(c.attributes) + "/>", c.rootWidth, c.rootHeight);
        const RegionElement* region = document.m_Regions.Find("r");
        ASSERT_NE(region, nullptr) << c.attributes;
        EXPECT_EQ(Pixels(*region), c.pixels) << c.attributes;
        EXPECT_EQ(test::SubtitleFindings(document.m_Errors), c.findings) << c.attributes;
    }
}

// The end is the earlier of begin plus dur and the end attribute: 5 s + 2 s against 6 s gives 150
// frames, against 8 s gives 175. A missing begin counts as zero, so dur="2s" alone ends at 50.
TEST_F(RegionElementTest, TheEndFromTheDuration)
{
    struct Case {
        const char* attributes;
        bool valid;
        uint64_t endFrames;
    };
    // With neither a usable dur nor an end, there is no valid end. A duration that does not parse
    // counts as none.
    const Case cases[] = {
        {"begin=\"5s\" dur=\"2s\"", true, 175},
        {"begin=\"5s\" dur=\"2s\" end=\"6s\"", true, 150},
        {"begin=\"5s\" dur=\"2s\" end=\"8s\"", true, 175},
        {"dur=\"2s\"", true, 50},
        {"end=\"9s\"", true, 225},
        {"begin=\"5s\"", false, 0},
        {"begin=\"5s\" dur=\"2 seconds\"", false, 0},
    };
    for (const Case& c : cases) {
        test::TimedTextDocument& document =
            Resolved("", "<region xml:id=\"r\" " + std::string(c.attributes) + "/>", 1920, 1080);
        const RegionElement* region = document.m_Regions.Find("r");
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(region->m_End.m_Valid, c.valid) << c.attributes;
        // The frame count is compared only for a valid end; the 0 in the other rows is a filler.
        if (c.valid) {
            EXPECT_EQ(region->m_End.m_Frames, c.endFrames) << c.attributes;
        }
    }
}

// Later sources override earlier ones: referenced styles, then nested style elements, then the
// region's own attributes. Thus a turns from red to blue, b ends as lime, and a keeps the italic
// that only the referenced style sets.
TEST_F(RegionElementTest, ReferencedThenNestedThenOwnStyles)
{
    test::TimedTextDocument& document = Resolved(
        "<style xml:id=\"s\" tts:color=\"red\" tts:fontStyle=\"italic\" tts:fontSize=\"54px\"/>",
        "<region xml:id=\"a\" style=\"s\"><style tts:color=\"blue\" tts:fontWeight=\"bold\"/></region>\n"
        "<region xml:id=\"b\" style=\"s\" tts:color=\"lime\"><style tts:color=\"blue\"/></region>\n"
        "<region xml:id=\"c\" style=\"nope s nope\"/>\n"
        "<region xml:id=\"d\" style=\"nope\"/>",
        1920, 1080);
    const RegionElement* a = document.m_Regions.Find("a");
    const RegionElement* b = document.m_Regions.Find("b");
    const RegionElement* c = document.m_Regions.Find("c");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->Find("color")->Text(), "blue");
    EXPECT_EQ(a->Find("fontStyle")->Text(), "italic");
    EXPECT_EQ(a->Find("fontWeight")->Text(), "bold");
    EXPECT_EQ(b->Find("color")->Text(), "lime");
    EXPECT_EQ(c->Find("color")->Text(), "red");
    // The computed style starts from the defaults.
    EXPECT_EQ(a->m_ComputedStyle.m_Color, 0x0000FFFFu);
    // The font size is kept as a fraction of the root height: 54 / 1080 = 0.05.
    EXPECT_DOUBLE_EQ(a->m_ComputedStyle.m_FontSize, 0.05);
    EXPECT_EQ(a->m_ComputedStyle.m_Element, a);
    EXPECT_EQ(a->m_NestedStyles.size(), 1u);
    // A nested style without an id must not turn up in the document's styles under an empty one.
    EXPECT_TRUE(document.m_Styles.Find("") == nullptr);
    EXPECT_EQ(test::SubtitleFindings(document.m_Errors),
              (std::vector<std::string>{"SUBT 22@6: id='nope'", "SUBT 22@6: id='nope'", "SUBT 22@7: id='nope'"}));
}

// Touching edges do not count, nor does an empty region lying inside another. In the far right
// case the first region ends at 0xF0000000 + 0x20000000 = 0x110000000. In 32 bits that would wrap
// to 0x10000000, left of the second region, and the overlap would be lost.
TEST_F(RegionElementTest, OverlapsWhenTheRectanglesShareAnInnerPoint)
{
    struct Case {
        const char* name;
        Rectangle a;
        Rectangle b;
        bool overlap;
    };
    const Case cases[] = {
        {"side by side", {0, 0, 100, 50}, {100, 0, 100, 50}, false},
        {"one pixel over", {0, 0, 100, 50}, {99, 0, 100, 50}, true},
        {"one above the other", {0, 0, 100, 50}, {0, 50, 100, 50}, false},
        {"inside", {0, 0, 100, 100}, {10, 10, 5, 5}, true},
        {"empty", {10, 10, 0, 0}, {0, 0, 100, 100}, false},
        // Sums past 32 bits do not wrap.
        {"far right", {0xF0000000, 0, 0x20000000, 10}, {0xF8000000, 0, 0x100, 10}, true},
        {"far apart", {0xF0000000, 0, 0x20000000, 10}, {0x08000000, 0, 0x100, 10}, false},
    };
    // One document serves all cases, because the loop overwrites all four pixel fields of both
    // regions each time.
    test::TimedTextDocument& document =
        Resolved("", "<region xml:id=\"a\"/><region xml:id=\"b\"/>", 1920, 1080);
    RegionElement* a = document.m_Regions.Find("a");
    RegionElement* b = document.m_Regions.Find("b");
    ASSERT_TRUE(a && b);
    for (const Case& c : cases) {
        a->m_OriginX = c.a.x;
        a->m_OriginY = c.a.y;
        a->m_ExtentWidth = c.a.width;
        a->m_ExtentHeight = c.a.height;
        b->m_OriginX = c.b.x;
        b->m_OriginY = c.b.y;
        b->m_ExtentWidth = c.b.width;
        b->m_ExtentHeight = c.b.height;
        // Asked both ways, since the answer must not depend on which region is the argument.
        EXPECT_EQ(a->Overlaps(b), c.overlap) << c.name;
        EXPECT_EQ(b->Overlaps(a), c.overlap) << c.name;
    }
}

}  // namespace
