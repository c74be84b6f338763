// An input that the system fails to read (an input/output error of a disk
// or a file server) while the run reads it. A failed read of an XML document
// was taken for its end (the parser then reported a document cut short), a
// font that failed to load for a missing font, a package member that failed
// to read for a finding about the member, and a failed read of the input
// itself for an input that changed: each ended with status 0 and a finding
// about the file, or with the wrong words. Each now ends the run with status
// 255 and "Failure to read input file", the file's name and the reason, and
// no report. The failures are made by the preload library of the tests
// (support/preload/FileSystemFaults.cpp), for the input named.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/FileSystemFaults.h"
#include "support/NamesBelow.h"
#include "support/PackageFixture.h"
#include "support/PackageSchemas.h"
#include "support/SampleContainer.h"
#include "support/SegmentedPresentation.h"
#include "support/TempDir.h"
#include "support/TimedTextSchemas.h"
#include "support/ZipWriter.h"
#include "subtitles/URI.h"

namespace {

class VerifierInputFailuresTest : public testing::Test {
protected:
    void SetUp() override
    {
        ::mkdir(m_Out.c_str(), 0777);
        ::mkdir(m_Schemas.c_str(), 0777);
    }

    // Runs the verifier with every read of the file `input` (a last path
    // component) failing, and checks how the run ended.
    void ExpectReadFailure(const std::string& input, const std::string& path, const std::vector<std::string>& args)
    {
        const test::ProcessResult run = test::RunVerifierWithFaults(
            {"NIVORA_FAULT_INPUT=" + input, "NIVORA_FAULT_INPUT_READS=all"}, args, m_Dir.Path());
        EXPECT_EQ(run.status, 255) << run.out << run.err;
        EXPECT_NE(run.err.find("Failure to read input file " + path + ": Input/output error\n"), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("Input file changed"), std::string::npos) << run.err;
        const std::vector<std::string> names = test::NamesBelow(m_Out);
        for (const char* report : {"VerifierReport", "MPReport", "MPDReport", "SubtitleReport"})
            EXPECT_FALSE(test::AnyStartsWith(names, report)) << report;
        EXPECT_FALSE(test::AnyStartsWith(names, ".nivora-"));
    }

    test::TempDir m_Dir;
    const std::string m_Out = m_Dir.File("out");
    const std::string m_Schemas = m_Dir.File("schemas");
};

TEST_F(VerifierInputFailuresTest, AContainerFile)
{
    const std::string input = m_Dir.Write("input.uvv", test::BuildSampleContainer());
    ExpectReadFailure("input.uvv", input, {"-n", "-o", m_Out, input});
}

// The report whose signature -a checks: the check cannot be made.
TEST_F(VerifierInputFailuresTest, AReportWhoseSignatureIsChecked)
{
    const std::string input = m_Dir.Write("input.uvv", test::BuildSampleContainer());
    const std::string first = m_Dir.File("first");
    ::mkdir(first.c_str(), 0777);
    const std::string config = m_Dir.Write("skip.config", "skip_subdirectory=true\n");
    ASSERT_EQ(test::RunVerifier({"-c", config, "-o", first, input}, m_Dir.Path()).status, 0);
    const std::string report = first + "/VerifierReport_input.xml";
    ExpectReadFailure("VerifierReport_input.xml", report, {"-n", "-a", report});
}

TEST_F(VerifierInputFailuresTest, AnMpd)
{
    test::WriteMpdSchemas(m_Schemas);
    const std::string mpd = test::WriteSegmentedPresentation(m_Dir.File("presentation"), 2, 2);
    ExpectReadFailure("manifest.mpd", mpd, {"-n", "-q", "-m", m_Schemas, "-o", m_Out, mpd});
}

// A segment and the initialization segment of a presentation, each by its
// own path. The segment's name lacks its track type's extension: it is
// known by a name below the data directory's "track-files" folder, which
// leads to no file, and the line named that.
TEST_F(VerifierInputFailuresTest, ASegmentAndItsInitializationSegment)
{
    test::WriteMpdSchemas(m_Schemas);
    const std::string directory = m_Dir.File("presentation");
    const std::string mpd = test::WriteSegmentedPresentation(directory, 3, 1);
    for (const char* file : {"segment-2.m4s", "init.mp4"}) {
        SCOPED_TRACE(file);
        std::filesystem::remove_all(m_Out);
        ::mkdir(m_Out.c_str(), 0777);
        ExpectReadFailure(file, directory + "/" + file, {"-n", "-q", "-m", m_Schemas, "-o", m_Out, mpd});
    }
}

TEST_F(VerifierInputFailuresTest, APackageMember)
{
    test::WritePackageSchemas(m_Schemas);
    test::PackageLayout layout;
    test::ZipWriter zip;
    for (const auto& [name, text] : layout.Documents())
        zip.Add(name, text);
    const std::string package = m_Dir.Write("pkg.uvz", zip.Build());
    ExpectReadFailure("pkg.uvz", package, {"-n", "-j", "-m", m_Schemas, "-o", m_Out, package});
}

// A standalone subtitle document, and a font its measurement loads.
TEST_F(VerifierInputFailuresTest, ASubtitleDocumentAndAFont)
{
    test::WriteTimedTextSchemas(m_Schemas);
    for (const char* schema : {"subtitle-analyzer-schema.xsd", "video-details-schema.xsd"})
        m_Dir.Write("schemas/" + std::string(schema),
                    test::TempDir::Read(NIVORA_SOURCE_DIR "/schemas/" + std::string(schema)));
    m_Dir.Write("doc.ttml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"" + URI::TT() + "\" xmlns:tts=\"" + URI::TTS() +
                    "\" tts:extent=\"1920px 1080px\">\n<head><layout><region xml:id=\"r\" tts:origin=\"160px 864px\" "
                    "tts:extent=\"1600px 108px\"/></layout></head>\n<body region=\"r\"><p begin=\"1s\" end=\"3s\">"
                    "Hello</p></body>\n</tt>\n");
    m_Dir.Write("desc.xml",
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetadataSubtitleAnalyzer>\n<MediaProfile>HD</MediaProfile>\n"
                "<TrackMetadata>\n<Track><FileName>doc.ttml</FileName><Format>Text</Format><TickRate>1000</TickRate>"
                "<VideoWidth>1920</VideoWidth><VideoHeight>1080</VideoHeight><VideoTimescale>24000</VideoTimescale>"
                "<VideoNumUnitsInTick>1001</VideoNumUnitsInTick><DocumentDuration>10000</DocumentDuration></Track>\n"
                "</TrackMetadata>\n</MetadataSubtitleAnalyzer>\n");
    // Any bytes: the read fails before FreeType looks at them.
    const std::string font = m_Dir.Write("font.ttf", std::string(4096, 'f'));
    const std::string config = m_Dir.Write("nivora.config", "sansregfont=" + font + "\n");
    const std::vector<std::string> args = {"-c", config, "-w", "-s", m_Dir.Path(), "-m", m_Schemas, "-o", m_Out,
                                           "desc.xml"};
    {
        SCOPED_TRACE("the document");
        ExpectReadFailure("doc.ttml", m_Dir.File("doc.ttml"), args);
    }
    {
        SCOPED_TRACE("the font");
        ExpectReadFailure("font.ttf", font, args);
    }
}

}  // namespace
