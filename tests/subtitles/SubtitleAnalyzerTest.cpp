// The standalone subtitle mode (-w) end to end: a description and its
// documents in a source directory, the verifier run on it, the console and
// the report read back.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "subtitles/URI.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"
#include "support/TimedTextSchemas.h"
#include "support/VerifierOutput.h"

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
        ::mkdir(m_Dir.File("out").c_str(), 0777);
        test::WriteTimedTextSchemas(m_Dir.File("schemas"));
        for (const char* schema : {"subtitle-analyzer-schema.xsd", "video-details-schema.xsd"})
            m_Dir.Write("schemas/" + std::string(schema), test::TempDir::Read(NIVORA_SOURCE_DIR "/schemas/" + std::string(schema)));
    }

    StandaloneRun Run(const std::string& descriptionName, const std::string& description)
    {
        m_Dir.Write(descriptionName, description);
        StandaloneRun result;
        result.run = test::RunVerifier({"-n", "-w", "-s", m_Dir.Path(), "-m", m_Dir.File("schemas"), "-o",
                                        m_Dir.File("out"), descriptionName},
                                       m_Dir.Path());
        if (DIR* d = opendir(m_Dir.File("out").c_str())) {
            while (dirent* e = readdir(d)) {
                if (e->d_name[0] == '.')
                    continue;
                const std::string data = m_Dir.File("out") + "/" + e->d_name;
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

TEST_F(StandaloneTest, MissingDocumentIsAConsoleLineOnly)
{
    const StandaloneRun r = Run("desc.xml", Description("<MediaProfile>SD</MediaProfile>\n", TextTrack("gone.ttml")));
    EXPECT_EQ(r.run.status, 0);
    EXPECT_NE(r.run.out.find("Unable to open subtitle document"), std::string::npos) << r.run.out;
    EXPECT_NE(r.report.find("<Compliant>YES</Compliant>"), std::string::npos) << r.report;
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

}  // namespace
