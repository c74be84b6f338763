/*
 * Checks the text that a SubtitleError builds from a locator or an element plus a printf-style
 * message, and the finding that ToError makes of it. The built text carries each percent sign
 * doubled, and the finding's detail shows it single again, so the two forms are compared
 * separately. The remaining tests cover a line number wider than 32 bits and a message longer than
 * the length limits.
 */
#include "subtitles/SubtitleError.h"

#include <gtest/gtest.h>

#include <string>

#include "subtitles/Element.h"
#include "support/TimedTextDocument.h"

namespace {

TEST(SubtitleErrorTest, TheTextNamesFileLineAndMessage)
{
    struct Case {
        const char* name;
        SubtitleError error;
        const char* text;    // as built, each '%' doubled
        const char* detail;  // as the finding shows it
    };
    const test::FixedLocator locator(u"/data/track1.ttml", 12);
    // The path holds "%s" on purpose: if it were not doubled in the built text, a later formatting
    // pass would take it for a conversion with no argument.
    const test::FixedLocator percentPath(u"/data/100%/a%sb.ttml", 3);
    // With no message the Message line is left out altogether; with a null locator the file is
    // empty and the line is 0.
    const Case cases[] = {
        {"message",
         SubtitleError(&locator, "region '%s' origin: %d, %d", "r1", 10, 20),
         "Subtitle validation error:\n  File: /data/track1.ttml\n  Line: 12: \n  Message: region 'r1' origin: 10, 20\n",
         "Subtitle validation error:\n  File: /data/track1.ttml\n  Line: 12: \n  Message: region 'r1' origin: 10, 20\n"},
        {"percent in a value",
         SubtitleError(&locator, "extent='%s'", "50% 25%"),
         "Subtitle validation error:\n  File: /data/track1.ttml\n  Line: 12: \n  Message: extent='50%% 25%%'\n",
         "Subtitle validation error:\n  File: /data/track1.ttml\n  Line: 12: \n  Message: extent='50% 25%'\n"},
        {"percent in the path",
         SubtitleError(&percentPath, "x"),
         "Subtitle validation error:\n  File: /data/100%%/a%%sb.ttml\n  Line: 3: \n  Message: x\n",
         "Subtitle validation error:\n  File: /data/100%/a%sb.ttml\n  Line: 3: \n  Message: x\n"},
        {"empty message",
         SubtitleError(&locator),
         "Subtitle validation error:\n  File: /data/track1.ttml\n  Line: 12: \n",
         "Subtitle validation error:\n  File: /data/track1.ttml\n  Line: 12: \n"},
        {"no locator", SubtitleError(static_cast<const xercesc::Locator*>(nullptr)),
         "Subtitle validation error:\n  File: \n  Line: 0: \n", "Subtitle validation error:\n  File: \n  Line: 0: \n"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.error.c_str(), c.text) << c.name;
        const Error finding = c.error.ToError(41, SEVERITY_ERROR, 12);
        EXPECT_EQ(finding.AdditionalInfo(), c.detail) << c.name;
        EXPECT_EQ(finding.Source(), SUBT) << c.name;
        EXPECT_EQ(finding.Id(), 41u) << c.name;
        // This text goes with id 41 and is the same for every case, whatever message the error was
        // built with.
        EXPECT_STREQ(finding.Text(), "Region is not completely within root container") << c.name;
        EXPECT_EQ(finding.FileOffset(), 12u) << c.name;
        EXPECT_EQ(finding.GetSeverity(), SEVERITY_ERROR) << c.name;
    }
}

TEST(SubtitleErrorTest, AnElementGivesItsRecordedFileAndLine)
{
    // The element keeps the low 32 bits of the line, so 2^32 + 7 is recorded as 7.
    const test::FixedLocator locator(u"doc.ttml", (uint64_t(1) << 32) + 7, 9);
    const Element element(&locator);
    EXPECT_EQ(element.m_Line, 7u);
    EXPECT_EQ(element.m_Column, 9u);
    const SubtitleError error(element, "element '%s'", "p");
    EXPECT_STREQ(error.c_str(), "Subtitle validation error:\n  File: doc.ttml\n  Line: 7: \n  Message: element 'p'\n");
    EXPECT_STREQ(SubtitleError(element).c_str(), "Subtitle validation error:\n  File: doc.ttml\n  Line: 7: \n");
}

TEST(SubtitleErrorTest, LongMessagesAreCutAndTheDetailKeepsWhatAFindingHolds)
{
    const test::FixedLocator locator(u"doc.ttml", 1);
    const std::string percents(3000, '%');
    const SubtitleError error(&locator, "%s", percents.c_str());
    const std::string text = error.c_str();
    // The message is cut to 2047 characters before its percent signs double.
    EXPECT_EQ(text.size(), std::string("Subtitle validation error:\n  File: doc.ttml\n  Line: 1: \n  Message: \n").size() +
                               2 * 2047);
    const Error finding = error.ToError(5, SEVERITY_ERROR, 1);
    // The limit covers the whole detail: the head takes 67 characters, which leaves 1980 of the
    // 2047 percent signs.
    EXPECT_EQ(finding.AdditionalInfo().size(), 2047u);
    const std::string head = "Subtitle validation error:\n  File: doc.ttml\n  Line: 1: \n  Message: ";
    EXPECT_EQ(finding.AdditionalInfo().substr(0, head.size()), head);
    // The cut also drops the newline that ends the built text.
    EXPECT_EQ(finding.AdditionalInfo().back(), '%');
}

}  // namespace
