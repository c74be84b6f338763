// Runs that end before their analysis does, as a user sees them: the status,
// what each stream holds, what is kept, and the README's "Exit statuses"
// with the page of failures beside it, where a user looks up how a run
// ended: each is named there in the words it prints.

#include <gtest/gtest.h>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/BadContainers.h"
#include "support/DeepDirectory.h"
#include "support/MetadataWriter.h"
#include "support/ReadmeText.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/TempDir.h"
#include "support/VerifierOutput.h"

namespace {

// Where a user looks up how a run ended: the README's "## Exit statuses"
// and the runs that end before their analysis, told in the page of failures
// it leads to; each run of blanks and line ends one blank, so that a
// sentence is found however it is wrapped.
std::string ExitStatusesOfTheReadme()
{
    const std::string statuses = test::DocSection(test::ReadmePage().text, "## Exit statuses");
    const std::string runs = test::DocSection(test::DocsPage("failures.md").text, "## Inputs that cannot be analyzed");
    if (statuses.empty() || runs.empty())
        return std::string();
    return test::OneLine(statuses + "\n" + runs);
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::string Hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

bool IsEmptyDirectory(const std::string& path)
{
    return std::filesystem::is_directory(path) && std::filesystem::is_empty(path);
}

// A metadata document in UTF-16 with its byte order mark stops the reading
// of the file at its 'xml ' box: the run ends with 255 after its report,
// which says why and is signed, as a box tree cut short does. The checks of
// the whole file are not made: the fragments that the reading never came to
// are not said to be missing.
TEST(VerifierExitStatuses, AMetadataDocumentInUtf16EndsTheRunAfterItsReport)
{
    const struct {
        const char* name;
        bool bigEndian;
        bool required;  // in the movie box; otherwise the file's own metadata box
        const char* detail;
    } cases[] = {
        {"required, little-endian", false, true, "UTF-16 little-endian byte order markers found"},
        {"optional, big-endian", true, false, "UTF-16 big-endian byte order markers found"},
    };
    const std::string readme = ExitStatusesOfTheReadme();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::SampleLayout layout;
        const auto metadata = [&](test::ByteWriter& w) {
            test::WriteMetadataBox(w, test::bad::Utf16Metadata(c.bigEndian));
        };
        (c.required ? layout.movieMetadata : layout.fileMetadata) = metadata;
        const std::string input = dir.Write("input.uvu", test::BuildSampleContainer(layout));
        const test::VerifierOutput out = test::RunVerifierOn(input, dir.File("out"));

        EXPECT_EQ(out.run.status, 255);
        EXPECT_EQ(out.run.err, "Parse() failed!\n");
        EXPECT_NE(out.run.out.find(c.detail), std::string::npos) << out.run.out;
        EXPECT_EQ(out.run.out.find("Analysis complete"), std::string::npos) << out.run.out;
        ASSERT_FALSE(out.dataDirectory.empty());
        EXPECT_TRUE(std::filesystem::is_regular_file(out.dataDirectory + "/box_map.txt"));
        std::vector<std::string> codes;
        for (const test::ReportFinding& finding : out.findings) {
            codes.push_back(finding.code);
            if (finding.code == "xml .3")
                EXPECT_EQ(finding.detail, c.detail);
        }
        EXPECT_EQ(std::count(codes.begin(), codes.end(), "xml .3"), 1);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), "FILE.19"), 0);
        const test::ProcessResult check =
            test::RunVerifier({"-n", "-a", out.dataDirectory + "/VerifierReport_input.xml"});
        EXPECT_EQ(check.status, 0) << check.err;
    }
    EXPECT_NE(readme.find("'xml ' 3"), std::string::npos);
    EXPECT_NE(readme.find("\"Parse() failed!\""), std::string::npos);
}

// A box header that the end of the file cuts short, at each place it can
// stand, in either form: one of 64-bit size whose size the file ends inside,
// where every box around it ends too, or an 8-byte one of a download cut
// inside it, which the boxes around it declare whole. The reading of the
// file stops at it, and the run ends with 255 after its report, wherever it
// lies but inside a media box, a data reference box or an asset information
// box, which go on whatever their children give: there the run reads on to
// its end and ends with 0, the 'BOX ' 3 in its report all the same. Standard
// error says where the header was cut and which box was made last, then
// "Parse() failed!" once where the box the cut stands in is itself inside a
// box and does not go on. Where a download was cut, no box is said to hold
// extra bytes: the bytes after the cut are lost, not left over.
TEST(VerifierExitStatuses, ABoxCutShortStopsTheReadingButInsideTheBoxesThatGoOn)
{
    // The bytes of the cut header the file keeps: 12 of the 16 of the 64-bit
    // form, or 1 to 7 of an 8-byte header.
    const size_t LARGE = 12;
    const struct {
        const char* boxes;  // those the cut header stands in, the outermost first
        uint64_t innermost;  // the offset of the last of them, or of the file type box
        size_t kept;
        int status;
        size_t failures;  // lines "Parse() failed!"
    } cases[] = {
        {"", 0, LARGE, 255, 0},
        {"moov", 24, LARGE, 255, 0},
        {"moov trak", 32, LARGE, 255, 1},
        {"moov trak mdia", 40, LARGE, 0, 0},
        {"moov trak mdia minf", 48, LARGE, 0, 1},
        {"moov trak mdia minf stbl", 56, LARGE, 0, 1},
        {"moov trak mdia minf stbl stsd", 64, LARGE, 0, 1},
        {"moov trak mdia minf dinf", 56, LARGE, 0, 1},
        {"moov trak mdia minf dinf dref", 64, LARGE, 0, 0},
        {"moov ainf", 32, LARGE, 0, 0},
        {"moof", 24, LARGE, 255, 0},
        {"moof traf", 32, LARGE, 255, 1},
        {"", 0, 4, 255, 0},
        {"moov", 24, 7, 255, 0},
        {"moov trak", 32, 4, 255, 1},
        {"moov trak edts", 40, 1, 255, 1},
        {"moov trak mdia", 40, 4, 0, 0},
        {"moov trak mdia minf", 48, 4, 0, 1},
        {"moov trak mdia minf stbl", 56, 7, 0, 1},
        {"moov trak mdia minf stbl stsd", 64, 4, 0, 1},
        {"moov trak mdia minf dinf", 56, 1, 0, 1},
        {"moov trak mdia minf dinf dref", 64, 4, 0, 0},
        {"moov mvex", 32, 4, 255, 1},
        {"moov meta", 32, 4, 255, 1},
        {"moov ainf", 32, 4, 0, 0},
        {"moof", 24, 4, 255, 0},
        {"moof traf", 32, 4, 255, 1},
        {"mfra", 24, 4, 255, 0},
    };
    const std::string readme = ExitStatusesOfTheReadme();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("cut in: ") + c.boxes + (c.kept == LARGE ? ", 64-bit" : ", 8-byte") + " header");
        std::vector<std::string> path;
        std::istringstream types(c.boxes);
        for (std::string type; types >> type;)
            path.push_back(type);
        test::TempDir dir;
        const std::vector<uint8_t> bytes =
            c.kept == LARGE ? test::bad::HeaderCutInside(path) : test::bad::DownloadCutInside(path, c.kept);
        const std::string input = dir.Write("input.uvu", bytes);
        const test::VerifierOutput out = test::RunVerifierOn(input, dir.File("out"));

        const uint64_t cut = bytes.size() - c.kept;
        const char* length = c.kept == LARGE ? "1(0x1)" : "0(0x0)";
        const std::string innermost = path.empty() ? "ftyp" : path.back();
        const std::string said = "Parse error: Box at file offset " + std::to_string(cut) + "(0x" + Hex(cut) +
                                 ") has a length of " + length +
                                 ",\nwhich would go past the end of the file!\n\n" + "Last known box parsed: [" +
                                 innermost + "] at offset " + std::to_string(c.innermost) + "(0x" +
                                 Hex(c.innermost) + ")\n";
        std::string failures;
        for (size_t i = 0; i < c.failures; ++i)
            failures += "Parse() failed!\n";
        EXPECT_EQ(out.run.status, c.status);
        EXPECT_EQ(out.run.err, said + failures);
        EXPECT_EQ(out.run.out.find("Analysis complete") != std::string::npos, c.status == 0) << out.run.out;
        ASSERT_FALSE(out.dataDirectory.empty());
        std::vector<uint64_t> cuts;
        for (const test::ReportFinding& finding : out.findings) {
            if (finding.code == "BOX .3")
                cuts.push_back(finding.offset);
            if (c.kept != LARGE)
                EXPECT_EQ(finding.detail.find("extra bytes"), std::string::npos) << finding.detail;
        }
        EXPECT_EQ(cuts, std::vector<uint64_t>{cut});
    }
    EXPECT_NE(readme.find("stops the reading of the file wherever it lies (255, after the report), but inside a "
                          "media box ('mdia'), a data reference box ('dref') or an asset information box ('ainf')"),
              std::string::npos);
    EXPECT_NE(readme.find("the run reads on to the end of the file and ends with 0, with the 'BOX ' 3 in its report"),
              std::string::npos);
    EXPECT_NE(readme.find("then \"Parse() failed!\" once where the box the cut stands in is itself inside a box and "
                          "is none of those three"),
              std::string::npos);
}

// A download cut where a box ends, with no byte of the next header, cuts no
// header: the file is read to its end and the run ends with 0, each box the
// cut falls in said to run past the end of the file.
TEST(VerifierExitStatuses, ADownloadCutBetweenTwoBoxesIsReadToItsEnd)
{
    const std::string readme = ExitStatusesOfTheReadme();
    for (const std::vector<std::string>& path : {std::vector<std::string>{"moov", "trak"},
                                                 std::vector<std::string>{"moof", "traf"}}) {
        SCOPED_TRACE("cut in: " + path[0] + " " + path[1]);
        test::TempDir dir;
        const std::string input = dir.Write("input.uvu", test::bad::DownloadCutInside(path, 0));
        const test::VerifierOutput out = test::RunVerifierOn(input, dir.File("out"));

        EXPECT_EQ(out.run.status, 0);
        EXPECT_EQ(out.run.err, "");
        EXPECT_NE(out.run.out.find("Analysis complete"), std::string::npos) << out.run.out;
        std::vector<std::string> cut;
        for (const test::ReportFinding& finding : out.findings) {
            EXPECT_NE(finding.code, "BOX .3");
            if (finding.code == "BOX .4")
                cut.push_back(std::to_string(finding.offset) + ": " + finding.detail);
        }
        EXPECT_EQ(cut, (std::vector<std::string>{
                           "24: [" + path[0] + "] box, declared size runs 16 bytes past the end of the file",
                           "32: [" + path[1] + "] box, declared size runs 16 bytes past the end of the file"}));
    }
    EXPECT_NE(readme.find("A cut that leaves no byte of a header cuts none: a file that ends between two boxes"),
              std::string::npos);
}

// The working directory of the runs below that do not run in a folder of
// their own: a child process starts in a directory that is gone.
bool EnterARemovedDirectory()
{
    std::string path = (std::filesystem::temp_directory_path() / "nivora-gone-XXXXXX").string();
    return ::mkdtemp(path.data()) && ::chdir(path.c_str()) == 0 && ::rmdir(path.c_str()) == 0;
}

// Runs refused before their analysis, which make no output: each ends with
// its status and one reason, on one stream only.
TEST(VerifierExitStatuses, RunsRefusedBeforeTheAnalysisSayWhyOnOneStream)
{
    test::TempDir dir;
    const std::vector<uint8_t> container = test::BuildSampleContainer();
    const std::string readme = ExitStatusesOfTheReadme();

    {
        SCOPED_TRACE("an input of a type no mode reads");
        dir.Write("clip.mp4", container);
        const std::string out = dir.File("out");
        ::mkdir(out.c_str(), 0777);
        const test::ProcessResult run = test::RunVerifier({"-n", "-o", out, "clip.mp4"}, dir.Path());
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find("additional info: file type currently not supported or unknown: clip.mp4\n"),
                  std::string::npos)
            << run.out;
        EXPECT_TRUE(IsEmptyDirectory(out));
        EXPECT_NE(readme.find("file type currently not supported or unknown"), std::string::npos);
    }
    {
        SCOPED_TRACE("no -o, in a working directory that is gone");
        const std::string input = dir.Write("gone.uva", container);
        const test::ProcessResult run =
            test::RunProgram(NIVORA_EXECUTABLE, {"-n", input}, std::string(), &EnterARemovedDirectory);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "Cannot get current directory: No such file or directory\n");
        EXPECT_NE(readme.find("\"Cannot get current directory: <reason>\""), std::string::npos);
    }
    // The working directory's path, past the 4,096 bytes a path may have, is
    // read whole, but no output can be made by it: the data directory of an
    // input is refused there, and before it the outputs of a .uvu input,
    // whose paths would be longer than 255 characters.
    const struct {
        const char* input;
        const char* words;  // what the README quotes of the finding
        bool path;          // whether the working directory's path follows them, or the input
    } deep[] = {
        {"deep.uva", "Failed to open directory", true},
        {"deep.uvu", "longest output filename too long", false},
    };
    for (const auto& c : deep) {
        SCOPED_TRACE(std::string("no -o, in a working directory past the path limit: ") + c.input);
        test::DeepDirectory cwd(dir.Path(), 50, 100);
        ASSERT_EQ(cwd.Depth(), 50u);
        ASSERT_GT(cwd.Path().size(), size_t(PATH_MAX));
        test::WriteTextFile(c.input, std::string(container.begin(), container.end()));
        const test::ProcessResult run = test::RunVerifier({"-n", c.input});
        ::unlink(c.input);
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.err, "");
        // The detail of a finding keeps the first 2,047 bytes of the path.
        const std::string said = "additional info: " + std::string(c.words) +
                                 (c.path ? " " + cwd.Path().substr(0, 1024) : ": " + std::string(c.input));
        EXPECT_EQ(Occurrences(run.out, said), 1u) << run.out.substr(run.out.size() - std::min<size_t>(run.out.size(), 600));
        EXPECT_NE(readme.find(c.words), std::string::npos);
    }
}

}  // namespace
