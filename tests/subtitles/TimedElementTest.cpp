#include "subtitles/TimedElement.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "subtitles/Event.h"
#include "subtitles/RegionElement.h"
#include "support/SubtitleFindings.h"
#include "support/TimedTextCorpus.h"
#include "support/TimedTextDocument.h"
#include "support/TimedTextValues.h"

namespace {

// Frame counts at 25 frames per second.
const uint64_t SECOND = 25;
const uint64_t INDEFINITE = SubTime::INDEFINITE_COUNT;

std::string Name(const TimedElement* element)
{
    return element->m_Id.empty() ? element->m_Name : element->m_Id;
}

// "p1 50-100 r1 0": element, interval in frames, region, background count.
std::vector<std::string> Events(const test::TimedTextDocument& document)
{
    std::vector<std::string> texts;
    for (const Event* event : document.m_Events) {
        texts.push_back(Name(event->m_Element) + " " + std::to_string(event->m_Interval.m_Lower.m_Frames) + "-" +
                        std::to_string(event->m_Interval.m_Upper.m_Frames) + " " +
                        (event->m_Region ? event->m_Region->m_Id : std::string("-")) + " " +
                        std::to_string(event->m_BackgroundCount));
    }
    return texts;
}

std::string Span(uint64_t begin, uint64_t end)
{
    return std::to_string(begin) + "-" + std::to_string(end);
}

// A document's body, the events it gives and its findings.
struct DocumentCase {
    const char* name;
    std::string body;
    std::vector<std::string> events;
    std::vector<std::string> findings;
};

// Stands for an image header: the model only holds the pointers.
struct ImageStandIn {
    int m_Unused = 0;
};

class TimedElementTest : public testing::Test {
protected:
    void SetUp() override { test::SetTimeRates(25, 1, 1000); }

    // The body (from line 6 on) of a document with these regions, resolved
    // on a 1920x1080 root.
    test::TimedTextDocument& Run(const std::string& body, const std::string& layout = "",
                                 const std::string& styling = "", std::vector<ImageInfo*> images = {},
                                 bool checkBeginOrder = false)
    {
        m_Document = std::make_unique<test::TimedTextDocument>(std::move(images));
        EXPECT_TRUE(m_Document->Parse(test::TimedTextDocumentText(styling, layout, body)));
        m_Document->Resolve(1920, 1080, checkBeginOrder);
        return *m_Document;
    }

    void Check(const std::vector<DocumentCase>& cases, const std::string& layout = "")
    {
        for (const DocumentCase& c : cases) {
            test::TimedTextDocument& document = Run(c.body, layout);
            EXPECT_EQ(Events(document), c.events) << c.name;
            EXPECT_EQ(test::SubtitleFindings(document.m_Errors), c.findings) << c.name;
        }
    }

    std::vector<ImageInfo*> Images(size_t count)
    {
        std::vector<ImageInfo*> images;
        for (size_t i = 0; i < count && i < 4; ++i)
            images.push_back(reinterpret_cast<ImageInfo*>(&m_Images[i]));
        return images;
    }

    test::XercesScope m_Xerces;
    std::unique_ptr<test::TimedTextDocument> m_Document;
    ImageStandIn m_Images[4];
};

TEST_F(TimedElementTest, PercolationGivesTheEventsInDocumentOrder)
{
    const std::vector<DocumentCase> cases = {
        {"begin values are absolute",
         "<body><div xml:id=\"d\" begin=\"10s\" end=\"20s\"><p xml:id=\"p\" begin=\"2s\">x</p></div></body>",
         {"p " + Span(2 * SECOND, 20 * SECOND) + " - 0"},
         {}},
        {"an element without a begin follows its parent",
         "<body><div begin=\"10s\" end=\"20s\"><p xml:id=\"p\">x</p></div></body>",
         {"p " + Span(10 * SECOND, 20 * SECOND) + " - 0"},
         {}},
        {"with dur the end is relative to the parent begin",
         "<body><div begin=\"1s\"><p xml:id=\"p\" begin=\"2s\" dur=\"5s\" end=\"3s\">x</p></div></body>",
         {"p " + Span(2 * SECOND, 4 * SECOND) + " - 0"},
         {}},
        {"without dur the end is used directly",
         "<body><div begin=\"1s\"><p xml:id=\"p\" begin=\"2s\" end=\"3s\">x</p></div></body>",
         {"p " + Span(2 * SECOND, 3 * SECOND) + " - 0"},
         {}},
        {"a duration alone", "<body><p xml:id=\"p\" begin=\"2s\" dur=\"1s\">x</p></body>",
         {"p " + Span(2 * SECOND, 3 * SECOND) + " - 0"}, {}},
        {"a child is cut at its parent's end",
         "<body><div end=\"10s\"><p xml:id=\"p\" end=\"15s\">x</p></div></body>",
         {"p " + Span(0, 10 * SECOND) + " - 0"},
         {}},
        {"a child that begins at its parent's end and its subtree produce nothing",
         "<body><div end=\"10s\">\n<p xml:id=\"p\" begin=\"10s\">x<span>y</span></p></div></body>",
         {},
         {"SUBT 21@7: element 'p'"}},
        {"untimed content lasts indefinitely", "<body><p xml:id=\"p\">x</p></body>",
         {"p " + Span(0, INDEFINITE) + " - 0"}, {}},
        {"a sequence hands each child the end of the one before",
         "<body><div timeContainer=\"seq\"><p xml:id=\"p1\" dur=\"2s\">a</p><p xml:id=\"p2\" dur=\"3s\">b</p>"
         "<p xml:id=\"p3\" begin=\"1s\" dur=\"1s\">c</p><p xml:id=\"p4\" dur=\"1s\">d</p></div></body>",
         {"p1 " + Span(0, 2 * SECOND) + " - 0", "p2 " + Span(2 * SECOND, 5 * SECOND) + " - 0",
          "p3 " + Span(1 * SECOND, 2 * SECOND) + " - 0", "p4 " + Span(2 * SECOND, 3 * SECOND) + " - 0"},
         {}},
        {"in parallel every child gets the parent's begin",
         "<body><div begin=\"1s\" end=\"9s\"><p xml:id=\"p1\" dur=\"2s\">a</p><p xml:id=\"p2\">b</p></div></body>",
         {"p1 " + Span(1 * SECOND, 3 * SECOND) + " - 0", "p2 " + Span(1 * SECOND, 9 * SECOND) + " - 0"},
         {}},
        {"an element's own event comes before those of its descendants",
         "<body><p xml:id=\"p\" end=\"4s\">x<span xml:id=\"s\" begin=\"1s\">y</span></p></body>",
         {"p " + Span(0, 4 * SECOND) + " - 0", "s " + Span(1 * SECOND, 4 * SECOND) + " - 0"},
         {}},
        {"a paragraph with only a line break has no content", "<body><p xml:id=\"p\"><br/></p></body>", {}, {}},
        {"one character, even a space, is content", "<body><p xml:id=\"p\"> </p></body>",
         {"p " + Span(0, INDEFINITE) + " - 0"}, {}},
        {"an inverted interval", "<body>\n<p xml:id=\"p\" begin=\"3s\" end=\"2s\">x</p></body>", {},
         {"SUBT 21@7: element 'p'"}},
    };
    Check(cases);
}

TEST_F(TimedElementTest, RegionsAreInheritedAndCutTheIntervals)
{
    const std::string layout =
        "<region xml:id=\"r1\"/><region xml:id=\"r2\"/>"
        "<region xml:id=\"late\" begin=\"5s\"/><region xml:id=\"short\" end=\"3s\"/>";
    const std::vector<DocumentCase> cases = {
        {"inherited downwards, an explicit reference overrides",
         "<body region=\"r1\"><div><p xml:id=\"a\">x</p><p xml:id=\"b\" region=\"r2\">y</p></div></body>",
         {"a " + Span(0, INDEFINITE) + " r1 0", "b " + Span(0, INDEFINITE) + " r2 0"},
         {}},
        {"an undefined region, once, and descendants without one",
         "<body>\n<div region=\"nope\"><p xml:id=\"a\">x</p><p xml:id=\"b\" region=\"r2\">y</p></div></body>",
         {"a " + Span(0, INDEFINITE) + " - 0", "b " + Span(0, INDEFINITE) + " r2 0"},
         {"SUBT 27@7: id='nope'"}},
        {"a region's begin moves the element's begin",
         "<body><p xml:id=\"a\" region=\"late\" begin=\"1s\" end=\"9s\">x</p></body>",
         {"a " + Span(5 * SECOND, 9 * SECOND) + " late 0"},
         {}},
        {"a region's end cuts the element's end",
         "<body><p xml:id=\"a\" region=\"short\" begin=\"1s\" end=\"9s\">x</p></body>",
         {"a " + Span(1 * SECOND, 3 * SECOND) + " short 0"},
         {}},
        {"a region that begins after the element ends",
         "<body>\n<p xml:id=\"a\" region=\"late\" begin=\"1s\" end=\"4s\">x</p></body>",
         {},
         {"SUBT 56@7: element 'p' ends at 00:00:04:00, region 'late' begins at 00:00:05:00",
          "SUBT 21@7: element 'p'"}},
        {"a region that ends before the element begins",
         "<body>\n<p xml:id=\"a\" region=\"short\" begin=\"4s\">x</p></body>",
         {},
         {"SUBT 56@7: element 'p' begins at 00:00:04:00, region 'short' ends at 00:00:03:00",
          "SUBT 21@7: element 'p'"}},
        {"region timing applies only to content",
         "<body><div region=\"late\"><p xml:id=\"a\" begin=\"1s\" end=\"9s\">x</p></div></body>",
         {"a " + Span(5 * SECOND, 9 * SECOND) + " late 0"},
         {}},
    };
    Check(cases, layout);

    // Elements without a region take that of their first child that has one.
    test::TimedTextDocument& document =
        Run("<body><div xml:id=\"d\"><p region=\"r2\">x</p><p region=\"r1\">y</p></div></body>", layout);
    EXPECT_EQ(document.m_Root->m_Region, document.m_Regions.Find("r2"));
    EXPECT_EQ(document.Timed("d")->m_Region, document.m_Regions.Find("r2"));
}

TEST_F(TimedElementTest, BackgroundCounts)
{
    test::TimedTextDocument& document = Run(
        "<body><div xml:id=\"d\" tts:backgroundColor=\"black\">"
        "<p xml:id=\"p\" style=\"bg\">x<span xml:id=\"s\" tts:backgroundColor=\"red\">y</span><span xml:id=\"t\">z</span></p>"
        "<p xml:id=\"q\">w</p></div></body>",
        "", "<style xml:id=\"bg\" tts:backgroundColor=\"blue\"/>");
    EXPECT_EQ(Events(document), (std::vector<std::string>{"p " + Span(0, INDEFINITE) + " - 2",
                                                          "s " + Span(0, INDEFINITE) + " - 1",
                                                          "t " + Span(0, INDEFINITE) + " - 0",
                                                          "q " + Span(0, INDEFINITE) + " - 1"}));
}

// Set elements show their parent's content once per set; content that they
// bring back in an interval it has had already is shown once in it.
TEST_F(TimedElementTest, SetChildrenRepeatTheContentOncePerDistinctInterval)
{
    const std::string spanEvent = "s " + Span(1 * SECOND, 8 * SECOND) + " - 0";
    const std::vector<DocumentCase> cases = {
        {"two sets: two events of the element, its child once in its one interval",
         "<body><p xml:id=\"p\" tts:backgroundColor=\"black\">x"
         "<set begin=\"1s\" dur=\"2s\"/><set begin=\"4s\" end=\"6s\"/>"
         "<span xml:id=\"s\" begin=\"1s\" end=\"8s\">y</span></p></body>",
         {"p " + Span(1 * SECOND, 3 * SECOND) + " - 1", spanEvent, "p " + Span(4 * SECOND, 6 * SECOND) + " - 1"},
         {}},
        {"two sets of one interval: one event of the element",
         "<body><p xml:id=\"p\">x<set begin=\"1s\" dur=\"2s\"/><set begin=\"1s\" end=\"3s\"/></p></body>",
         {"p " + Span(1 * SECOND, 3 * SECOND) + " - 0"},
         {}},
        // In a parallel element with sets each child's own times are its
        // parent times: an untimed child has an empty interval.
        {"an untimed child under sets",
         "<body><p xml:id=\"p\">x<set begin=\"1s\" dur=\"2s\"/>\n<span xml:id=\"s\">y</span></p></body>",
         {"p " + Span(1 * SECOND, 3 * SECOND) + " - 0"},
         {"SUBT 21@7: element 'span'"}},
        // The set children are children of the sequence too: each takes its
        // duration before the paragraph begins.
        {"in a sequence the first child begins with the set",
         "<body><div xml:id=\"d\" timeContainer=\"seq\"><set begin=\"1s\" dur=\"1s\"/><set begin=\"5s\" dur=\"1s\"/>"
         "<p xml:id=\"p\" dur=\"2s\">x</p></div></body>",
         {"d " + Span(1 * SECOND, 2 * SECOND) + " - 0", "p " + Span(3 * SECOND, 5 * SECOND) + " - 0",
          "d " + Span(5 * SECOND, 6 * SECOND) + " - 0", "p " + Span(7 * SECOND, 9 * SECOND) + " - 0"},
         {}},
        // A set without a usable interval adds no event of its own; it is a
        // finding, not a reversed interval.
        // Visited as children with their own times, they have empty
        // intervals as well.
        {"sets without an interval",
         "<body><p xml:id=\"p\">x\n<set/>\n<set begin=\"3s\" end=\"2s\"/>\n<set begin=\"1s\" dur=\"bad\"/></p></body>",
         {},
         {"SUBT 21@7: element 'set' has no interval: begin none, end none", "SUBT 21@7: element 'set'",
          "SUBT 21@8: element 'set'", "SUBT 21@9: element 'set'",
          "SUBT 21@8: element 'set' has no interval: begin 00:00:03:00, end 00:00:02:00",
          "SUBT 21@9: element 'set' has no interval: begin 00:00:01:00, end none"}},
    };
    Check(cases);
}

// One element twice in one interval: content repeated in an interval it
// had already.
bool HasRepeatedEvents(const test::TimedTextDocument& document)
{
    std::set<std::tuple<const TimedElement*, uint64_t, uint64_t>> seen;
    for (const Event* event : document.m_Events) {
        if (!seen.emplace(event->m_Element, event->m_Interval.m_Lower.m_Frames, event->m_Interval.m_Upper.m_Frames)
                 .second)
            return true;
    }
    return false;
}

// The walk into events counts its visits (elements entered, set passes
// begun). An element entered again in an interval it had already is not
// walked again, so the count follows the document's elements and sets, not
// the repetitions that nested sets describe.
TEST_F(TimedElementTest, RepeatedContentIsVisitedOncePerDistinctInterval)
{
    // Thousands of sets: each would visit every child again.
    const int sets = 5000;
    std::string body = "<body><p xml:id=\"p\">x";
    for (int i = 0; i < sets; ++i)
        body += "<set begin=\"" + std::to_string(i) + "f\" dur=\"1f\"/>";
    body += "<span xml:id=\"s\" begin=\"1s\" end=\"2s\">y</span></p></body>";
    uint64_t visits = TimedElement::PercolationVisits();
    test::TimedTextDocument& many = Run(body);
    // The root, body, paragraph, sets and span once each, and one pass per set.
    EXPECT_EQ(TimedElement::PercolationVisits() - visits, uint64_t(4 + sets + sets));
    // One event of the paragraph per set, the span's once.
    EXPECT_EQ(many.m_Events.size(), size_t(sets + 1));
    EXPECT_FALSE(HasRepeatedEvents(many));
    EXPECT_TRUE(many.m_Errors.empty());

    // Sets nested in sets: 2^depth combinations of a few distinct
    // intervals. Each container's two set events, and the paragraph in each
    // interval it has, once: the document is verified in full, whatever the
    // depth. A level of parallel containers is five visits (the container,
    // its two sets, its two set passes); a level of sequences eight, since
    // each set pass walks the sets and the inner sequence again from its own
    // begin (the inner one's second entry is in an interval it had already).
    const struct {
        bool sequential;
        uint64_t visitsPerLevel;
        std::vector<std::string> paragraph;  // its events
    } cases[] = {
        {false, 5, {"p " + Span(1 * SECOND, 2 * SECOND) + " - 0"}},
        {true, 8, {"p " + Span(3 * SECOND, 4 * SECOND) + " - 0", "p " + Span(4 * SECOND, 5 * SECOND) + " - 0"}},
    };
    for (const auto& c : cases) {
        for (const int depth : {1, 2, 16, 40}) {
            SCOPED_TRACE(std::string(c.sequential ? "sequential" : "parallel") + ", depth " + std::to_string(depth));
            visits = TimedElement::PercolationVisits();
            test::TimedTextDocument& nested = Run("<body>" + test::NestedSets(depth, c.sequential) + "</body>");
            // And the root, body and paragraph once.
            EXPECT_EQ(TimedElement::PercolationVisits() - visits, c.visitsPerLevel * uint64_t(depth) + 3);
            EXPECT_EQ(test::SubtitleFindings(nested.m_Errors), std::vector<std::string>());
            EXPECT_FALSE(HasRepeatedEvents(nested));
            std::vector<std::string> paragraph;
            size_t containers = 0;
            for (const std::string& event : Events(nested)) {
                if (event[0] == 'p')
                    paragraph.push_back(event);
                else
                    ++containers;
            }
            EXPECT_EQ(paragraph, c.paragraph);
            EXPECT_EQ(containers, size_t(2 * depth));
        }
    }
}

// Work that sets repeat is still bounded where the distinct intervals are
// many: deep sequences whose every set begins the content at another time.
// The bound is a warning, the first visit of every element is made, and no
// event is repeated: the walk makes the first visit of each element with the
// set passes of that visit, then MAX_REPEATED_WORK visits more, and stops.
TEST_F(TimedElementTest, RepeatedVisitsInManyDistinctIntervalsStopAtTheBound)
{
    const int depth = 40;
    const int sets = 12;
    const std::string body = "<body>" + test::NestedSetsInDistinctIntervals(depth, sets) + "</body>";
    ASSERT_LT(body.size(), 40000u);
    const uint64_t visits = TimedElement::PercolationVisits();
    test::TimedTextDocument& document = Run(body);
    // The root, body, containers, their sets and the paragraph; a pass per set.
    const uint64_t elements = 3 + depth + depth * sets;
    EXPECT_EQ(TimedElement::PercolationVisits() - visits,
              elements + uint64_t(depth * sets) + TimedElement::MAX_REPEATED_WORK);
    ASSERT_EQ(document.m_Errors.size(), 1u) << testing::PrintToString(test::SubtitleFindings(document.m_Errors));
    EXPECT_EQ(document.m_Errors[0].Id(), 72u);
    EXPECT_EQ(document.m_Errors[0].GetSeverity(), SEVERITY_WARNING);
    EXPECT_NE(test::SubtitleMessage(document.m_Errors[0]).find("exceeds 65536"), std::string::npos);
    EXPECT_LE(document.m_Events.size(), size_t(TimedElement::MAX_REPEATED_WORK + 1000));
    EXPECT_FALSE(HasRepeatedEvents(document));
    bool paragraph = false;
    for (const std::string& event : Events(document))
        paragraph = paragraph || event[0] == 'p';
    EXPECT_TRUE(paragraph);
}

TEST_F(TimedElementTest, ResolvedBeginOrder)
{
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> findings;
    };
    const Case cases[] = {
        {"paragraphs that go back in time",
         "<body><p begin=\"5s\"><span>a</span></p><p begin=\"3s\"><span>b</span></p></body>",
         {"SUBT 97@1: id='p', resolved begin time=00:00:03:00; previously encountered id='span', "
          "resolved begin time=00:00:05:00"}},
        {"equal begins", "<body><p begin=\"5s\"><span>a</span></p><p begin=\"5s\"><span>b</span></p></body>", {}},
        {"forward", "<body><p begin=\"3s\">a</p><p begin=\"5s\">b</p></body>", {}},
        {"a paragraph without an explicit begin is skipped",
         "<body><p begin=\"5s\">a</p><p>b</p><p begin=\"6s\">c</p></body>",
         {}},
        {"within a sequence",
         "<body><div timeContainer=\"seq\" begin=\"0s\"><p dur=\"2s\">a</p><p dur=\"2s\">b</p>"
         "<p begin=\"1s\" dur=\"1s\">c</p></div></body>",
         {"SUBT 97@1: id='p', resolved begin time=00:00:01:00; previously encountered id='p', "
          "resolved begin time=00:00:02:00"}},
    };
    for (const Case& c : cases) {
        test::TimedTextDocument& document = Run(c.body, "", "", {}, true);
        EXPECT_EQ(test::SubtitleFindings(document.m_Errors), c.findings) << c.name;
    }
}

TEST_F(TimedElementTest, ImageReferences)
{
    struct Case {
        const char* element;
        const char* value;
        int image;  // -1: none
        uint32_t index;
        std::vector<std::string> findings;
        bool styledChars;
    };
    const char* const prefix = "urn:dece:container:subtitleimageindex:";
    const Case cases[] = {
        {"div", "2.png", 1, 2, {}, false},
        {"div", "1.png", 0, 1, {}, false},
        {"div", "0.png", -1, 0, {"SUBT 34@6: image index (0) > number of images (2)"}, false},
        {"div", "3.png", -1, 3, {"SUBT 34@6: image index (3) > number of images (2)"}, false},
        {"div", "-1.png", -1, 4294967295u, {"SUBT 34@6: image index (4294967295) > number of images (2)"}, false},
        {"div", "2.PNG", 1, 2, {"SUBT 33@6: expected suffix '.png', found '.PNG'"}, false},
        {"div", "2.pngextended", 1, 2, {"SUBT 33@6: expected suffix '.png', found '.pngexten'"}, false},
        {"div", "2", -1, 2, {"SUBT 5@6: malformed image reference: 'urn:dece:container:subtitleimageindex:2'"}, false},
        {"div", "99999999999.png", -1, 0,
         {"SUBT 5@6: malformed image reference: 'urn:dece:container:subtitleimageindex:99999999999.png'"}, false},
        {"p", "1.png", -1, 0, {"SUBT 60@6: found on element 'p'"}, false},
        {"span", "1.png", -1, 0, {"SUBT 60@6: found on element 'span'"}, false},
    };
    for (const Case& c : cases) {
        const std::vector<ImageInfo*> images = Images(2);
        test::TimedTextDocument& document =
            Run("<body><" + std::string(c.element) + " xml:id=\"e\" smpte:backgroundImage=\"" + prefix + c.value +
                    "\"/></body>",
                "", "", images);
        const TimedElement* element = document.Timed("e");
        ASSERT_NE(element, nullptr) << c.value;
        EXPECT_EQ(element->m_Image, c.image < 0 ? nullptr : images[size_t(c.image)]) << c.value;
        EXPECT_EQ(element->m_ImageIndex, c.index) << c.value;
        EXPECT_EQ(element->m_StyledChars != nullptr, c.styledChars) << c.value;
        EXPECT_EQ(test::SubtitleFindings(document.m_Errors), c.findings) << c.value;
    }
    // A div with an image is content; its event carries the element.
    test::TimedTextDocument& document =
        Run("<body><div xml:id=\"d\" smpte:backgroundImage=\"" + std::string(prefix) + "1.png\"/></body>", "", "",
            Images(1));
    EXPECT_EQ(Events(document), (std::vector<std::string>{"d " + Span(0, INDEFINITE) + " - 0"}));
}

TEST_F(TimedElementTest, StylesAndComputedStyles)
{
    test::TimedTextDocument& document = Run(
        "<body>\n<div xml:id=\"d\" style=\"big nope\" tts:color=\"lime\">"
        "<p xml:id=\"p\" tts:fontSize=\"200%\">ab<span xml:id=\"s\" tts:color=\"red\">c</span><br/>d</p></div></body>",
        "", "<style xml:id=\"big\" tts:fontSize=\"10%\" tts:color=\"blue\"/>");
    const TimedElement* div = document.Timed("d");
    const TimedElement* p = document.Timed("p");
    const TimedElement* span = document.Timed("s");
    ASSERT_TRUE(div && p && span);
    EXPECT_EQ(div->m_Styles.Find("color")->Text(), "lime");
    EXPECT_EQ(div->m_Styles.Find("fontSize")->Text(), "10%");
    EXPECT_EQ(div->m_ComputedStyle.m_Color, 0x00FF00FFu);
    EXPECT_DOUBLE_EQ(div->m_ComputedStyle.m_FontSize, 1.0 / 150);
    EXPECT_DOUBLE_EQ(p->m_ComputedStyle.m_FontSize, 1.0 / 75);
    EXPECT_DOUBLE_EQ(p->m_ComputedStyle.m_FontWidth, 0.00625);
    EXPECT_EQ(p->m_ComputedStyle.m_Color, 0x00FF00FFu);
    EXPECT_EQ(span->m_ComputedStyle.m_Color, 0xFF0000FFu);
    EXPECT_EQ(test::SubtitleFindings(document.m_Errors), (std::vector<std::string>{"SUBT 22@7: id='nope'"}));

    // The paragraph's characters, each with the style of the element that
    // received it; a line break is a line feed of the paragraph.
    ASSERT_NE(p->m_StyledChars, nullptr);
    EXPECT_EQ(span->m_StyledChars, p->m_StyledChars);
    EXPECT_EQ(div->m_StyledChars, nullptr);
    const std::u16string text = u"abc\nd";
    ASSERT_EQ(p->m_StyledChars->size(), text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ((*p->m_StyledChars)[i].first, text[i]) << i;
        EXPECT_EQ((*p->m_StyledChars)[i].second, i == 2 ? &span->m_ComputedStyle : &p->m_ComputedStyle) << i;
    }
    EXPECT_EQ(p->m_Text, u"ab\nd");
    EXPECT_EQ(p->m_TextCount, 3u);
    EXPECT_EQ(span->m_Text, u"c");
}

TEST_F(TimedElementTest, ContentInAnotherRegionInheritsFromThatRegion)
{
    test::TimedTextDocument& document =
        Run("<body region=\"r1\"><p xml:id=\"a\">x</p><p xml:id=\"b\" region=\"r2\">y</p>"
            "<p xml:id=\"c\" tts:fontSize=\"50%\">z</p></body>",
            "<region xml:id=\"r1\" tts:color=\"yellow\" tts:fontSize=\"54px\"/><region xml:id=\"r2\" tts:color=\"aqua\"/>");
    struct Case {
        const char* id;
        uint32_t color;
        double fontSize;
    };
    const Case cases[] = {
        {"a", 0xFFFF00FF, 0.05},
        {"b", 0x00FFFFFF, 1.0 / 15},
        {"c", 0xFFFF00FF, 0.025},
    };
    for (const Case& c : cases) {
        const TimedElement* element = document.Timed(c.id);
        ASSERT_NE(element, nullptr) << c.id;
        EXPECT_EQ(element->m_ComputedStyle.m_Color, c.color) << c.id;
        EXPECT_DOUBLE_EQ(element->m_ComputedStyle.m_FontSize, c.fontSize) << c.id;
    }
    // The root carries the region of its first content, and its style.
    EXPECT_EQ(document.m_Root->m_Region, document.m_Regions.Find("r1"));
    EXPECT_EQ(document.m_Root->m_ComputedStyle.m_Color, 0xFFFF00FFu);
}

TEST_F(TimedElementTest, TextOfAParagraph)
{
    test::TimedTextDocument& document = Run("<body><p xml:id=\"p\">\n\t\ttext</p></body>");
    const TimedElement* p = document.Timed("p");
    ASSERT_NE(p, nullptr);
    // Leading line feed and tabs are not recorded; the count includes them.
    EXPECT_EQ(p->m_Text, u"text");
    EXPECT_EQ(p->m_TextCount, 7u);
}

TEST_F(TimedElementTest, DeepNestingNeverReachesTheCallStack)
{
    // As a document: 10,000 levels.
    const int depth = 10000;
    std::string body = "<body>";
    for (int i = 0; i < depth; ++i)
        body += "<div>";
    body += "<p xml:id=\"p\" begin=\"1s\">x</p>";
    for (int i = 0; i < depth; ++i)
        body += "</div>";
    body += "</body>";
    test::TimedTextDocument& document = Run(body, "<region xml:id=\"r\"/>");
    EXPECT_EQ(Events(document), (std::vector<std::string>{"p " + Span(SECOND, INDEFINITE) + " - 0"}));
    EXPECT_TRUE(document.m_Errors.empty());

    // Deeper than the parser is quick to build: 50,000 levels made directly.
    auto root = std::make_unique<TimedElement>("root", nullptr);
    TimedElement* parent = root.get();
    for (int i = 0; i < 50000; ++i) {
        TimedElement* child = new TimedElement(i % 2 ? "div" : "span", nullptr);
        parent->AddChild(child);
        parent->SetNextElement(child);
        parent = child;
    }
    parent->AddText(1);
    ElementMap<RegionElement> regions;
    std::vector<Error> errors;
    std::vector<Event*> events;
    EXPECT_EQ(root->ResolveRegions(regions, errors), nullptr);
    root->ComputeStyles(1920, 1080, errors);
    root->Percolate(events, errors);
    root->CheckResolvedBeginOrder(errors);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->m_Element, parent);
    delete events[0];
    EXPECT_TRUE(errors.empty());
}

}  // namespace
