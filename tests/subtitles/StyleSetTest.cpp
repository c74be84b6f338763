/*
 * Checks the set of style values on its own: how one set is merged over another, whether copies
 * stay independent, and which attributes of an element are taken in. The first two tests build
 * sets from plain maps and read them back as maps, so no document is needed. The last one parses a
 * document, because the choice of attributes depends on their namespaces.
 */
#include "subtitles/StyleSet.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/TimedTextDocument.h"
#include "support/TimedTextValues.h"

namespace {

using test::Entries;
using test::Styles;

// A merged value replaces the one already there, except that a relative font size is multiplied
// with the size it meets. The unit of the base survives: 2em over 20px gives 40px, and 150% over
// 50% gives 75%.
TEST(StyleSetTest, MergeOverridesAndScalesRelativeFontSizes)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> base;
        std::map<std::string, std::string> merged;
        std::map<std::string, std::string> result;
    };
    // Scaled sizes are whole numbers, rounded to the nearest: 33% of 10px is 3.3, adding a half
    // gives 3.8, and the integer part is 3. Of a pair such as 40px 54px the first length alone is
    // scaled, to 60px, and the second is dropped.
    const Case cases[] = {
        {"new keys are added", {{"color", "red"}}, {{"fontSize", "150%"}},
         {{"color", "red"}, {"fontSize", "150%"}}},
        {"other keys replace", {{"color", "red"}}, {{"color", "blue"}}, {{"color", "blue"}}},
        {"percent over px", {{"fontSize", "20px"}}, {{"fontSize", "150%"}}, {{"fontSize", "30px"}}},
        {"em over px", {{"fontSize", "20px"}}, {{"fontSize", "2em"}}, {{"fontSize", "40px"}}},
        {"percent over percent", {{"fontSize", "50%"}}, {{"fontSize", "150%"}}, {{"fontSize", "75%"}}},
        {"the integer part after adding a half", {{"fontSize", "10px"}}, {{"fontSize", "33%"}},
         {{"fontSize", "3px"}}},
        {"two lengths keep the first", {{"fontSize", "40px 54px"}}, {{"fontSize", "150%"}},
         {{"fontSize", "60px"}}},
        {"an absolute size replaces", {{"fontSize", "20px"}}, {{"fontSize", "10px"}}, {{"fontSize", "10px"}}},
        {"cells scale too", {{"fontSize", "2c"}}, {{"fontSize", "150%"}}, {{"fontSize", "3c"}}},
        // No scaled value can be formed: the relative value stands.
        {"an unreadable size is replaced", {{"fontSize", "large"}}, {{"fontSize", "150%"}},
         {{"fontSize", "150%"}}},
        {"an unreadable relative size replaces", {{"fontSize", "20px"}}, {{"fontSize", "big%"}},
         {{"fontSize", "big%"}}},
        {"no integer holds it", {{"fontSize", "20px"}}, {{"fontSize", "1e300%"}}, {{"fontSize", "1e300%"}}},
        {"NaN", {{"fontSize", "nanpx"}}, {{"fontSize", "150%"}}, {{"fontSize", "150%"}}},
    };
    for (const Case& c : cases) {
        StyleSet set = Styles(c.base);
        set.Merge(Styles(c.merged));
        EXPECT_EQ(Entries(set), c.result) << c.name;
    }
}

TEST(StyleSetTest, CopiesShareEntriesUntilOneChanges)
{
    const StyleSet original = Styles({{"color", "red"}, {"fontSize", "20px"}});
    StyleSet copy = original;
    StyleSet merged;
    // Merging into an empty set takes over the entries of the original, which the later change to
    // merged must leave alone.
    merged.Merge(original);
    copy.Set("color", StyleValue("blue"));
    // The 20px taken from the original becomes 30px here, while the original must still read 20px.
    merged.Merge(Styles({{"fontSize", "150%"}}));
    EXPECT_EQ(Entries(original), (std::map<std::string, std::string>{{"color", "red"}, {"fontSize", "20px"}}));
    EXPECT_EQ(Entries(copy), (std::map<std::string, std::string>{{"color", "blue"}, {"fontSize", "20px"}}));
    EXPECT_EQ(Entries(merged), (std::map<std::string, std::string>{{"color", "red"}, {"fontSize", "30px"}}));
    // A set merged with itself reads the entries it is writing. The size is absolute by now, so it
    // replaces itself and stays 30px.
    merged.Merge(merged);
    EXPECT_EQ(Entries(merged), (std::map<std::string, std::string>{{"color", "red"}, {"fontSize", "30px"}}));
}

TEST(StyleSetTest, PopulateTakesTheStylingAttributesOfTtml)
{
    test::XercesScope xerces;
    test::TimedTextDocument document;
    // Near misses surround the three attributes that count: a made-up name in the styling
    // namespace, a color without a namespace and a fontSize from a foreign one. If the namespace
    // were ignored, green or 1px could displace the right value.
    ASSERT_TRUE(document.Parse(test::TimedTextDocumentText(
        "<style xml:id=\"s\" xmlns:o=\"urn:other\" tts:color=\"red\" tts:backgroundColor=\"black\" "
        "tts:madeUp=\"1\" color=\"green\" o:fontSize=\"1px\" tts:fontSize=\"50% \"/>",
        "", "")));
    const StyleElement* style = document.m_Styles.Find("s");
    ASSERT_NE(style, nullptr);
    // The trailing blank of the font size shows that the value is stored as written, not trimmed.
    EXPECT_EQ(Entries(style->m_OwnStyles), (std::map<std::string, std::string>{
                                               {"backgroundColor", "black"}, {"color", "red"}, {"fontSize", "50% "}}));
    EXPECT_TRUE(StyleSet::IsStyleName("zIndex"));
    EXPECT_FALSE(StyleSet::IsStyleName("madeUp"));
    StyleSet set;
    // Setting an unknown name is silently ignored, so the set stays empty.
    set.Set("madeUp", StyleValue("1"));
    EXPECT_TRUE(set.Empty());
}

}  // namespace
