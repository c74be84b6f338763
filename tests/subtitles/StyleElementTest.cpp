/*
 * Parses small timed text documents and checks what the style elements hold once their references
 * have been resolved. A table covers merge order, relative sizes, forward references, undefined
 * ids and cycles; a second test runs one long chain of references. Parsing does the flattening, so
 * the tests look a style up by id in the document afterwards and compare its entries and the
 * document's errors with what is expected. A bad reference costs a finding, while the style keeps
 * what its other sources give.
 */
#include "subtitles/StyleElement.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/SubtitleFindings.h"
#include "support/TimedTextDocument.h"
#include "support/TimedTextValues.h"

namespace {

using test::Entries;

TEST(StyleElementTest, FlattenMergesReferencesInOrderThenOwnStyles)
{
    struct Case {
        const char* name;
        std::string styling;  // one style per line, the first on line 4
        const char* style;
        std::map<std::string, std::string> flattened;
        std::vector<std::string> findings;
    };
    const Case cases[] = {
        {"the second reference wins, own attributes win over both",
         "<style xml:id=\"a\" tts:color=\"red\" tts:fontStyle=\"italic\"/>\n"
         "<style xml:id=\"b\" tts:color=\"blue\"/>\n"
         "<style xml:id=\"c\" style=\"a b\"/>\n"
         "<style xml:id=\"d\" style=\"a b\" tts:color=\"lime\"/>",
         "d",
         {{"color", "lime"}, {"fontStyle", "italic"}},
         {}},
        {"a relative size over a referenced one",
         "<style xml:id=\"a\" tts:fontSize=\"20px\"/>\n<style xml:id=\"b\" style=\"a\" tts:fontSize=\"150%\"/>",
         "b",
         {{"fontSize", "30px"}},
         {}},
        {"a reference to a style later in the document", "<style xml:id=\"z\" style=\"zz\"/>\n<style xml:id=\"zz\" tts:color=\"red\"/>",
         "z", {{"color", "red"}}, {}},
        {"an undefined id", "<style xml:id=\"a\" style=\"nope\" tts:color=\"red\"/>", "a", {{"color", "red"}},
         {"SUBT 22@4: id='nope'"}},
        {"two spaces give an empty id",
         "<style xml:id=\"a\" tts:color=\"red\"/>\n<style xml:id=\"b\" style=\"a  a\"/>",
         "b",
         {{"color", "red"}},
         {"SUBT 22@5: id=''"}},
        {"a style that refers to itself", "<style xml:id=\"a\" style=\"a\" tts:color=\"red\"/>", "a",
         {{"color", "red"}}, {"SUBT 22@4: id='a' (a cycle of style references)"}},
        {"two styles that refer to each other",
         "<style xml:id=\"a\" style=\"b\" tts:color=\"red\"/>\n<style xml:id=\"b\" style=\"a\" tts:fontStyle=\"italic\"/>",
         "a",
         {{"color", "red"}, {"fontStyle", "italic"}},
         {"SUBT 22@5: id='a' (a cycle of style references)"}},
    };
    test::XercesScope xerces;
    for (const Case& c : cases) {
        test::TimedTextDocument document;
        // The added newline is what makes the 4 and 5 in the expected findings come out right; a
        // change to the text around the styling moves those numbers.
        ASSERT_TRUE(document.Parse(test::TimedTextDocumentText("\n" + c.styling, "", ""))) << c.name;
        const StyleElement* style = document.m_Styles.Find(c.style);
        ASSERT_NE(style, nullptr) << c.name;
        EXPECT_TRUE(style->m_Flattened) << c.name;
        EXPECT_EQ(Entries(*style), c.flattened) << c.name;
        EXPECT_EQ(test::SubtitleFindings(document.m_Errors), c.findings) << c.name;
    }
}

// The colour set at the far end must come back through 19999 references, so the depth that
// flattening can handle is tested along with its result.
TEST(StyleElementTest, EveryStyleIsFlattenedOnceAlongAChainOfAnyLength)
{
    // Each style refers to the next; the last sets the colour.
    const int count = 20000;
    std::string styling;
    for (int i = 0; i < count - 1; ++i)
        styling += "<style xml:id=\"s" + std::to_string(i) + "\" style=\"s" + std::to_string(i + 1) + "\"/>";
    // The last style has a colour as well as a reference to s0. The cycle is dropped there, and
    // red still reaches all the styles before it.
    styling += "<style xml:id=\"s" + std::to_string(count - 1) + "\" tts:color=\"red\" style=\"s0\"/>";
    test::XercesScope xerces;
    test::TimedTextDocument document;
    ASSERT_TRUE(document.Parse(test::TimedTextDocumentText(styling, "", "")));
    // Both ends, their neighbour and the middle stand for the whole chain.
    for (int i : {0, 1, count / 2, count - 1}) {
        const StyleElement* style = document.m_Styles.Find("s" + std::to_string(i));
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(Entries(*style), (std::map<std::string, std::string>{{"color", "red"}})) << i;
    }
    // The last one closes the circle back to the first.
    ASSERT_EQ(document.m_Errors.size(), 1u);
    // Flattening starts at s0, so the one reference that meets a style still in progress is the
    // last style's, and it names s0.
    EXPECT_EQ(test::SubtitleMessage(document.m_Errors[0]), "id='s0' (a cycle of style references)");
}

}  // namespace
