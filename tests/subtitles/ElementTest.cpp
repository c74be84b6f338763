/*
 * Checks the namespace strings that URI hands out, then parses a small timed text document and
 * checks what its elements kept from their start tags: the xml:id, the line and column, and the
 * system id. The second test walks from the root to the body, div and p, and compares them with a
 * table.
 */
#include "subtitles/Element.h"

#include <gtest/gtest.h>

#include <string>

#include "subtitles/URI.h"
#include "support/TimedTextDocument.h"

namespace {

TEST(ElementTest, NamespaceNames)
{
    struct Case {
        const std::string& value;
        const char* expected;
    };
    const Case cases[] = {
        {URI::TT(), "http://www.w3.org/ns/ttml"},
        {URI::TTM(), "http://www.w3.org/ns/ttml#metadata"},
        {URI::TTS(), "http://www.w3.org/ns/ttml#styling"},
        {URI::TTP(), "http://www.w3.org/ns/ttml#parameter"},
        {URI::CFF(), "http://www.decellc.org/schema/2012/01/cff-tt-meta"},
        {URI::XML(), "http://www.w3.org/XML/1998/namespace"},
        {URI::SMPTE(), "http://www.smpte-ra.org/schemas/2052-1/2010/smpte-tt"},
        {URI::NONE(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, c.expected);
    // Built once: every call hands out the same string.
    EXPECT_EQ(&URI::TTS(), &URI::TTS());
}

TEST(ElementTest, PositionAndIdComeFromTheStartTag)
{
    // Declared before the document so that it outlives it: locals are destroyed in reverse order.
    test::XercesScope xerces;
    test::TimedTextDocument document;
    // The p has an id in a foreign namespace beside an empty xml:id, so "other" showing up as its
    // id would mean the namespace was ignored.
    ASSERT_TRUE(document.Parse("<tt " + test::TimedTextNamespaces() +
                                   " xml:id=\"top\">\n"
                                   "<body xml:id=\"b\">\n"
                                   "  <div id=\"plain\">\n"
                                   "    <p xmlns:x=\"urn:x\" x:id=\"other\" xml:id=\"\">text</p>\n"
                                   "  </div>\n"
                                   "</body>\n"
                                   "</tt>\n",
                               "/subs/doc.ttml"));
    ASSERT_NE(document.m_RootRegion, nullptr);
    struct Case {
        const Element* element;
        const char* id;
        uint32_t line;
        // 0 leaves the column unchecked; the root's depends on how long the namespace declarations
        // are.
        uint32_t column;
    };
    const TimedElement* body = document.m_Root->m_Children.at(0);
    const TimedElement* div = body->m_Children.at(0);
    // Columns count from 1: the body tag fills 17 characters, giving 18; two spaces and the 16 of
    // the div tag give 19.
    const Case cases[] = {
        {document.m_RootRegion, "top", 1, 0},
        {body, "b", 2, 18},
        // An attribute named id outside the XML namespace is no xml:id.
        {div, "", 3, 19},
        {div->m_Children.at(0), "", 4, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.element->m_Id, c.id);
        EXPECT_EQ(c.element->m_Line, c.line) << c.id;
        if (c.column != 0) {
            // The locator stands just after the start tag.
            EXPECT_EQ(c.element->m_Column, c.column) << c.id;
        }
        EXPECT_EQ(c.element->m_SystemId, "/subs/doc.ttml") << c.id;
    }
}

}  // namespace
