#include "subtitles/FreeTypeWrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/ConfigOptions.h"
#include "subtitles/ComputedStyleSet.h"
#include "subtitles/DejaVuFonts.h"
#include "support/TempDir.h"
#include "support/UnreadableFiles.h"

namespace {

// A style of the default family on a 1920x1080 root: 72-pixel text.
ComputedStyleSet Style(const char* family = "default", const char* weight = "normal", const char* fontStyle = "normal")
{
    ComputedStyleSet style(nullptr);
    style.m_RootWidth = 1920;
    style.m_RootHeight = 1080;
    style.m_FontFamily = StyleValue(family);
    style.m_FontWeight = StyleValue(weight);
    style.m_FontStyle = StyleValue(fontStyle);
    return style;
}

TimedElement::StyledChars Chars(const std::u16string& text, ComputedStyleSet* style)
{
    TimedElement::StyledChars chars;
    for (char16_t c : text)
        chars.emplace_back(uint16_t(c), style);
    return chars;
}

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

std::vector<std::string> Details(const std::vector<Error>& errors)
{
    std::vector<std::string> texts;
    for (const Error& error : errors) {
        EXPECT_EQ(error.SourceToStr() + " " + std::to_string(error.Id()), "SUBT 101");
        EXPECT_EQ(error.GetSeverity(), SEVERITY_WARNING);
        EXPECT_EQ(error.FileOffset(), 0u);
        texts.push_back(error.AdditionalInfo());
    }
    return texts;
}

class FreeTypeWrapperTest : public ::testing::Test {
protected:
    // The wrapper over the DejaVu fonts, named through a configuration file.
    std::unique_ptr<FreeTypeWrapper> DejaVu()
    {
        EXPECT_TRUE(test::ConfigureDejaVuFonts(m_Options, m_Dir));
        testing::internal::CaptureStdout();
        auto wrapper = std::make_unique<FreeTypeWrapper>(m_Options, m_Errors);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(m_Errors.empty());
        return wrapper;
    }

    FT_BBox Measure(FreeTypeWrapper& wrapper, const std::u16string& text, int32_t width = 0,
                    ComputedStyleSet style = Style())
    {
        m_Style = style;
        return wrapper.ComputeStyledCharBuffer(Chars(text, &m_Style), width, m_Out);
    }

    test::TempDir m_Dir;
    ConfigOptions m_Options;
    std::vector<Error> m_Errors;
    ComputedStyleSet m_Style = Style();
    std::u16string m_Out;
};

TEST_F(FreeTypeWrapperTest, EmptySettingsGiveOneWarningEachAndMeasureNothing)
{
    FreeTypeWrapper wrapper(m_Options, m_Errors);
    EXPECT_EQ(Details(m_Errors),
              (std::vector<std::string>{"No config found for Sansregfont", "No config found for Sansboldfont",
                                        "No config found for Sansitalfont", "No config found for Sansbolditalfont",
                                        "No config found for Monoregfont", "No config found for Monoboldfont",
                                        "No config found for Monoitalfont", "No config found for Monobolditalfont"}));
    const FT_BBox box = Measure(wrapper, u"Hello wonderful world", 100);
    EXPECT_EQ(box.xMin, 0);
    EXPECT_EQ(box.xMax, 0);
    EXPECT_EQ(box.yMin, 0);
    EXPECT_EQ(box.yMax, 0);
}

TEST_F(FreeTypeWrapperTest, FontsThatDoNotLoadAreFindings)
{
    const std::string missing = m_Dir.File("missing.ttf");
    const std::string notAFont = m_Dir.Write("text.ttf", "not a font at all, only some text\n");
    m_Options.m_SansRegFont = missing;
    m_Options.m_SansBoldFont = notAFont;
    testing::internal::CaptureStdout();
    {
        FreeTypeWrapper wrapper(m_Options, m_Errors);
        EXPECT_EQ(wrapper.m_Faces[0], nullptr);
        EXPECT_EQ(wrapper.m_Faces[1], nullptr);
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Loading " + missing + "...\nCannot open font file " + missing + "\n" + missing +
                           ": No such file or directory\nLoading " + notAFont +
                           "...\nFont error base module: unknown file format in " + notAFont + "\n");
    const std::vector<std::string> details = Details(m_Errors);
    ASSERT_EQ(details.size(), 8u);
    EXPECT_EQ(details[0], "Cannot open font file " + missing);
    EXPECT_EQ(details[1], "Font error base module: unknown file format in " + notAFont + "\n");
    EXPECT_EQ(details[2], "No config found for Sansitalfont");
}

// A font file that was a FIFO blocked the run for ever, waiting for a
// writer: what is not a regular file is refused unopened, the reason said as
// for every other input.
TEST_F(FreeTypeWrapperTest, FontThatIsNotARegularFileIsRefusedUnopened)
{
    const test::UnreadableFiles unreadable(m_Dir, ".ttf");
    std::string* const settings[] = {&m_Options.m_SansRegFont, &m_Options.m_SansBoldFont, &m_Options.m_SansItalFont};
    std::string expected;
    for (size_t i = 0; i < unreadable.Files().size(); ++i) {
        const std::string path = m_Dir.File(unreadable.Files()[i].m_Name);
        *settings[i] = path;
        expected += "Loading " + path + "...\nCannot open font file " + path + "\n" + path + ": " +
                    unreadable.Files()[i].m_Reason + "\n";
    }
    testing::internal::CaptureStdout();
    {
        FreeTypeWrapper wrapper(m_Options, m_Errors);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(wrapper.m_Faces[i], nullptr);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    const std::vector<std::string> details = Details(m_Errors);
    ASSERT_EQ(details.size(), 8u);
    for (size_t i = 0; i < unreadable.Files().size(); ++i)
        EXPECT_EQ(details[i], "Cannot open font file " + *settings[i]);
    EXPECT_FALSE(unreadable.FifoOpened());
}

TEST(GetFTErrStringTest, NamesModuleAndError)
{
    EXPECT_EQ(GetFTErrString(0), "base module: no error");
    EXPECT_EQ(GetFTErrString(1), "base module: cannot open resource");
    EXPECT_EQ(GetFTErrString(0x17), "base module: invalid pixel size");
    // No module has a code above 0 in this library: only the error part.
    EXPECT_EQ(GetFTErrString(0x102), "unknown file format");
    EXPECT_EQ(GetFTErrString(0xFE), "base module: ");
}

TEST_F(FreeTypeWrapperTest, StyleChoosesTheFace)
{
    SKIP_WITHOUT_DEJAVU();
    const std::unique_ptr<FreeTypeWrapper> wrapper = DejaVu();
    struct Case {
        const char* family;
        const char* weight;
        const char* style;
        int face;  // -1: none
    };
    const Case cases[] = {
        {"default", "normal", "normal", 0},
        {"proportionalSansSerif", "normal", "italic", 2},
        {"proportionalSansSerif", "bold", "normal", 1},
        {"monospaceSerif", "bold", "italic", 7},
        {"monospaceSerif", "extrabold", "normal", 5},
        {"monospaceSerif", "normal", "normal", 4},
        {"serif", "normal", "normal", -1},
        {"Default", "normal", "normal", -1},
    };
    for (const Case& c : cases) {
        const FT_Face face = wrapper->FaceFor(Style(c.family, c.weight, c.style));
        if (c.face < 0) {
            EXPECT_EQ(face, nullptr) << c.family;
        } else {
            ASSERT_NE(face, nullptr) << c.family;
            EXPECT_EQ(face, wrapper->m_Faces[c.face]) << c.family << " " << c.weight << " " << c.style;
        }
    }
    // A family without a face measures nothing.
    const FT_BBox box = Measure(*wrapper, u"text", 0, Style("serif"));
    EXPECT_EQ(box.xMax - box.xMin, 0);
}

TEST_F(FreeTypeWrapperTest, HelloWonderfulWorldWrapsAfterItsSecondSpace)
{
    SKIP_WITHOUT_DEJAVU();
    const std::unique_ptr<FreeTypeWrapper> wrapper = DejaVu();
    const FT_BBox oneLine = Measure(*wrapper, u"Hello wonderful world");
    EXPECT_EQ(Narrow(m_Out), "Hello wonderful world");
    const FT_BBox twoWords = Measure(*wrapper, u"Hello wonderful");
    ASSERT_GT(oneLine.xMax, twoWords.xMax);

    // A region as wide as the first two words and half the third.
    const int32_t width = int32_t((oneLine.xMax + twoWords.xMax) / 2);
    const FT_BBox wrapped = Measure(*wrapper, u"Hello wonderful world", width);
    EXPECT_EQ(Narrow(m_Out), "Hello wonderful \\\nworld");
    // The second line starts at x 0, one line height (72 px x 1.25) on:
    // its y adds to the glyphs' boxes, so the box is as tall as a line
    // and the second line's glyphs.
    const FT_BBox world = Measure(*wrapper, u"world");
    EXPECT_EQ(wrapped.xMin, std::min(oneLine.xMin, world.xMin));
    EXPECT_EQ(wrapped.xMax, twoWords.xMax);
    EXPECT_EQ(wrapped.yMax, world.yMax + 90);
    EXPECT_EQ(wrapped.yMin, std::min(twoWords.yMin, world.yMin + 90));

    // At a width below the first two words it wraps after the first space.
    Measure(*wrapper, u"Hello wonderful world", int32_t(twoWords.xMax / 2));
    EXPECT_EQ(Narrow(m_Out), "Hello \\\nwonderful \\\nworld");

    // noWrap keeps one line.
    ComputedStyleSet noWrap = Style();
    noWrap.m_NoWrap = true;
    Measure(*wrapper, u"Hello wonderful world", width, noWrap);
    EXPECT_EQ(Narrow(m_Out), "Hello wonderful world");
}

TEST_F(FreeTypeWrapperTest, LinesWordsAndSpaces)
{
    SKIP_WITHOUT_DEJAVU();
    const std::unique_ptr<FreeTypeWrapper> wrapper = DejaVu();
    const FT_BBox word = Measure(*wrapper, u"Extraordinarily");
    // One word wider than the region is never wrapped.
    const FT_BBox narrow = Measure(*wrapper, u"Extraordinarily", 50);
    EXPECT_EQ(narrow.xMax - narrow.xMin, word.xMax - word.xMin);
    EXPECT_EQ(Narrow(m_Out), "Extraordinarily");
    // A trailing space adds nothing to the box.
    const FT_BBox trailing = Measure(*wrapper, u"Extraordinarily ");
    EXPECT_EQ(trailing.xMax, word.xMax);
    // Spaces only, and nothing at all, give an all-zero box.
    for (const std::u16string& text : {std::u16string(u"   "), std::u16string()}) {
        const FT_BBox box = Measure(*wrapper, text);
        EXPECT_EQ(box.xMin, 0);
        EXPECT_EQ(box.xMax, 0);
        EXPECT_EQ(box.yMin, 0);
        EXPECT_EQ(box.yMax, 0);
    }

    // After a line feed the text starts at x 0 one line lower; a space
    // before the line feed is no break point for the line after it.
    const FT_BBox x = Measure(*wrapper, u"x");
    const FT_BBox broken = Measure(*wrapper, u"a b\nxxxxxxxxxx", 200);
    EXPECT_EQ(Narrow(m_Out), "a b\nxxxxxxxxxx");
    EXPECT_EQ(broken.xMin, std::min(x.xMin, Measure(*wrapper, u"a").xMin));
    EXPECT_EQ(broken.yMax, x.yMax + 90);
    // Two line feeds in a row move down by one line only.
    const FT_BBox twice = Measure(*wrapper, u"x\n\nx");
    EXPECT_EQ(twice.yMax, x.yMax + 90);
}

// A long paragraph wraps line by line: each automatic break moves the rest
// one line height on, and the box grows by as many lines.
TEST_F(FreeTypeWrapperTest, LongParagraphWrapsLineByLine)
{
    SKIP_WITHOUT_DEJAVU();
    const std::unique_ptr<FreeTypeWrapper> wrapper = DejaVu();
    const FT_BBox word = Measure(*wrapper, u"xx");
    std::u16string text;
    for (int i = 0; i < 5000; ++i)
        text += u"xx ";
    text += u"xx";
    const FT_BBox box = Measure(*wrapper, text, 1000);
    size_t breaks = 0;
    for (size_t at = m_Out.find(u"\\\n"); at != std::u16string::npos; at = m_Out.find(u"\\\n", at + 1))
        ++breaks;
    EXPECT_GT(breaks, 300u);
    EXPECT_EQ(m_Out.size(), text.size() + 2 * breaks);
    EXPECT_EQ(box.xMin, word.xMin);
    EXPECT_LE(box.xMax, 1000 + word.xMax);
    EXPECT_EQ(box.yMin, word.yMin);
    EXPECT_EQ(box.yMax, word.yMax + 90 * FT_Pos(breaks));
}

// Text repeats its glyphs, and loading one (its outline read and hinted) is
// most of the work of measuring it: each glyph of a face at a size is
// loaded once, however often the text holds it, and measures the same each
// time. Another size loads it again.
TEST_F(FreeTypeWrapperTest, EachGlyphIsLoadedOncePerFaceAndSize)
{
    SKIP_WITHOUT_DEJAVU();
    const std::unique_ptr<FreeTypeWrapper> wrapper = DejaVu();
    const uint64_t loaded = FreeTypeWrapper::GlyphsLoaded();
    const FT_BBox x = Measure(*wrapper, u"x");
    std::u16string text;
    for (int i = 0; i < 2000; ++i)
        text += u"xy";
    const FT_BBox repeated = Measure(*wrapper, text);
    EXPECT_EQ(FreeTypeWrapper::GlyphsLoaded() - loaded, 2u);
    EXPECT_EQ(Measure(*wrapper, u"x").xMax, x.xMax);

    // The same text measured by a wrapper that has loaded nothing yet.
    const std::unique_ptr<FreeTypeWrapper> fresh = DejaVu();
    const FT_BBox first = Measure(*fresh, text);
    EXPECT_EQ(first.xMin, repeated.xMin);
    EXPECT_EQ(first.xMax, repeated.xMax);
    EXPECT_EQ(first.yMin, repeated.yMin);
    EXPECT_EQ(first.yMax, repeated.yMax);
    EXPECT_EQ(FreeTypeWrapper::GlyphsLoaded() - loaded, 4u);

    ComputedStyleSet larger = Style();
    larger.m_FontSize *= 2;
    const FT_BBox large = Measure(*wrapper, u"x", 0, larger);
    EXPECT_GT(large.yMax - large.yMin, x.yMax - x.yMin);
    EXPECT_EQ(FreeTypeWrapper::GlyphsLoaded() - loaded, 5u);
}

TEST_F(FreeTypeWrapperTest, StringBoxLeavesSpacesOut)
{
    FreeTypeWrapper wrapper(m_Options, m_Errors);
    std::vector<TGlyph_> glyphs = {
        {1, 'a', {10, 0}, {1, -2, 20, 30}, 1},
        {2, ' ', {40, 0}, {-500, -500, 500, 500}, 2},
        {3, 'b', {0, 90}, {0, -5, 15, 40}, 3},
    };
    FT_BBox box;
    wrapper.ComputeStringBBox(glyphs, box);
    EXPECT_EQ(box.xMin, 0);
    EXPECT_EQ(box.xMax, 30);
    EXPECT_EQ(box.yMin, -2);
    EXPECT_EQ(box.yMax, 130);
    glyphs.erase(glyphs.begin() + 2);
    glyphs.erase(glyphs.begin());
    wrapper.ComputeStringBBox(glyphs, box);
    EXPECT_EQ(box.xMin, 0);
    EXPECT_EQ(box.xMax, 0);
    EXPECT_EQ(box.yMin, 0);
    EXPECT_EQ(box.yMax, 0);
}

TEST_F(FreeTypeWrapperTest, SurrogatePairIsOneCharacter)
{
    SKIP_WITHOUT_DEJAVU();
    const std::unique_ptr<FreeTypeWrapper> wrapper = DejaVu();
    // U+1D400 MATHEMATICAL BOLD CAPITAL A is no DejaVu Sans glyph: one
    // missing-glyph box. The same units in the other order are two.
    const FT_BBox pair = Measure(*wrapper, u"\U0001D400");
    EXPECT_EQ(m_Out, u"\U0001D400");
    const FT_BBox missing = Measure(*wrapper, u"\uFFFF");
    EXPECT_EQ(pair.xMax - pair.xMin, missing.xMax - missing.xMin);
    const std::u16string reversed = {char16_t(0xDC00), char16_t(0xD835)};
    const FT_BBox two = Measure(*wrapper, reversed);
    EXPECT_GT(two.xMax - two.xMin, pair.xMax - pair.xMin);
    EXPECT_EQ(m_Out, reversed);
}

TEST_F(FreeTypeWrapperTest, SizesThatAreNoSizesMeasureNothing)
{
    SKIP_WITHOUT_DEJAVU();
    const std::unique_ptr<FreeTypeWrapper> wrapper = DejaVu();
    for (double size : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -1.0,
                        1e12}) {
        ComputedStyleSet style = Style();
        style.m_FontSize = size;
        const FT_BBox box = Measure(*wrapper, u"text", 100, style);
        EXPECT_EQ(box.xMax, 0) << size;
        EXPECT_EQ(box.yMax, 0) << size;
    }
    // A huge line height is only a tall line.
    ComputedStyleSet tall = Style();
    tall.m_LineHeight = 1e300;
    const FT_BBox box = Measure(*wrapper, u"a\nb", 0, tall);
    EXPECT_GT(box.yMax - box.yMin, 1000000);
}

}  // namespace
