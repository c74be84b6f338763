#include "subtitles/TimingModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "subtitles/DejaVuFonts.h"
#include "subtitles/Event.h"
#include "subtitles/ImageInfo.h"
#include "subtitles/PNGInfo.h"
#include "subtitles/RegionElement.h"
#include "subtitles/TimedElement.h"
#include "subtitles/Timeline.h"
#include "support/TempDir.h"
#include "support/TimedTextCorpus.h"
#include "support/TimedTextDocument.h"
#include "support/TimedTextValues.h"

namespace {

using test::Frames;

std::vector<std::string> Findings(const std::vector<Error>& errors)
{
    std::vector<std::string> texts;
    for (const Error& error : errors) {
        texts.push_back(error.SourceToStr() + " " + std::to_string(error.Id()) + "@" +
                        std::to_string(error.FileOffset()) + ": " + error.AdditionalInfo());
    }
    return texts;
}

// An image header of a size, as the PNG reader leaves it.
std::unique_ptr<ImageInfo> Image(uint32_t width, uint32_t height)
{
    auto image = std::make_unique<PNGInfo>();
    image->m_Width = width;
    image->m_Height = height;
    return image;
}

// A full-screen region on the 1920x1080 root, with attributes of its own.
std::string Region(const std::string& id, const std::string& attributes = "")
{
    return "<region xml:id=\"" + id + "\" tts:origin=\"0px 0px\" tts:extent=\"1920px 1080px\" " + attributes + "/>";
}

class TimingModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_SavedProfile = FileProperties::GlobalFileProperties().m_MediaProfile;
        FileProperties::GlobalFileProperties().m_MediaProfile = MediaProfiles::HD_MEDIA_PROFILE;
        test::SetTimeRates(25, 1, 1000);
    }
    void TearDown() override
    {
        FileProperties::GlobalFileProperties().m_MediaProfile = m_SavedProfile;
        test::SetTimeRates(0, 0, 0);
    }

    // A model for a track at 25 frames and 1000 ticks per second; without
    // fonts unless asked for.
    std::unique_ptr<TimingModel> Model(bool fonts = false)
    {
        if (fonts) {
            EXPECT_TRUE(test::ConfigureDejaVuFonts(m_Options, m_Dir));
        }
        testing::internal::CaptureStdout();
        auto model = std::make_unique<TimingModel>(m_Options, m_FontErrors);
        testing::internal::GetCapturedStdout();
        model->m_TickRate = 1000;
        model->m_DocumentDuration = 100000;
        return model;
    }

    // One document through the model the way the document validation
    // drives it: the document checks, then every interval of its timeline
    // with the events that overlap it and have a region, or `byChanges`
    // with those that begin to overlap it and those that no longer do.
    std::vector<Error> Run(TimingModel& model, const std::string& layout, const std::string& body,
                           const std::vector<ImageInfo*>& images = {}, const std::string& styling = "",
                           bool byChanges = false)
    {
        m_Documents.push_back(std::make_unique<test::TimedTextDocument>(images));
        test::TimedTextDocument& document = *m_Documents.back();
        EXPECT_TRUE(document.Parse(test::TimedTextDocumentText(styling, layout, body)));
        document.Resolve(1920, 1080);
        model.InitFragment(25, 1, 1920, 1080, "doc.ttml");
        std::vector<Error> errors;
        if (document.m_Events.empty()) {
            model.AddEmptyFragment();
            return errors;
        }
        Timeline timeline;
        for (const Event* event : document.m_Events)
            timeline.AddInterval(event->m_Interval);
        model.CheckFragment(images, timeline, errors);
        std::vector<TimingModel::PlacedEvent> before;
        for (Timeline::const_iterator it = timeline.begin(); it != timeline.end(); it++) {
            const Interval interval = *it;
            std::vector<Event*> events;
            std::vector<TimingModel::PlacedEvent> placed;
            for (size_t i = 0; i < document.m_Events.size(); ++i) {
                Event* event = document.m_Events[i];
                if (event->m_Region && interval.Overlaps(event->m_Interval)) {
                    events.push_back(event);
                    placed.emplace_back(i, event);
                }
            }
            if (!byChanges) {
                model.CheckInterval(interval, events, errors);
                continue;
            }
            std::vector<TimingModel::PlacedEvent> begun;
            std::vector<TimingModel::PlacedEvent> ended;
            std::set_difference(placed.begin(), placed.end(), before.begin(), before.end(), std::back_inserter(begun));
            std::set_difference(before.begin(), before.end(), placed.begin(), placed.end(), std::back_inserter(ended));
            model.CheckInterval(interval, begun, ended, errors);
            before = placed;
        }
        return errors;
    }

    TimedElement* Paragraph(const std::u16string& text)
    {
        m_Documents.push_back(std::make_unique<test::TimedTextDocument>());
        test::TimedTextDocument& document = *m_Documents.back();
        EXPECT_TRUE(document.Parse(test::TimedTextDocumentText("", "", "<body><p xml:id=\"p\">x</p></body>")));
        document.Resolve(1920, 1080);
        TimedElement* p = document.Timed("p");
        p->m_Text = text;
        return p;
    }

    test::XercesScope m_Xerces;
    test::TempDir m_Dir;
    ConfigOptions m_Options;
    std::vector<Error> m_FontErrors;
    std::vector<std::unique_ptr<test::TimedTextDocument>> m_Documents;
    uint32_t m_SavedProfile = 0;
};

TEST_F(TimingModelTest, MediaProfileSetsTheRenderRates)
{
    struct Case {
        MediaProfiles::MEDIA_PROFILE profile;
        double background, imageCopy;
        uint32_t decode;
        double text, textCJK, glyphCopy, buffer;
    };
    const Case cases[] = {
        {MediaProfiles::SD_MEDIA_PROFILE, 12.0, 6.0, 1048576, 1.2, 0.6, 12.0, 1.0},
        {MediaProfiles::HD_MEDIA_PROFILE, 12.0, 6.0, 1048576, 1.2, 0.6, 12.0, 1.0},
        {MediaProfiles::PD_MEDIA_PROFILE, 12.0, 0, 0, 1.2, 0.6, 12.0, 1.0},
        {MediaProfiles::UHD_MEDIA_PROFILE, 0, 0, 0, 1.0, 1.0, 1.0, 1.0},
        {MediaProfiles::UNK_MEDIA_PROFILE, 0, 0, 0, 1.0, 1.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        FileProperties::GlobalFileProperties().m_MediaProfile = c.profile;
        const std::unique_ptr<TimingModel> model = Model();
        EXPECT_EQ(model->m_BackgroundDrawRate, c.background) << c.profile;
        EXPECT_EQ(model->m_ImageCopyRate, c.imageCopy) << c.profile;
        EXPECT_EQ(model->m_ImageDecodeRate, c.decode) << c.profile;
        EXPECT_EQ(model->m_TextRenderRate, c.text) << c.profile;
        EXPECT_EQ(model->m_TextRenderRateCJK, c.textCJK) << c.profile;
        EXPECT_EQ(model->m_GlyphCopyRate, c.glyphCopy) << c.profile;
        EXPECT_EQ(model->m_GlyphBufferSize, c.buffer) << c.profile;
        EXPECT_TRUE(model->m_IsFirstFragment);
        EXPECT_TRUE(model->m_IsFirstInterval);
        EXPECT_EQ(model->m_DocumentStart, 0u);
    }
    // The font settings are all empty here: one warning each.
    EXPECT_EQ(m_FontErrors.size(), 8u * (sizeof cases / sizeof cases[0]));
}

TEST_F(TimingModelTest, GlyphsCostByRateAndBuffer)
{
    const std::unique_ptr<TimingModel> model = Model();
    const double s2 = 1.0 / 225;  // the default font size, squared
    // "l" the second time is in the buffer of this interval already.
    EXPECT_NEAR(model->CalcTextRenderTime(*Paragraph(u"Hello"), m_FontErrors), 4 * s2 / 1.2 + s2 / 12, 1e-12);
    // CJK ideographs, one of them a surrogate pair; control characters are free.
    EXPECT_NEAR(model->CalcTextRenderTime(*Paragraph(u"\u4E00\U00020000\t\n\u0085"), m_FontErrors), 2 * s2 / 0.6,
                1e-12);
    EXPECT_EQ(model->m_GlyphBuffer.size(), 6u);

    // The next interval copies the glyphs of this one.
    std::vector<Error> errors;
    model->InitFragment(25, 1, 1920, 1080, "doc.ttml");
    model->CheckInterval(Interval(Frames(0), Frames(1)), {}, errors);
    EXPECT_TRUE(model->m_GlyphBuffer.empty());
    EXPECT_EQ(model->m_PrevGlyphBuffer.size(), 6u);
    EXPECT_NEAR(model->CalcTextRenderTime(*Paragraph(u"H\u4E00z"), m_FontErrors), 2 * s2 / 12 + s2 / 1.2, 1e-12);

    // Another style is another glyph.
    TimedElement* big = Paragraph(u"H");
    big->m_ComputedStyle.m_FontSize = 0.1;
    EXPECT_NEAR(model->CalcTextRenderTime(*big, m_FontErrors), 0.01 / 1.2, 1e-12);
    EXPECT_TRUE(errors.empty());
}

TEST_F(TimingModelTest, GlyphBufferOverflow)
{
    const std::unique_ptr<TimingModel> model = Model();
    model->InitFragment(25, 1, 1920, 1080, "doc.ttml");
    const ComputedStyleSet style(nullptr);
    std::vector<Error> errors;
    for (uint32_t c = 'A'; c < 'A' + 15; ++c)
        model->CheckGlyphBuffers(c, style);
    model->CheckInterval(Interval(Frames(0), Frames(25)), {}, errors);
    EXPECT_TRUE(errors.empty());  // 15/225 = 0.0667
    for (uint32_t c = 0x100; c < 0x100 + 226; ++c)
        model->CheckGlyphBuffers(c, style);
    model->CheckInterval(Interval(Frames(25), Frames(50)), {}, errors);
    EXPECT_EQ(Findings(errors),
              std::vector<std::string>{"SUBT 89@0: File: doc.ttml\n  Interval starting at 00:00:01:00, ending at "
                                       "00:00:02:00\n  Glyph buffer size is 1.00000 but contains 1.00444"});
}

// Sizes are fractions of the root height that doubles hold only rounded:
// the buffer is full, not overflowing, when they fill it exactly, and one
// glyph more overflows it.
TEST_F(TimingModelTest, GlyphBufferFilledExactlyDoesNotOverflow)
{
    // The sizes as the computed styles work them out.
    const double normal = ComputedStyleSet::DEFAULT_FONT_SIZE;  // 1/15
    const double pixels54 = 54.0 / 1080;                         // 54px: 1/20
    const double percent150 = 150.0 / 100 * normal;              // 150%: 1/10
    const struct {
        const char* name;
        std::vector<std::pair<double, int>> glyphs;  // size, count
        const char* contains;                        // null: no overflow
    } cases[] = {
        {"225 of 1/15", {{normal, 225}}, nullptr},
        {"226 of 1/15", {{normal, 226}}, "contains 1.00444"},
        {"400 of 1/20", {{pixels54, 400}}, nullptr},
        {"401 of 1/20", {{pixels54, 401}}, "contains 1.00250"},
        {"100 of 1/10", {{percent150, 100}}, nullptr},
        {"101 of 1/10", {{percent150, 101}}, "contains 1.01000"},
        {"144 of 1/15 and 144 of 1/20", {{normal, 144}, {pixels54, 144}}, nullptr},
        {"145 of 1/15 and 144 of 1/20", {{normal, 145}, {pixels54, 144}}, "contains 1.00444"},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<TimingModel> model = Model();
        model->InitFragment(25, 1, 1920, 1080, "doc.ttml");
        uint32_t code = 0x100;
        for (const auto& [size, count] : c.glyphs) {
            ComputedStyleSet style(nullptr);
            style.m_FontSize = size;
            for (int i = 0; i < count; ++i)
                model->CheckGlyphBuffers(code++, style);
        }
        std::vector<Error> errors;
        model->CheckInterval(Interval(Frames(0), Frames(25)), {}, errors);
        if (!c.contains) {
            EXPECT_EQ(Findings(errors), std::vector<std::string>()) << c.name;
            continue;
        }
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_EQ(errors[0].Id(), 89u) << c.name;
        EXPECT_NE(errors[0].AdditionalInfo().find(std::string("Glyph buffer size is 1.00000 but ") + c.contains),
                  std::string::npos)
            << c.name << ": " << errors[0].AdditionalInfo();
    }
}

TEST_F(TimingModelTest, PaintTimeMustFitTheTimeSinceThePreviousChange)
{
    // The first content one frame after zero: the region's own background
    // (a full root area) and two new glyphs, no clear.
    const std::unique_ptr<TimingModel> model = Model();
    EXPECT_EQ(Findings(Run(*model, Region("r", "tts:backgroundColor=\"black\""),
                           "<body region=\"r\"><p begin=\"1f\" end=\"10s\">Hi</p></body>")),
              std::vector<std::string>{"SUBT 39@6: File: doc.ttml\n  Interval starting at 00:00:00:01, ending at "
                                       "00:00:10:00\n  Content requires  0.09 seconds to render but only  0.04 "
                                       "seconds are available"});

    // An interval without content costs nothing before the first content
    // (a paragraph without a region makes one), and a clear after it: one
    // frame of content leaves no time for the clear of the gap after it.
    const std::unique_ptr<TimingModel> second = Model();
    EXPECT_EQ(Findings(Run(*second, Region("r"),
                           "<body><p begin=\"0s\" end=\"1f\">no region</p>"
                           "<p region=\"r\" begin=\"1s\" end=\"00:00:01:01\">Hi</p>"
                           "<p region=\"r\" begin=\"3s\" end=\"4s\">Ho</p></body>")),
              std::vector<std::string>{"SUBT 39@0: File: doc.ttml\n  Interval starting at 00:00:01:01, ending at "
                                       "00:00:03:00\n  Content requires  0.08 seconds to render but only  0.04 "
                                       "seconds are available"});
}

// Content that set elements bring back in the interval it shows in is
// painted once there, however many combinations of sets lead to it: one
// paragraph is on screen once. Each nesting level of two sets doubles the
// combinations.
TEST_F(TimingModelTest, ContentRepeatedBySetsInItsIntervalIsPaintedOnce)
{
    // 300 distinct letters: 300/225/1.2 s rendered.
    const std::string letters = test::DistinctLetters(300);
    const struct {
        int depth;
        const char* requires;
    } cases[] = {
        {0, "Content requires  1.11 seconds"},
        {1, "Content requires  1.11 seconds"},
        {3, "Content requires  1.11 seconds"},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<TimingModel> model = Model();
        const std::string body =
            test::NestedSetsAround(c.depth, false, "<p region=\"r\" begin=\"1s\" end=\"2s\">" + letters + "</p>");
        bool found = false;
        for (const std::string& finding : Findings(Run(*model, Region("r"), "<body>" + body + "</body>")))
            found = found || finding.find(c.requires) != std::string::npos;
        EXPECT_TRUE(found) << c.depth << ": " << c.requires;
    }
}

TEST_F(TimingModelTest, BackgroundsOfRegionsAndEvents)
{
    // Two events in one new region with its own background, background
    // counts 1 and 0: two root areas, 2/12 s, plus four glyphs.
    const std::unique_ptr<TimingModel> model = Model();
    const std::vector<std::string> findings =
        Findings(Run(*model, Region("r", "tts:backgroundColor=\"black\""),
                     "<body region=\"r\"><div begin=\"1f\" end=\"1s\"><p tts:backgroundColor=\"red\">ab</p>"
                     "<p>cd</p></div></body>"));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(findings[0].find("Content requires  0.18 seconds"), std::string::npos) << findings[0];

    // A region whose own opacity is 0 (also written 0.0) adds nothing.
    for (const char* opacity : {"0", "0.0"}) {
        const std::unique_ptr<TimingModel> hidden = Model();
        EXPECT_TRUE(Run(*hidden,
                        Region("r", std::string("tts:backgroundColor=\"black\" tts:opacity=\"") + opacity + "\""),
                        "<body region=\"r\"><p begin=\"1f\" end=\"1s\" tts:backgroundColor=\"red\">ab</p></body>")
                        .empty())
            << opacity;
    }
}

TEST_F(TimingModelTest, ImagesArePaintedAndDecoded)
{
    const std::unique_ptr<ImageInfo> hd = Image(1920, 1080);
    const std::unique_ptr<ImageInfo> small = Image(1280, 720);
    const std::string layout = Region("r");
    const std::string body =
        "<body region=\"r\"><div begin=\"1s\" end=\"4s\" "
        "smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:1.png\"/></body>";

    // One full-screen image alone: within the pixel limit, 1.98 s of
    // decoding in 4 s, painted at 6 root areas per second.
    const std::unique_ptr<TimingModel> model = Model();
    EXPECT_TRUE(Run(*model, layout, body, {hd.get()}).empty());

    // Two of them: 4147200 pixels, 3.96 s to decode.
    const std::unique_ptr<TimingModel> two = Model();
    EXPECT_EQ(Findings(Run(*two, layout, body, {hd.get(), hd.get()})),
              std::vector<std::string>{"SUBT 38@0: Images from fragment: doc.ttml\nTotal number of pixels is 4147200"});
    const std::unique_ptr<TimingModel> mixed = Model();
    const std::vector<std::string> findings =
        Findings(Run(*mixed, layout,
                     "<body region=\"r\"><div begin=\"1s\" end=\"2s\" "
                     "smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:2.png\"/></body>",
                     {hd.get(), small.get()}));
    EXPECT_EQ(findings, (std::vector<std::string>{
                            "SUBT 38@0: Images from fragment: doc.ttml\nTotal number of pixels is 2995200",
                            "SUBT 37@0: Images are from fragment: doc.ttml\n  time available for decode:   2.00 "
                            "sec\n  time required for decode:   2.86 sec\n"}));

    // Sizes whose product no 32-bit total holds still count in full.
    const std::unique_ptr<ImageInfo> huge = Image(65536, 32768);
    const std::unique_ptr<TimingModel> wrapped = Model();
    const std::vector<std::string> hugeFindings = Findings(Run(*wrapped, layout, body, {huge.get(), huge.get()}));
    ASSERT_FALSE(hugeFindings.empty());
    EXPECT_EQ(hugeFindings[0],
              "SUBT 38@0: Images from fragment: doc.ttml\nTotal number of pixels is 4294967296");
}

TEST_F(TimingModelTest, DecodeWindowRunsFromThePreviousDocument)
{
    const std::unique_ptr<ImageInfo> hd = Image(1920, 1080);
    const std::unique_ptr<TimingModel> model = Model();
    const std::string layout = Region("r");
    const auto imageAt = [](const std::string& begin, const std::string& end) {
        return "<body region=\"r\"><div begin=\"" + begin + "\" end=\"" + end +
               "\" smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:1.png\"/></body>";
    };
    // Each document here is placed at the start of its own span.
    EXPECT_TRUE(Run(*model, layout, imageAt("1s", "10s"), {hd.get()}).empty());
    model->m_DocumentStart = 0;
    // From 10 s to 11 s: one second for 1.98 s of decoding.
    EXPECT_EQ(Findings(Run(*model, layout, imageAt("10s", "11s"), {hd.get()})),
              std::vector<std::string>{"SUBT 37@0: Images are from fragment: doc.ttml\n  time available for "
                                       "decode:   1.00 sec\n  time required for decode:   1.98 sec\n"});
    model->m_DocumentStart = 0;
    // A document that ends before the previous one ended has no time to
    // decode in; the next window starts from its end.
    EXPECT_EQ(Findings(Run(*model, layout, imageAt("2s", "5s"), {hd.get()})),
              std::vector<std::string>{"SUBT 37@0: Images are from fragment: doc.ttml\n  time available for "
                                       "decode:   0.00 sec\n  time required for decode:   1.98 sec\n"});
    EXPECT_EQ(model->m_DecodeWindow.m_Lower.m_Frames, 125u);
    EXPECT_EQ(model->m_DecodeWindow.m_Upper.m_Frames, 125u);
    model->m_DocumentStart = 0;
    EXPECT_TRUE(Run(*model, layout, imageAt("5s", "8s"), {hd.get()}).empty());
}

TEST_F(TimingModelTest, DocumentDurationAndSpan)
{
    const std::unique_ptr<TimingModel> model = Model();
    model->InitFragment(1000, 1, 1920, 1080, "doc.ttml");
    test::SetTimeRates(1000, 1, 1000);
    model->m_DocumentStart = 10000;
    model->m_DocumentDuration = 2000;
    struct Case {
        uint64_t begin, end;
        std::vector<std::string> findings;
    };
    const Case cases[] = {
        {10000, 12000, {}},
        {9999, 12000,
         {"SUBT 49@0: File: doc.ttml\n  Event begins at 9999 ticks which precedes document start at 10000 ticks"}},
        {10000, 12001,
         {"SUBT 49@0: File: doc.ttml\n  Event ends at 12001 ticks which follows document end at 12000 ticks"}},
    };
    for (const Case& c : cases) {
        model->m_DocumentStart = 10000;
        Timeline timeline;
        timeline.AddInterval(Interval(Frames(c.begin, c.begin), Frames(c.end, c.end)));
        std::vector<Error> errors;
        model->CheckFragment({}, timeline, errors);
        EXPECT_EQ(Findings(errors), c.findings) << c.begin << " " << c.end;
        EXPECT_EQ(model->m_DocumentStart, 12000u);
    }

    // Shorter than a second: only the last document may be.
    Timeline timeline;
    timeline.AddInterval(Interval(Frames(12000, 12000), Frames(12500, 12500)));
    model->m_DocumentDuration = 999;
    std::vector<Error> errors;
    model->CheckFragment({}, timeline, errors);
    EXPECT_EQ(Findings(errors), std::vector<std::string>{"SUBT 46@0: File: doc.ttml\n  has a duration of 999 ticks "
                                                         "at a rate of 1000 ticks per second"});
    model->m_IsLastDocument = true;
    errors.clear();
    model->m_DocumentStart = 12000;
    model->CheckFragment({}, timeline, errors);
    EXPECT_TRUE(errors.empty());

    // Without a frame rate or a tick rate the span is not checked.
    for (const auto& [frameRate, tickRate] : {std::make_pair(0u, 1000u), std::make_pair(25u, 0u)}) {
        model->InitFragment(frameRate, 1, 1920, 1080, "doc.ttml");
        model->m_TickRate = tickRate;
        errors.clear();
        model->CheckFragment({}, timeline, errors);
        EXPECT_EQ(Findings(errors), std::vector<std::string>{
                                        "FILE 40@0: File: doc.ttml\n  timeline begin and end times not validated; "
                                        "frame_rate_num=" + std::to_string(frameRate) +
                                        ", tick_rate=" + std::to_string(tickRate)});
    }

    // A document without events only moves the start on, and so does one
    // handed over without a single time point.
    const uint64_t start = model->m_DocumentStart;
    model->AddEmptyFragment();
    EXPECT_EQ(model->m_DocumentStart, start + 999);
    errors.clear();
    model->CheckFragment({}, Timeline(), errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(model->m_DocumentStart, start + 2 * 999);
}

TEST_F(TimingModelTest, RootWithoutExtentDividesNothing)
{
    const std::unique_ptr<TimingModel> model = Model();
    model->InitFragment(25, 1, 0, 0, "doc.ttml");
    EXPECT_EQ(model->NormalizedArea(1920, 1080), 0.0);
    model->InitFragment(25, 1, 65536, 65536, "doc.ttml");
    EXPECT_EQ(model->NormalizedArea(65536, 65536), 1.0);
    EXPECT_EQ(model->NormalizedArea(65536, 32768), 0.5);
}

TEST_F(TimingModelTest, TextMustFitItsRegion)
{
    SKIP_WITHOUT_DEJAVU();
    const std::unique_ptr<TimingModel> model = Model(true);
    EXPECT_TRUE(m_FontErrors.empty());
    const std::string layout =
        "<region xml:id=\"narrow\" tts:origin=\"0px 0px\" tts:extent=\"400px 100px\"/>" + Region("wide");
    const std::vector<std::string> findings = Findings(
        Run(*model, layout,
            "<body><p region=\"narrow\" begin=\"1s\" end=\"5s\">Hello wonderful world</p>"
            "<p region=\"narrow\" begin=\"1s\" end=\"5s\">not measured, not the first in its region</p>"
            "<p region=\"wide\" begin=\"1s\" end=\"5s\">Hello wonderful world</p></body>"));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].substr(0, findings[0].find("Text height is")), "SUBT 100@6: Region Height is 100, ");
    EXPECT_NE(findings[0].find("\nText: Hello \\_wonderful \\_world"), std::string::npos) << findings[0];

    // One word wider than its region is not wrapped and so too wide.
    const std::unique_ptr<TimingModel> second = Model(true);
    const std::vector<std::string> wide = Findings(Run(
        *second, "<region xml:id=\"r\" tts:origin=\"0px 0px\" tts:extent=\"100px 500px\"/>",
        "<body><p region=\"r\" begin=\"1s\" end=\"5s\">Wonderful</p></body>"));
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0].substr(0, wide[0].find("Text width is")), "SUBT 100@6: Region Width is 100, ");
    EXPECT_NE(wide[0].find("\nText: Wonderful"), std::string::npos);
}

TEST_F(TimingModelTest, WithoutFontsTextIsNeverTooLarge)
{
    const std::unique_ptr<TimingModel> model = Model();
    EXPECT_EQ(m_FontErrors.size(), 8u);
    EXPECT_TRUE(Run(*model, "<region xml:id=\"r\" tts:origin=\"0px 0px\" tts:extent=\"1px 1px\"/>",
                    "<body><p region=\"r\" begin=\"1s\" end=\"5s\">Hello wonderful world</p></body>")
                    .empty());
}

// The paint time of an interval is the sum of its content's terms in the
// order of the content, each addition rounded: four images that take a
// little less than the two seconds available in all (1/12 s for the clear
// beside them) take a little more in one order, which is a finding, and
// exactly two seconds or less in another.
TEST_F(TimingModelTest, PaintTimeIsSummedInTheOrderOfTheContent)
{
    // At 1920 pixels wide, each image takes its height over 1080 root areas,
    // copied at 6 a second.
    const uint32_t heights[] = {6684, 986, 1129, 3621};
    std::vector<std::unique_ptr<ImageInfo>> owned;
    std::vector<ImageInfo*> images;
    for (uint32_t height : heights) {
        owned.push_back(Image(1920, height));
        images.push_back(owned.back().get());
    }
    const auto image = [](int index, const char* begin, const char* end) {
        return std::string("<div begin=\"") + begin + "\" end=\"" + end +
               "\" smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:" + std::to_string(index) +
               ".png\"/>";
    };
    const std::string exceeds =
        "Interval starting at 00:00:02:00, ending at 00:00:04:00\n  Content requires  2.00 seconds to render but "
        "only  2.00 seconds are available";
    const struct {
        const char* name;
        int order[4];
        bool finding;
    } cases[] = {
        {"a little more", {1, 2, 3, 4}, true},
        {"a little less", {1, 3, 2, 4}, false},
    };
    for (const auto& c : cases) {
        // Two seconds of other content before.
        std::string body = "<body region=\"r\">" + image(2, "0s", "2s");
        for (int index : c.order)
            body += image(index, "2s", "4s");
        body += "</body>";
        const std::unique_ptr<TimingModel> model = Model();
        bool found = false;
        for (const std::string& finding : Findings(Run(*model, Region("r"), body, images)))
            found = found || finding.find(exceeds) != std::string::npos;
        EXPECT_EQ(found, c.finding) << c.name;
    }
}

// The checks of an interval given by the content that begins and ends in
// it find what they find given all of its content: in documents of text
// shown throughout beside short paragraphs (too high for their region in
// each of their intervals), of sets, backgrounds and a transparent region,
// of images, and of texts whose glyphs overflow the buffer only while two
// of them are shown, each document verified twice in one model as two
// documents of a track are. Given that way, the content that stays from one
// interval to the next is worked on only as it begins and ends, and once
// for each region whose text fits or not.
TEST_F(TimingModelTest, IntervalsGivenByTheirChangesFindWhatTheirContentMakes)
{
    SKIP_WITHOUT_DEJAVU();
    // `count` distinct letters from U+0100 + `first` on, in UTF-8.
    const auto letters = [](unsigned first, unsigned count) {
        std::string text;
        for (unsigned code = 0x100 + first; code < 0x100 + first + count; ++code) {
            text += char(0xC0 | (code >> 6));
            text += char(0x80 | (code & 0x3F));
        }
        return text;
    };
    const uint32_t lasting = 100;
    const uint32_t shortOnes = 60;
    std::string throughout = "<div region=\"r\" begin=\"0f\" end=\"" + std::to_string(shortOnes) + "f\">";
    for (uint32_t i = 0; i < lasting; ++i)
        throughout += "<p>" + letters(0, 1 + i % 5) + "</p>";
    throughout += "</div><div region=\"s\">";
    for (uint32_t i = 0; i < shortOnes; ++i)
        throughout += "<p begin=\"" + std::to_string(i) + "f\" end=\"" + std::to_string(i + 1) + "f\">" +
                      letters(i % 7, 2) + "</p>";
    throughout += "</div>";
    // 150 glyphs each: 300 of the default size overflow the buffer.
    const std::string overflowing = "<body region=\"r\"><p begin=\"0f\" end=\"20f\">" + letters(0, 150) +
                                    "</p><p begin=\"10f\" end=\"30f\">" + letters(150, 150) +
                                    "</p><p begin=\"40f\" end=\"50f\">" + letters(300, 150) + "</p></body>";
    const std::string regions =
        Region("r", "tts:backgroundColor=\"black\"") +
        "<region xml:id=\"s\" tts:origin=\"0px 0px\" tts:extent=\"300px 50px\" tts:backgroundColor=\"red\"/>" +
        "<region xml:id=\"t\" tts:origin=\"0px 0px\" tts:extent=\"300px 50px\" tts:opacity=\"0\"/>";
    const std::unique_ptr<ImageInfo> hd = Image(1920, 1080);
    const std::unique_ptr<ImageInfo> small = Image(640, 360);
    const struct {
        const char* name;
        std::string body;
        uint64_t events;
        const char* counted;  // a finding's text and how often it is found, where known
        uint64_t count;
    } cases[] = {
        {"text shown throughout beside short paragraphs", "<body>" + throughout + "</body>", lasting + shortOnes,
         "Region Height is 50,", 2 * shortOnes},
        {"sets, backgrounds and a transparent region",
         "<body><div region=\"s\" tts:backgroundColor=\"blue\"><p begin=\"0f\" end=\"40f\">Hello "
         "<span tts:backgroundColor=\"red\" begin=\"5f\" end=\"20f\">there</span><set begin=\"10f\" "
         "end=\"30f\" tts:color=\"red\"/><set begin=\"25f\" end=\"35f\" tts:color=\"blue\"/></p></div>"
         "<p region=\"t\" begin=\"3f\" end=\"33f\">hidden</p><p region=\"r\" begin=\"8f\" end=\"50f\">"
         "More text</p></body>",
         8, nullptr, 0},
        {"images",
         "<body region=\"r\"><div begin=\"0f\" end=\"30f\" "
         "smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:1.png\"/><div begin=\"10f\" end=\"20f\" "
         "smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:2.png\"/><div region=\"s\" begin=\"15f\" "
         "end=\"45f\" smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:2.png\"/></body>",
         3, nullptr, 0},
        {"texts that overflow the glyph buffer together", overflowing, 3,
         "Glyph buffer size", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::string>> findings;
        uint64_t worked[2] = {};
        for (bool byChanges : {false, true}) {
            const std::unique_ptr<TimingModel> model = Model(true);
            const uint64_t before = TimingModel::EventsWorkedOn();
            findings.push_back(Findings(Run(*model, regions, c.body, {hd.get(), small.get()}, "", byChanges)));
            const std::vector<std::string> second =
                Findings(Run(*model, regions, c.body, {hd.get(), small.get()}, "", byChanges));
            findings.back().insert(findings.back().end(), second.begin(), second.end());
            worked[byChanges] = TimingModel::EventsWorkedOn() - before;
        }
        EXPECT_FALSE(findings[0].empty());
        EXPECT_EQ(findings[1], findings[0]);
        uint64_t found = 0;
        for (const std::string& finding : findings[1])
            found += c.counted && finding.find(c.counted) != std::string::npos;
        EXPECT_EQ(found, c.count);
        // Two documents: each event begins and ends in each, and each of
        // their intervals looks at the text of the two regions shown.
        EXPECT_LE(worked[true], 2 * (2 * c.events + 2 * (2 * shortOnes + 1)));
    }
}

}  // namespace
