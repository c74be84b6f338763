/*
 * Puts a table of strings through AppendXmlSafeText and compares the output byte for byte; rows
 * marked as attribute values must come out the same from XmlAttributeValue.
 */
#include "core/XmlText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XmlText, OnlyWhatXmlCannotHoldIsChanged)
{
    struct Case {
        const char* name;
        std::string text;
        bool attribute;
        const char* expected;
    };
    // The control character row gives its length, 6, because a string made from the bare literal
    // would end at the NUL after "y".
    const Case cases[] = {
        {"plain", "moov trak 12", true, "moov trak 12"},
        {"empty", "", true, ""},
        {"markup in an attribute", "a\"<b>&c'", true, "a&quot;&lt;b&gt;&amp;c'"},
        {"markup in text", "a\"<b>&c", false, "a\"<b>&c"},
        {"control characters", std::string("x\x01y\0z\x1f", 6), true, "x\\x01y\\x00z\\x1f"},
        {"tab, carriage return and delete", "a\tb\rc\x7f", true, "a\tb\rc\x7f"},
        {"line feed followed by the indent", "one\ntwo\n", false, "one\n    two\n    "},
        {"well-formed UTF-8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac", true, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac"},
        {"a lone continuation byte", "a\x80z", true, "a\\x80z"},
        {"an overlong form", "\xc0\xaf!", true, "\\xc0\\xaf!"},
        {"a surrogate", "\xed\xa0\x80", true, "\\xed\\xa0\\x80"},
        {"U+FFFE", "\xef\xbf\xbe", true, "\\xef\\xbf\\xbe"},
        {"cut short at the end", "ok\xe2\x82", true, "ok\\xe2\\x82"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", true, "\\xf4\\x90\\x80\\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a filled string shows that the call appends and leaves what was there.
        std::string out = "kept:";
        AppendXmlSafeText(out, c.text, "    ", c.attribute);
        EXPECT_EQ(out, std::string("kept:") + c.expected);
        // XmlAttributeValue takes neither an indent nor a flag, so rows with attribute false have
        // nothing to compare there.
        if (c.attribute) {
            EXPECT_EQ(XmlAttributeValue(c.text), c.expected);
        }
    }
}

}  // namespace
