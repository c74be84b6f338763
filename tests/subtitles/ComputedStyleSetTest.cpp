/*
 * Checks how a ComputedStyleSet turns style attributes, its parent's values and the root size into
 * numbers for rendering. The tests call Compute through the fixture, compare the resulting members
 * and then read the findings collected on the way. Lengths come out as fractions: font size and
 * outline thickness relative to the root height, line height relative to the font size. The tables
 * separate three outcomes of bad input: the inherited value is kept, the value becomes 0, or the
 * value is taken and merely reported.
 */
#include "subtitles/ComputedStyleSet.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "subtitles/Element.h"
#include "subtitles/StyleSet.h"
#include "support/SubtitleFindings.h"
#include "support/TimedTextDocument.h"
#include "support/TimedTextValues.h"

namespace {

using test::Styles;

// With these sizes the default font of 1/15 of the height is 72 pixels, and 54px is 54 / 1080 =
// 0.05. Many expected values below rest on this.
const uint32_t WIDTH = 1920;
const uint32_t HEIGHT = 1080;

// Supplies the element, the root size and the error list shared by the tests. Styles made by
// Computed point to m_Element, so they must not outlive the fixture.
class ComputedStyleSetTest : public testing::Test {
protected:
    // The computed style of an element on line 3 under the given parent.
    ComputedStyleSet Computed(const std::map<std::string, std::string>& entries, const ComputedStyleSet* parent = nullptr)
    {
        ComputedStyleSet style(&m_Element);
        // Without a parent the style is its own parent: it still holds the constructor's defaults,
        // which then act as the inherited values. Compute must therefore cope with both being the
        // same object.
        style.Compute(parent ? *parent : style, Styles(entries), WIDTH, HEIGHT, m_Errors);
        return style;
    }

    std::vector<std::string> Findings()
    {
        // Empties the list after reading, so a table row sees only its own findings. A row that
        // skipped this call would pass its findings on to the next one.
        std::vector<std::string> findings = test::SubtitleFindings(m_Errors);
        m_Errors.clear();
        return findings;
    }

    // Must be declared before m_Element, which takes its address on construction. Its line number
    // is the "@3" in the expected findings.
    test::FixedLocator m_Locator{u"doc.ttml", 3};
    Element m_Element{&m_Locator};
    std::vector<Error> m_Errors;
};

TEST_F(ComputedStyleSetTest, Defaults)
{
    const ComputedStyleSet style(&m_Element);
    // The default width is 0.46875 times the default size (0.03125 * 15); the font size tests
    // depend on this ratio.
    EXPECT_DOUBLE_EQ(style.m_FontSize, 1.0 / 15);
    EXPECT_DOUBLE_EQ(style.m_FontWidth, 0.03125);
    EXPECT_DOUBLE_EQ(style.m_LineHeight, 1.25);
    EXPECT_EQ(style.m_LineHeightText.Text(), "normal");
    EXPECT_EQ(style.m_FontFamily.Text(), "default");
    EXPECT_EQ(style.m_FontStyle.Text(), "normal");
    EXPECT_EQ(style.m_FontWeight.Text(), "normal");
    EXPECT_EQ(style.m_TextDecoration.Text(), "none");
    EXPECT_EQ(style.m_Color, 0xFFFFFFFFu);
    EXPECT_FALSE(style.m_HasTextOutline);
    EXPECT_FALSE(style.m_NoWrap);
    EXPECT_EQ(style.m_Element, &m_Element);
}

TEST_F(ComputedStyleSetTest, FontSize)
{
    struct Case {
        const char* value;
        double size;
        double width;
        std::vector<std::string> findings;
    };
    // The width follows the size at the default ratio: 54px gives 0.05 * 0.46875 = 0.0234375. Of
    // two values the second sets the size, and the first does not change the width. A length that
    // cannot be parsed, or is not finite, sets both to 0, whereas an empty attribute is reported
    // and leaves the inherited size.
    const Case cases[] = {
        {"10%", 1.0 / 150, 0.003125, {}},
        {"54px", 0.05, 0.0234375, {}},
        {"40px 54px", 0.05, 0.0234375, {}},
        {"2em", 2.0 / 15, 0.0625, {}},
        {"1c", 0, 0, {"SUBT 5@3: failure parsing length '1c'"}},
        {"large", 0, 0, {"SUBT 5@3: failure parsing length 'large'"}},
        {"nanpx", 0, 0, {"SUBT 5@3: failure parsing length 'nanpx'"}},
        {"1e400px", 0, 0, {"SUBT 5@3: failure parsing length '1e400px'"}},
        {"", 1.0 / 15, 0.03125, {"SUBT 5@3: failure parsing style fontSize=''"}},
    };
    for (const Case& c : cases) {
        const ComputedStyleSet style = Computed({{"fontSize", c.value}});
        EXPECT_DOUBLE_EQ(style.m_FontSize, c.size) << c.value;
        EXPECT_DOUBLE_EQ(style.m_FontWidth, c.width) << c.value;
        EXPECT_EQ(Findings(), c.findings) << c.value;
    }
}

TEST_F(ComputedStyleSetTest, NestedRelativeFontSizesKeepTheProportionOfTheWidth)
{
    struct Case {
        const char* parent;
        const char* child;
        double size;
        double width;
    };
    // The first row in numbers: the parent has size 1/150 and width 0.003125, and 200% doubles
    // both to 1/75 and 0.00625. Scaling only the size, or scaling the width from the default
    // again, would break the ratio.
    const Case cases[] = {
        // 200% of a parent at 10% of the default: twice the parent in both
        // directions.
        {"10%", "200%", 1.0 / 75, 0.00625},
        {"10%", "0.5em", 1.0 / 300, 0.0015625},
        {"54px", "108px", 0.1, 0.046875},
        // After a size of 0 the width follows the new size again.
        {"1c", "54px", 0.05, 0.0234375},
    };
    for (const Case& c : cases) {
        const ComputedStyleSet parent = Computed({{"fontSize", c.parent}});
        const ComputedStyleSet child = Computed({{"fontSize", c.child}}, &parent);
        EXPECT_DOUBLE_EQ(child.m_FontSize, c.size) << c.parent << " " << c.child;
        EXPECT_DOUBLE_EQ(child.m_FontWidth, c.width) << c.parent << " " << c.child;
        // The parent's "1c" leaves a finding that is not this test's subject, so the list is
        // emptied for the next row.
        m_Errors.clear();
    }
}

TEST_F(ComputedStyleSetTest, LineHeight)
{
    struct Case {
        std::map<std::string, std::string> styles;
        double lineHeight;
        const char* text;
        std::vector<std::string> findings;
    };
    // Malformed text such as "1px 2px" keeps both the parent's number and its text. An unknown
    // unit gives 0 but keeps the text as written. With a font size of 0 the two part: the number
    // is inherited while the text is the element's own. Percentages refer to the element's font
    // size, not to the parent's line height, so 150% is 1.5.
    const Case cases[] = {
        {{{"lineHeight", "normal"}}, 1.25, "normal", {}},
        {{{"lineHeight", "150%"}}, 1.5, "150%", {}},
        {{{"lineHeight", "2em"}}, 2, "2em", {}},
        // 108 pixels over a font of 72 pixels.
        {{{"lineHeight", "108px"}}, 1.5, "108px", {}},
        // The font size comes first: the line height is relative to it.
        {{{"fontSize", "54px"}, {"lineHeight", "108px"}}, 2, "108px", {}},
        {{{"lineHeight", "1px 2px"}}, 3, "3em", {"SUBT 5@3: failure parsing style lineHeight='1px 2px'"}},
        {{{"lineHeight", ""}}, 3, "3em", {"SUBT 5@3: failure parsing style lineHeight=''"}},
        {{{"lineHeight", "2c"}}, 0, "2c", {"SUBT 5@3: failure parsing length '2c'"}},
        // Without a font size the line height stays as inherited.
        {{{"fontSize", "0px"}, {"lineHeight", "2em"}}, 3, "2em", {}},
    };
    // A value of 3 occurs in no row's own result, so seeing it shows that it was inherited.
    const ComputedStyleSet parent = Computed({{"lineHeight", "3em"}});
    for (const Case& c : cases) {
        const ComputedStyleSet style = Computed(c.styles, &parent);
        EXPECT_DOUBLE_EQ(style.m_LineHeight, c.lineHeight) << c.text;
        EXPECT_EQ(style.m_LineHeightText.Text(), c.text);
        EXPECT_EQ(Findings(), c.findings) << c.text;
    }
}

TEST_F(ComputedStyleSetTest, Color)
{
    struct Case {
        const char* value;
        uint32_t rgba;
        bool finding;
    };
    // None of the accepted values yields this colour, so finding it in the result proves that a
    // rejected value left the parent's in place.
    const uint32_t inherited = 0x11223344;
    // Colours are packed with red in the highest byte and alpha in the lowest. Forms without alpha
    // become opaque: "#00FF00" gives 0x00FF00FF. In "rgba(0,0,255,128)" the 128 becomes the final
    // 0x80. Names are case-sensitive, so "White" is rejected.
    const Case cases[] = {
        {"#FF000080", 0xFF000080, false},
        {"#00FF00", 0x00FF00FF, false},
        {"#fff", 0x00000FFF, false},
        {"rgb(255,0,0)", 0xFF0000FF, false},
        {"rgba(0,0,255,128)", 0x0000FF80, false},
        {"rgba( 0, 0, 255, 128", 0x0000FF80, false},
        {"rgba(-1,0,0,0)", 0xFF000000, false},
        {"cyan", 0x00FFFFFF, false},
        {"transparent", 0x00000000, false},
        {"White", inherited, true},
        {"", inherited, true},
        {"#", inherited, true},
        {"#123456789", inherited, true},
        {"rgb(255 ,0,0)", inherited, true},
        {"rgb(255,0)", inherited, true},
        {"rgba(1,2,3)", inherited, true},
        {"rgb(99999999999,0,0)", inherited, true},
        {"hsl(0,0,0)", inherited, true},
    };
    ComputedStyleSet parent(&m_Element);
    parent.m_Color = inherited;
    for (const Case& c : cases) {
        const ComputedStyleSet style = Computed({{"color", c.value}}, &parent);
        EXPECT_EQ(style.m_Color, c.rgba) << c.value;
        // Built for every row but used only where a finding is expected; otherwise the list has to
        // be empty.
        const std::vector<std::string> expected = {"SUBT 5@3: failure parsing color: '" + std::string(c.value) + "'"};
        EXPECT_EQ(Findings(), c.finding ? expected : std::vector<std::string>()) << c.value;
    }
}

TEST_F(ComputedStyleSetTest, TextOutline)
{
    struct Case {
        std::map<std::string, std::string> styles;
        bool outline;
        uint32_t color;
        double thickness;
        std::vector<std::string> findings;
    };
    const double inheritedThickness = 0.5;
    // Without a colour of its own the outline takes the text colour, not the parent's outline
    // colour: "lime" gives 0x00FF00FF. The limit is a tenth of the font size, 7.2 pixels here, so
    // 8px is reported but still stored. With a font size of 0 the limit is 0 and even 1px is
    // reported. A colour alone keeps the inherited thickness, while an empty attribute removes the
    // outline altogether.
    const Case cases[] = {
        {{{"textOutline", "2px"}}, true, 0xFFFFFFFF, 2.0 / 1080, {}},
        {{{"color", "lime"}, {"textOutline", "2px"}}, true, 0x00FF00FF, 2.0 / 1080, {}},
        {{{"textOutline", "8px"}}, true, 0xFFFFFFFF, 8.0 / 1080, {"SUBT 23@3: textOutline thickness is '8px'"}},
        // A tenth of the font size exactly passes.
        {{{"textOutline", "10%"}}, true, 0xFFFFFFFF, 0.1 / 15, {}},
        {{{"textOutline", "0.1em"}}, true, 0xFFFFFFFF, 0.1 / 15, {}},
        {{{"textOutline", "red 2px"}}, true, 0xFF0000FF, 2.0 / 1080, {}},
        {{{"textOutline", "red 2px 3px"}}, true, 0xFF0000FF, 2.0 / 1080, {}},
        {{{"textOutline", "red"}},
         true,
         0xFF0000FF,
         inheritedThickness,
         {"SUBT 5@3: failure parsing textOutline='red', missing thickness"}},
        {{{"textOutline", "none"}}, false, 0, 0, {}},
        {{{"textOutline", ""}}, false, 0, 0, {"SUBT 5@3: failure parsing textOutline=''"}},
        {{{"fontSize", "0px"}, {"textOutline", "1px"}},
         true,
         0xFFFFFFFF,
         1.0 / 1080,
         {"SUBT 23@3: textOutline thickness is '1px'"}},
    };
    ComputedStyleSet parent(&m_Element);
    // The parent has an outline, so the rows expecting none show that it was switched off and not
    // merely absent from the start.
    parent.m_HasTextOutline = true;
    parent.m_OutlineColor = 0x01020304;
    parent.m_OutlineThickness = inheritedThickness;
    for (const Case& c : cases) {
        const ComputedStyleSet style = Computed(c.styles, &parent);
        EXPECT_EQ(style.m_HasTextOutline, c.outline);
        // Without an outline the colour and thickness have no meaning, and the zeros in those rows
        // are not compared.
        if (c.outline) {
            EXPECT_EQ(style.m_OutlineColor, c.color);
            EXPECT_DOUBLE_EQ(style.m_OutlineThickness, c.thickness);
        }
        EXPECT_EQ(Findings(), c.findings);
    }
}

TEST_F(ComputedStyleSetTest, ComputeLength)
{
    struct Case {
        const char* text;
        double base;
        double divisor;
        double length;
        bool finding;
    };
    // `base` is the reference for em and percent, `divisor` for pixels: 2em of 0.5 is 1, and 54px
    // over 1080 is 0.05. Number and unit must both be present with nothing between them. "1e308em"
    // is itself a valid number, but times 10 it exceeds the range of a double, so the result is
    // checked as well as the input.
    const Case cases[] = {
        {"54px", 1, 1080, 0.05, false},
        {"2em", 0.5, 1080, 1, false},
        {"50%", 0.5, 1080, 0.25, false},
        {"2 em", 0.5, 1080, 0, true},
        {"2c", 0.5, 1080, 0, true},
        {"2", 0.5, 1080, 0, true},
        {"px", 0.5, 1080, 0, true},
        {"1e308em", 10, 1080, 0, true},
        // No root size: a pixel length is nothing, reported where px
        // lengths without a root extent are checked.
        {"54px", 1, 0, 0, false},
    };
    const ComputedStyleSet style(&m_Element);
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(style.ComputeLength(c.text, c.base, c.divisor, m_Errors), c.length) << c.text;
        const std::vector<std::string> expected = {"SUBT 5@3: failure parsing length '" + std::string(c.text) + "'"};
        EXPECT_EQ(Findings(), c.finding ? expected : std::vector<std::string>()) << c.text;
    }
}

TEST_F(ComputedStyleSetTest, PropertiesAreInheritedAndCopiedAsSpecified)
{
    ComputedStyleSet parent = Computed({{"color", "red"},
                                        {"fontFamily", "monospaceSerif"},
                                        {"fontStyle", "italic"},
                                        {"fontWeight", "bold"},
                                        {"textDecoration", "underline"},
                                        {"wrapOption", "noWrap"},
                                        {"backgroundColor", "blue"}});
    EXPECT_EQ(parent.m_Color, 0xFF0000FFu);
    EXPECT_TRUE(parent.m_NoWrap);
    test::FixedLocator childLocator(u"doc.ttml", 9);
    Element childElement(&childLocator);
    ComputedStyleSet child(&childElement);
    // Uses a root size different from the parent's, so the checks below show that the size comes
    // from this call and is not inherited. The same holds for the element, which stays the child's
    // own.
    child.Compute(parent, Styles({{"wrapOption", "wrap"}}), 1280, 720, m_Errors);
    EXPECT_EQ(child.m_Color, 0xFF0000FFu);
    EXPECT_EQ(child.m_FontFamily.Text(), "monospaceSerif");
    EXPECT_EQ(child.m_FontStyle.Text(), "italic");
    EXPECT_EQ(child.m_FontWeight.Text(), "bold");
    EXPECT_EQ(child.m_TextDecoration.Text(), "underline");
    EXPECT_FALSE(child.m_NoWrap);
    EXPECT_EQ(child.m_RootWidth, 1280u);
    EXPECT_EQ(child.m_RootHeight, 720u);
    EXPECT_EQ(child.m_Element, &childElement);
    // Covers both computations, as the list was not emptied in between; backgroundColor raises no
    // finding either.
    EXPECT_TRUE(m_Errors.empty());
}

TEST_F(ComputedStyleSetTest, OrderAndEqualityOverWhatIsRendered)
{
    const ComputedStyleSet base(&m_Element);
    // Returns a changed copy and leaves `base` alone, so each row differs from it only in the
    // members its change sets.
    const auto with = [&](auto change) {
        ComputedStyleSet style = base;
        change(style);
        return style;
    };
    struct Case {
        const char* name;
        ComputedStyleSet style;
        bool equal;
        bool less;  // base < style
    };
    // Members that the comparison ignores must be ignored by all operators alike, or the order and
    // equality would contradict each other. "smaller colour" is neither equal nor greater: 1 is
    // below the default 0xFFFFFFFF. An outline colour counts for nothing while there is no
    // outline.
    const Case cases[] = {
        {"line height and width take no part",
         with([](ComputedStyleSet& s) {
             s.m_LineHeight = 3;
             s.m_FontWidth = 1;
             s.m_RootWidth = 5;
         }),
         true, false},
        {"larger font", with([](ComputedStyleSet& s) { s.m_FontSize = 0.5; }), false, true},
        {"smaller colour", with([](ComputedStyleSet& s) { s.m_Color = 1; }), false, false},
        {"an outline", with([](ComputedStyleSet& s) { s.m_HasTextOutline = true; }), false, true},
        {"outline colour without an outline", with([](ComputedStyleSet& s) { s.m_OutlineColor = 7; }), true, false},
        {"font family", with([](ComputedStyleSet& s) { s.m_FontFamily = StyleValue("zzz"); }), false, true},
        {"no wrap", with([](ComputedStyleSet& s) { s.m_NoWrap = true; }), false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base == c.style, c.equal) << c.name;
        EXPECT_EQ(base != c.style, !c.equal) << c.name;
        EXPECT_EQ(base < c.style, c.less) << c.name;
        // Together with the checks above this demands that exactly one of equal, less and greater
        // holds for each pair, as sorted containers require.
        EXPECT_EQ(c.style < base, !c.equal && !c.less) << c.name;
    }
    // Both styles have an outline here, so its thickness does take part, and the thicker one sorts
    // last.
    ComputedStyleSet outlined = with([](ComputedStyleSet& s) { s.m_HasTextOutline = true; });
    ComputedStyleSet thicker = outlined;
    thicker.m_OutlineThickness = 0.5;
    EXPECT_TRUE(outlined < thicker);
    EXPECT_TRUE(outlined != thicker);
}

}  // namespace
