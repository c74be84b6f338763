// The runs the README shows, run as it shows them: the example of the
// description document that -w takes, and the runs that verify nothing for
// want of their schemas, which end with 0 and say so only in the words the
// README quotes beside the first command of their mode.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/ExpectedTexts.h"
#include "support/LivePresentation.h"
#include "support/MetadataWriter.h"
#include "support/PackageFixture.h"
#include "support/ReadmeText.h"
#include "support/RequiredMetadataDocument.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/TempDir.h"
#include "support/TimedTextSchemas.h"
#include "support/ZipWriter.h"

namespace {

const char* const WITHOUT_SCHEMA = "Failed to open schema file. Schema validation not performed";

// The section of the README under `heading`, on one line.
std::string ReadmeSection(const std::string& heading)
{
    return test::OneLine(test::DocSection(test::ReadmePage().text, heading));
}

// The first block fenced as XML in `section`; empty when there is none.
std::string FencedXml(const std::string& section)
{
    const std::string open = "```xml\n";
    const size_t start = section.find(open);
    if (start == std::string::npos)
        return std::string();
    const size_t end = section.find("\n```", start + open.size());
    if (end == std::string::npos)
        return std::string();
    return section.substr(start + open.size(), end + 1 - start - open.size());
}

// A text document that the timed-text checks read whole: one paragraph in
// one region of a 1080p root container.
std::string SubtitleDocument()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<tt xmlns=\"http://www.w3.org/ns/ttml\" xmlns:tts=\"http://www.w3.org/ns/ttml#styling\" "
           "tts:extent=\"1920px 1080px\">\n<head><layout><region xml:id=\"r\" tts:origin=\"160px 864px\" "
           "tts:extent=\"1600px 108px\"/></layout></head>\n<body region=\"r\"><p begin=\"1s\" end=\"3s\">Hello</p>"
           "</body>\n</tt>\n";
}

// The one file named `name` below `directory`; empty when there is none.
std::string FoundBelow(const std::string& directory, const std::string& name)
{
    std::string found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        if (entry.path().filename() == name)
            found = entry.path().string();
    }
    return found;
}

// The README's example of a description is a document that a run accepts:
// written as desc.xml beside the subtitle documents it names, with the
// description's schema as this repository ships it, the run of -w as the
// README shows it reads every document and writes its report, and the
// description itself raises nothing.
TEST(ReadmeRuns, TheExampleDescriptionIsOneARunAccepts)
{
    const std::string example = FencedXml(test::DocSection(test::ReadmePage().text,
                                                           "### Standalone subtitle documents (`-w`)"));
    ASSERT_FALSE(example.empty()) << "no example of the description under the -w mode";

    test::TempDir work;
    work.Write("desc.xml", example);
    const std::regex fileName("<FileName>([^<]+)</FileName>");
    std::vector<std::string> documents;
    for (auto found = std::sregex_iterator(example.begin(), example.end(), fileName);
         found != std::sregex_iterator(); ++found) {
        documents.push_back((*found)[1].str());
        work.Write(documents.back(), SubtitleDocument());
    }
    ASSERT_FALSE(documents.empty()) << "the example names no document";
    ::mkdir(work.File("schemas").c_str(), 0777);
    test::WriteTimedTextSchemas(work.File("schemas"));
    work.Write("schemas/subtitle-analyzer-schema.xsd",
               test::TempDir::Read(NIVORA_SOURCE_DIR "/schemas/subtitle-analyzer-schema.xsd"));
    ::mkdir(work.File("out").c_str(), 0777);

    const test::ProcessResult run =
        test::RunVerifier({"-n", "-w", "desc.xml", "-m", "schemas", "-o", "out"}, work.Path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    for (const std::string& document : documents)
        EXPECT_NE(run.out.find("Analyzing subtitle file " + document + "\n"), std::string::npos) << run.out;
    const std::string report = FoundBelow(work.File("out"), "SubtitleReport_desc.xml");
    ASSERT_FALSE(report.empty()) << run.out;
    const std::string text = test::TempDir::Read(report);
    // The findings of the description, and of documents it could not have
    // read, are of these sources; the documents' own are the subtitle checks'.
    for (const char* source : {"error_code=\"XML ", "error_code=\"xml ", "error_code=\"CMPF"})
        EXPECT_EQ(text.find(source), std::string::npos) << source << "\n" << text;
}

// The usage text the README gives is the one the program prints.
TEST(ReadmeRuns, TheUsageTextIsTheProgramsOwn)
{
    const std::string usage = test::DocSection(test::ReadmePage().text, "## Usage");
    std::string shown;
    for (const std::string& line : test::DocLines(usage.substr(0, usage.find("\n###")))) {
        if (line.rfind("    ", 0) == 0)
            shown += line.substr(4) + "\n";
        else if (!shown.empty() && line.empty())
            shown += "\n";
    }
    // The blank line the program prints after the text closes no block.
    const auto trimmed = [](std::string text) {
        while (text.size() > 1 && text[text.size() - 1] == '\n' && text[text.size() - 2] == '\n')
            text.pop_back();
        return text;
    };
    const test::ProcessResult run = test::RunVerifier({});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out + run.err, test::UsageText("nivora"));
    EXPECT_EQ(trimmed(shown), trimmed(test::UsageText("nivora")));
}

struct SchemalessCase {
    const char* name;
    const char* section;  // the README's heading of the mode
    // Writes the input into the directory and gives the run's arguments,
    // without -m: the schema directory is the default, which is not there.
    std::function<std::vector<std::string>(test::TempDir&)> input;
    std::vector<std::string> quoted;  // what the README quotes and the run prints
    const char* absent;               // what the run does not print: the analysis it skips
};

std::string SampleMedia()
{
    const std::vector<uint8_t> bytes = test::BuildSampleContainer();
    return std::string(bytes.begin(), bytes.end());
}

const SchemalessCase SCHEMALESS[] = {
    {"container", "### The container mode",
     [](test::TempDir& work) {
         work.Write("file.uvu", test::ContainerWithMetadata(test::RequiredMetadata(""), ""));
         return std::vector<std::string>{"file.uvu"};
     },
     {WITHOUT_SCHEMA}, nullptr},
    {"standalone subtitle documents", "### Standalone subtitle documents (`-w`)",
     [](test::TempDir& work) {
         work.Write("subtitles.ttml", SubtitleDocument());
         work.Write("desc.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MetadataSubtitleAnalyzer><TrackMetadata>"
                                "<Track><FileName>subtitles.ttml</FileName><Format>Text</Format></Track>"
                                "</TrackMetadata></MetadataSubtitleAnalyzer>\n");
         return std::vector<std::string>{"-w", "desc.xml"};
     },
     {}, "Analyzing subtitle file"},
    {"package", "### The package mode (`-j`)",
     [](test::TempDir& work) {
         test::PackageLayout layout;
         layout.tracks = {{"Video", "uvv", ""}};
         test::ZipWriter zip;
         for (const auto& [name, text] : layout.Documents())
             zip.Add(name, text);
         zip.Add(layout.MediaName(0), SampleMedia());
         work.Write("package.uvz", zip.Build());
         return std::vector<std::string>{"-j", "package.uvz"};
     },
     {"MP file analysis complete."}, "Analyzing: "},
    {"presentation", "### The MPD mode (`-q`)",
     [](test::TempDir& work) {
         const std::string mpd = test::WriteLivePresentation(
             work.File("presentation"), "<SegmentTemplate timescale=\"24000\" duration=\"48048\" startNumber=\"1\" "
                                        "initialization=\"init.mp4\" media=\"segment-$Number$.m4s\"/>");
         return std::vector<std::string>{"-q", mpd};
     },
     {"Errors in MPD file, media files not analyzed", "fatal error parsing MPD file...generating report and aborting",
      "MPD and media file analysis complete."},
     "Analyzing: "},
};

// A run without the schemas of its mode verifies nothing of what they serve
// and still ends with 0: the README says so beside the first command of the
// mode, in the words the run prints, and no container report is written.
TEST(ReadmeRuns, EachModeSaysWhatARunWithoutItsSchemasPrints)
{
    for (const SchemalessCase& c : SCHEMALESS) {
        SCOPED_TRACE(c.name);
        const std::string section = ReadmeSection(c.section);
        ASSERT_FALSE(section.empty()) << "no section " << c.section;
        EXPECT_NE(section.find("ends with 0"), std::string::npos) << section;
        EXPECT_NE(section.find("'XML ' 1"), std::string::npos) << section;

        test::TempDir work;
        ::mkdir(work.File("out").c_str(), 0777);
        std::vector<std::string> args = {"-n", "-o", "out"};
        for (const std::string& arg : c.input(work))
            args.push_back(arg);
        const test::ProcessResult run = test::RunVerifier(args, work.Path());
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find(WITHOUT_SCHEMA), std::string::npos) << run.out;
        for (const std::string& quoted : c.quoted) {
            EXPECT_NE(section.find("\"" + quoted), std::string::npos) << quoted;
            EXPECT_NE(run.out.find(quoted), std::string::npos) << quoted << "\n" << run.out;
        }
        if (c.absent) {
            EXPECT_EQ(run.out.find(c.absent), std::string::npos) << run.out;
            EXPECT_EQ(FoundBelow(work.File("out"), "VerifierReport.xml"), "");
        }
    }
}

}  // namespace
