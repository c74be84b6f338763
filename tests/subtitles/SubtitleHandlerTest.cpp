// The subtitle document handler through the XML analyzer's subtitle entry
// point: the start- and end-tag rules, the attribute rules and the checks
// after the parse, on documents written for the tests and verified against
// small schemas, with the video's timing from a subtitle description record.

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/ListedFindings.h"
#include "core/MediaProfiles.h"
#include "core/Parsable.h"
#include "core/SubtitleAnalyzerTrackMetadata.h"
#include "subtitles/DejaVuFonts.h"
#include "subtitles/SubtitleError.h"
#include "subtitles/SubtitleHandler.h"
#include "subtitles/TimingModel.h"
#include "subtitles/URI.h"
#include "support/AccentedNames.h"
#include "support/ChainedNames.h"
#include "support/SubtitleFindings.h"
#include "subtitles/ImageFileWriter.h"
#include "support/TempDir.h"
#include "support/TimedTextCorpus.h"
#include "support/TimedTextSubtitleCorpus.h"
#include "support/TimedTextSchemas.h"
#include "video/HevcFixture.h"
#include "xml/SchemaGrammars.h"
#include "xml/XmlAnalyzer.h"

namespace {

const std::string XSI = "http://www.w3.org/2001/XMLSchema-instance";

struct Document {
    std::string ttAttributes = "ttp:frameRate=\"24\" ttp:frameRateMultiplier=\"1000 1001\" ttp:tickRate=\"1000\" "
                               "tts:extent=\"1920px 1080px\"";
    std::string namespaces;
    std::string schemaLocation = "xsi:schemaLocation=\"http://www.w3.org/ns/ttml cff-tt-text-ttaf1-dfxp-1.0.7.xsd\"";
    std::string profile = "<ttp:profile use=\"http://www.decellc.org/profile/cff-tt-text-1.0.7\"/>";
    std::string styling;
    std::string layout = "<region xml:id=\"r1\" tts:origin=\"160px 864px\" tts:extent=\"1600px 108px\"/>";
    std::string body = "<body region=\"r1\"><div><p begin=\"00:00:01:00\" end=\"00:00:03:00\">Hello</p></div></body>";

    std::string Text() const
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"" + URI::TT() + "\" xmlns:tts=\"" + URI::TTS() +
               "\" xmlns:ttp=\"" + URI::TTP() + "\" xmlns:xsi=\"" + XSI + "\"" + namespaces + "\n    " +
               schemaLocation + " " + ttAttributes + ">\n<head>\n" + profile + "\n<styling>" + styling +
               "</styling>\n<layout>" + layout + "</layout>\n</head>\n" + body + "\n</tt>\n";
    }
};

// A document of the image profile: its schema locations, namespace and profile.
Document ImageDocument()
{
    Document d;
    d.schemaLocation = "xsi:schemaLocation=\"" + URI::TT() + " cff-tt-image-ttaf1-dfxp-1.0.7.xsd " + URI::SMPTE() +
                       " cff-tt-image-smpte-tt-1.0.7.xsd\"";
    d.namespaces = " xmlns:smpte=\"" + URI::SMPTE() + "\"";
    d.profile = "<ttp:profile use=\"http://www.decellc.org/profile/cff-tt-image-1.0.7\"/>";
    return d;
}

class SubtitleDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileProperties& registry = FileProperties::GlobalFileProperties();
        registry.Reset();
        registry.m_FileKind = FILE_KIND_OTHER;
        registry.m_MediaProfile = MediaProfiles::HD_MEDIA_PROFILE;
        m_Record.m_IsText = true;
        m_Record.m_TickRate = 1000;
        m_Record.m_VideoWidth = 1920;
        m_Record.m_VideoHeight = 1080;
        m_Record.m_VideoTimescale = 24000;
        m_Record.m_VideoNumUnitsInTick = 1001;
        m_Record.m_DocumentDuration = 10000;
        registry.m_HaveSubtitleDescriptions = true;
        registry.m_CurrentSubtitleDescription = &m_Record;
        test::WriteTimedTextSchemas(m_Dir.Path());
    }
    void TearDown() override { FileProperties::GlobalFileProperties().Reset(); }

    // Loads the grammars into `grammars`, as the first document of a run
    // does.
    void LoadGrammars(SchemaGrammars& grammars)
    {
        const std::string path = m_Dir.Write("doc.ttml", Document().Text());
        std::vector<Error> modelFindings;
        TimingModel model(ConfigOptions::GlobalConfigOptions(), modelFindings);
        XmlAnalyzer first(nullptr, m_Dir.Path().c_str());
        first.ShareGrammars(&grammars);
        first.ValidateSubtitleFile(path.c_str(), nullptr, {}, model, true);
    }

    // The readers that an analyzer of a track's documents, over `grammars`,
    // makes for documents of one paragraph each, the paragraph of document i
    // holding elements[i] in a namespace of its own after its text; each is
    // read whole.
    uint64_t ReadersMadeFor(SchemaGrammars& grammars, const std::vector<std::string>& elements)
    {
        const uint64_t readers = XmlAnalyzer::ReadersMade();
        XmlAnalyzer xml(nullptr, m_Dir.Path().c_str());
        xml.ShareGrammars(&grammars);
        for (const std::string& paragraph : elements) {
            Document doc;
            doc.body = "<body><div><p begin=\"00:00:01:00\" end=\"00:00:03:00\" xmlns:f=\"urn:f\">Hi" + paragraph +
                       "</p></div></body>";
            const std::string path = m_Dir.Write("doc.ttml", doc.Text());
            std::vector<Error> modelFindings;
            TimingModel model(ConfigOptions::GlobalConfigOptions(), modelFindings);
            xml.ValidateSubtitleFile(path.c_str(), nullptr, {}, model, true);
            EXPECT_FALSE(xml.StoppedAtBound());
        }
        return XmlAnalyzer::ReadersMade() - readers;
    }

    // A paragraph of `length` letters (`letters` different ones) shown
    // throughout, beside `shortOnes` short paragraphs shown one after
    // another in a region of their own, and the document's duration.
    Document LastingParagraph(uint32_t shortOnes, uint32_t length, uint32_t letters)
    {
        std::string text;
        for (uint32_t i = 0; i < length; ++i)
            text += char('a' + i % letters);
        Document d;
        d.layout = "<region xml:id=\"r1\" tts:origin=\"160px 864px\" tts:extent=\"1600px 108px\"/>"
                   "<region xml:id=\"r2\" tts:origin=\"160px 100px\" tts:extent=\"1600px 108px\"/>";
        d.body = "<body><div><p region=\"r1\" begin=\"0ms\" end=\"" + std::to_string(shortOnes * 100 + 100) +
                 "ms\">" + text + "</p>";
        for (uint32_t i = 0; i < shortOnes; ++i)
            d.body += "<p region=\"r2\" begin=\"" + std::to_string(i * 100 + 50) + "ms\" end=\"" +
                      std::to_string(i * 100 + 100) + "ms\">x</p>";
        d.body += "</div></body>";
        m_Record.m_DocumentDuration = shortOnes * 100 + 1000;
        return d;
    }

    // The findings of the document's check, except the model's font
    // warnings, as "SUBT id@offset: message" texts.
    std::vector<Error> CheckErrors(const std::string& text, bool isText = true,
                                   const std::vector<std::string>& images = {},
                                   ConfigOptions& options = ConfigOptions::GlobalConfigOptions())
    {
        const std::string path = m_Dir.Write("doc.ttml", text);
        std::vector<Error> modelFindings;
        TimingModel model(options, modelFindings);
        model.m_IsLastDocument = true;
        model.m_DocumentDuration = m_Record.m_DocumentDuration;
        XmlAnalyzer xml(nullptr, m_Dir.Path().c_str());
        EXPECT_TRUE(xml.ValidateSubtitleFile(path.c_str(), nullptr, images, model, isText));
        return xml.m_ErrorHandler.m_Errors;
    }
    std::vector<std::string> Check(const std::string& text, bool isText = true,
                                   const std::vector<std::string>& images = {})
    {
        std::vector<std::string> texts;
        for (const Error& error : CheckErrors(text, isText, images)) {
            if (error.SourceToStr() == "SUBT" && error.Id() == 101)
                continue;
            const std::vector<std::string> one = test::SubtitleFindings({error});
            texts.push_back(one[0].substr(0, one[0].find('@')) + ": " + test::SubtitleMessage(error) +
                            (test::SubtitleMessage(error).empty() ? error.AdditionalInfo() : ""));
        }
        return texts;
    }

    static bool Has(const std::vector<std::string>& findings, const std::string& prefix)
    {
        for (const std::string& finding : findings) {
            if (finding.compare(0, prefix.size(), prefix) == 0)
                return true;
        }
        return false;
    }

    test::TempDir m_Dir;
    SubtitleAnalyzerTrackMetadata m_Record;
};

TEST_F(SubtitleDocumentTest, CompliantTextDocumentHasNoDocumentFindings)
{
    const std::vector<std::string> findings = Check(Document().Text());
    EXPECT_EQ(findings, std::vector<std::string>());
}

TEST_F(SubtitleDocumentTest, StartTagAndAttributeRules)
{
    const struct {
        const char* name;
        Document document;
        const char* finding;
    } cases[] = {
        {"frame rate 25 against 24000/1001",
         [] { Document d; d.ttAttributes = "ttp:frameRate=\"25\" ttp:tickRate=\"1000\" tts:extent=\"1920px 1080px\""; return d; }(),
         "SUBT 18: expected: 24000/1001 found: 25/1 (25*1/1)"},
        {"multiplier of 0",
         [] { Document d; d.ttAttributes = "ttp:frameRate=\"0\" ttp:frameRateMultiplier=\"0 0\" tts:extent=\"1920px 1080px\""; return d; }(),
         "SUBT 18: expected: 24000/1001 found: 0/0 (0*0/0)"},
        {"root extent of another size",
         [] { Document d; d.ttAttributes = "ttp:tickRate=\"1000\" tts:extent=\"1280px 720px\""; return d; }(),
         "SUBT 7: expected: 1920, 1080 found: 1280, 720"},
        {"root extent in percent",
         [] { Document d; d.ttAttributes = "tts:extent=\"80% 20%\""; return d; }(),
         "SUBT 8: expected units of 'px' instead found '%'"},
        {"root extent in em",
         [] { Document d; d.ttAttributes = "tts:extent=\"2em 2em\""; return d; }(),
         "SUBT 8: expected units of 'px' instead found 'em'"},
        {"cell units", [] { Document d; d.styling = "<style xml:id=\"s\" tts:fontSize=\"2c\"/>"; return d; }(),
         "SUBT 9: tts:fontSize='2c'"},
        {"blur radius", [] { Document d; d.styling = "<style xml:id=\"s\" tts:textOutline=\"black 2px 3px\"/>"; return d; }(),
         "SUBT 10: tts:textOutline='black 2px 3px'"},
        // Tick times are read at the description's rate, not the document's.
        {"tick rate other than the description's",
         [] { Document d; d.ttAttributes = "ttp:frameRate=\"24\" ttp:frameRateMultiplier=\"1000 1001\" ttp:tickRate=\"10000\" tts:extent=\"1920px 1080px\""; return d; }(),
         "SUBT 11: Expected: 1000 found: 10000"},
        {"ticks without a tick rate",
         [] { Document d; d.ttAttributes = "tts:extent=\"1920px 1080px\""; d.body = "<body region=\"r1\"><p begin=\"1000t\" end=\"3000t\">x</p></body>"; return d; }(),
         "SUBT 93: Ticks time expression found without ttp:TickRate"},
        {"time base", [] { Document d; d.ttAttributes += " ttp:timeBase=\"smpte\""; return d; }(),
         "SUBT 12: ttp:timeBase='smpte'"},
        {"prohibited attribute", [] { Document d; d.ttAttributes += " ttp:clockMode=\"utc\""; return d; }(),
         "SUBT 4: ttp:clockMode is not allowed"},
        {"root origin", [] { Document d; d.ttAttributes += " tts:origin=\"10px 0px\""; return d; }(),
         "SUBT 86: origin found to be 10px 0px"},
        {"negative length", [] { Document d; d.styling = "<style xml:id=\"s\" tts:fontSize=\"-2px\"/>"; return d; }(),
         "SUBT 81: negative length found in attribute tts:fontSize"},
        {"pixels without a root extent",
         [] { Document d; d.ttAttributes = "ttp:tickRate=\"1000\""; return d; }(), "SUBT 84: px units found without tts:extent"},
        {"anamorphic font size", [] { Document d; d.styling = "<style xml:id=\"s\" tts:fontSize=\"20px 30px\"/>"; return d; }(),
         "SUBT 73: length values 20px and 30px found"},
        {"forced display on tt",
         [] { Document d; d.namespaces = " xmlns:cff=\"" + URI::CFF() + "\""; d.ttAttributes += " cff:forcedDisplayMode=\"true\""; return d; }(),
         "SUBT 45: found 'forcedDisplayMode' on 'tt' element"},
        {"forward reference",
         [] {
             Document d;
             d.namespaces = " xmlns:cff=\"" + URI::CFF() + "\"";
             d.ttAttributes += " cff:progressivelyDecodable=\"true\"";
             d.styling = "<style xml:id=\"a\" style=\"b\"/><style xml:id=\"b\"/>";
             return d;
         }(),
         "SUBT 99: style b referenced before defined"},
        {"data outside head",
         [] { Document d; d.namespaces = " xmlns:smpte=\"" + URI::SMPTE() + "\""; d.body = "<body region=\"r1\"><smpte:data> </smpte:data></body>"; return d; }(),
         "SUBT 64: "},
        {"empty data", [] { Document d; d.namespaces = " xmlns:smpte=\"" + URI::SMPTE() + "\""; d.profile += "<smpte:data>\n  </smpte:data>"; return d; }(),
         "SUBT 65: "},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> findings = Check(c.document.Text());
        EXPECT_TRUE(Has(findings, c.finding)) << c.name << ": " << testing::PrintToString(findings);
    }
}

TEST_F(SubtitleDocumentTest, ImageProfileRules)
{
    Document d = ImageDocument();
    d.body = "<body region=\"r1\"><div><div begin=\"1s\" end=\"2s\"><p tts:fontSize=\"1em\">x</p></div></div></body>";
    const std::vector<std::string> findings = Check(d.Text(), false);
    EXPECT_TRUE(Has(findings, "SUBT 75: found nested div element")) << testing::PrintToString(findings);
    EXPECT_TRUE(Has(findings, "SUBT 77: found <p> element"));
    EXPECT_TRUE(Has(findings, "SUBT 76: tts:fontSize is not allowed"));
    EXPECT_TRUE(Has(findings, "SUBT 83: 'em' length units found in attribute tts:fontSize"));
    EXPECT_FALSE(Has(findings, "SUBT 88"));
    EXPECT_FALSE(Has(findings, "SUBT 91"));
}

TEST_F(SubtitleDocumentTest, ImagesOfTheDocumentCountTowardsThePixelLimit)
{
    Document d = ImageDocument();
    d.layout = "<region xml:id=\"r1\" tts:origin=\"0px 0px\" tts:extent=\"1920px 1080px\"/>";
    d.body = "<body region=\"r1\"><div begin=\"00:00:05:00\" end=\"00:00:06:00\" "
             "smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:1.png\"/>"
             "<div begin=\"00:00:06:00\" end=\"00:00:07:00\" "
             "smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:2.png\"/></body>";
    const struct {
        uint32_t width, height;
        const char* finding;
    } cases[] = {
        {1920, 1080, "Total number of pixels is 4147200"},
        // Two headers whose product wraps 32 bits must not hide the finding.
        {65536, 32768, "Total number of pixels is "},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> images = {m_Dir.Write("img1.png", test::PngFile(c.width, c.height)),
                                                 m_Dir.Write("img2.png", test::PngFile(c.width, c.height))};
        bool found = false;
        for (const Error& error : CheckErrors(d.Text(), false, images))
            found = found || (error.Id() == 38 && error.AdditionalInfo().find(c.finding) != std::string::npos);
        EXPECT_TRUE(found) << c.width << "x" << c.height;
    }
}

// An image's size is compared with its region's only when its header gave
// one: an image whose size could not be read has its own finding, not a
// size of 0x0.
TEST_F(SubtitleDocumentTest, ImageSizeIsComparedOnlyWhenItWasRead)
{
    Document d = ImageDocument();
    d.layout = "<region xml:id=\"r1\" tts:origin=\"560px 800px\" tts:extent=\"800px 200px\"/>";
    d.body = "<body region=\"r1\"><div begin=\"00:00:05:00\" end=\"00:00:06:00\" "
             "smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:1.png\"/></body>";
    std::vector<uint8_t> cutInHeader = test::PngFile(800, 200);
    cutInHeader.resize(20);
    const struct {
        const char* name;
        std::vector<uint8_t> image;
        const char* imageFinding;  // the image's own, by its source and id
        const char* sizeFinding;   // SUBT 35's message, or none
    } cases[] = {
        {"a JPEG", test::JpegFile(800, 200), "FILE 60", nullptr},
        {"a PNG cut inside its header", cutInHeader, "FILE 61", nullptr},
        {"a PNG of another size", test::PngFile(640, 480), nullptr, "region is 800x200, image is 640x480"},
        {"a PNG whose size was read before its chunks failed", test::PngFile(640, 480, {test::PngIend()}), "FILE 64",
         "region is 800x200, image is 640x480"},
        {"a PNG of the region's size", test::PngFile(800, 200), nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> images = {m_Dir.Write("img1.png", c.image)};
        std::vector<std::string> sizes;
        bool imageFinding = false;
        for (const Error& error : CheckErrors(d.Text(), false, images)) {
            if (error.SourceToStr() == "SUBT" && error.Id() == 35)
                sizes.push_back(test::SubtitleMessage(error));
            if (c.imageFinding)
                imageFinding = imageFinding || error.SourceToStr() + " " + std::to_string(error.Id()) == c.imageFinding;
        }
        EXPECT_EQ(sizes, c.sizeFinding ? std::vector<std::string>{c.sizeFinding} : std::vector<std::string>());
        EXPECT_EQ(imageFinding, c.imageFinding != nullptr);
    }
}

TEST_F(SubtitleDocumentTest, DocumentChecks)
{
    const struct {
        const char* name;
        Document document;
        const char* finding;
    } cases[] = {
        {"no schema location", [] { Document d; d.schemaLocation.clear(); return d; }(), "SUBT 87: file: "},
        {"no profile", [] { Document d; d.profile.clear(); return d; }(), "SUBT 90: file: "},
        {"image profile named in a text document",
         [] { Document d; d.profile = "<ttp:profile use=\"http://www.decellc.org/profile/cff-tt-image-1.0.7\"/>"; return d; }(),
         "SUBT 91: file: "},
        {"styling namespace in the schema location",
         [] { Document d; d.schemaLocation = "xsi:schemaLocation=\"" + URI::TT() + " cff-tt-text-ttaf1-dfxp-1.0.7.xsd " + URI::TTS() + " x.xsd\""; return d; }(),
         "SUBT 94: "},
        {"schema location as a web address",
         [] { Document d; d.schemaLocation = "xsi:schemaLocation=\"" + URI::TT() + " http://example.org/cff-tt-text-ttaf1-dfxp-1.0.7.xsd\""; return d; }(),
         "SUBT 88: "},
        {"region outside the root",
         [] { Document d; d.layout = "<region xml:id=\"r1\" tts:origin=\"1000px 1000px\" tts:extent=\"1000px 108px\"/>"; return d; }(),
         "SUBT 41: region 'r1' origin: 1000, 1000 extent: 1000, 108"},
        {"overlapping regions",
         [] { Document d; d.layout += "<region xml:id=\"r2\" tts:origin=\"170px 870px\" tts:extent=\"100px 100px\"/>"; return d; }(),
         "SUBT 28: region 'r1' origin: 160, 864 extent: 1600, 108"},
        {"no region", [] { Document d; d.body = "<body><p begin=\"1s\" end=\"2s\">x</p></body>"; return d; }(),
         "SUBT 102: p tag has no region specified"},
        {"no events", [] { Document d; d.body = "<body/>"; return d; }(), "SUBT 62: "},
        {"mixed time syntax",
         [] { Document d; d.body = "<body region=\"r1\"><p begin=\"00:00:01:00\" end=\"3s\">x</p></body>"; return d; }(),
         "SUBT 13: "},
        {"root extent of 0",
         [] { Document d; d.ttAttributes = "tts:extent=\"0px 0px\""; d.layout = "<region xml:id=\"r1\" tts:extent=\"0px 0px\"/>"; return d; }(),
         "SUBT 7: expected: 1920, 1080 found: 0, 0"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> findings = Check(c.document.Text());
        EXPECT_TRUE(Has(findings, c.finding)) << c.name << ": " << testing::PrintToString(findings);
    }
}

TEST_F(SubtitleDocumentTest, NoVideoFrameRateStopsAfterTheSchemas)
{
    m_Record.m_VideoNumUnitsInTick = 0;
    const std::vector<std::string> findings = Check(Document().Text());
    ASSERT_FALSE(findings.empty());
    EXPECT_TRUE(Has(findings, "SUBT 71: "));
    EXPECT_EQ(findings.back().substr(0, 8), "SUBT 72:");
}

TEST_F(SubtitleDocumentTest, FrameRateOfTheFileVideo)
{
    // No description: the frame rate is the file's own video's, from the
    // first SPS of its decoder configuration record. An HEVC clock tick is a
    // picture, so 24000/1001 stays 24000/1001.
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.m_HaveSubtitleDescriptions = false;
    registry.m_CurrentSubtitleDescription = nullptr;
    test::HevcSettings settings;
    test::hevc::SpsFields sps;
    sps.vui.timing = true;
    sps.vui.timeScale = 24000;
    sps.vui.numUnitsInTick = 1001;
    test::HevcRecord record(test::hevc::HvcCPayload(test::hevc::HvcCOf(sps)));
    registry.m_HevcConfigRecord = &record.Record();
    const struct {
        const char* name;
        const char* rates;
        bool mismatch;
    } cases[] = {
        {"24000/1001", "ttp:frameRate=\"24\" ttp:frameRateMultiplier=\"1000 1001\"", false},
        {"25", "ttp:frameRate=\"25\"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document d;
        d.ttAttributes = std::string(c.rates) + " ttp:tickRate=\"1000\" tts:extent=\"1920px 1080px\"";
        const std::vector<std::string> findings = Check(d.Text());
        EXPECT_FALSE(Has(findings, "SUBT 71: ")) << testing::PrintToString(findings);
        if (c.mismatch)
            EXPECT_TRUE(Has(findings, "SUBT 18: expected: 24000/1001 found: 25/1")) << testing::PrintToString(findings);
        else
            EXPECT_FALSE(Has(findings, "SUBT 18: ")) << testing::PrintToString(findings);
    }
    registry.m_HevcConfigRecord = nullptr;
}

TEST_F(SubtitleDocumentTest, RealButNonCffDocumentGetsFindingsNotACrash)
{
    // What a converter writes as plain TTML: no CFF profile, schema
    // location, extent or regions.
    const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<tt xml:lang=\"\" xmlns=\"" + URI::TT() +
                             "\"><head/><body><div><p begin=\"00:00:00.000\" end=\"00:00:01.000\">Hello<br/>world</p>"
                             "</div></body></tt>\n";
    const std::vector<std::string> findings = Check(text);
    EXPECT_TRUE(Has(findings, "SUBT 87: ")) << testing::PrintToString(findings);
    EXPECT_TRUE(Has(findings, "SUBT 90: "));
    EXPECT_TRUE(Has(findings, "SUBT 102: "));
}

// Set elements repeat their parent's content once per set, so an element
// inside containers that each hold two sets has 2^depth events; a finding
// about the element itself is still one finding.
TEST_F(SubtitleDocumentTest, ElementWithoutRegionIsReportedOnceHoweverOftenItsSetsRepeatIt)
{
    const struct {
        int depth;
        bool sequential;
    } cases[] = {{1, false}, {2, false}, {3, false}, {6, false}, {10, false},
                 {1, true},  {2, true},  {3, true},  {6, true},  {10, true}};
    for (const auto& c : cases) {
        Document d;
        d.body = "<body>" + test::NestedSets(c.depth, c.sequential) + "</body>";
        int divs = 0;
        int paragraphs = 0;
        for (const std::string& finding : Check(d.Text())) {
            divs += finding == "SUBT 102: div tag has no region specified, validation of display will not be performed.";
            paragraphs += finding == "SUBT 102: p tag has no region specified, validation of display will not be performed.";
        }
        EXPECT_EQ(divs, c.depth) << c.depth << (c.sequential ? " sequential" : " parallel");
        EXPECT_EQ(paragraphs, 1) << c.depth << (c.sequential ? " sequential" : " parallel");
    }
}

// A few kilobytes of sets in sets around content of every kind that the
// checks after the parse report on: the findings stay few however many
// times the sets repeat the content (the report of such a document once
// held tens of thousands of copies of the same warnings).
TEST_F(SubtitleDocumentTest, FewKilobytesOfSetsInSetsMakeFewFindings)
{
    // Text: two overlapping regions in a font that is not measured, content
    // in each and content in none.
    const std::string paragraphs = "<p region=\"r1\" begin=\"1s\" end=\"3s\">a</p><p region=\"r2\" begin=\"1s\" "
                                   "end=\"3s\">b</p><p begin=\"1s\" end=\"3s\">c</p>";
    // Images: of the wrong size, in the wrong order, two at once in one
    // region, and one in none.
    const std::string images = "<div region=\"r1\" begin=\"1s\" end=\"3s\" "
                               "smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:2.png\"/>"
                               "<div region=\"r1\" begin=\"1s\" end=\"3s\" "
                               "smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:1.png\"/>"
                               "<div begin=\"1s\" end=\"3s\" "
                               "smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:3.png\"/>";
    const std::vector<std::string> files = {m_Dir.Write("img1.png", test::PngFile(64, 32)),
                                            m_Dir.Write("img2.png", test::PngFile(64, 32)),
                                            m_Dir.Write("img3.png", test::PngFile(64, 32))};
    const struct {
        bool isText;
        int depth;  // 25: 2^25 repetitions of a few distinct intervals, verified in full
        std::vector<unsigned> expected;  // raised, once or a few times
    } cases[] = {
        {true, 6, {28, 95, 102}},
        {false, 6, {35, 52, 98, 102}},
        {true, 25, {28, 95, 102}},
        {false, 25, {35, 52, 98, 102}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.isText ? "text" : "image") + ", depth " + std::to_string(c.depth));
        Document d = c.isText ? Document() : ImageDocument();
        d.layout = "<region xml:id=\"r1\" tts:origin=\"160px 864px\" tts:extent=\"1600px 108px\" "
                   "tts:fontFamily=\"serif\"/><region xml:id=\"r2\" tts:origin=\"170px 870px\" "
                   "tts:extent=\"100px 100px\" tts:showBackground=\"whenActive\"/>";
        const std::string& content = c.isText ? paragraphs : images;
        d.body = "<body>" + test::NestedSetsAround(c.depth, false, content) +
                 test::NestedSetsAround(c.depth, true, content) + "</body>";
        const std::string document = d.Text();
        ASSERT_LT(document.size(), 8000u);
        const std::vector<Error> errors = CheckErrors(document, c.isText, c.isText ? std::vector<std::string>() : files);
        size_t bytes = 0;
        for (const Error& error : errors)
            bytes += error.AdditionalInfo().size();
        EXPECT_LT(errors.size(), 400u);
        EXPECT_LT(bytes, 100000u);
        for (unsigned id : c.expected) {
            bool raised = false;
            for (const Error& error : errors)
                raised = raised || (error.SourceToStr() == "SUBT" && error.Id() == id);
            EXPECT_TRUE(raised) << "SUBT " << id;
        }
        for (const Error& error : errors)
            EXPECT_NE(error.Id(), 72u) << error.AdditionalInfo();
    }
}

// Sixteen and more containers nested, each with two sets, around one
// paragraph: a few kilobytes and a few distinct intervals, however many
// combinations of sets lead to them. Such a document is verified in full and
// is compliant; it once went over the bound on repeated work, an error.
TEST_F(SubtitleDocumentTest, NestedSetsOfAFewIntervalsAreVerifiedInFull)
{
    for (const bool sequential : {false, true}) {
        for (const int depth : {16, 20, 28}) {
            SCOPED_TRACE(std::string(sequential ? "sequential" : "parallel") + ", depth " + std::to_string(depth));
            Document d;
            d.body = "<body region=\"r1\">" + test::NestedSets(depth, sequential) + "</body>";
            ASSERT_LT(d.Text().size(), 8000u);
            EXPECT_EQ(Check(d.Text()), std::vector<std::string>());
        }
    }
}

// The glyph buffer holds 225 glyphs of the default size (1/15 of the root
// height) exactly: a paragraph of 225 distinct letters fills it, one letter
// more overflows it.
TEST_F(SubtitleDocumentTest, GlyphBufferIsFullWithoutOverflowing)
{
    SKIP_WITHOUT_DEJAVU();
    ConfigOptions options;
    ASSERT_TRUE(test::ConfigureDejaVuFonts(options, m_Dir));
    const struct {
        int glyphs;
        bool overflows;
    } cases[] = {{224, false}, {225, false}, {226, true}};
    for (const auto& c : cases) {
        const std::string letters = test::DistinctLetters(c.glyphs);
        Document d;
        d.layout = "<region xml:id=\"r1\" tts:origin=\"0px 0px\" tts:extent=\"1920px 1080px\"/>";
        d.body = "<body region=\"r1\"><div><p begin=\"00:00:05:00\" end=\"00:00:06:00\">" + letters + "</p></div></body>";
        testing::internal::CaptureStdout();
        const std::vector<Error> errors = CheckErrors(d.Text(), true, {}, options);
        testing::internal::GetCapturedStdout();
        std::vector<std::string> overflows;
        for (const Error& error : errors) {
            if (error.SourceToStr() == "SUBT" && error.Id() == 89)
                overflows.push_back(error.AdditionalInfo());
        }
        if (c.overflows) {
            ASSERT_EQ(overflows.size(), 1u) << c.glyphs;
            EXPECT_NE(overflows[0].find("Glyph buffer size is 1.00000 but contains 1.00444"), std::string::npos)
                << overflows[0];
        } else {
            EXPECT_EQ(overflows, std::vector<std::string>()) << c.glyphs;
        }
    }
}

// The pairwise checks find N(N-1)/2 pairs among N regions that overlap, or
// among N images shown at once in one region, and every pair is counted:
// past the bound on the findings held in memory (here a small one), a pair
// of a kind the document has kept already is counted in the run's counters
// and its list of what was not listed, not built and kept.
TEST_F(SubtitleDocumentTest, PairwiseFindingsPastTheBoundAreCountedNotKept)
{
    const uint64_t bound = 40;
    const uint64_t n = 30;
    const uint64_t pairs = n * (n - 1) / 2;
    std::string regions;
    std::string images;
    std::vector<std::string> files;
    for (uint64_t i = 1; i <= n; ++i) {
        regions += "<region xml:id=\"r" + std::to_string(i) + "\" tts:origin=\"160px 864px\" tts:extent=\"1600px 108px\"/>";
        images += "<div region=\"r1\" begin=\"1s\" end=\"3s\" smpte:backgroundImage=\"urn:dece:container:"
                  "subtitleimageindex:" + std::to_string(i) + ".png\"/>";
        files.push_back(m_Dir.Write("img" + std::to_string(i) + ".png", test::PngFile(1600, 108)));
    }
    Document overlapping;
    overlapping.layout = regions;
    overlapping.body = "<body/>";
    Document shownAtOnce = ImageDocument();
    shownAtOnce.body = "<body>" + images + "</body>";
    const struct {
        const char* name;
        std::string document;
        bool isText;
        std::vector<std::string> images;
        unsigned id;
    } cases[] = {
        {"regions that overlap", overlapping.Text(), true, {}, 28},
        {"images at once in one region", shownAtOnce.Text(), false, files, 98},
    };
    FileProperties& registry = FileProperties::GlobalFileProperties();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry.m_ListedFindings = ListedFindings(ListedFindings::PER_KIND, ListedFindings::REPORT_BYTES, bound);
        registry.ClearFindingCounts();
        const std::vector<Error> errors = CheckErrors(c.document, c.isText, c.images);
        uint64_t kept = 0;
        for (const Error& error : errors)
            kept += error.SourceToStr() == "SUBT" && error.Id() == c.id;
        EXPECT_GE(kept, 1u);
        EXPECT_LE(kept, bound);
        // What was kept is counted where it is taken over; the rest here.
        EXPECT_EQ(kept + registry.m_ListedFindings.Unlisted(), pairs);
        EXPECT_EQ(registry.m_ErrorCount, pairs - kept);
    }
    registry.m_ListedFindings = ListedFindings();
}

// The pairwise checks compare the pairs that make the findings listed, and
// count the rest from the regions and content they hold, never pair by pair:
// the pairs compared follow the document and the bound on the findings
// listed (here a small one), while every pair that makes a finding is
// counted as before. N regions of one size at one place make a finding per
// two of them, and one per region beside the content's own; N spans of one
// paragraph in one region make none; N paragraphs shown at once, in turn in
// two regions that overlap, make one per two of them in different regions
// and one per paragraph for the other region shown; N images shown at once
// in one region make one per two of them.
TEST_F(SubtitleDocumentTest, PairwiseChecksCompareWhatTheyList)
{
    const uint64_t bound = 40;
    const uint64_t n = 240;
    std::string sameRegions;
    std::string spans;
    std::string paragraphs;
    std::string images;
    std::vector<std::string> files;
    for (uint64_t i = 0; i < n; ++i) {
        sameRegions += "<region xml:id=\"r" + std::to_string(i) + "\" tts:origin=\"0px 0px\" tts:extent=\"8px 8px\"/>";
        spans += "<span>x</span>";
        paragraphs += std::string("<p region=\"") + (i % 2 ? "b" : "a") + "\">x</p>";
        images += "<div begin=\"1s\" end=\"3s\" smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:" +
                  std::to_string(i + 1) + ".png\"/>";
        files.push_back(m_Dir.Write("img" + std::to_string(i + 1) + ".png", test::PngFile(1600, 108)));
    }
    const std::string twoRegions = "<region xml:id=\"a\" tts:origin=\"0px 0px\" tts:extent=\"800px 600px\"/>"
                                   "<region xml:id=\"b\" tts:origin=\"400px 300px\" tts:extent=\"800px 600px\"/>";
    Document regionsAtOnePlace;
    regionsAtOnePlace.layout = sameRegions;
    regionsAtOnePlace.body = "<body region=\"r0\"><div><p begin=\"1s\" end=\"3s\">x</p></div></body>";
    Document spansOfOneParagraph;
    spansOfOneParagraph.body = "<body region=\"r1\"><div><p begin=\"1s\" end=\"3s\">" + spans + "</p></div></body>";
    Document paragraphsInTwoRegions;
    paragraphsInTwoRegions.layout = twoRegions;
    paragraphsInTwoRegions.body = "<body><div begin=\"1s\" end=\"3s\">" + paragraphs + "</div></body>";
    Document imagesInOneRegion = ImageDocument();
    imagesInOneRegion.body = "<body region=\"r1\">" + images + "</body>";
    const struct {
        const char* name;
        std::string document;
        bool isText;
        std::vector<std::string> images;
        unsigned id;
        uint64_t findings;
    } cases[] = {
        {"regions of one size at one place", regionsAtOnePlace.Text(), true, {}, 28, n * (n - 1) / 2 + (n - 1)},
        {"spans of one paragraph in one region", spansOfOneParagraph.Text(), true, {}, 28, 0},
        {"paragraphs at once in two regions that overlap", paragraphsInTwoRegions.Text(), true, {}, 28,
         1 + n + (n / 2) * (n / 2)},
        {"images at once in one region", imagesInOneRegion.Text(), false, files, 98, n * (n - 1) / 2},
    };
    FileProperties& registry = FileProperties::GlobalFileProperties();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry.m_ListedFindings = ListedFindings(ListedFindings::PER_KIND, ListedFindings::REPORT_BYTES, bound);
        registry.ClearFindingCounts();
        const uint64_t compared = SubtitleHandler::PairsCompared();
        const std::vector<Error> errors = CheckErrors(c.document, c.isText, c.images);
        uint64_t kept = 0;
        for (const Error& error : errors)
            kept += error.SourceToStr() == "SUBT" && error.Id() == c.id;
        EXPECT_EQ(kept + registry.m_ListedFindings.Unlisted(), c.findings);
        EXPECT_LE(kept, bound);
        EXPECT_LE(SubtitleHandler::PairsCompared() - compared, 2 * n + bound);
    }
    registry.m_ListedFindings = ListedFindings();
}

// Once the run lists no more of a kind (the documents before have filled its
// bound, or the findings held in memory theirs), a document's pair findings
// of that kind are counted and not built: it keeps the first as the kind's
// instance, which the run counts as well when it takes it over.
TEST_F(SubtitleDocumentTest, PairFindingsTheRunListsNoMoreAreCountedNotBuilt)
{
    // What holds the findings of the documents before, as an analysis does.
    class Holder : public Parsable {
    public:
        Holder() : Parsable(nullptr, "documents before", nullptr) {}
        bool Parse() override { return true; }
    };
    const uint64_t n = 30;
    const uint64_t pairs = n * (n - 1) / 2;
    const uint64_t held = 500;
    Document overlapping;
    overlapping.layout.clear();
    for (uint64_t i = 0; i < n; ++i)
        overlapping.layout +=
            "<region xml:id=\"r" + std::to_string(i) + "\" tts:origin=\"0px 0px\" tts:extent=\"8px 8px\"/>";
    overlapping.body = "<body/>";
    const Error overlap(SUBT, 28, SEVERITY_ERROR, 0, "listed before");
    const Error other(SUBT, 41, SEVERITY_ERROR, 0, "listed before");
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const struct {
        const char* name;
        uint64_t perKind;
        uint64_t overlapsBefore;
        uint64_t othersBefore;
        uint64_t kept;
    } cases[] = {
        {"nothing listed before", ListedFindings::PER_KIND, 0, 0, pairs},
        {"room for the kind", ListedFindings::PER_KIND, 1, held - 2, pairs},
        {"the kind at its bound", 3, 3, 0, 1},
        {"the findings held at their bound", ListedFindings::PER_KIND, 1, held, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Room in memory for all of the document's findings, but not past
        // what the documents before may hold.
        registry.m_ListedFindings =
            ListedFindings(c.perKind, ListedFindings::REPORT_BYTES, Parsable::FindingsHeld() + held);
        registry.ClearFindingCounts();
        Holder before;
        for (uint64_t i = 0; i < c.overlapsBefore; ++i)
            before.AddError(overlap);
        for (uint64_t i = 0; i < c.othersBefore; ++i)
            before.AddError(other);
        const uint64_t unlisted = registry.m_ListedFindings.Unlisted();
        const std::vector<Error> errors = CheckErrors(overlapping.Text());
        uint64_t kept = 0;
        for (const Error& error : errors)
            kept += error.SourceToStr() == "SUBT" && error.Id() == 28;
        EXPECT_EQ(kept, std::min(c.kept, c.perKind));
        EXPECT_EQ(registry.m_ListedFindings.Unlisted() - unlisted, pairs - kept);
    }
    registry.m_ListedFindings = ListedFindings();
}

// Documents made to hurt end in findings after work that follows their
// content. Paragraphs one after another make as many intervals, and the walk
// over the intervals looks at the one event that overlaps each, never at
// every paragraph for every interval. A document as large as one may be,
// most of it one comment, is verified all the same.
TEST_F(SubtitleDocumentTest, LargeDocumentsTakeBoundedWork)
{
    const std::string layout = "<layout><region xml:id=\"r\" tts:origin=\"160px 864px\" tts:extent=\"1600px 108px\"/>"
                               "</layout>\n";
    const std::string rates = "ttp:frameRate=\"24\" ttp:frameRateMultiplier=\"1000 1001\" ttp:tickRate=\"1000\" "
                              "tts:extent=\"1920px 1080px\"";
    const uint32_t paragraphs = 2000;
    m_Record.m_DocumentDuration = paragraphs * 100u;
    const uint64_t lookedAt = SubtitleHandler::EventsLookedAt();
    const std::vector<Error> many =
        CheckErrors(test::CffDocument(true, rates, layout, test::ManyParagraphs(int(paragraphs))));
    EXPECT_EQ(SubtitleHandler::EventsLookedAt() - lookedAt, uint64_t(paragraphs));
    std::printf("%u paragraphs: %zu findings\n", paragraphs, many.size());

    std::string big = test::CffDocument(true, rates, layout + "<!---->",
                                        "<body region=\"r\"><p begin=\"1s\" end=\"2s\">x</p></body>");
    ASSERT_LT(big.size(), MAX_DOCUMENT_SIZE);
    big.insert(big.find("<!--") + 4, MAX_DOCUMENT_SIZE - big.size(), 'x');
    const std::vector<Error> findings = CheckErrors(big);
    for (const Error& error : findings)
        EXPECT_NE(error.Id(), 72u);
}

// Each finding as its source, id, severity, offset and text.
std::vector<std::string> FindingTexts(const std::vector<Error>& errors)
{
    std::vector<std::string> all;
    for (const Error& error : errors)
        all.push_back(error.SourceToStr() + " " + std::to_string(error.Id()) + " " +
                      std::to_string(error.GetSeverity()) + "@" + std::to_string(error.FileOffset()) + ": " +
                      error.AdditionalInfo());
    return all;
}

// The findings of the text document `text`, written to `dir` and verified
// by `xml` as a document of a track.
std::vector<std::string> VerifiedFindings(XmlAnalyzer& xml, test::TempDir& dir, const std::string& text)
{
    const std::string path = dir.Write("doc.ttml", text);
    std::vector<Error> modelFindings;
    TimingModel model(ConfigOptions::GlobalConfigOptions(), modelFindings);
    EXPECT_TRUE(xml.ValidateSubtitleFile(path.c_str(), nullptr, {}, model, true));
    return FindingTexts(xml.m_ErrorHandler.m_Errors);
}

// Documents validated against grammars that a run loaded once have the
// findings each would have with the schemas loaded for it alone: those of
// its schema validation and of its own rules, a document's internal subset
// left to that document, and those of a schema set that cannot be loaded,
// for every document of the set. The digests of the schemas are recorded
// for the report as well.
TEST_F(SubtitleDocumentTest, DocumentsThatShareTheirSchemasHaveTheirOwnFindings)
{
    // A root the schemas do not declare.
    std::string invalid = Document().Text();
    invalid.replace(invalid.find(URI::TT() + "\""), URI::TT().size(), "urn:other");
    Document undeclared;
    undeclared.body = "<body region=\"r2\"><div><p begin=\"00:00:01:00\" end=\"00:00:03:00\">Hi</p></div></body>";
    const std::string subset = "<!DOCTYPE tt [<!ATTLIST tt extra CDATA \"x\">]>\n";
    std::string withSubset = Document().Text();
    withSubset.insert(withSubset.find("<tt "), subset);
    const struct {
        const char* name;
        std::string text;
        bool isText;
    } documents[] = {
        {"compliant", Document().Text(), true},
        {"against its schema", invalid, true},
        {"with an internal subset", withSubset, true},
        {"after one with an internal subset", Document().Text(), true},
        {"of the other profile", ImageDocument().Text(), false},
        {"its own rules", undeclared.Text(), true},
    };
    test::TempDir missing;
    test::WriteTimedTextSchemas(missing.Path());
    std::remove(missing.File("cff-tt-text-ttaf1-dfxp-layout-1.0.7.xsd").c_str());
    for (const std::string& directory : {m_Dir.Path(), missing.Path()}) {
        SCOPED_TRACE(directory);
        std::vector<std::vector<std::string>> alone;
        std::vector<std::map<std::string, std::string>> digests;
        std::vector<bool> loaded;
        FileProperties& registry = FileProperties::GlobalFileProperties();
        for (const auto& d : documents) {
            registry.m_SchemaSHA1s.clear();
            const std::string path = m_Dir.Write("doc.ttml", d.text);
            std::vector<Error> modelFindings;
            TimingModel model(ConfigOptions::GlobalConfigOptions(), modelFindings);
            XmlAnalyzer xml(nullptr, directory.c_str());
            loaded.push_back(xml.ValidateSubtitleFile(path.c_str(), nullptr, {}, model, d.isText));
            alone.push_back(FindingTexts(xml.m_ErrorHandler.m_Errors));
            digests.push_back(registry.m_SchemaSHA1s);
        }
        if (directory == m_Dir.Path())
            EXPECT_GT(alone[1].size(), alone[0].size());
        SchemaGrammars grammars;
        const uint64_t schemas = XmlAnalyzer::SchemasLoaded();
        for (int round = 0; round < 2; ++round) {
            for (size_t i = 0; i < std::size(documents); ++i) {
                SCOPED_TRACE(documents[i].name);
                registry.m_SchemaSHA1s.clear();
                const std::string path = m_Dir.Write("doc.ttml", documents[i].text);
                std::vector<Error> modelFindings;
                TimingModel model(ConfigOptions::GlobalConfigOptions(), modelFindings);
                XmlAnalyzer xml(nullptr, directory.c_str());
                xml.ShareGrammars(&grammars);
                EXPECT_EQ(xml.ValidateSubtitleFile(path.c_str(), nullptr, {}, model, documents[i].isText), loaded[i]);
                EXPECT_EQ(FindingTexts(xml.m_ErrorHandler.m_Errors), alone[i]);
                EXPECT_EQ(registry.m_SchemaSHA1s, digests[i]);
            }
        }
        // Each profile's set is loaded once: as far as its first missing
        // file where one is missing.
        EXPECT_EQ(XmlAnalyzer::SchemasLoaded() - schemas, directory == m_Dir.Path() ? 19u + 20u : 7u + 20u);
    }
}

// The documents of a track are read by two readers made once over the
// grammars they share, the one that validates them and the one of their own
// rules, and not by readers made for each (which cost more than the parse of
// a small document): each document has the findings it has with readers of
// its own, a document's internal subset left to that document.
TEST_F(SubtitleDocumentTest, DocumentsThatShareTheirSchemasShareTheirReaders)
{
    std::string invalid = Document().Text();
    invalid.replace(invalid.find(URI::TT() + "\""), URI::TT().size(), "urn:other");
    Document undeclared;
    undeclared.body = "<body region=\"r2\"><div><p begin=\"00:00:01:00\" end=\"00:00:03:00\">Hi</p></div></body>";
    std::string withSubset = Document().Text();
    withSubset.insert(withSubset.find("<tt "), "<!DOCTYPE tt [<!ATTLIST tt extra CDATA \"x\">]>\n");
    const std::string documents[] = {Document().Text(), invalid, withSubset, Document().Text(), undeclared.Text()};
    SchemaGrammars grammars;
    std::vector<std::vector<std::string>> alone;
    for (const std::string& text : documents) {
        XmlAnalyzer xml(nullptr, m_Dir.Path().c_str());
        xml.ShareGrammars(&grammars);
        alone.push_back(VerifiedFindings(xml, m_Dir, text));
    }
    EXPECT_NE(alone[1], alone[0]);
    EXPECT_NE(alone[4], alone[0]);

    const uint64_t readers = XmlAnalyzer::ReadersMade();
    XmlAnalyzer xml(nullptr, m_Dir.Path().c_str());
    xml.ShareGrammars(&grammars);
    const int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < std::size(documents); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(VerifiedFindings(xml, m_Dir, documents[i]), alone[i]);
        }
    }
    // The analyzer's first reader, and the two its documents share.
    EXPECT_EQ(XmlAnalyzer::ReadersMade() - readers, 3u);
}

// The readers a track's documents share keep the name of every element that
// no schema declares from one document to the next, in pools whose look-up
// walks chains that grow with them: 200 documents of 1,000 names each of
// their own took 23 ms for the first and 2.2 s for the last. They are made
// again once the documents they read could have put more names in them than
// one document may hold.
TEST_F(SubtitleDocumentTest, SharedReadersAreMadeAgainBeforeTheirPoolsOutgrowADocument)
{
    const int documents = 6;
    SchemaGrammars grammars;
    LoadGrammars(grammars);
    std::vector<std::string> elements(documents);
    for (int d = 0; d < documents; ++d) {
        for (int i = 0; i < 600; ++i)
            elements[d] += "<f:x" + std::to_string(d) + "_" + std::to_string(i) + "/>";
    }
    // The analyzer's first reader, and two for each document: each brings
    // more than half of the names a document may hold to both of them.
    EXPECT_EQ(ReadersMadeFor(grammars, elements), 1u + 2u * documents);
}

// The same for the names of each chain of those pools, which the look-up of
// the element met first walks whole: documents of 40 names each of their
// own in one chain, under the 64 a document may hold there, have the
// readers made again every two documents, where they were shared until the
// documents had brought 1,024 names, some 700 of them to that chain;
// documents of the same names, which the pools hold once, share them
// whatever their number.
TEST_F(SubtitleDocumentTest, SharedReadersAreMadeAgainBeforeAChainOfTheirPoolsOutgrowsADocument)
{
    const int documents = 6;
    const size_t perDocument = 40;
    const std::vector<std::string> names = test::NamesOfChain(test::ChainOf("a"), perDocument * documents);
    SchemaGrammars grammars;
    LoadGrammars(grammars);
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "names of their own" : "the same names");
        std::vector<std::string> elements(documents);
        for (int d = 0; d < documents; ++d) {
            for (size_t i = 0; i < perDocument; ++i)
                elements[d] += "<f:" + names[(own ? d * perDocument : 0) + i] + "/>";
        }
        // The analyzer's first reader, and two for every two documents of
        // names of their own, or for all of the same names.
        EXPECT_EQ(ReadersMadeFor(grammars, elements), own ? 1u + 2u * documents / 2 : 3u);
    }
}

// The documents of a track in ISO-8859-1 whose metadata holds an element of
// each of 70 French names, 63 accented, as a private extension writes them:
// each name falls in the chain of its characters, as the parser's converter
// makes them of its bytes, so that the documents are read whole by the
// readers they share, each with the findings of a reading of it alone that
// follows no chain (the rules of its paragraphs among them).
TEST_F(SubtitleDocumentTest, DocumentsOfAccentedNamesInLatin1KeepTheirChecks)
{
    const std::string bodies[] = {
        "<body region=\"r1\"><div><p begin=\"00:00:01:00\" end=\"00:00:03:00\">Bonjour</p></div></body>",
        "<body region=\"r1\"><div><p begin=\"00:00:03:00\" end=\"00:00:01:00\">Au revoir</p></div></body>",
        "<body><div><p begin=\"00:00:01:00\" end=\"00:00:03:00\" tts:fontSize=\"900px\">Merci</p></div></body>",
    };
    std::vector<std::string> documents;
    for (const std::string& body : bodies) {
        Document d;
        d.namespaces = " xmlns:fr=\"urn:example:fr\"";
        d.profile += "\n<metadata>" + test::FrenchElements("fr") + "</metadata>";
        d.body = body;
        std::string text = d.Text();
        text.replace(text.find("UTF-8"), 5, "ISO-8859-1");
        documents.push_back(test::Latin1(text));
    }
    SchemaGrammars grammars;
    LoadGrammars(grammars);
    std::vector<std::vector<std::string>> alone;
    for (const std::string& text : documents) {
        XmlAnalyzer xml(nullptr, m_Dir.Path().c_str());
        xml.ShareGrammars(&grammars);
        xml.m_DocumentLimits.m_ChainedNames = 0;
        alone.push_back(VerifiedFindings(xml, m_Dir, text));
    }
    EXPECT_NE(alone[1], alone[0]);
    EXPECT_NE(alone[2], alone[0]);
    XmlAnalyzer xml(nullptr, m_Dir.Path().c_str());
    xml.ShareGrammars(&grammars);
    for (size_t i = 0; i < documents.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(VerifiedFindings(xml, m_Dir, documents[i]), alone[i]);
        EXPECT_FALSE(xml.StoppedAtBound());
    }
}

// A paragraph shown from the first interval to the last while short ones
// come and go beside it: its text was walked glyph by glyph and laid out
// again in every interval, and the findings it repeats in each were all
// held. The paragraph is now worked on once (each interval looks up only
// its different glyphs), and the findings past the bound on those held in
// memory are counted, not kept.
TEST_F(SubtitleDocumentTest, ContentShownAcrossManyIntervalsIsWorkedOnOnce)
{
    const uint32_t shortOnes = 100;
    const uint32_t length = 2000;
    const uint32_t letters = 10;
    const Document d = LastingParagraph(shortOnes, length, letters);

    const uint64_t glyphs = TimingModel::GlyphsLookedUp();
    const uint64_t layouts = TimingModel::LayoutsMeasured();
    const std::vector<Error> all = CheckErrors(d.Text());
    uint64_t renderTimes = 0;
    for (const Error& error : all)
        renderTimes += error.SourceToStr() == "SUBT" && error.Id() == 39;
    // Too much to render in the intervals of each short paragraph.
    EXPECT_GE(renderTimes, uint64_t(shortOnes));
    const uint64_t intervals = 2 * shortOnes + 1;
    EXPECT_LE(TimingModel::GlyphsLookedUp() - glyphs, 2 * length + intervals * (letters + 2));
    EXPECT_LE(TimingModel::LayoutsMeasured() - layouts, uint64_t(shortOnes + 1));

    const uint64_t bound = 20;
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.m_ListedFindings = ListedFindings(ListedFindings::PER_KIND, ListedFindings::REPORT_BYTES, bound);
    registry.ClearFindingCounts();
    const std::vector<Error> held = CheckErrors(d.Text());
    EXPECT_LE(held.size(), bound + 2);
    EXPECT_EQ(held.size() + registry.m_ListedFindings.Unlisted(), all.size());
    registry.m_ListedFindings = ListedFindings();
}

// Paragraphs shown throughout beside paragraphs of one frame each, one
// after another: every interval walked all of the lasting ones, their text
// times, regions and pairs, so that 3,000 of them beside 13,000 short ones
// took 15 CPU s a document. Each paragraph is now worked on as it begins
// and as it ends, wherever the short ones stand in the document, with the
// findings of every interval: each one's paint time (a copy of every
// lasting glyph and the clear are more than a frame), and where the two
// regions overlap, a pair of each lasting paragraph and the short one,
// those past the bound on the findings listed counted.
TEST_F(SubtitleDocumentTest, ParagraphsShownThroughoutAreWorkedOnAsTheyBeginAndEnd)
{
    const uint64_t lasting = 200;
    const uint64_t shortOnes = 150;
    std::string throughout = "<div region=\"r1\" begin=\"0f\" end=\"" + std::to_string(shortOnes) + "f\">";
    for (uint64_t i = 0; i < lasting; ++i)
        throughout += "<p>x</p>";
    throughout += "</div>";
    std::string oneFrame = "<div region=\"r2\">";
    for (uint64_t i = 0; i < shortOnes; ++i)
        oneFrame += "<p begin=\"" + std::to_string(i) + "f\" end=\"" + std::to_string(i + 1) + "f\">y</p>";
    oneFrame += "</div>";
    const std::string apart = "<region xml:id=\"r1\" tts:origin=\"160px 864px\" tts:extent=\"1600px 108px\"/>"
                              "<region xml:id=\"r2\" tts:origin=\"160px 100px\" tts:extent=\"1600px 108px\"/>";
    const std::string overlapping =
        "<region xml:id=\"r1\" tts:origin=\"160px 800px\" tts:extent=\"1600px 200px\" "
        "tts:showBackground=\"whenActive\"/><region xml:id=\"r2\" tts:origin=\"160px 900px\" "
        "tts:extent=\"1600px 100px\" tts:showBackground=\"whenActive\"/>";
    const struct {
        const char* name;
        std::string layout;
        std::string body;
        uint64_t pairs;
    } cases[] = {
        {"the lasting ones first", apart, throughout + oneFrame, 0},
        {"the lasting ones last", apart, oneFrame + throughout, 0},
        {"in regions that overlap", overlapping, oneFrame + throughout, lasting * shortOnes},
    };
    const auto count = [](const std::vector<Error>& errors, unsigned id) {
        uint64_t n = 0;
        for (const Error& error : errors)
            n += error.SourceToStr() == "SUBT" && error.Id() == id;
        return n;
    };
    FileProperties& registry = FileProperties::GlobalFileProperties();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document d;
        d.layout = c.layout;
        d.body = "<body>" + c.body + "</body>";
        m_Record.m_DocumentDuration = uint32_t(shortOnes * 1001 / 24 + 1000);
        const std::vector<Error> all = CheckErrors(d.Text());
        EXPECT_EQ(count(all, 39), shortOnes);
        EXPECT_EQ(count(all, 28), c.pairs);

        const uint64_t bound = 40;
        registry.m_ListedFindings = ListedFindings(ListedFindings::PER_KIND, ListedFindings::REPORT_BYTES, bound);
        registry.ClearFindingCounts();
        const uint64_t lookedAt = SubtitleHandler::EventsLookedAt();
        const uint64_t glyphs = TimingModel::GlyphsLookedUp();
        const std::vector<Error> held = CheckErrors(d.Text());
        EXPECT_LE(SubtitleHandler::EventsLookedAt() - lookedAt, 2 * (lasting + shortOnes));
        EXPECT_LE(TimingModel::GlyphsLookedUp() - glyphs, 2 * (lasting + shortOnes));
        EXPECT_EQ(held.size() + registry.m_ListedFindings.Unlisted(), all.size());
        registry.m_ListedFindings = ListedFindings();
    }
}

// A paragraph of 2,000 letters too wide for its region in every interval of
// the short ones beside it: each finding holds its text, some 2 KB, where
// the bound on the findings held reckons 150 bytes a finding. Held, they
// took 846 MiB for a document of 464 KB. A finding is held for as many
// findings as its text takes of those bytes.
TEST_F(SubtitleDocumentTest, FindingsOfLongTextsAreHeldForTheirSize)
{
    SKIP_WITHOUT_DEJAVU();
    ConfigOptions options;
    ASSERT_TRUE(test::ConfigureDejaVuFonts(options, m_Dir));
    const uint32_t shortOnes = 100;
    const Document d = LastingParagraph(shortOnes, 2000, 10);

    testing::internal::CaptureStdout();
    const std::vector<Error> all = CheckErrors(d.Text(), true, {}, options);
    uint64_t longOnes = 0;
    for (const Error& error : all)
        longOnes += error.AdditionalInfo().size() >= 2000;
    ASSERT_GE(longOnes, uint64_t(shortOnes));

    // A bound that holds every finding by their number, and not by their
    // size.
    const uint64_t bound = all.size() + 10;
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.m_ListedFindings = ListedFindings(ListedFindings::PER_KIND, ListedFindings::REPORT_BYTES, bound);
    registry.ClearFindingCounts();
    const std::vector<Error> held = CheckErrors(d.Text(), true, {}, options);
    testing::internal::GetCapturedStdout();
    uint64_t heldBytes = 0;
    for (const Error& error : held)
        heldBytes += error.AdditionalInfo().size();
    // Within twice what the bound reckons for as many findings (the short
    // ones count as one each whatever their text): all of them held took
    // seven times as much.
    EXPECT_LE(heldBytes, 2 * bound * ListedFindings::HELD_FINDING_BYTES);
    EXPECT_LT(held.size(), all.size());
    EXPECT_EQ(held.size() + registry.m_ListedFindings.Unlisted(), all.size());
    registry.m_ListedFindings = ListedFindings();
}

}  // namespace
