// The standalone subtitle mode (-w) end to end: a description and its
// documents in a source directory, the verifier run on it, the console and
// the report read back.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "subtitles/FreeTypeWrapper.h"
#include "subtitles/SubtitleAnalyzer.h"
#include "subtitles/URI.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"
#include "support/TimedTextSchemas.h"
#include "support/UnreadableFiles.h"
#include "support/VerifierOutput.h"
#include "xml/XmlAnalyzer.h"

namespace {

std::string Description(const std::string& profile, const std::string& tracks)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetadataSubtitleAnalyzer>\n" + profile + "<TrackMetadata>\n" +
           tracks + "</TrackMetadata>\n</MetadataSubtitleAnalyzer>\n";
}

std::string TextTrack(const std::string& file, const std::string& size = "")
{
    return "<Track><FileName>" + file + "</FileName><Format>Text</Format><TickRate>1000</TickRate>" + size +
           "<VideoTimescale>24000</VideoTimescale><VideoNumUnitsInTick>1001</VideoNumUnitsInTick>"
           "<DocumentDuration>10000</DocumentDuration></Track>\n";
}

// A text document without the schema location and profile of the CFF text
// profile: SUBT 87 and 90.
std::string PlainDocument()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"" + URI::TT() + "\" xmlns:tts=\"" + URI::TTS() +
           "\" tts:extent=\"1920px 1080px\">\n<head><layout><region xml:id=\"r\" tts:origin=\"160px 864px\" "
           "tts:extent=\"1600px 108px\"/></layout></head>\n<body region=\"r\"><p begin=\"1s\" end=\"3s\">Hello</p>"
           "</body>\n</tt>\n";
}

struct StandaloneRun {
    test::ProcessResult run;
    std::string report;
    std::string reportPath;
};

class StandaloneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::mkdir(m_Dir.File("schemas").c_str(), 0777);
        test::WriteTimedTextSchemas(m_Dir.File("schemas"));
        for (const char* schema : {"subtitle-analyzer-schema.xsd", "video-details-schema.xsd"})
            m_Dir.Write("schemas/" + std::string(schema), test::TempDir::Read(NIVORA_SOURCE_DIR "/schemas/" + std::string(schema)));
    }

    StandaloneRun Run(const std::string& descriptionName, const std::string& description)
    {
        m_Dir.Write(descriptionName, description);
        return RunOn(descriptionName);
    }

    // The run on whatever the source directory holds under that name.
    StandaloneRun RunOn(const std::string& descriptionName)
    {
        StandaloneRun result;
        // Each run its own output directory: the report found is this run's.
        const std::string out = m_Dir.File("out" + std::to_string(m_Runs++));
        ::mkdir(out.c_str(), 0777);
        result.run = test::RunVerifier({"-n", "-w", "-s", m_Dir.Path(), "-m", m_Dir.File("schemas"), "-o",
                                        out, descriptionName},
                                       m_Dir.Path());
        if (DIR* d = opendir(out.c_str())) {
            while (dirent* e = readdir(d)) {
                if (e->d_name[0] == '.')
                    continue;
                const std::string data = out + "/" + e->d_name;
                if (DIR* inner = opendir(data.c_str())) {
                    while (dirent* f = readdir(inner)) {
                        if (std::string(f->d_name).rfind("SubtitleReport_", 0) == 0)
                            result.reportPath = data + "/" + f->d_name;
                    }
                    closedir(inner);
                }
            }
            closedir(d);
        }
        if (!result.reportPath.empty())
            result.report = test::TempDir::Read(result.reportPath);
        return result;
    }

    test::TempDir m_Dir;
    int m_Runs = 0;
};

TEST_F(StandaloneTest, NamedProfileGivesOneUnnamedSection)
{
    m_Dir.Write("doc.ttml", PlainDocument());
    const StandaloneRun r = Run("desc.xml", Description("<MediaProfile>HD</MediaProfile>\n",
                                                        TextTrack("doc.ttml", "<VideoWidth>1920</VideoWidth>"
                                                                              "<VideoHeight>1080</VideoHeight>")));
    EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    EXPECT_NE(r.run.out.find("Analyzing subtitle file doc.ttml"), std::string::npos) << r.run.out;
    EXPECT_NE(r.run.out.find("Analysis complete. Found "), std::string::npos);
    ASSERT_FALSE(r.report.empty()) << r.run.out;
    EXPECT_EQ(r.reportPath.substr(r.reportPath.rfind('/') + 1), "SubtitleReport_desc.xml");
    EXPECT_NE(r.report.find("<Compliant>NO</Compliant>"), std::string::npos);
    EXPECT_NE(r.report.find("<Messages>"), std::string::npos);
    EXPECT_EQ(r.report.find("<FileMessages>"), std::string::npos);
    EXPECT_EQ(r.report.find("ErrorCountTotals"), std::string::npos);
    EXPECT_NE(r.report.find("code=\"SUBT.87\""), std::string::npos);
    EXPECT_NE(r.report.find("code=\"SUBT.90\""), std::string::npos);
    EXPECT_EQ(test::LoadXml(r.reportPath).tag, "SubtitleReport");
}

TEST_F(StandaloneTest, ProfileAnyRunsBothPassesAndRefusesUnsizedImages)
{
    m_Dir.Write("doc.ttml", PlainDocument());
    m_Dir.Write("images.ttml", PlainDocument());
    const StandaloneRun r = Run(
        "desc.xml", Description("<MediaProfile>ANY</MediaProfile>\n",
                                TextTrack("doc.ttml") + "<Track><FileName>images.ttml</FileName><Format>Image</Format>"
                                                        "<VideoWidth>720</VideoWidth><VideoHeight>576</VideoHeight>"
                                                        "<Image><RootName>img.png</RootName></Image></Track>\n"));
    EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    for (const char* section : {"<FileMessages>", "<SDMessages>", "<HDMessages>", "<ErrorCountTotals>"})
        EXPECT_NE(r.report.find(section), std::string::npos) << section;
    EXPECT_NE(r.report.find("track: images.ttml, track ID: 0, width:720, height:576"), std::string::npos) << r.report;
    // The text track is verified in both passes, the image track in none.
    size_t count = 0;
    for (size_t at = r.run.out.find("Analyzing subtitle file doc.ttml"); at != std::string::npos;
         at = r.run.out.find("Analyzing subtitle file doc.ttml", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << r.run.out;
    EXPECT_EQ(r.run.out.find("Analyzing subtitle file images.ttml"), std::string::npos);
}

// The findings of a subtitle report, whose elements give the offset before
// the code.
std::vector<test::ReportFinding> Findings(const std::string& report)
{
    static const std::regex order(
        "<(error|warning|info) (file_offset=\"[^\"]*\") file_offset_hex=\"[^\"]*\" (error_code=\"[^\"]*\")");
    return test::ReportFindings(std::regex_replace(report, order, "<$1 $3 $2"));
}

size_t Count(const std::vector<test::ReportFinding>& findings, const std::string& code)
{
    size_t n = 0;
    for (const test::ReportFinding& f : findings)
        n += f.code == code;
    return n;
}

// A description that is a FIFO blocked the run for ever, waiting for a
// writer; one that is a directory was handed to the parser. Both are refused
// unopened, like a description that is missing: the report says why.
TEST_F(StandaloneTest, DescriptionThatIsNotARegularFileIsRefusedUnopened)
{
    const test::UnreadableFiles unreadable(m_Dir, ".xml");
    for (const test::UnreadableFile& c : unreadable.Files()) {
        SCOPED_TRACE(c.m_Name);
        const StandaloneRun r = RunOn(c.m_Name);
        EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
        EXPECT_NE(r.report.find("<Compliant>NO</Compliant>"), std::string::npos) << r.report;
        const std::vector<test::ReportFinding> findings = Findings(r.report);
        ASSERT_EQ(findings.size(), 1u) << r.report;
        EXPECT_EQ(findings[0].code, "XML .2");
        EXPECT_EQ(findings[0].detail, "XML validation error: Message: " + m_Dir.File(c.m_Name) + ": " + c.m_Reason);
    }
    EXPECT_FALSE(unreadable.FifoOpened());
}

// A document the description names that cannot be read was a console line
// and a report that said compliant with 0 errors: it is an error.
TEST_F(StandaloneTest, DocumentThatCannotBeReadIsAnError)
{
    const test::UnreadableFiles unreadable(m_Dir, ".ttml");
    for (const test::UnreadableFile& c : unreadable.Files()) {
        SCOPED_TRACE(c.m_Name);
        const StandaloneRun r = Run("desc.xml", Description("<MediaProfile>SD</MediaProfile>\n", TextTrack(c.m_Name)));
        EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
        const std::string path = m_Dir.File(c.m_Name);
        EXPECT_NE(r.run.out.find("Unable to open subtitle document " + path), std::string::npos) << r.run.out;
        EXPECT_NE(r.report.find("<Compliant>NO</Compliant>"), std::string::npos) << r.report;
        EXPECT_NE(r.report.find("<ErrorCount>1</ErrorCount>"), std::string::npos) << r.report;
        const std::vector<test::ReportFinding> findings = Findings(r.report);
        ASSERT_EQ(findings.size(), 1u) << r.report;
        EXPECT_EQ(findings[0].code, "FILE.1");
        EXPECT_EQ(findings[0].detail, "subtitle document cannot be read: " + path + ": " + c.m_Reason);
    }
    EXPECT_FALSE(unreadable.FifoOpened());
}

// A document name the description refuses, or an empty one, has that one
// finding: no other path (the source directory itself) is looked up for it.
TEST_F(StandaloneTest, DocumentNameThatIsRefusedHasOnlyItsRefusal)
{
    m_Dir.Write("doc.ttml", PlainDocument());
    const struct {
        const char* name;
        std::string track;
        const char* detail;  // of the one finding, 'XML ' 2
    } cases[] = {
        {"above the directory", TextTrack("../doc.ttml"),
         "names a file outside the description's directory; it is not read"},
        {"absolute", TextTrack(m_Dir.File("doc.ttml")),
         "names a file outside the description's directory; it is not read"},
        {"empty", TextTrack(""), "FileName is empty; no document is read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StandaloneRun r = Run("desc.xml", Description("<MediaProfile>SD</MediaProfile>\n", c.track));
        EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
        const std::vector<test::ReportFinding> findings = Findings(r.report);
        ASSERT_EQ(findings.size(), 1u) << r.report;
        EXPECT_EQ(findings[0].code, "XML .2");
        EXPECT_NE(findings[0].detail.find(c.detail), std::string::npos) << findings[0].detail;
        EXPECT_NE(r.report.find("<Compliant>NO</Compliant>"), std::string::npos);
        EXPECT_EQ(r.run.out.find("Unable to open subtitle document"), std::string::npos) << r.run.out;
        EXPECT_EQ(r.run.out.find("Analyzing subtitle file"), std::string::npos) << r.run.out;
    }
}

// A tab in a document's name is part of the name: the document is found
// under it, not under the name with a blank in its place.
TEST_F(StandaloneTest, DocumentNameIsLookedUpAsWritten)
{
    m_Dir.Write("a\tb.ttml", PlainDocument());
    m_Dir.Write("a b.ttml", "<tt>not this one</tt>\n");
    for (const char* written : {"a&#9;b.ttml", "a\tb.ttml"}) {
        SCOPED_TRACE(written);
        const StandaloneRun r =
            Run("desc.xml", Description("<MediaProfile>SD</MediaProfile>\n", TextTrack(written)));
        EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
        EXPECT_NE(r.run.out.find("Analyzing subtitle file a?b.ttml"), std::string::npos) << r.run.out;
        const std::vector<test::ReportFinding> findings = Findings(r.report);
        // The document's own findings, those of the right one.
        EXPECT_EQ(Count(findings, "SUBT.87"), 1u) << r.report;
        EXPECT_EQ(Count(findings, "FILE.1"), 0u) << r.report;
        EXPECT_EQ(Count(findings, "XML .2"), 0u) << r.report;
    }
}

// A document goes into a track sample, where more than 512,000 bytes break
// the size rule; a standalone document is held to the same limit, and one
// above it is not verified further (a document of tens of megabytes took a
// minute and a gigabyte).
TEST_F(StandaloneTest, DocumentAboveTheSizeLimitIsReportedAndNotVerified)
{
    const std::string document = PlainDocument();
    // At the limit, and one byte above it.
    for (const size_t size : {size_t(512000), size_t(512001)}) {
        SCOPED_TRACE(size);
        const bool tooLarge = size > 512000;
        // Blank lines after the document's end keep its content the same.
        m_Dir.Write("doc.ttml", document + std::string(size - document.size(), '\n'));
        const StandaloneRun r = Run("desc.xml", Description("<MediaProfile>SD</MediaProfile>\n", TextTrack("doc.ttml")));
        EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
        const std::vector<test::ReportFinding> findings = Findings(r.report);
        EXPECT_EQ(Count(findings, "SUBT.42"), size_t(tooLarge)) << r.report;
        if (tooLarge) {
            ASSERT_EQ(findings.size(), 1u) << r.report;
            EXPECT_EQ(findings[0].detail, "File: " + m_Dir.Path() + "/doc.ttml is " + std::to_string(size) + " bytes");
            EXPECT_EQ(r.run.out.find("Analyzing subtitle file"), std::string::npos) << r.run.out;
            EXPECT_NE(r.report.find("<Compliant>NO</Compliant>"), std::string::npos);
        } else {
            // Verified as any document: the findings of its content.
            EXPECT_NE(r.run.out.find("Analyzing subtitle file doc.ttml"), std::string::npos) << r.run.out;
            EXPECT_EQ(Count(findings, "SUBT.87"), 1u) << r.report;
        }
    }
}

// A report that cannot be written ends the run with the failure status and
// is not left behind cut short, as in the other modes: under a limit on the
// size of the files the run makes (the report is the only one), neither
// under its own name nor under the one it is written under.
TEST_F(StandaloneTest, ReportThatCannotBeWrittenFailsTheRunAndIsRemoved)
{
    m_Dir.Write("doc.ttml", PlainDocument());
    m_Dir.Write("desc.xml", Description("<MediaProfile>SD</MediaProfile>\n", TextTrack("doc.ttml")));
    const std::string out = m_Dir.File("limited");
    ::mkdir(out.c_str(), 0777);
    const std::string config = m_Dir.Write("skip.config", std::string("skip_subdirectory=true\n"));
    const std::string report = out + "/SubtitleReport_desc.xml";
    const test::ProcessResult run = test::RunVerifierWithOutputSizeLimit(
        512, {"-c", config, "-o", out, "-w", "-s", m_Dir.Path(), "-m", m_Dir.File("schemas"), "desc.xml"},
        m_Dir.Path());
    EXPECT_EQ(run.status, 255) << run.out << run.err;
    EXPECT_NE(run.err.find("Failure to write output file " + report + ": File too large\n"), std::string::npos)
        << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(out));
    EXPECT_EQ(run.out.find("Analysis complete."), std::string::npos) << run.out;
}

// A document the description names that is a link is verified only when the
// link stays inside the description's directory; otherwise it is reported by
// its name and not a byte of what it leads to is read.
TEST_F(StandaloneTest, DocumentLinksOutOfTheDirectoryAreNotFollowed)
{
    test::TempDir outside;
    const std::string secret = outside.Write("secret.ttml", "<tt xmlns=\"sEcR\">outside</tt>\n");
    ::mkdir(m_Dir.File("store").c_str(), 0777);
    m_Dir.Write("store/kept.ttml", PlainDocument());
    const struct {
        const char* name;
        std::string target;  // of doc.ttml
        bool verified;
    } cases[] = {
        {"to another directory", secret, false},
        {"to /etc/passwd", "/etc/passwd", false},
        {"inside", "store/kept.ttml", true},
        {"inside, absolute", m_Dir.File("store/kept.ttml"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each run's report alone in the output directory.
        std::filesystem::remove_all(m_Dir.File("out"));
        ::mkdir(m_Dir.File("out").c_str(), 0777);
        ::unlink(m_Dir.File("doc.ttml").c_str());
        ASSERT_EQ(::symlink(c.target.c_str(), m_Dir.File("doc.ttml").c_str()), 0);
        const StandaloneRun r = Run("desc.xml", Description("<MediaProfile>SD</MediaProfile>\n", TextTrack("doc.ttml")));
        EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
        ASSERT_FALSE(r.report.empty());
        const std::string refused = "subtitle document leads outside the description's directory: doc.ttml";
        if (c.verified) {
            EXPECT_NE(r.run.out.find("Analyzing subtitle file doc.ttml"), std::string::npos) << r.run.out;
            EXPECT_NE(r.report.find("code=\"SUBT.87\""), std::string::npos);
            EXPECT_EQ(r.report.find(refused), std::string::npos);
            continue;
        }
        EXPECT_EQ(r.run.out.find("Analyzing subtitle file"), std::string::npos) << r.run.out;
        EXPECT_NE(r.report.find("code=\"CMPF.11\""), std::string::npos) << r.report;
        EXPECT_NE(r.report.find(refused), std::string::npos) << r.report;
        EXPECT_NE(r.report.find("<Compliant>NO</Compliant>"), std::string::npos);
        const std::string written = r.run.out + r.run.err + r.report;
        EXPECT_EQ(written.find("sEcR"), std::string::npos);
        EXPECT_EQ(written.find("root:"), std::string::npos);
    }
}

TEST_F(StandaloneTest, ReportStaysWellFormedWhateverTheNamesHold)
{
    m_Dir.Write("d&<c>\".ttml", PlainDocument());
    const StandaloneRun r =
        Run("a&b<c>\".xml", Description("<MediaProfile>SD</MediaProfile>\n", TextTrack("d&amp;&lt;c&gt;\".ttml")));
    EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    ASSERT_FALSE(r.reportPath.empty());
    EXPECT_EQ(test::LoadXml(r.reportPath).tag, "SubtitleReport") << r.report;
}

// A description named with 255 bytes, legal everywhere, could not be
// analysed: its data directory's name (time and name) was longer than a file
// system takes for one name. A name that is not UTF-8 is written into the
// report as UTF-8.
TEST_F(StandaloneTest, DescriptionsOfAnyLegalNameAreReported)
{
    m_Dir.Write("doc.ttml", PlainDocument());
    const std::string description = Description("<MediaProfile>SD</MediaProfile>\n", TextTrack("doc.ttml"));
    struct Case {
        const char* what;
        std::string name;
        std::string shown;  // the report's sourceFile
    } const cases[] = {
        {"255 bytes", std::string(251, 'd') + ".xml", std::string(251, 'd') + ".xml"},
        {"not UTF-8", "d\xe9sc.xml", "d\\xe9sc.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(m_Dir.File("out"));
        ::mkdir(m_Dir.File("out").c_str(), 0777);
        const StandaloneRun r = Run(c.name, description);
        EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
        ASSERT_FALSE(r.reportPath.empty()) << r.run.out;
        EXPECT_LE(r.reportPath.size() - r.reportPath.rfind('/') - 1, 255u);
        EXPECT_NE(r.report.find("<SubtitleReport sourceFile=\"" + c.shown + "\""), std::string::npos) << r.report;
        EXPECT_NE(r.report.find("</SubtitleReport>"), std::string::npos);
    }
}

// A run of many small documents spent most of its time loading the same
// schemas and fonts again for each: they are loaded once for the run, and
// every document still has the findings of their loading (here the fonts'
// warnings: one font that is no font, seven not named).
TEST_F(StandaloneTest, SchemasAndFontsAreLoadedOncePerRun)
{
    const int documents = 3;
    std::string tracks;
    for (int i = 1; i <= documents; ++i) {
        const std::string name = "doc" + std::to_string(i) + ".ttml";
        m_Dir.Write(name, PlainDocument());
        tracks += TextTrack(name, "<VideoWidth>1920</VideoWidth><VideoHeight>1080</VideoHeight>");
    }
    m_Dir.Write("desc.xml", Description("<MediaProfile>HD</MediaProfile>\n", tracks));
    const std::string out = m_Dir.File("out");
    ::mkdir(out.c_str(), 0777);
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.Reset();
    const std::string directory = registry.m_SubtitleDescriptionDirectory;
    ConfigOptions options;
    options.SetFilename("desc.xml");
    options.SetStreamDirectory(m_Dir.Path().c_str());
    options.SetSchemaDirectory(m_Dir.File("schemas").c_str());
    options.SetOutputDirectory(out.c_str());
    options.m_SansRegFont = m_Dir.Write("text.ttf", "not a font at all\n");
    const uint64_t schemas = XmlAnalyzer::SchemasLoaded();
    const uint64_t faces = FreeTypeWrapper::FacesOpened();
    std::string reportPath;
    testing::internal::CaptureStdout();
    {
        SubtitleAnalyzer analyzer(options);
        EXPECT_EQ(analyzer.Analyze(), 0);
        reportPath = analyzer.m_ReportPath;
    }
    testing::internal::GetCapturedStdout();
    registry.Reset();
    // What a run keeps past a reset: the other tests' documents have none.
    registry.m_SubtitleDescriptionDirectory = directory;
    // The description's schema, then the profile's seventeen and the two
    // they share.
    EXPECT_EQ(XmlAnalyzer::SchemasLoaded() - schemas, 1u + 17u + 2u);
    EXPECT_EQ(FreeTypeWrapper::FacesOpened() - faces, 1u);
    const std::string report = test::TempDir::Read(reportPath);
    EXPECT_NE(report.find("code=\"SUBT.101\" count=\"" + std::to_string(8 * documents) + "\""), std::string::npos)
        << report;
    EXPECT_NE(report.find("code=\"SUBT.90\" count=\"" + std::to_string(documents) + "\""), std::string::npos)
        << report;
    EXPECT_EQ(report.find("code=\"XML "), std::string::npos) << report;
}

}  // namespace
