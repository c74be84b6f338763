// The container analysis from first byte to signed report, seen from outside:
// the program run on generated files, its console, its output files and the
// check of its report's signature.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "analysis/CFFAnalyzer.h"
#include "boxes/Box.h"
#include "core/ConfigOptions.h"
#include "core/InputMappings.h"
#include "core/MapListing.h"
#include "core/RunFailure.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "sampledesc/SampleEntryFixture.h"
#include "support/BadContainers.h"
#include "support/ByteWriter.h"
#include "support/FileBoxes.h"
#include "support/Ffmpeg.h"
#include "support/FragmentWriter.h"
#include "support/Overwrite.h"
#include "support/Packager.h"
#include "support/ParsedFile.h"
#include "support/RegistryFacts.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/SegmentsEndToEnd.h"
#include "support/TableBoxes.h"
#include "support/TempDir.h"
#include "support/TrackFixture.h"
#include "support/TrackWriter.h"
#include "support/Written.h"

namespace {

// The one data directory an analysis made under `outputDirectory`.
std::string DataDirectory(const std::string& outputDirectory)
{
    std::string found;
    if (DIR* dir = opendir(outputDirectory.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            struct stat info;
            const std::string path = outputDirectory + "/" + name;
            if (name != "." && name != ".." && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                found = path;
        }
        closedir(dir);
    }
    return found;
}

// The reports in a data directory.
std::vector<std::string> ReportsIn(const std::string& dataDirectory)
{
    std::vector<std::string> reports;
    if (DIR* dir = opendir(dataDirectory.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (std::string(entry->d_name).rfind("VerifierReport_", 0) == 0)
                reports.push_back(dataDirectory + "/" + entry->d_name);
        }
        closedir(dir);
    }
    return reports;
}

struct AnalysisRun {
    test::ProcessResult result;
    std::string dataDirectory;
};

class CFFAnalyzerRun : public testing::Test {
protected:
    AnalysisRun Analyze(const std::string& name, const std::vector<uint8_t>& bytes, std::vector<std::string> extra = {},
                        const std::string& outName = "out")
    {
        const std::string input = m_Dir.Write(name, bytes);
        const std::string out = m_Dir.File(outName);
        ::mkdir(out.c_str(), 0777);
        std::vector<std::string> args = {"-n", "-o", out};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(input);
        AnalysisRun run;
        run.result = test::RunVerifier(args, m_Dir.Path());
        run.dataDirectory = DataDirectory(out);
        return run;
    }

    test::TempDir m_Dir;
};

TEST_F(CFFAnalyzerRun, SampleFileEndToEnd)
{
    const AnalysisRun run = Analyze("sample.uvu", test::BuildSampleContainer(), {"-i=cfd1"});
    EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
    ASSERT_FALSE(run.dataDirectory.empty());
    // Named by the local time and the input's base name.
    EXPECT_TRUE(std::regex_search(run.dataDirectory, std::regex("/[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}-sample$")))
        << run.dataDirectory;

    const std::string& out = run.result.out;
    EXPECT_NE(out.find("Creating box_map.txt...\nCreating box_map.xml...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Parsing (pass 2): 100 % complete\n\n"), std::string::npos);
    EXPECT_NE(out.find("Signing file...\n"), std::string::npos);
    EXPECT_TRUE(std::regex_search(out, std::regex("\nAnalysis complete\\. Found [0-9]+ errors and [0-9]+ warnings\\.\n\n$")))
        << out;

    const std::string map = test::TempDir::Read(run.dataDirectory + "/box_map.txt");
    EXPECT_EQ(map.rfind("Boxes contained within \"" + m_Dir.File("sample.uvu") +
                            "\"\nBoxes with warnings prefixed with W\nBoxes with errors prefixed with E\n"
                            "Unknown boxes prefixed with ?\n\n",
                        0),
              0u)
        << map;
    EXPECT_NE(map.find("               0: [ftyp] - 32 bytes\n"), std::string::npos) << map;
    EXPECT_NE(map.find(":  [trak] - "), std::string::npos) << map;  // one blank per nesting level

    const std::string xml = test::TempDir::Read(run.dataDirectory + "/box_map.xml");
    EXPECT_EQ(xml.rfind("<cff filename=\"" + m_Dir.File("sample.uvu") + "\">\n  <box offset=\"0\"", 0), 0u) << xml;
    EXPECT_NE(xml.find("\n</cff>\n"), std::string::npos);

    const std::string reportPath = run.dataDirectory + "/VerifierReport_sample.xml";
    const std::string report = test::TempDir::Read(reportPath);
    EXPECT_EQ(report.rfind("<?xml", 0), 0u) << report.substr(0, 200);
    EXPECT_NE(report.find("<ZOVAzovezuvReport "), std::string::npos);
    EXPECT_NE(report.find(" sourceFile=\"" + m_Dir.File("sample.uvu") + "\""), std::string::npos);
    EXPECT_NE(report.find("<ds:Signature"), std::string::npos);

    // The report's signature holds, and breaks when the report is changed.
    const test::ProcessResult check = test::RunVerifier({"-a", reportPath});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.err.find("Signature verfication PASSED."), std::string::npos) << check.err;
    std::string edited = report;
    const size_t at = edited.find("<Compliant>");
    ASSERT_NE(at, std::string::npos);
    edited.replace(at + 11, 2, edited.compare(at + 11, 2, "NO") == 0 ? "ON" : "NO");
    const std::string editedPath = m_Dir.Write("edited.xml", edited);
    const test::ProcessResult broken = test::RunVerifier({"-a", editedPath});
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.err.find("Signature verification FAILED."), std::string::npos) << broken.err;
}

TEST_F(CFFAnalyzerRun, UnknownExtensionIsListedAndRefused)
{
    const AnalysisRun run = Analyze("sample.mp4", test::BuildSampleContainer());
    EXPECT_EQ(run.result.status, 255);
    EXPECT_NE(run.result.out.find("Error: Input file not handled\n"), std::string::npos) << run.result.out;
    EXPECT_NE(run.result.out.find("additional info: file type currently not supported or unknown: " +
                                  m_Dir.File("sample.mp4")),
              std::string::npos);
    EXPECT_TRUE(run.dataDirectory.empty());
}

TEST_F(CFFAnalyzerRun, TruncatedFileIsReadToWhereItEnds)
{
    // Cut into the random access box at the end: the boxes around the cut
    // are read as far as the file goes, say so, and the run ends normally.
    std::vector<uint8_t> bytes = test::BuildSampleContainer();
    bytes.resize(bytes.size() - 30);
    const AnalysisRun run = Analyze("cut.uvu", bytes, {"-i=cfd1"});
    EXPECT_EQ(run.result.status, 0);
    ASSERT_FALSE(run.dataDirectory.empty());
    EXPECT_FALSE(test::TempDir::Read(run.dataDirectory + "/box_map.txt").empty());
    const std::string report = test::TempDir::Read(run.dataDirectory + "/VerifierReport_cut.xml");
    EXPECT_NE(report.find("<Compliant>NO</Compliant>"), std::string::npos);
    EXPECT_NE(report.find("declared size runs 30 bytes past the end of the file"), std::string::npos) << report;
}

// The finding codes of a report, one per finding, in sorted order.
std::vector<std::string> ReportCodes(const std::string& report)
{
    std::vector<std::string> codes;
    const std::regex pattern("error_code=\"([^\"]*)\"");
    for (std::sregex_iterator it(report.begin(), report.end(), pattern), end; it != end; ++it)
        codes.push_back((*it)[1].str());
    std::sort(codes.begin(), codes.end());
    return codes;
}

// 'uuid' boxes (XMP metadata in the movie box, a timing box in each track
// fragment) ended the analysis with status 255 and left the movie box out of
// every check. Each is now named and stepped over: the run ends with its
// report and status 0, every box of the file is in the box map, and the
// findings are those of the same file without them, plus one 'BOX ' 1 each.
TEST_F(CFFAnalyzerRun, UuidBoxesAreNamedAndSteppedOver)
{
    const std::vector<uint8_t> bytes = test::bad::UuidInMovieAndFragments();
    const AnalysisRun plain = Analyze("plain.uvu", test::BuildSampleContainer(), {"-i=cfd1"}, "plain");
    ASSERT_EQ(plain.result.status, 0);
    const AnalysisRun run = Analyze("uuid.uvu", bytes, {"-i=cfd1"});
    EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
    EXPECT_TRUE(std::regex_search(run.result.out,
                                  std::regex("\nAnalysis complete\\. Found [0-9]+ errors and [0-9]+ warnings\\.\n\n$")))
        << run.result.out;
    ASSERT_FALSE(run.dataDirectory.empty());

    const std::string file(bytes.begin(), bytes.end());
    const std::vector<test::FileBox> boxes = test::WalkBoxes(file);
    EXPECT_EQ(test::BoxesAt(boxes, "moov.trak").size(), 1u);
    EXPECT_EQ(test::BoxesAt(boxes, "moov.uuid").size(), 1u);
    EXPECT_EQ(test::BoxesAt(boxes, "moof.traf.uuid").size(), 2u);
    const std::string map = test::TempDir::Read(run.dataDirectory + "/box_map.txt");
    const std::vector<size_t> lines = test::LinesInBoxMap(boxes, map);
    for (size_t i = 0; i < boxes.size(); ++i) {
        ASSERT_NE(lines[i], std::string::npos) << boxes[i].path << " at " << boxes[i].offset << "\n" << map;
        // Marked as a type without a class of its own.
        if (boxes[i].type == "uuid") {
            EXPECT_EQ(map[lines[i]], '?') << boxes[i].offset;
        }
    }

    std::vector<std::string> expected = ReportCodes(test::TempDir::Read(plain.dataDirectory + "/VerifierReport_plain.xml"));
    expected.insert(expected.end(), 3, "BOX .1");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ReportCodes(test::TempDir::Read(run.dataDirectory + "/VerifierReport_uuid.xml")), expected);
}

TEST_F(CFFAnalyzerRun, TopLevelBoxRunningPastTheEndOfTheFile)
{
    test::ByteWriter w;
    w.Box("ftyp", [&] { w.FourCC("ccff").U32(210).FourCC("uvvu"); });
    w.U32(1000).FourCC("skip").Zeros(8);
    const AnalysisRun run = Analyze("short.uvv", w.Vector());
    ASSERT_FALSE(run.dataDirectory.empty());
    const std::string report = test::TempDir::Read(run.dataDirectory + "/VerifierReport_short.xml");
    EXPECT_NE(report.find("[skip] box, declared size runs 984 bytes past the end of the file"), std::string::npos)
        << report;
}

TEST_F(CFFAnalyzerRun, TextFromTheFileCannotBreakTheReportOrTheMap)
{
    // A name with XML-special characters must still give documents that parse
    // (the signature check reads the report back).
    const AnalysisRun run = Analyze("a&b<c>.uvv", test::BuildSampleContainer());
    ASSERT_FALSE(run.dataDirectory.empty());
    const std::vector<std::string> reports = ReportsIn(run.dataDirectory);
    ASSERT_EQ(reports.size(), 1u);
    const std::string& reportPath = reports[0];
    const std::string report = test::TempDir::Read(reportPath);
    EXPECT_NE(report.find("sourceFile=\"" + m_Dir.File("a&amp;b&lt;c")), std::string::npos) << report;
    const test::ProcessResult check = test::RunVerifier({"-a", reportPath});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(test::TempDir::Read(run.dataDirectory + "/box_map.xml").find("a&amp;b&lt;c&gt;.uvv"),
              std::string::npos);
}

// True when the file system under `directory` takes `name` for a file.
bool FileSystemTakes(const std::string& directory, const std::string& name)
{
    const std::string path = directory + "/" + name;
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (file < 0)
        return false;
    ::close(file);
    ::unlink(path.c_str());
    return true;
}

// Names are the file system's bytes. An input or output directory named in
// another code page (or in no code page at all) ran the whole analysis, then
// signing failed, "The unsigned report was removed." and the run ended with
// 255; an input name of 244 bytes or more, legal everywhere, could not be
// analysed, its data directory's name being longer than any file system takes.
// Each now ends in a report that is signed and passes the check.
TEST_F(CFFAnalyzerRun, NamesOfAnyBytesAndAnyLegalLengthAreAnalysedAndSigned)
{
    struct Case {
        const char* what;
        std::string input;
        std::string outName;
        std::string shownName;  // how the report's sourceFile ends; empty: not checked
    } const cases[] = {
        {"a Latin-1 input name", "caf\xe9.uvu", "out1", "/caf\\xe9.uvu"},
        {"an output directory not UTF-8", "sample.uvv", "out2\xff\xfe", "/sample.uvv"},
        {"both, bytes of no code page", "\x80\xc3.uva", "out3\x80", "/\\x80\\xc3.uva"},
        {"244 bytes, uva", std::string(240, 'a') + ".uva", "out4", "/" + std::string(240, 'a') + ".uva"},
        {"255 bytes, uva", std::string(251, 'b') + ".uva", "out5", "/" + std::string(251, 'b') + ".uva"},
        {"255 bytes not UTF-8, uvv", std::string(251, '\xe9') + ".uvv", "out6", ""},
        // The output path limit of uvu inputs shortens the name first.
        {"244 bytes, uvu", std::string(240, 'c') + ".uvu", "out7", ""},
        {"255 bytes, uvu", std::string(251, 'd') + ".uvu", "out8", ""},
    };
    const std::vector<uint8_t> sample = test::BuildSampleContainer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!FileSystemTakes(m_Dir.Path(), c.input) || !FileSystemTakes(m_Dir.Path(), c.outName)) {
            std::printf("Skipped %s: the file system takes no such name\n", c.what);
            continue;
        }
        const AnalysisRun run = Analyze(c.input, sample, {}, c.outName);
        EXPECT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_EQ(run.result.err.find("unsigned report"), std::string::npos) << run.result.err;
        ASSERT_FALSE(run.dataDirectory.empty());
        const std::vector<std::string> reports = ReportsIn(run.dataDirectory);
        ASSERT_EQ(reports.size(), 1u);
        const std::string report = test::TempDir::Read(reports[0]);
        // The whole report is UTF-8 (its line breaks aside).
        std::string oneLine = report;
        std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
        EXPECT_EQ(PrintableName(oneLine), oneLine);
        const size_t name = report.find("sourceFile=\"");
        ASSERT_NE(name, std::string::npos) << report;
        const size_t value = name + std::string("sourceFile=\"").size();
        const std::string shown = report.substr(value, report.find('"', value) - value);
        if (!c.shownName.empty())
            EXPECT_EQ(shown.substr(shown.size() - c.shownName.size()), c.shownName) << shown;
        const test::ProcessResult check = test::RunVerifier({"-n", "-a", reports[0]});
        EXPECT_EQ(check.status, 0) << check.err;
        EXPECT_EQ(check.err, "Signature verfication PASSED.\n");
    }
}

// Two runs on inputs whose long names differ only past what a directory's
// name can hold: each gets its own data directory and report, whether or not
// they start within one second.
TEST_F(CFFAnalyzerRun, LongNamesThatDifferOnlyAtTheirEndKeepTheirOwnDirectories)
{
    const std::string shared(245, 's');
    const AnalysisRun first = Analyze(shared + "1.uva", test::BuildSampleContainer());
    const AnalysisRun second = Analyze(shared + "2.uva", test::BuildSampleContainer());
    EXPECT_EQ(first.result.status, 0) << first.result.out;
    EXPECT_EQ(second.result.status, 0) << second.result.out;
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(m_Dir.File("out")))
        made.push_back(entry.path().filename().string());
    ASSERT_EQ(made.size(), 2u);
    std::sort(made.begin(), made.end());
    // Apart from the time, too: the names stand for different inputs.
    EXPECT_NE(made[0].substr(18), made[1].substr(18));
    for (const std::string& directory : made) {
        const std::vector<std::string> reports = ReportsIn(m_Dir.File("out/" + directory));
        ASSERT_EQ(reports.size(), 1u) << directory;
        const std::string report = test::TempDir::Read(reports[0]);
        const bool ofFirst = report.find(shared + "1.uva\"") != std::string::npos;
        const bool ofSecond = report.find(shared + "2.uva\"") != std::string::npos;
        EXPECT_NE(ofFirst, ofSecond) << directory;
    }
}

TEST_F(CFFAnalyzerRun, DebugWritesBoxCountsIntoTheOutputDirectory)
{
    const AnalysisRun run = Analyze("sample.uvv", test::BuildSampleContainer(), {"-z"});
    const std::string counts = test::TempDir::Read(m_Dir.File("out/box_counts.txt"));
    EXPECT_NE(counts.find("[ftyp] - 1\n"), std::string::npos) << counts;
    EXPECT_NE(counts.find("[moof] - 2\n"), std::string::npos) << counts;
    EXPECT_NE(counts.find("[mdat] - 2\n"), std::string::npos) << counts;
}

// Parallel runs into one output directory on inputs of the same name met at
// one data directory within a second: the second ended with status 255 and
// "Data directory path: ..." without a reason. It now gets the next free name.
TEST_F(CFFAnalyzerRun, RunsOfTheSameSecondGetDataDirectoriesOfTheirOwn)
{
    const std::string out = m_Dir.File("out");
    ::mkdir(out.c_str(), 0777);
    // Another run has taken this second's name, and those of every second a
    // suite may run on (its CTest timeout is 600 s), should the clock move on
    // before this run names its directory however busy the machine.
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> taken;
    for (std::time_t t = now; t <= now + 700; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
        taken.push_back(std::string(stamp) + "-sample");
        ::mkdir((out + "/" + taken.back()).c_str(), 0777);
    }
    const std::string input = m_Dir.Write("sample.uvv", test::BuildSampleContainer());
    const test::ProcessResult result = test::RunVerifier({"-n", "-o", out, input}, m_Dir.Path());
    EXPECT_EQ(result.status, 0) << result.out << result.err;

    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        if (std::find(taken.begin(), taken.end(), name) == taken.end())
            made.push_back(name);
    }
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(std::regex_match(made[0], std::regex(R"(\d{4}-\d{2}-\d{2}-\d{6}-sample-1)"))) << made[0];
    EXPECT_NE(test::TempDir::Read(out + "/" + made[0] + "/VerifierReport_sample.xml").find("<ZOVAzovezuvReport"),
              std::string::npos);
}

TEST_F(CFFAnalyzerRun, UvtWithoutVideoDetailFile)
{
    const AnalysisRun run = Analyze("sub.uvt", test::BuildSampleContainer());
    EXPECT_EQ(run.result.status, 255);
    EXPECT_NE(run.result.out.find(".UVT file cannot be processed without a video detail file (-f option)"),
              std::string::npos);
    EXPECT_NE(run.result.out.find("\nUnable to analyze input file "), std::string::npos) << run.result.out;
    ASSERT_FALSE(run.dataDirectory.empty());
}

// An output file that cannot be created ends the run at once with its
// message: here a directory stands where the file would go. The outputs go
// straight into the output directory (skip_subdirectory), so the test knows
// their paths beforehand.
TEST_F(CFFAnalyzerRun, OutputFileThatCannotBeCreatedEndsTheRun)
{
    struct Case {
        const char* blocked;
        std::string stderrText;
        std::vector<const char*> written;  // the outputs made before the failure
    };
    const std::string out = m_Dir.File("out");
    const Case cases[] = {
        {"box_map.txt", "Failure to create output file " + out + "/box_map.txt: Is a directory\n", {}},
        {"box_map.xml", "Failure to create output file " + out + "/box_map.xml: Is a directory\n", {"box_map.txt"}},
        {"VerifierReport_movie.xml",
         "Failure to create output file " + out + "/VerifierReport_movie.xml: Is a directory\n",
         {"box_map.txt", "box_map.xml"}},
    };
    const std::string config = m_Dir.Write("skip.config", std::string("skip_subdirectory=true\n"));
    const std::string input = m_Dir.Write("movie.uvv", test::BuildSampleContainer());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocked);
        std::filesystem::remove_all(out);
        ::mkdir(out.c_str(), 0777);
        ::mkdir((out + "/" + c.blocked).c_str(), 0777);
        const test::ProcessResult result = test::RunVerifier({"-c", config, "-o", out, input}, m_Dir.Path());
        EXPECT_EQ(result.status, 255);
        EXPECT_NE(result.err.find(c.stderrText), std::string::npos) << result.err;
        EXPECT_EQ(result.out.find("Analysis complete."), std::string::npos) << result.out;
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(out)) {
            if (entry.is_regular_file())
                files.push_back(entry.path().filename().string());
        }
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, std::vector<std::string>(c.written.begin(), c.written.end()));
    }
}

// An output file that can be created but not written (here under a limit on
// the size of files that it does not pass): the run ends at once with the
// reason and status -1, the file cut short is removed under whatever name it
// was written, and the console never says the analysis completed.
TEST_F(CFFAnalyzerRun, OutputFileThatCannotBeWrittenEndsTheRun)
{
    struct Case {
        const char* failing;
        uint64_t sizeLimit;                // the text map is about 1.1 KB, the XML map 9 KB
        std::vector<const char*> written;  // the outputs left behind
    };
    const Case cases[] = {
        {"box_map.txt", 1024, {}},
        {"box_map.xml", 4096, {"box_map.txt"}},
    };
    const std::string out = m_Dir.File("out");
    const std::string config = m_Dir.Write("skip.config", std::string("skip_subdirectory=true\n"));
    // No movie fragments: their properties wait for the maps in a file of
    // their own, which the limit would stop before either map.
    test::SampleLayout layout;
    layout.fragments = 0;
    const std::string input = m_Dir.Write("movie.uvv", test::BuildSampleContainer(layout));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        std::filesystem::remove_all(out);
        ::mkdir(out.c_str(), 0777);
        const test::ProcessResult result =
            test::RunVerifierWithOutputSizeLimit(c.sizeLimit, {"-c", config, "-o", out, input}, m_Dir.Path());
        EXPECT_EQ(result.status, 255);
        EXPECT_NE(result.err.find("Failure to write output file " + out + "/" + c.failing + ": File too large\n"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.out.find("Analysis complete."), std::string::npos) << result.out;
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(out))
            files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, std::vector<std::string>(c.written.begin(), c.written.end()));
    }
}

// Every output is written under a name of its own and takes its name only
// when it is whole (a report: and signed): whatever stood at the name before
// (here a link to a device that is always full) gives way to the whole
// file, never written through, and a file of an output's name is never one
// cut short.
TEST_F(CFFAnalyzerRun, TheReportTakesItsNameOnlyWhenWholeAndSigned)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this machine";
    const std::string out = m_Dir.File("out");
    ::mkdir(out.c_str(), 0777);
    const std::string config = m_Dir.Write("skip.config", std::string("skip_subdirectory=true\n"));
    const std::string input = m_Dir.Write("movie.uvv", test::BuildSampleContainer());
    const std::string report = out + "/VerifierReport_movie.xml";
    for (const std::string name : {"box_map.txt", "box_map.xml", "VerifierReport_movie.xml"})
        ASSERT_EQ(::symlink("/dev/full", (out + "/" + name).c_str()), 0);
    const test::ProcessResult result = test::RunVerifier({"-c", config, "-o", out, input}, m_Dir.Path());
    EXPECT_EQ(result.status, 0) << result.err;
    for (const std::string name : {"box_map.txt", "box_map.xml", "VerifierReport_movie.xml"}) {
        EXPECT_FALSE(std::filesystem::is_symlink(out + "/" + name)) << name;
        EXPECT_TRUE(std::filesystem::is_regular_file(out + "/" + name)) << name;
    }
    EXPECT_NE(test::TempDir::Read(out + "/box_map.xml").find("</cff>\n"), std::string::npos);
    const test::ProcessResult check = test::RunVerifier({"-n", "-a", report});
    EXPECT_EQ(check.status, 0) << check.err;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        EXPECT_NE(entry.path().filename().string().rfind(".nivora-", 0), 0u) << entry.path();
}

// Under a file-size limit that the box map passes: the write fails with the
// reason instead of the process being killed, and no report is left.
TEST_F(CFFAnalyzerRun, FileSizeLimitEndsTheRunWithTheReason)
{
    const std::string out = m_Dir.File("out");
    ::mkdir(out.c_str(), 0777);
    const std::string input = m_Dir.Write("movie.uvv", test::BuildSampleContainer());
    // 8 KiB: the console output and the small outputs fit, box_map.xml does not.
    const test::ProcessResult result = test::RunVerifierWithFileSizeLimit(16, {"-n", "-o", out, input}, m_Dir.Path());
    EXPECT_EQ(result.status, 255) << result.err;
    EXPECT_NE(result.err.find("/box_map.xml: File too large\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("Analysis complete."), std::string::npos);
    const std::string data = DataDirectory(out);
    ASSERT_FALSE(data.empty());
    EXPECT_FALSE(std::filesystem::exists(data + "/box_map.xml"));
    EXPECT_FALSE(std::filesystem::exists(data + "/VerifierReport_movie.xml"));
}

// A uvu input whose longest output path would pass 255 characters, with a
// name too short to give up the difference: listed, refused, nothing made.
TEST_F(CFFAnalyzerRun, UvuOutputPathTooLongEvenShortened)
{
    std::string out = m_Dir.File("out");
    ::mkdir(out.c_str(), 0777);
    out += "/" + std::string(230 - out.size() - 1, 'd');
    ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
    const std::string input = m_Dir.Write("ab.uvu", test::BuildSampleContainer());
    const test::ProcessResult result = test::RunVerifier({"-n", "-o", out, input}, m_Dir.Path());
    EXPECT_EQ(result.status, 255);
    // The report path: the output directory, "/", a 17-character time stamp,
    // "-ab", "/VerifierReport_ab.xml".
    const size_t reportPath = out.size() + 1 + 17 + 3 + 22;
    EXPECT_NE(result.out.find("additional info: longest output filename too long: " + input +
                              ", size=" + std::to_string(reportPath) + ", max allowed=255\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("Creating box_map.txt"), std::string::npos);
    EXPECT_TRUE(DataDirectory(out).empty());
    EXPECT_TRUE(std::filesystem::is_empty(out));
}

// Unit-level checks of the analyzer object itself.
class CFFAnalyzerUnit : public testing::Test {
protected:
    void SetUp() override { FileProperties::GlobalFileProperties().Reset(); }
    test::TempDir m_Dir;
};

TEST_F(CFFAnalyzerUnit, HeaderOnlyKeepsHeaderBoxesAndWritesNothing)
{
    ConfigOptions options;
    const std::string input = m_Dir.Write("init.uvv", test::BuildSampleContainer());
    options.SetFilename(input.c_str());
    options.m_OutputDirectory = m_Dir.Path();
    ASSERT_TRUE(options.CreateActiveBitReader(false));
    CFFAnalyzer analyzer(options, true, std::string());
    testing::internal::CaptureStdout();
    EXPECT_EQ(analyzer.Analyze(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // Progress lines for the two header boxes only.
    size_t lines = 0;
    for (size_t at = out.find("bytes processed"); at != std::string::npos; at = out.find("bytes processed", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << out;
    std::vector<std::string> kept;
    for (Parsable* child : analyzer.Children())
        kept.push_back(child->Name());
    EXPECT_EQ(kept, (std::vector<std::string>{"ftyp", "moov"}));
    EXPECT_TRUE(DataDirectory(m_Dir.Path()).empty());
}

TEST_F(CFFAnalyzerUnit, LongOutputPathsShortenTheName)
{
    // An output directory so long that the longest image path would pass 255
    // characters: the input name is shortened where that is enough.
    const std::string longDir = m_Dir.File(std::string(160, 'd'));
    ::mkdir(longDir.c_str(), 0777);
    ConfigOptions options;
    options.m_OutputDirectory = longDir;
    const std::string base(40, 'n');
    options.SetFilename((m_Dir.Path() + "/" + base + ".uvu").c_str());
    CFFAnalyzer analyzer(options);
    const int longest = analyzer.CreateOutFilenameWithValidSize("uvu");
    EXPECT_LE(longest, 255);
    EXPECT_LT(options.Filename().size(), m_Dir.Path().size() + 1 + base.size() + 4);
    EXPECT_EQ(options.Filename().substr(options.Filename().size() - 4), ".uvu");

    // A base name too short to give up the characters needed: the limit stands.
    ConfigOptions tight;
    const std::string deepDir = longDir + "/" + std::string(60, 'e');
    ::mkdir(deepDir.c_str(), 0777);
    tight.m_OutputDirectory = deepDir;
    tight.SetFilename("ab.uvu");
    CFFAnalyzer tooLong(tight);
    EXPECT_GT(tooLong.CreateOutFilenameWithValidSize("uvu"), 255);
    EXPECT_EQ(tight.Filename(), "ab.uvu");
}

TEST(CFFAnalyzerReport, TracksByAscendingIdWithTheirHandlerFacts)
{
    // Tracks written with the higher IDs first. The first video track has a
    // visual sample entry, whose size the report gives; the second has none.
    test::ByteWriter w;
    test::TrackFields sized = test::VideoTrack(1);
    sized.minf = [&] {
        w.Box("minf", [&] {
            test::WriteMediaTypeHeader(w, "vide");
            test::WriteDataInformation(w);
            w.Box("stbl", [&] {
                w.FullBox("stsd", 0, 0, [&] {
                    w.U32(1);
                    test::VisualEntry entry;
                    entry.width = 1280;
                    entry.height = 720;
                    test::WriteVisualEntry(w, entry);
                });
            });
        });
    };
    w.Box("moov", [&] {
        test::WriteMovieHeader(w, 4);
        test::WriteTrack(w, test::VideoTrack(3));
        test::WriteTrack(w, test::SoundTrack(2));
        test::WriteTrack(w, sized);
        w.Box("trak");  // no header: not reported
    });
    test::ParsedFile file(w);
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.m_AudioFormats[2] = fourCC('m', 'p', '4', 'a');
    registry.m_MetadataAudioChannels[2] = 5.1f;
    std::ostringstream out;
    file.Analyzer().WriteTracks(out);
    EXPECT_EQ(out.str(),
              "    <Track id=\"1\" type=\"vide\" width=\"1280\" height=\"720\" encrypted=\"no\"/>\n"
              "    <Track id=\"2\" type=\"soun\" format=\"mp4a\" channels=\"5\" encrypted=\"no\"/>\n"
              "    <Track id=\"3\" type=\"vide\" encrypted=\"no\"/>\n");
}

}  // namespace

TEST_F(CFFAnalyzerUnit, BoxPassGivesBackThePagesOfWhatItRead)
{
    // Nothing reads a fragment's bytes again before the digest, which reads
    // the whole file anyway: after the box pass none of the file may still
    // be held in memory, whole pages at the two ends excepted. (The file is
    // more than a megabyte long: the pages of a shorter one are held.)
    test::SampleLayout layout;
    layout.fragments = 400;
    layout.samplesPerFragment = 8;
    layout.fileMetadata = [](test::ByteWriter& w) { w.Box("free", [&] { w.Zeros(1200000); }); };
    const std::vector<uint8_t> bytes = test::BuildSampleContainer(layout);
    ConfigOptions options;
    const std::string input = m_Dir.Write("long.uvu", bytes);
    options.SetFilename(input.c_str());
    ASSERT_TRUE(options.CreateActiveBitReader(false));
    CFFAnalyzer analyzer(options);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(analyzer.Parse());
    testing::internal::GetCapturedStdout();
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    ASSERT_GT(bytes.size(), uint64_t(1) << 20);
    EXPECT_GE(options.m_ActiveBitReader->ReleasedBytes(), bytes.size() - 2 * page);
}

namespace {

// A whole analysis in the default mode of a file written into `dir`, with a
// fresh registry; its console output is not looked at.
struct WholeAnalysis {
    // `setup` sets what an option or a test bound would, before the run.
    WholeAnalysis(const test::TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes,
                  const std::function<void(ConfigOptions&, CFFAnalyzer&)>& setup = {})
    {
        FileProperties::GlobalFileProperties().Reset();
        const std::string input = dir.Write(name, bytes);
        options.SetFilename(input.c_str());
        options.m_OutputDirectory = dir.Path();
        EXPECT_TRUE(options.CreateActiveBitReader(false));
        analyzer.reset(new CFFAnalyzer(options));
        if (setup)
            setup(options, *analyzer);
        testing::internal::CaptureStdout();
        status = analyzer->Analyze();
        testing::internal::GetCapturedStdout();
    }

    ConfigOptions options;
    std::unique_ptr<CFFAnalyzer> analyzer;
    int status = 0;
};

// The box pass of an analysis in the default mode of the .uvu file at
// `input`, with its data directory in `dir`; its console is left as it is.
struct BoxPass {
    BoxPass(const test::TempDir& dir, const std::string& input)
    {
        FileProperties::GlobalFileProperties().Reset();
        FileProperties::GlobalFileProperties().m_FileKind = FILE_KIND_UVU;
        options.SetFilename(input.c_str());
        options.m_OutputDirectory = dir.Path();
        options.CreateActiveBitReader(false);
        analyzer.reset(new CFFAnalyzer(options));
        parsed = analyzer->CreateDataDirectory("uvu") && analyzer->Parse();
    }

    ConfigOptions options;
    std::unique_ptr<CFFAnalyzer> analyzer;
    bool parsed = false;
};

// The box maps that an analysis wrote in `data` hold what those of the same
// file parsed in memory hold (their first line names the input, which the
// parse in memory has not).
void ExpectMapsOfTheParseInMemory(const std::string& data, const std::string& expectedXml,
                                  const std::string& expectedTxt)
{
    const std::string xml = test::TempDir::Read(data + "/box_map.xml");
    const std::string txt = test::TempDir::Read(data + "/box_map.txt");
    ASSERT_NE(xml.find('\n'), std::string::npos);
    EXPECT_EQ(xml.substr(xml.find('\n')), expectedXml.substr(expectedXml.find('\n')));
    const std::string header = "Unknown boxes prefixed with ?\n\n";
    ASSERT_NE(txt.find(header), std::string::npos);
    EXPECT_EQ(txt.substr(txt.find(header) + header.size()), expectedTxt);
}

void ExpectNoProperties(Parsable* item)
{
    EXPECT_TRUE(item->Properties().empty()) << item->Name();
    for (Parsable* child : item->Children())
        ExpectNoProperties(child);
}

}  // namespace

TEST_F(CFFAnalyzerUnit, FragmentPropertiesWaitOutsideMemoryForTheMaps)
{
    // Many fragments, each with a box of an unknown type and a 'uuid' box,
    // and findings on some of their boxes: the maps of the analysis are
    // those of the same tree parsed in memory, while the fragments keep no
    // property once the maps are written.
    test::SampleLayout layout;
    layout.fragments = 40;
    layout.trackFragmentEnd = [](test::ByteWriter& w) {
        w.Box("zzzz", [&] { w.U32(7).U32(8); });
        w.Box("uuid", [&] { w.Zeros(16).U32(9); });
        w.FullBox("tfdt", 1, 0, [&] { w.U64(0); });  // a second one, which is a finding
    };
    const std::vector<uint8_t> bytes = test::BuildSampleContainer(layout);

    std::string expectedXml, expectedTxt;
    {
        test::ParsedFile file(bytes);
        ASSERT_TRUE(file.Pass2());
        expectedXml = test::Written([&](FILE* f) { file.Analyzer().XmlNode(f, 0); });
        expectedTxt = test::Written([&](FILE* f) {
            for (Box* box : file.Boxes())
                file.Analyzer().MapBox(box, f, 0);
        });
    }
    EXPECT_NE(expectedTxt.find("\n?"), std::string::npos);
    EXPECT_NE(expectedTxt.find("\nE"), std::string::npos);

    const WholeAnalysis whole(m_Dir, "many.uvu", bytes);
    CFFAnalyzer& analyzer = *whole.analyzer;

    const std::string data = DataDirectory(m_Dir.Path());
    const std::string xml = test::TempDir::Read(data + "/box_map.xml");
    ExpectMapsOfTheParseInMemory(data, expectedXml, expectedTxt);
    EXPECT_NE(xml.find("track_id=\"1\""), std::string::npos);

    size_t fragments = 0;
    for (Parsable* child : analyzer.Children()) {
        const Box* box = dynamic_cast<const Box*>(child);
        if (box && Box::BoxTypeToString(box->Type()) == "moof") {
            ++fragments;
            ExpectNoProperties(child);
        }
    }
    EXPECT_EQ(fragments, 40u);
}

namespace {

// A fragmented file of `fragments` one-sample fragments, each with findings
// of its own in both passes and in several of its boxes.
std::vector<uint8_t> FragmentsWithFindings(uint32_t fragments)
{
    test::SampleLayout layout;
    layout.fragments = fragments;
    layout.samplesPerFragment = 1;
    layout.trackFragmentEnd = [](test::ByteWriter& w) {
        w.Box("uuid", [&] { w.Zeros(16).U32(9); });
        w.FullBox("tfdt", 1, 0, [&] { w.U64(0); });  // a second one
        w.FullBox("sbgp", 0, 0, [&] { w.FourCC("seig").U32(1).U32(1).U32(0x10002); });
    };
    return test::BuildSampleContainer(layout);
}

// The analyzer's top-level items after its movie box.
std::vector<Parsable*> AfterTheMovie(Parsable& analyzer)
{
    std::vector<Parsable*> items;
    bool movie = false;
    for (Parsable* child : analyzer.Children()) {
        if (movie)
            items.push_back(child);
        const Box* box = dynamic_cast<const Box*>(child);
        movie = movie || (box && Box::BoxTypeToString(box->Type()) == "moov");
    }
    return items;
}

// Every finding of the top-level items after the movie box, in the order
// the report lists them, as "source.id@offset: detail".
std::vector<std::string> TopLevelFindings(Parsable& analyzer)
{
    std::vector<std::string> texts;
    for (Parsable* child : AfterTheMovie(analyzer)) {
        child->VisitPreOrder([&](Parsable& item) {
            for (const Error& e : item.Errors())
                texts.push_back(e.SourceToStr() + "." + std::to_string(e.Id()) + "@" + std::to_string(e.FileOffset()) +
                                ": " + e.AdditionalInfo());
        });
    }
    return texts;
}

// The verbose listing of the top-level items, with a level per box type that
// shows each item's separator and some warnings.
std::string VerboseListing(Analyzer& analyzer, ConfigOptions& options)
{
    options.SetMessageLevelForBox(fourCC('t', 'r', 'a', 'f'), MESSAGE_LEVEL_INFO);
    options.SetMessageLevelForBox(fourCC('t', 'r', 'u', 'n'), MESSAGE_LEVEL_WARNING);
    std::ostringstream listing;
    for (Parsable* child : AfterTheMovie(analyzer))
        analyzer.PrintErrors(child, listing, true);
    return listing.str();
}

}  // namespace

TEST_F(CFFAnalyzerUnit, ALongTableLeavesTheTablesAfterItWholeInTheMap)
{
    // A film's sample table of over a quarter of a million auxiliary sizes,
    // then a short table of sample groups: the map lists every entry of
    // both, and no table is cut because another came first.
    const uint32_t sizes = 260000;
    test::ByteWriter w;
    w.Box("ftyp", [&] { w.FourCC("ccff").U32(0).FourCC("ccff"); });
    test::TrackParts track;
    track.edts = [&] { w.FullBox("elst", 0, 0, [&] { w.U32(1).U32(1000).U32(0).U16(1).U16(0); }); };
    track.stbl = [&] {
        w.FullBox("saiz", 0, 1, [&] {
            w.FourCC("cenc").U32(0).U8(0).U32(sizes);
            for (uint32_t i = 0; i < sizes; ++i)
                w.U8(uint8_t(i % 2 ? 16 : 22));
        });
        w.FullBox("sbgp", 0, 0, [&] { w.FourCC("roll").U32(2).U32(3).U32(1).U32(4).U32(0); });
    };
    test::WriteMovieWithTrack(w, track);
    const WholeAnalysis whole(m_Dir, "film.uvu", w.Vector());
    const std::string xml = test::TempDir::Read(DataDirectory(m_Dir.Path()) + "/box_map.xml");
    size_t listed = 0;
    for (size_t at = xml.find("  sample_info_size"); at != std::string::npos; at = xml.find("  sample_info_size", at + 1))
        ++listed;
    EXPECT_EQ(listed, sizes);
    EXPECT_NE(xml.find("sample_info_size259999=\"16\""), std::string::npos);
    EXPECT_NE(xml.find("<list name=\"entry[1]\">\n"), std::string::npos);
    EXPECT_NE(xml.find("<item name=\"group_description_index\" value=\"0\"/>"), std::string::npos);
    whole.analyzer->VisitPreOrder([](Parsable& item) {
        for (const Error& e : item.Errors())
            EXPECT_FALSE(e.SourceToStr() == "FILE" && e.Id() == 72) << e.AdditionalInfo();
    });
}

namespace {

// What a file parsed in memory (no spool) gives: the findings after its
// movie box, the registry's facts and its box maps.
struct ParseInMemory {
    explicit ParseInMemory(const std::vector<uint8_t>& bytes)
    {
        test::ParsedFile file(bytes);
        passed = file.Pass2();
        findings = TopLevelFindings(file.Analyzer());
        registry = test::RegistryFacts();
        xml = test::Written([&](FILE* f) { file.Analyzer().XmlNode(f, 0); });
        txt = test::Written([&](FILE* f) {
            for (Box* top : file.Boxes())
                file.Analyzer().MapBox(top, f, 0);
        });
    }

    bool passed = false;
    std::vector<std::string> findings;
    std::string registry, xml, txt;
};

// The box pass, the second pass and the maps of the analysis of `bytes`
// with its spool in `dir` give what the parse in memory gave; `afterPass1`
// receives how many boxes were in memory after the box pass, and `children`
// how many top-level items the analyzer then held.
void ExpectTheParseInMemory(const ParseInMemory& expected, const std::vector<uint8_t>& bytes, size_t& afterPass1,
                            size_t& children)
{
    test::TempDir dir;
    testing::internal::CaptureStdout();
    const size_t before = Box::LiveCount();
    BoxPass pass(dir, dir.Write("long.uvu", bytes));
    afterPass1 = Box::LiveCount() - before;
    CFFAnalyzer& analyzer = *pass.analyzer;
    const bool passed = pass.parsed && analyzer.ParsePass2();
    analyzer.FinishSpooledBoxes();
    analyzer.CreateBoxMap();
    analyzer.CreateBoxMapXml();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(passed);
    children = analyzer.Children().size();
    EXPECT_EQ(TopLevelFindings(analyzer), expected.findings);
    EXPECT_EQ(test::RegistryFacts(), expected.registry);
    ExpectMapsOfTheParseInMemory(DataDirectory(dir.Path()), expected.xml, expected.txt);
}

}  // namespace

TEST_F(CFFAnalyzerUnit, FragmentTreesLeaveMemoryOnceTheirPassIsDone)
{
    // However many fragments a file has, the boxes in memory after its box
    // pass and after the whole analysis are as few: each fragment's tree
    // goes once its own checks are done (past the first top-level boxes,
    // which a short file keeps).
    std::vector<size_t> afterPass1, afterAnalysis;
    for (uint32_t fragments : {400u, 1600u}) {
        SCOPED_TRACE(fragments);
        FileProperties::GlobalFileProperties().Reset();
        test::TempDir dir;
        ConfigOptions options;
        const std::string input = dir.Write("long.uvu", FragmentsWithFindings(fragments));
        options.SetFilename(input.c_str());
        options.m_OutputDirectory = dir.Path();
        ASSERT_TRUE(options.CreateActiveBitReader(false));
        const size_t before = Box::LiveCount();
        {
            CFFAnalyzer analyzer(options);
            testing::internal::CaptureStdout();
            ASSERT_TRUE(analyzer.CreateDataDirectory("uvu"));
            EXPECT_TRUE(analyzer.Parse());
            afterPass1.push_back(Box::LiveCount() - before);
            testing::internal::GetCapturedStdout();
        }
        {
            const WholeAnalysis whole(dir, "long.uvu", FragmentsWithFindings(fragments));
            afterAnalysis.push_back(Box::LiveCount() - before);
            EXPECT_EQ(FileProperties::GlobalFileProperties().m_MovieFragmentBoxes.size(), fragments);
        }
        EXPECT_EQ(Box::LiveCount(), before);
    }
    EXPECT_EQ(afterPass1[0], afterPass1[1]);
    EXPECT_EQ(afterAnalysis[0], afterAnalysis[1]);
    // Ten boxes a fragment: those of the first 256 top-level boxes.
    EXPECT_LT(afterAnalysis[1], 1400u);
}

namespace {

// The bound on the boxes in memory together, lowered for a test's life.
struct BoxBoundLowered {
    explicit BoxBoundLowered(size_t bound) : m_Was(Box::BoxesInMemoryBound()) { Box::BoxesInMemoryBound() = bound; }
    ~BoxBoundLowered() { Box::BoxesInMemoryBound() = m_Was; }
    size_t m_Was;
};

// The FILE 5 findings of an analysis's items, by their text.
std::vector<std::string> ReadingLimitsOf(Parsable& analyzer)
{
    std::vector<std::string> limits;
    analyzer.VisitPreOrder([&](Parsable& item) {
        item.VisitFindings([&](const Error& e) {
            if (e.SourceToStr() == "FILE" && e.Id() == 5)
                limits.push_back(e.AdditionalInfo());
        });
    });
    return limits;
}

}  // namespace

TEST_F(CFFAnalyzerUnit, TreesThatCannotLeaveMemoryAreHeldToALimit)
{
    // Top-level trees that stay in memory, over and over where fragments
    // would be, meet the one bound on the boxes in memory together: one
    // finding that names it, and the box pass reads no further box; the
    // analysis goes on with what was read.
    struct Case {
        const char* name;
        std::function<void(test::ByteWriter&)> box;  // one top-level box
    };
    const Case cases[] = {
        // Each top-level fragment holds another, which the registry lists
        // too: neither tree can leave memory.
        {"nested fragments", [](test::ByteWriter& w) { w.Box("moof", [&] { w.Box("moof"); }); }},
        // A box of a kind that stays in memory.
        {"top-level boxes that stay", [](test::ByteWriter& w) { w.FullBox("pdin", 0, 0, [] {}); }},
    };
    const size_t bound = 1500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileProperties::GlobalFileProperties().Reset();
        const BoxBoundLowered lowered(Box::LiveCount() + bound);
        test::TempDir dir;
        test::ByteWriter w;
        for (size_t i = 0; i < bound + 50; ++i)
            c.box(w);
        ConfigOptions options;
        const std::string input = dir.Write("long.uvu", w.Vector());
        options.SetFilename(input.c_str());
        options.m_OutputDirectory = dir.Path();
        ASSERT_TRUE(options.CreateActiveBitReader(false));
        CFFAnalyzer analyzer(options);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(analyzer.CreateDataDirectory("uvu"));
        EXPECT_TRUE(analyzer.Parse());
        testing::internal::GetCapturedStdout();
        EXPECT_LE(analyzer.Children().size(), bound);
        EXPECT_EQ(ReadingLimitsOf(analyzer),
                  (std::vector<std::string>{"more than " + std::to_string(Box::BoxesInMemoryBound()) +
                                            " boxes in memory together, in the trees that cannot leave it; the "
                                            "file is not read from here on"}));
    }
}

namespace {

// The bound on what the trees in memory hold together, lowered for a test's life.
struct BytesBoundLowered {
    explicit BytesBoundLowered(uint64_t bound) : m_Was(Box::BytesInMemoryBound())
    {
        Box::BytesInMemoryBound() = bound;
    }
    ~BytesBoundLowered() { Box::BytesInMemoryBound() = m_Was; }
    uint64_t m_Was;
};

// The room for the entries of tables in the maps of a file, lowered for a test's life.
struct MapTextLowered {
    explicit MapTextLowered(uint64_t bound) : m_Was(MapListing::TextBound()) { MapListing::TextBound() = bound; }
    ~MapTextLowered() { MapListing::TextBound() = m_Was; }
    uint64_t m_Was;
};

}  // namespace

TEST_F(CFFAnalyzerUnit, TreesThatCannotLeaveMemoryAreHeldToABoundInBytes)
{
    // Trees that stay in memory and hold much each: far fewer boxes, or
    // items, than the bound on the boxes in memory take the memory that
    // bound stands for. What they hold together is bounded as well: one
    // finding that names it, the box pass reads no further, and what is
    // counted as held stays within the bound and the box read last.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t items;                                     // in the file
        std::function<uint64_t(Parsable& analyzer)> read;  // of those, in memory
    };
    const uint32_t headers = 300, movies = 8, entries = 20000;
    test::ByteWriter movieBoxes;
    for (uint32_t i = 0; i < movies; ++i) {
        // Each movie header holds some thirty properties.
        movieBoxes.Box("moov", [&] {
            for (uint32_t j = 0; j < headers; ++j)
                test::WriteMovieHeader(movieBoxes, 2);
        });
    }
    // Each entry of a sample group description is an item of its own, of
    // one byte in the file.
    test::SampleLayout groups;
    groups.fragments = 1;
    groups.samplesPerFragment = 1;
    groups.trackFragmentEnd = [&](test::ByteWriter& w) {
        w.FullBox("sgpd", 1, 0, [&] {
            w.FourCC("sync").U32(1).U32(entries);
            for (uint32_t i = 0; i < entries; ++i)
                w.U8(0x05);
        });
    };
    const auto countOf = [](const char* type) {
        return [type](Parsable& analyzer) {
            uint64_t count = 0;
            analyzer.VisitPreOrder([&](Parsable& item) {
                const Box* box = dynamic_cast<const Box*>(&item);
                count += box && Box::BoxTypeToString(box->Type()) == type;
            });
            return count;
        };
    };
    const Case cases[] = {
        {"movie boxes of movie headers", movieBoxes.Vector(), headers * movies, countOf("mvhd")},
        {"a sample group description of one-byte entries", test::BuildSampleContainer(groups), entries,
         [](Parsable& analyzer) {
             uint64_t count = 0;
             analyzer.VisitPreOrder([&](Parsable& item) { count += dynamic_cast<const Box*>(&item) == nullptr; });
             return count - 1;  // the analyzer
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileProperties::GlobalFileProperties().Reset();
        const uint64_t bound = Box::BytesInMemory() + (uint64_t(2) << 20);
        const BytesBoundLowered lowered(bound);
        test::TempDir dir;
        BoxPass pass(dir, dir.Write("long.uvu", c.bytes));
        EXPECT_TRUE(pass.parsed);
        const uint64_t read = c.read(*pass.analyzer);
        EXPECT_GT(read, 0u);
        EXPECT_LT(read, c.items);
        EXPECT_LE(Box::BytesInMemory(), bound + 64 * 1024);
        EXPECT_EQ(ReadingLimitsOf(*pass.analyzer),
                  (std::vector<std::string>{"more than " + std::to_string(bound) +
                                            " bytes in memory together, in the trees that cannot leave it; the "
                                            "file is not read from here on"}));
    }
}

TEST_F(CFFAnalyzerUnit, TheMapsListTheEntriesOfTablesUpToABoundInAll)
{
    // Fragments of a trick-play table each: the maps list the tables'
    // entries in the order of the file up to the room they have, which
    // runs out in a fragment that has left memory and is read again for
    // the maps; one info says where, and no table after it is listed.
    const uint32_t fragments = 400, entries = 40;
    const uint64_t bound = 2000000;
    test::SampleLayout layout;
    layout.fragments = fragments;
    layout.samplesPerFragment = 1;
    layout.trackFragmentEnd = [&](test::ByteWriter& w) {
        w.FullBox("trik", 0, 0, [&] {
            for (uint32_t i = 0; i < entries; ++i)
                w.U8(0x41);
        });
    };
    const MapTextLowered lowered(bound);
    const WholeAnalysis run(m_Dir, "long.uvu", test::BuildSampleContainer(layout));
    ASSERT_EQ(run.status, 0);
    const std::string xml = test::TempDir::Read(run.analyzer->m_DataDirectoryPath + "/box_map.xml");

    // Of each trick-play table in the map, where it starts and the entries
    // listed, with their text.
    std::vector<uint64_t> offsets;
    std::vector<size_t> listed;
    size_t text = 0;
    for (size_t at = xml.find("type=\"trik\""); at != std::string::npos; at = xml.find("type=\"trik\"", at + 1)) {
        const size_t box = xml.rfind("<box offset=\"", at);
        offsets.push_back(std::stoull(xml.substr(box + 13)));
        const size_t tagEnd = xml.find('>', at);
        size_t count = 0;
        if (xml[tagEnd - 1] != '/') {
            const size_t end = xml.find("</box>", tagEnd);
            for (size_t e = xml.find("<list name=\"sample[", tagEnd); e < end; e = xml.find("<list name=\"sample[", e + 1))
                ++count;
            text += end - xml.find('\n', tagEnd);
        }
        listed.push_back(count);
    }
    ASSERT_EQ(listed.size(), fragments);
    // Whole up to the table where the listing stopped, nothing after it.
    size_t stop = 0;
    while (stop < fragments && listed[stop] == entries)
        ++stop;
    ASSERT_LT(stop, fragments);
    for (size_t i = stop + 1; i < fragments; ++i)
        EXPECT_EQ(listed[i], 0u) << i;
    EXPECT_GT(stop, 128u);  // past the fragments that stay in memory
    EXPECT_LE(text, bound);

    std::vector<std::string> cuts;
    run.analyzer->VisitPreOrder([&](Parsable& item) {
        item.VisitFindings([&](const Error& e) {
            if (e.SourceToStr() == "FILE" && e.Id() == 72)
                cuts.push_back(std::to_string(e.FileOffset()) + ": " + e.AdditionalInfo());
        });
    });
    EXPECT_EQ(cuts, (std::vector<std::string>{
                        std::to_string(offsets[stop] + 12 + listed[stop]) +
                        ": [trik] box: the box maps list the entries of tables up to 2000000 bytes of text in all, "
                        "each counted as it is written: the first " +
                        std::to_string(listed[stop]) + " entries of this table of 40, and none of a table after it; "
                                                       "all are read and checked"}));
}

namespace {

// The room for all the lines of the maps of a file, lowered for a test's life.
struct MapLinesLowered {
    explicit MapLinesLowered(uint64_t bound) : m_Was(MapListing::LinesBound()) { MapListing::LinesBound() = bound; }
    ~MapLinesLowered() { MapListing::LinesBound() = m_Was; }
    uint64_t m_Was;
};

// The findings of one source and id in an analysis, as "offset: detail".
std::vector<std::string> FindingsOf(Parsable& analyzer, const std::string& source, uint32_t id)
{
    std::vector<std::string> found;
    analyzer.VisitPreOrder([&](Parsable& item) {
        item.VisitFindings([&](const Error& e) {
            if (e.SourceToStr() == source && e.Id() == id)
                found.push_back(std::to_string(e.FileOffset()) + ": " + e.AdditionalInfo());
        });
    });
    return found;
}

// The offsets of the boxes box_map.txt lists, in its order.
std::vector<uint64_t> TextMapOffsets(const std::string& txt)
{
    std::vector<uint64_t> offsets;
    std::istringstream lines(txt);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        if (line.find("] - ") != std::string::npos && colon != std::string::npos)
            offsets.push_back(std::stoull(line.substr(1, colon - 1)));
    }
    return offsets;
}

// The offsets of the boxes box_map.xml lists, in its order.
std::vector<uint64_t> XmlMapOffsets(const std::string& xml)
{
    std::vector<uint64_t> offsets;
    for (size_t at = xml.find("<box offset=\""); at != std::string::npos; at = xml.find("<box offset=\"", at + 1))
        offsets.push_back(std::stoull(xml.substr(at + 13)));
    return offsets;
}

// The box maps of an analysis's data directory.
struct BoxMaps {
    explicit BoxMaps(const std::string& dataDirectory)
        : txt(test::TempDir::Read(dataDirectory + "/box_map.txt")),
          xml(test::TempDir::Read(dataDirectory + "/box_map.xml"))
    {
    }
    // What the maps hold beside their boxes: the header of the one and the
    // root element of the other.
    uint64_t Frame() const
    {
        return txt.find("\n\n") + 2 + xml.find('\n') + 1 + (xml.size() - xml.rfind('\n', xml.size() - 2) - 1);
    }
    std::string txt;
    std::string xml;
};

}  // namespace

TEST_F(CFFAnalyzerUnit, TheMapsListEveryLineUpToABoundInAll)
{
    // Movie boxes of empty free space boxes after the movie: each box costs
    // the file eight bytes and the maps some twenty times that, a line in
    // each. The maps list the boxes in the order of the file up to the room
    // for all their lines, 18 bytes for each byte of the file (the
    // gigabyte the room has at least is lowered out of the way), which runs
    // out among boxes that have left memory: one info says at which box,
    // and no box from there on is listed in either map; the boxes before it
    // are listed as they are without the bound. What the maps hold was
    // counted against the room, and fills it.
    const uint32_t movies = 8, frees = 300;
    test::ByteWriter w;
    w.Bytes(test::BuildSampleContainer(test::SoundLayout()));
    for (uint32_t i = 0; i < movies; ++i) {
        w.Box("moov", [&] {
            for (uint32_t j = 0; j < frees; ++j)
                w.Box("free");
        });
    }
    const std::vector<uint8_t> bytes = w.Vector();
    const WholeAnalysis whole(m_Dir, "whole.uvu", bytes);
    ASSERT_EQ(whole.status, 0);
    const BoxMaps all(whole.analyzer->m_DataDirectoryPath);
    const std::vector<uint64_t> allBoxes = TextMapOffsets(all.txt);
    ASSERT_EQ(XmlMapOffsets(all.xml), allBoxes);
    EXPECT_GE(FileProperties::GlobalFileProperties().m_MapListing.LinesUsed(),
              all.txt.size() + all.xml.size() - all.Frame());

    const uint64_t room = MapListing::LINES_PER_INPUT_BYTE * bytes.size();
    ASSERT_GT(all.txt.size() + all.xml.size(), room + room / 16);
    const MapLinesLowered lowered(1);
    const WholeAnalysis run(m_Dir, "long.uvu", bytes);
    ASSERT_EQ(run.status, 0);
    const BoxMaps maps(run.analyzer->m_DataDirectoryPath);
    const std::vector<std::string> cuts = FindingsOf(*run.analyzer, "FILE", 73);
    ASSERT_EQ(cuts.size(), 1u);
    const uint64_t stop = std::stoull(cuts[0]);
    EXPECT_EQ(cuts[0], std::to_string(stop) + ": [free] box: the box maps list up to " + std::to_string(room) +
                           " bytes of text in all, each line counted as the file is read: no box from here on; all "
                           "are read and checked");
    std::vector<uint64_t> before;
    for (const uint64_t offset : allBoxes) {
        if (offset < stop)
            before.push_back(offset);
    }
    EXPECT_GT(before.size(), allBoxes.size() - size_t(movies * frees));  // among the later movie boxes
    EXPECT_LT(before.size(), allBoxes.size());
    EXPECT_EQ(TextMapOffsets(maps.txt), before);
    EXPECT_EQ(XmlMapOffsets(maps.xml), before);
    // The text map up to there is the whole one's, after the line that
    // names the input.
    const std::string listed = maps.txt.substr(maps.txt.find('\n'));
    EXPECT_TRUE(all.txt.compare(all.txt.find('\n'), listed.size(), listed) == 0);
    EXPECT_TRUE(FindingsOf(*run.analyzer, "FILE", 72).empty());

    const uint64_t counted = FileProperties::GlobalFileProperties().m_MapListing.LinesUsed();
    const uint64_t text = maps.txt.size() + maps.xml.size() - maps.Frame();
    EXPECT_GE(counted, text);
    EXPECT_GE(counted, room);
    // Past the room by no more than the movie box open where it ran out.
    EXPECT_LE(counted, room + 1000);
    EXPECT_GE(text, room * 9 / 10);
}

namespace {

// The rooms for the lines of the maps, lowered for a test's life.
struct MapRoomsLowered {
    MapRoomsLowered(uint64_t floor, uint64_t perInputByte)
        : m_Floor(MapListing::LinesBound()), m_PerInputByte(MapListing::LinesPerInputByte())
    {
        MapListing::LinesBound() = floor;
        MapListing::LinesPerInputByte() = perInputByte;
    }
    ~MapRoomsLowered()
    {
        MapListing::LinesBound() = m_Floor;
        MapListing::LinesPerInputByte() = m_PerInputByte;
    }
    uint64_t m_Floor, m_PerInputByte;
};

}  // namespace

// A film of one AAC frame per fragment: its name and the packager's
// options (none: ffmpeg's fragments).
struct OneFrameFilm {
    const char* name;
    std::vector<std::string> packaging;
};

// One test a film: each is made and analysed twice.
class CFFAnalyzerUnitFilms : public CFFAnalyzerUnit, public testing::WithParamInterface<OneFrameFilm> {};

TEST_P(CFFAnalyzerUnitFilms, RealFilmsOfOneFrameFragmentsAreListedWholeInTheRoomOfTheirSize)
{
    // A common packager's output of one AAC frame per fragment, clear and
    // protected both ways, and a common encoder's: their maps take 13 to 16
    // bytes of text for each byte of the file (silent AAC, whose frames are a
    // few bytes, the most). Each line counted at the text it writes, the maps
    // of each count what they write (but the values the second pass makes
    // of encryption records) and, the room of a gigabyte at the least
    // lowered out of the way, fit the room of the file's size whole. Counted
    // at the most each entry could take, the packager's CENC film of 2 h 10
    // min (73.6 MB) ran out of its room at 99.3 % of the file.
    SKIP_WITHOUT_FFMPEG();
    const OneFrameFilm& film = GetParam();
    if (!film.packaging.empty())
        SKIP_WITHOUT_PACKAGER();
    const std::string silence = m_Dir.File("silence.mp4");
    ASSERT_TRUE(test::Ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "20", "-c:a", "aac", "-b:a",
                              "16k", "-f", "mp4"},
                             silence));
    const std::string path = m_Dir.File(std::string("made-") + film.name + ".mp4");
    if (film.packaging.empty()) {
        ASSERT_TRUE(test::Ffmpeg({"-i", silence, "-c", "copy", "-movflags",
                                  "+frag_every_frame+empty_moov+default_base_moof", "-f", "mp4"},
                                 path));
    } else {
        std::vector<std::string> args = {"in=" + silence + ",stream=audio,output=" + path};
        args.insert(args.end(), film.packaging.begin(), film.packaging.end());
        ASSERT_EQ(test::RunProgram(test::PackagerPath(), args).status, 0);
    }
    const std::string made = test::TempDir::Read(path);
    const std::vector<uint8_t> bytes(made.begin(), made.end());
    const WholeAnalysis whole(m_Dir, film.name, bytes);
    ASSERT_EQ(whole.status, 0);
    const BoxMaps maps(whole.analyzer->m_DataDirectoryPath);
    const uint64_t text = maps.txt.size() + maps.xml.size() - maps.Frame();
    EXPECT_GT(text, 12 * bytes.size());
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_MapListing.LinesUsed(),
              text + test::RecordsCountedAtTheirLongest(maps.xml));

    const MapRoomsLowered lowered(0, MapListing::LINES_PER_INPUT_BYTE);
    const WholeAnalysis bounded(m_Dir, std::string("bounded-") + film.name, bytes);
    ASSERT_EQ(bounded.status, 0);
    EXPECT_TRUE(FindingsOf(*bounded.analyzer, "FILE", 73).empty());
    EXPECT_TRUE(FindingsOf(*bounded.analyzer, "FILE", 72).empty());
    const BoxMaps listed(bounded.analyzer->m_DataDirectoryPath);
    EXPECT_TRUE(listed.xml.substr(listed.xml.find('\n')) == maps.xml.substr(maps.xml.find('\n')));
}

const std::string FILM_KEY = "label=:key_id=00112233445566778899aabbccddeeff:key=0123456789abcdef0123456789abcdef";

INSTANTIATE_TEST_SUITE_P(
    OneFrameFragments, CFFAnalyzerUnitFilms,
    testing::Values(OneFrameFilm{"encoder.uva", {}},
                    OneFrameFilm{"clear.uva", {"--segment_duration", "2", "--fragment_duration", "0.001"}},
                    OneFrameFilm{"cenc.uva",
                                 {"--enable_raw_key_encryption", "--keys", FILM_KEY, "--protection_scheme", "cenc",
                                  "--clear_lead", "0", "--segment_duration", "2", "--fragment_duration", "0.001"}},
                    OneFrameFilm{"cbcs.uva",
                                 {"--enable_raw_key_encryption", "--keys", FILM_KEY, "--protection_scheme", "cbcs",
                                  "--clear_lead", "0", "--segment_duration", "2", "--fragment_duration", "0.001"}}),
    [](const testing::TestParamInfo<OneFrameFilm>& info) {
        const std::string name = info.param.name;
        return name.substr(0, name.find('.'));
    });

TEST_F(CFFAnalyzerUnit, TheEntriesOfSampleGroupDescriptionsAreListedAsTheEntriesOfTables)
{
    // Fragments of a sync sample group description of one-byte entries
    // each: every entry is an element of box_map.xml of its own, which the
    // maps list as they list the entries of a table, counted at the most
    // it can take. Where the room for the entries of tables runs out, in a
    // fragment that has left memory and is read again for the maps, one
    // info says where, and no entry of a later table is listed.
    const uint32_t fragments = 300, entries = 40;
    const uint64_t bound = 450000;
    test::SampleLayout layout;
    layout.fragments = fragments;
    layout.samplesPerFragment = 1;
    layout.trackFragmentEnd = [&](test::ByteWriter& w) {
        w.FullBox("sgpd", 1, 0, [&] {
            w.FourCC("sync").U32(1).U32(entries);
            for (uint32_t i = 0; i < entries; ++i)
                w.U8(0x13);
        });
    };
    const std::vector<uint8_t> bytes = test::BuildSampleContainer(layout);
    const MapTextLowered lowered(bound);
    const WholeAnalysis run(m_Dir, "long.uvu", bytes);
    ASSERT_EQ(run.status, 0);
    const std::string xml = test::TempDir::Read(run.analyzer->m_DataDirectoryPath + "/box_map.xml");

    // Of each description in the map, where it starts and its entries listed.
    std::vector<uint64_t> offsets;
    std::vector<size_t> listed;
    for (size_t at = xml.find("type=\"sgpd\""); at != std::string::npos; at = xml.find("type=\"sgpd\"", at + 1)) {
        offsets.push_back(std::stoull(xml.substr(xml.rfind("<box offset=\"", at) + 13)));
        const size_t end = xml.find("</box>", at);
        size_t count = 0;
        for (size_t e = xml.find("<SyncSampleEntry ", at); e < end; e = xml.find("<SyncSampleEntry ", e + 1))
            ++count;
        listed.push_back(count);
    }
    ASSERT_EQ(listed.size(), fragments);
    size_t stop = 0;
    while (stop < fragments && listed[stop] == entries)
        ++stop;
    ASSERT_LT(stop, fragments);
    for (size_t i = stop + 1; i < fragments; ++i)
        EXPECT_EQ(listed[i], 0u) << i;
    EXPECT_GT(stop, 128u);  // past the fragments that stay in memory
    EXPECT_LE(FileProperties::GlobalFileProperties().m_MapListing.Used(), bound);
    // Each entry listed was counted at least at the text it takes.
    const size_t one = std::string("\n        <SyncSampleEntry NALUnitType=\"19\"/>").size();
    EXPECT_GE(bound, (stop * entries + listed[stop]) * one);
    EXPECT_EQ(FindingsOf(*run.analyzer, "FILE", 72),
              (std::vector<std::string>{
                  std::to_string(offsets[stop] + 24 + listed[stop]) +
                  ": [sgpd] box: the box maps list the entries of tables up to " + std::to_string(bound) +
                  " bytes of text in all, each counted as it is written: the first " +
                  std::to_string(listed[stop]) +
                  " entries of this table of 40, and none of a table after it; all are read and checked"}));
}

TEST_F(CFFAnalyzerUnit, MovieFragmentsAreHeldToALimit)
{
    // Each movie fragment leaves some values in memory, spooled or not:
    // past the limit the box pass raises one finding that names it and
    // reads no further box; the analysis goes on with what was read and
    // writes its report. The reading stops before the first fragment past
    // the limit, so that the last fragment read is whole with its media
    // data and the count of fragments and media data finds nothing wrong.
    const size_t limit = 300;
    const std::vector<uint8_t> bytes = FragmentsWithFindings(400);
    const std::string input = m_Dir.Write("long.uvu", bytes);
    ConfigOptions options;
    options.SetFilename(input.c_str());
    options.m_OutputDirectory = m_Dir.Path();
    ASSERT_TRUE(options.CreateActiveBitReader(false));
    CFFAnalyzer analyzer(options);
    analyzer.m_MovieFragmentLimit = limit;
    testing::internal::CaptureStdout();
    EXPECT_EQ(analyzer.Analyze(), 0);
    testing::internal::GetCapturedStdout();
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    EXPECT_EQ(registry.m_MovieFragmentBoxes.size(), limit);
    EXPECT_EQ(registry.m_MediaDataBoxes.size(), limit);
    // The reading stopped where the first fragment past the limit starts.
    const std::vector<test::FileBox> moofs =
        test::BoxesAt(test::WalkBoxes(std::string(bytes.begin(), bytes.end())), "moof");
    const uint64_t stop = moofs[limit].offset;
    std::vector<std::string> limits;
    for (const Error& e : analyzer.Errors()) {
        if (e.SourceToStr() == "FILE" && (e.Id() == 5 || e.Id() == 27 || e.Id() == 28))
            limits.push_back(std::to_string(e.Id()) + "@" + std::to_string(e.FileOffset()) + ": " +
                             e.AdditionalInfo());
    }
    EXPECT_EQ(limits, (std::vector<std::string>{"5@" + std::to_string(stop) + ": more than " +
                                                std::to_string(limit) +
                                                " [moof] boxes, each of which leaves values in memory; the file is "
                                                "not read from here on"}));
    EXPECT_EQ(ReportsIn(DataDirectory(m_Dir.Path())).size(), 1u);
}

namespace {

// The lines of box_map.txt in `data` that name a box of `type`.
size_t MapLinesOf(const std::string& data, const std::string& type)
{
    const std::string map = test::TempDir::Read(data + "/box_map.txt");
    size_t lines = 0;
    for (size_t at = map.find("[" + type + "]"); at != std::string::npos; at = map.find("[" + type + "]", at + 1))
        ++lines;
    return lines;
}

}  // namespace

TEST_F(CFFAnalyzerUnit, BoxesBetweenLiveSegmentsLeaveMemoryAsFragmentsDo)
{
    // The boxes that stand between the fragments of segments laid end to end
    // leave memory as the fragments do: however many segments the file has,
    // as many top-level items stay in memory, and the bound on the boxes in
    // memory (lowered here below the boxes of either file, above those of
    // the first 256 top-level boxes and of the 256 that wait to leave
    // together) is never met. The whole file is read, mapped and reported
    // on, as the same file parsed in memory is.
    const size_t bound = 2000;
    std::vector<size_t> kept;
    for (uint32_t segments : {300u, 900u}) {
        SCOPED_TRACE(segments);
        const std::vector<uint8_t> bytes = test::ConcatenatedSegments(segments);
        std::vector<std::string> expected;
        std::string expectedXml, expectedTxt;
        {
            test::ParsedFile file(bytes);
            ASSERT_TRUE(file.Pass2());
            expected = TopLevelFindings(file.Analyzer());
            expectedXml = test::Written([&](FILE* f) { file.Analyzer().XmlNode(f, 0); });
            expectedTxt = test::Written([&](FILE* f) {
                for (Box* box : file.Boxes())
                    file.Analyzer().MapBox(box, f, 0);
            });
        }
        test::TempDir dir;
        std::unique_ptr<BoxBoundLowered> lowered;
        const WholeAnalysis whole(dir, "live.uvu", bytes, [&](ConfigOptions&, CFFAnalyzer&) {
            lowered = std::make_unique<BoxBoundLowered>(Box::LiveCount() + bound);
        });
        CFFAnalyzer& analyzer = *whole.analyzer;
        EXPECT_EQ(whole.status, 0);
        kept.push_back(analyzer.Children().size());
        EXPECT_EQ(ReadingLimitsOf(analyzer), std::vector<std::string>());
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_MovieFragmentBoxes.size(), segments);
        const std::string data = DataDirectory(dir.Path());
        for (const char* type : {"styp", "sidx", "prft", "emsg", "skip", "moof", "mdat"})
            EXPECT_EQ(MapLinesOf(data, type), segments) << type;
        EXPECT_EQ(TopLevelFindings(analyzer), expected);
        ExpectMapsOfTheParseInMemory(data, expectedXml, expectedTxt);
        EXPECT_EQ(ReportsIn(data).size(), 1u);
    }
    EXPECT_EQ(kept[0], kept[1]);
    EXPECT_LT(kept[1], bound);
}

TEST_F(CFFAnalyzerUnit, CrowdedFragmentsAreHeldToALimit)
{
    // One movie fragment crowded with track fragments, or with runs in one
    // track fragment: the analysis keeps no more of its boxes than the
    // bound, says once where it stopped reading it, goes on with the media
    // data after it and writes its report.
    const size_t limit = Box::MAX_BOXES_IN_ONE_TREE;
    struct Case {
        const char* name;
        uint32_t count;
        bool runs;
    };
    const Case cases[] = {
        {"track fragments", uint32_t(limit / 2), false},  // a header and a run in each
        {"runs", uint32_t(limit + limit / 2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        test::WriteSampleMovie(w, test::SoundLayout());
        const uint64_t moof = w.Size();
        test::WriteCrowdedFragment(w, test::OneSampleFragment(1, 1, 0, 4), c.count, c.runs);

        test::TempDir dir;
        const size_t before = Box::LiveCount();
        const WholeAnalysis whole(dir, "crowded.uvu", w.Vector());
        // The bound, and the few boxes of the movie box and around the fragment.
        EXPECT_LT(Box::LiveCount() - before, limit + 40);
        std::vector<std::string> limits;
        whole.analyzer->VisitPreOrder([&](Parsable& item) {
            for (const Error& e : item.Errors()) {
                if (e.SourceToStr() == "FILE" && e.Id() == 5)
                    limits.push_back(e.AdditionalInfo());
            }
        });
        EXPECT_EQ(limits, (std::vector<std::string>{"[moof] box holds more than " + std::to_string(limit) +
                                                    " boxes, which are in memory together while it is read; the "
                                                    "rest of it is not read"}));
        // The top-level boxes as the box map lists them (a tree may have
        // left memory): "[type]@offset".
        std::vector<std::string> types;
        std::istringstream map(test::TempDir::Read(DataDirectory(dir.Path()) + "/box_map.txt"));
        for (std::string line; std::getline(map, line);) {
            const size_t colon = line.find(": [");
            if (line.size() > 17 && colon == 17)
                types.push_back(line.substr(colon + 3, 4) + "@" + std::to_string(std::stoull(line.substr(1, 16))));
        }
        ASSERT_EQ(types.size(), 4u);
        EXPECT_EQ(types[2], "moof@" + std::to_string(moof));
        EXPECT_EQ(types[3].substr(0, 5), "mdat@");
        EXPECT_EQ(ReportsIn(DataDirectory(dir.Path())).size(), 1u);
    }
}

TEST_F(CFFAnalyzerUnit, SpooledFragmentsKeepTheirFindingsInTreeOrder)
{
    // The findings and map lines of fragments whose trees left memory reach
    // the maps and the walks over the findings (report, summaries, verbose
    // listing, package and MPD sections) as those of the same tree parsed in
    // memory do, in order.
    const std::vector<uint8_t> bytes = FragmentsWithFindings(200);
    std::vector<std::string> expected;
    std::string expectedListing, expectedXml, expectedTxt;
    {
        test::ParsedFile file(bytes);
        ASSERT_TRUE(file.Pass2());
        expected = TopLevelFindings(file.Analyzer());
        expectedListing = VerboseListing(file.Analyzer(), file.Options());
        expectedXml = test::Written([&](FILE* f) { file.Analyzer().XmlNode(f, 0); });
        expectedTxt = test::Written([&](FILE* f) {
            for (Box* box : file.Boxes())
                file.Analyzer().MapBox(box, f, 0);
        });
    }
    ASSERT_GT(expected.size(), 800u);

    WholeAnalysis whole(m_Dir, "findings.uvu", bytes);
    EXPECT_EQ(TopLevelFindings(*whole.analyzer), expected);
    EXPECT_EQ(VerboseListing(*whole.analyzer, whole.options), expectedListing);
    // The later fragments stand in a few runs of spooled boxes.
    EXPECT_LT(whole.analyzer->Children().size(), 300u);
    ExpectMapsOfTheParseInMemory(DataDirectory(m_Dir.Path()), expectedXml, expectedTxt);
}

namespace {

// The part of a report that lists its findings.
std::string ListedFindingsOf(const std::string& report)
{
    const size_t begin = report.find("  <Messages>");
    const size_t end = report.find("  </Messages>");
    return begin == std::string::npos || end == std::string::npos ? std::string() : report.substr(begin, end - begin);
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

}  // namespace

TEST_F(CFFAnalyzerUnit, FindingsOfTheStreamsWaitOutsideMemoryAndAreAllListed)
{
    // No access unit of the video stream has its delimiter: with -x a
    // finding per sample on the analysis itself, which stays in memory to
    // the end. Past a number of findings held in memory (lowered here to a
    // fraction of them) they wait in a file of the data directory: the
    // report lists every one, as a run that holds them all does, and no
    // more than that number are in memory at a time.
    test::SampleLayout layout;
    layout.fragments = 30;
    layout.samplesPerFragment = 10;
    const std::vector<uint8_t> bytes = test::BuildSampleContainer(layout);
    const uint64_t bound = 64;
    const auto demux = [](ConfigOptions& options, CFFAnalyzer&) { options.m_Demux = true; };

    std::string expected;
    {
        test::TempDir dir;
        const WholeAnalysis whole(dir, "film.uvu", bytes, demux);
        expected = ListedFindingsOf(test::TempDir::Read(ReportsIn(DataDirectory(dir.Path())).at(0)));
    }
    EXPECT_EQ(Occurrences(expected, "error_code=\"AVCE.22\""), 300u);
    EXPECT_EQ(Occurrences(expected, "error_code=\"FILE.70\""), 0u);

    const uint64_t before = Parsable::FindingsHeld();
    test::TempDir dir;
    const WholeAnalysis whole(dir, "film.uvu", bytes, [&](ConfigOptions& options, CFFAnalyzer& analyzer) {
        demux(options, analyzer);
        FileProperties::GlobalFileProperties().m_ListedFindings =
            ListedFindings(ListedFindings::PER_KIND, ListedFindings::REPORT_BYTES, bound);
    });
    EXPECT_LE(Parsable::FindingsHeld() - before, bound);
    EXPECT_LT(whole.analyzer->Errors().size(), bound);
    EXPECT_EQ(ListedFindingsOf(test::TempDir::Read(ReportsIn(DataDirectory(dir.Path())).at(0))), expected);
    FileProperties::GlobalFileProperties().m_ListedFindings = ListedFindings();
}

namespace {

// A box of one type that a spooled fragment's tree may hold, written so that
// its reading finds something: a finding in either pass, or a fact filed in
// the registry.
struct SpoolableBox {
    const char* type;
    std::function<void(test::ByteWriter&)> write;
};

const SpoolableBox SPOOLABLE_BOXES[] = {
    // A number that goes back, in a box of the wrong parent.
    {"mfhd", [](test::ByteWriter& w) { w.FullBox("mfhd", 0, 0, [&] { w.U32(7); }); }},
    // A track fragment inside the track fragment, counted as one of the track's.
    {"traf",
     [](test::ByteWriter& w) {
         w.Box("traf", [&] {
             w.FullBox("tfhd", 0, 0x020000, [&] { w.U32(1); });
             w.FullBox("tfdt", 1, 0, [&] { w.U64(0); });
         });
     }},
    // A second header, with a base data offset.
    {"tfhd", [](test::ByteWriter& w) { w.FullBox("tfhd", 0, 0x000001, [&] { w.U32(1).U64(0); }); }},
    // A second decode time, of version 0.
    {"tfdt", [](test::ByteWriter& w) { w.FullBox("tfdt", 0, 0, [&] { w.U32(5); }); }},
    // A second run, of sizes only.
    {"trun", [](test::ByteWriter& w) { w.FullBox("trun", 1, 0x000200, [&] { w.U32(2).U32(10).U32(20); }); }},
    // A reserved dependency level.
    {"trik", [](test::ByteWriter& w) { w.FullBox("trik", 0, 0, [&] { w.U8(0x3F).U8(0x40); }); }},
    // Two entries, each of a sample delta other than 1 and a reserved field set.
    {"subs",
     [](test::ByteWriter& w) {
         w.FullBox("subs", 0, 0, [&] {
             w.U32(2);
             for (int i = 0; i < 2; ++i)
                 w.U32(2).U16(1).U16(10).U8(0).U8(0).U32(1);
         });
     }},
    // A configuration record with bytes after it.
    {"avcn",
     [](test::ByteWriter& w) {
         w.Box("avcn", [&] { w.U8(1).U8(0x42).U8(0xC0).U8(0x1E).U8(0xFF).U8(0xE0).U8(0).U8(9).U8(9).U8(9); });
     }},
    {"senc", [](test::ByteWriter& w) { w.FullBox("senc", 0, 0, [&] { w.U32(1).Zeros(8); }); }},
    {"saiz", [](test::ByteWriter& w) { w.FullBox("saiz", 0, 0, [&] { w.U8(8).U32(1); }); }},
    {"saio", [](test::ByteWriter& w) { w.FullBox("saio", 0, 0, [&] { w.U32(1).U32(100); }); }},
    // More samples grouped than the fragment has.
    {"sbgp",
     [](test::ByteWriter& w) { w.FullBox("sbgp", 0, 0, [&] { w.FourCC("seig").U32(1).U32(9).U32(0x10002); }); }},
    {"sgpd",
     [](test::ByteWriter& w) {
         w.FullBox("sgpd", 1, 0, [&] { w.FourCC("seig").U32(20).U32(1).U8(0).U8(0).U8(1).U8(8).Zeros(16); });
     }},
    // Counted towards the room for DRM, outside the movie box.
    {"pssh", [](test::ByteWriter& w) { w.FullBox("pssh", 0, 0, [&] { w.Zeros(16).U32(2).U16(0); }); }},
    {"free", [](test::ByteWriter& w) { w.Box("free", [&] { w.Zeros(4); }); }},
};

}  // namespace

TEST_F(CFFAnalyzerUnit, EveryBoxTypeThatASpooledTreeHoldsReadsTheSameWhenReadAgain)
{
    // A fragment whose tree leaves memory is read twice: in the box pass,
    // and again (as a replay, which raises and files nothing) for its second
    // pass, taking back what its first reading found. For each type that
    // such a tree may hold, the later fragments of a long file hold one more
    // box of it: the findings, the maps and what the registry holds after
    // both passes are those of the same file parsed once in memory.
    std::set<std::string> types;
    for (const SpoolableBox& box : SPOOLABLE_BOXES)
        types.insert(box.type);
    std::set<std::string> listed;
    for (uint32_t type : CFFAnalyzer::SpoolableInnerTypes())
        listed.insert(Box::BoxTypeToString(type));
    EXPECT_EQ(types, listed);

    // The first 256 top-level boxes stay in memory; the last fragments are spooled.
    const uint32_t fragments = 132;
    for (const SpoolableBox& box : SPOOLABLE_BOXES) {
        SCOPED_TRACE(box.type);
        test::SampleLayout layout;
        layout.fragments = fragments;
        layout.samplesPerFragment = 2;
        uint32_t fragment = 0;
        layout.trackFragmentEnd = [&](test::ByteWriter& w) {
            if (++fragment > fragments - 4)
                box.write(w);
        };
        const std::vector<uint8_t> bytes = test::BuildSampleContainer(layout);

        const ParseInMemory expected(bytes);
        ASSERT_TRUE(expected.passed);
        size_t afterPass1 = 0, children = 0;
        ExpectTheParseInMemory(expected, bytes, afterPass1, children);
        EXPECT_LT(children, 2 * fragments);
    }
}

// In a child process, the box pass of the .uvu file at `input`, then
// `change` (which may go on with the analysis), then `reading` as a run of
// its own: the run must end as one whose input changed. In a child process:
// a fault of a read of the input stays noted for the rest of it.
void ExpectTheRunToEndAsChanged(const test::TempDir& dir, const std::string& input,
                                const std::function<bool(CFFAnalyzer&)>& change,
                                const std::function<void(CFFAnalyzer&)>& reading)
{
    EXPECT_EXIT(
        {
            InputMappings::GuardReads();
            if (std::freopen("/dev/null", "w", stdout) == nullptr)
                std::_Exit(3);
            BoxPass pass(dir, input);
            if (!pass.parsed || !change(*pass.analyzer))
                std::_Exit(4);
            std::_Exit(StatusOfRun([&] {
                reading(*pass.analyzer);
                return 5;
            }) & 0xFF);
        },
        testing::ExitedWithCode(255), "^Input file changed during the analysis: " + input + "\n$");
}

// A long file cut short after its box pass: the fragments that left memory
// are read again for their second pass and read zeros past the cut. That is
// the input having changed, which ends the run in the one message for it,
// not a box that "reads differently the second time" as if the analysis had
// gone wrong.
TEST(CFFAnalyzerDeathTest, AFileCutBeforeItsFragmentsAreReadAgainEndsTheRunAsChanged)
{
    test::TempDir dir;
    const std::vector<uint8_t> bytes = FragmentsWithFindings(1200);
    const std::string input = dir.Write("long.uvu", bytes);
    ExpectTheRunToEndAsChanged(
        dir, input, [&](CFFAnalyzer&) { return ::truncate(input.c_str(), off_t(bytes.size() / 2)) == 0; },
        [](CFFAnalyzer& analyzer) { analyzer.ParsePass2(); });
}

// A fragment read again for a walk of its samples after its passes (the
// track files of -x, the subtitle documents of -u) is held against its first
// reading: one written over in place since, with its modification time put
// back so that only its bytes tell, is an input that changed.
TEST(CFFAnalyzerDeathTest, AFragmentWrittenOverBeforeAWalkReadsItAgainEndsTheRunAsChanged)
{
    test::TempDir dir;
    const std::string input = dir.Write("long.uvu", FragmentsWithFindings(300));
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    // The last fragment, whose tree is in the spool after the passes: its
    // sequence number.
    ExpectTheRunToEndAsChanged(
        dir, input,
        [&](CFFAnalyzer& analyzer) {
            if (!analyzer.ParsePass2())
                return false;
            analyzer.FinishSpooledBoxes();
            const size_t last = registry.m_MovieFragmentBoxes.size() - 1;
            return registry.m_MovieFragmentBoxes[last] == nullptr &&
                   test::Overwrite(input, registry.MovieFragment(last).m_ByteOffset + 20, test::BigEndian32(999999),
                                   true);
        },
        [&](CFFAnalyzer& analyzer) { analyzer.MovieFragmentTree(registry.m_MovieFragmentBoxes.size() - 1); });
}

namespace {

// The file type box with another minor version, which a movie box's
// reading looks at.
void WriteFileType(test::ByteWriter& w, uint32_t minorVersion)
{
    w.Box("ftyp", [&] { w.FourCC("ccff").U32(minorVersion).FourCC("ccff").FourCC("uvvu").FourCC("cfd1"); });
}

}  // namespace

TEST_F(CFFAnalyzerUnit, LaterMovieBoxesLeaveMemoryWithTheirFindingsAndMaps)
{
    // Movie boxes after the first, of empty 'free' boxes that each get a
    // finding: their trees leave memory as fragments do once the boxes in
    // memory are many, whatever their number, and come back for their
    // second pass and maps as they were. A file type box between them
    // changes the brand, which their maps show as it was when each was read.
    const uint32_t movies = 24;
    const uint32_t frees = 3000;
    test::ByteWriter w;
    test::WriteSampleMovie(w, test::SoundLayout(1));
    for (uint32_t i = 0; i < movies; ++i) {
        if (i == movies - 4)
            WriteFileType(w, 199);
        w.Box("moov", [&] {
            for (uint32_t j = 0; j < frees; ++j)
                w.Box("free");
        });
    }
    const std::vector<uint8_t> bytes = w.Vector();

    const ParseInMemory expected(bytes);
    ASSERT_TRUE(expected.passed);
    size_t frees2 = 0;
    for (const std::string& finding : expected.findings)
        frees2 += finding.rfind("free.2@", 0) == 0;
    EXPECT_EQ(frees2, size_t(movies) * frees);
    EXPECT_NE(expected.xml.find("ainf_count"), std::string::npos);
    EXPECT_NE(expected.xml.find("coin_count"), std::string::npos);

    size_t afterPass1 = 0, children = 0;
    ExpectTheParseInMemory(expected, bytes, afterPass1, children);
    // Those read before the boxes in memory were many (16,384), of the 72,000 read.
    EXPECT_LT(afterPass1, 16384u + 2 * frees);
    EXPECT_LT(children, size_t(movies));
}

TEST_F(CFFAnalyzerUnit, TheBoxesOfTreesThatStayInMemoryAreBoundedInAll)
{
    // Movie boxes of track boxes stay in memory whatever their number: past
    // the bound on the boxes in memory in all, the reading of the one being
    // read stops with one finding where it stopped, the file is read no
    // further, and the analysis ends with its report. A fragment whose
    // reading stopped there stays in memory too: its second pass reads it
    // as it was read.
    const size_t bound = 2000;
    const BoxBoundLowered lowered(Box::LiveCount() + bound);
    struct Case {
        const char* name;
        std::function<void(test::ByteWriter&)> crowded;  // written again and again after the movie
        const char* stopped;                             // the type of the last box read
    };
    const Case cases[] = {
        {"movie boxes of tracks",
         [](test::ByteWriter& w) {
             w.Box("moov", [&] {
                 for (int i = 0; i < 300; ++i)
                     w.Box("trak");
             });
         },
         "moov"},
        {"a fragment past the first top-level boxes",
         [](test::ByteWriter& w) {
             // Past the first 256 top-level boxes, which stay in memory.
             for (int i = 0; i < 256; ++i)
                 w.Box("free");
             w.Box("moov", [&] {
                 for (int i = 0; i < 1500; ++i)
                     w.Box("trak");
             });
             w.Box("moof", [&] {
                 for (int i = 0; i < 400; ++i)
                     w.Box("free");
             });
         },
         "moof"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        test::WriteSampleMovie(w, test::SoundLayout(1));
        for (int i = 0; i < 10; ++i)
            c.crowded(w);
        test::TempDir dir;
        const WholeAnalysis whole(dir, "crowded.uvu", w.Vector());
        CFFAnalyzer& analyzer = *whole.analyzer;
        std::vector<std::string> limits;
        analyzer.VisitPreOrder([&](Parsable& item) {
            for (const Error& e : item.Errors()) {
                if (e.SourceToStr() == "FILE" && e.Id() == 5)
                    limits.push_back(e.AdditionalInfo());
            }
        });
        EXPECT_EQ(limits, (std::vector<std::string>{
                              "more than " + std::to_string(Box::BoxesInMemoryBound()) +
                              " boxes in memory together, in the trees that cannot leave it; the file is not read "
                              "from here on"}));
        const Box* last = dynamic_cast<const Box*>(analyzer.Children().back());
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(Box::BoxTypeToString(last->Type()), c.stopped);
        EXPECT_TRUE(last->StoppedAtMemoryBound());
        EXPECT_LT(last->EndByteOffset(), w.Size());
        EXPECT_EQ(ReportsIn(DataDirectory(dir.Path())).size(), 1u);
    }
}

TEST_F(CFFAnalyzerUnit, TheBoundOnBoxesInMemoryStopsTheReadingWhereAFragmentEnds)
{
    // Fragments that cannot leave memory (each holds a box of a kind that
    // stays) until the boxes in memory meet their bound, at each place of a
    // fragment in turn: inside the fragment's tree, right after it, or
    // after its media data. The reading stops after the media data of the
    // last fragment read, so that the count of fragments and media data
    // finds nothing wrong, and the bound tells once where it stopped.
    test::SampleLayout layout;
    layout.fragments = 200;
    layout.samplesPerFragment = 1;
    layout.trackFragmentEnd = [](test::ByteWriter& w) { w.FullBox("pdin", 0, 0, [] {}); };
    const std::vector<uint8_t> bytes = test::BuildSampleContainer(layout);
    std::set<size_t> fragmentsRead;
    for (size_t past = 0; past < 10; ++past) {
        SCOPED_TRACE(past);
        std::unique_ptr<BoxBoundLowered> lowered;
        test::TempDir dir;
        const WholeAnalysis whole(dir, "stays.uvu", bytes, [&](ConfigOptions&, CFFAnalyzer&) {
            lowered = std::make_unique<BoxBoundLowered>(Box::LiveCount() + 600 + past);
        });
        const FileProperties& registry = FileProperties::GlobalFileProperties();
        EXPECT_EQ(registry.m_MovieFragmentBoxes.size(), registry.m_MediaDataBoxes.size());
        EXPECT_LT(registry.m_MovieFragmentBoxes.size(), layout.fragments);
        fragmentsRead.insert(registry.m_MovieFragmentBoxes.size());
        size_t counts = 0;
        whole.analyzer->VisitPreOrder([&](Parsable& item) {
            item.VisitFindings([&](const Error& e) {
                counts += e.SourceToStr() == "FILE" && (e.Id() == 27 || e.Id() == 28);
            });
        });
        EXPECT_EQ(counts, 0u);
        EXPECT_EQ(ReadingLimitsOf(*whole.analyzer).size(), 1u);
        EXPECT_EQ(ReportsIn(DataDirectory(dir.Path())).size(), 1u);
    }
    // The bounds met the fragments at more than one place.
    EXPECT_GT(fragmentsRead.size(), 1u);
}
