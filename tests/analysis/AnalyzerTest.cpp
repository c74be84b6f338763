#include "analysis/Analyzer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/InputDigest.h"
#include "core/ReadAhead.h"
#include "core/Utilities.h"
#include "support/Sha1.h"
#include "support/TempDir.h"
#include "support/Threads.h"

namespace {

const uint32_t FILE_ = fourCC('F', 'I', 'L', 'E');
const uint32_t BOX_ = fourCC('B', 'O', 'X', ' ');

const std::string YELLOW = "\x1b[1;40;33m";
const std::string RED = "\x1b[1;40;31m";
const std::string NORMAL = "\x1b[0m";

class TestAnalyzer : public Analyzer {
public:
    explicit TestAnalyzer(ConfigOptions& settings = ConfigOptions::GlobalConfigOptions())
        : Analyzer(settings, "analyzer", nullptr)
    {
    }
    bool Parse() override { return true; }
};

// A parsed item that is not a box.
class Item : public Parsable {
public:
    Item(const char* name, Parsable* parent) : Parsable(nullptr, name, parent) { parent->Children().push_back(this); }
    bool Parse() override { return true; }
};

Error Finding(uint32_t source, unsigned id, Severity severity, const char* detail, uint64_t offset = 0)
{
    return Error(source, id, severity, offset, "%s", detail);
}

// Everything written to a stream while `write` runs with it.
template <class Write>
std::string WrittenTo(Write write)
{
    std::ostringstream stream;
    write(stream);
    return stream.str();
}

class AnalyzerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ConfigOptions& settings = Settings();
        settings.SetColorOutput(false);
        settings.SetDefaultMessageLevel(MESSAGE_LEVEL_ERROR);
        settings.m_Verbose = false;
        settings.m_SkipSubdirectory = false;
        settings.m_Debug = false;
        FileProperties::GlobalFileProperties().Reset();
    }
    static ConfigOptions& Settings() { return ConfigOptions::GlobalConfigOptions(); }
};

TEST_F(AnalyzerTest, ConstructedAsTheRootOfTheTree)
{
    ConfigOptions own;
    TestAnalyzer analyzer(own);
    EXPECT_EQ(analyzer.m_Options, &own);
    EXPECT_EQ(analyzer.Name(), "analyzer");
    EXPECT_EQ(analyzer.Parent(), nullptr);
    EXPECT_EQ(analyzer.Reader(), nullptr);
    EXPECT_TRUE(analyzer.m_DataDirectoryName.empty());
    EXPECT_TRUE(analyzer.m_DataDirectoryPath.empty());
    EXPECT_EQ(analyzer.Analyze(), 0);
}

// ---------------------------------------------------------------------------
// Verbose listing

// The analyzer holds a warning and an info; its first child an error and a
// warning, with a grandchild holding a warning; its second child nothing.
struct ListingTree {
    TestAnalyzer analyzer;
    Item* first;
    Item* grandchild;
    Item* second;
    Error ownWarning = Finding(FILE_, 5, SEVERITY_WARNING, "own warning");
    Error ownInfo = Finding(FILE_, 6, SEVERITY_INFO, "own info");
    Error childError = Finding(FILE_, 2, SEVERITY_ERROR, "child error", 17);
    Error childWarning = Finding(FILE_, 3, SEVERITY_WARNING, "child warning");
    Error deepWarning = Finding(FILE_, 4, SEVERITY_WARNING, "deep warning");

    ListingTree()
    {
        first = new Item("first", &analyzer);
        grandchild = new Item("grandchild", first);
        second = new Item("second", &analyzer);
        analyzer.AddError(ownWarning);
        analyzer.AddError(ownInfo);
        first->AddError(childError);
        first->AddError(childWarning);
        grandchild->AddError(deepWarning);
    }
};

std::string Line(const std::string& colour, const Error& error, const std::string& normal)
{
    return colour + error.FormatText() + normal + "\n";
}

TEST_F(AnalyzerTest, VerboseListingFollowsTheMessageLevel)
{
    struct Case {
        const char* name;
        MessageLevel level;
        bool colour;
        bool recurse;
        bool withOwnFindings;
        int printed;
        // Builds the expected text from the tree's findings.
        std::string (*expected)(const ListingTree&);
    };
    const Case cases[] = {
        // At level error warnings are left out, errors and infos shown; only a
        // printed error is followed by a separator.
        {"error", MESSAGE_LEVEL_ERROR, false, true, true, 2,
         [](const ListingTree& t) { return Line("", t.ownInfo, "") + Line("", t.childError, "") + "\n"; }},
        // The default level governs the analyzer only: items that are not
        // boxes still list at level error.
        {"warning", MESSAGE_LEVEL_WARNING, false, true, true, 3,
         [](const ListingTree& t) {
             return Line("", t.ownWarning, "") + Line("", t.ownInfo, "") + Line("", t.childError, "") + "\n";
         }},
        {"info", MESSAGE_LEVEL_INFO, false, true, true, 3,
         [](const ListingTree& t) {
             return Line("", t.ownWarning, "") + Line("", t.ownInfo, "") + "\n" + Line("", t.childError, "") + "\n";
         }},
        // At level info the separator follows even when nothing was printed.
        {"info without findings", MESSAGE_LEVEL_INFO, false, false, false, 0,
         [](const ListingTree&) { return std::string("\n"); }},
        {"error without findings", MESSAGE_LEVEL_ERROR, false, false, false, 0,
         [](const ListingTree&) { return std::string(); }},
        {"no recursion", MESSAGE_LEVEL_WARNING, false, false, true, 2,
         [](const ListingTree& t) { return Line("", t.ownWarning, "") + Line("", t.ownInfo, ""); }},
        // Colour: warnings yellow, errors and infos alike red; the separator is
        // the normal escape twice.
        {"colour", MESSAGE_LEVEL_INFO, true, true, true, 3,
         [](const ListingTree& t) {
             return Line(YELLOW, t.ownWarning, NORMAL) + Line(RED, t.ownInfo, NORMAL) + NORMAL + NORMAL + "\n" +
                    Line(RED, t.childError, NORMAL) + NORMAL + NORMAL + "\n";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileProperties::GlobalFileProperties().Reset();
        Settings().SetDefaultMessageLevel(c.level);
        Settings().SetColorOutput(c.colour);
        ListingTree tree;
        if (!c.withOwnFindings)
            tree.analyzer.Errors().clear();
        const std::string text =
            WrittenTo([&](std::ostream& f) { tree.analyzer.PrintErrors(&tree.analyzer, f, c.recurse); });
        EXPECT_EQ(text, c.expected(tree));
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_PrintedMessageCount, unsigned(c.printed));
    }
}

TEST_F(AnalyzerTest, VerboseLineIsTheFindingTextBetweenColours)
{
    Settings().SetColorOutput(true);
    TestAnalyzer analyzer;
    Item* item = new Item("item", &analyzer);
    item->AddError(Error(FILE_, 2, SEVERITY_ERROR, 0x1f, "Failed to open directory %s", "/nowhere"));
    const std::string text = WrittenTo([&](std::ostream& f) { analyzer.PrintErrors(item, f, false); });
    EXPECT_EQ(text,
              "\x1b[1;40;31mError: output directory does not exist\n"
              "  file offset: 31 (0x1f)\n"
              "  Error: [FILE].2\n"
              "  spec: No Specification\n"
              "  section: <none>\n"
              "  additional info: Failed to open directory /nowhere\n"
              "\x1b[0m\n"
              "\x1b[0m\x1b[0m\n");
}

TEST_F(AnalyzerTest, ListingOfNoItemPrintsNothing)
{
    TestAnalyzer analyzer;
    Settings().SetDefaultMessageLevel(MESSAGE_LEVEL_INFO);
    EXPECT_EQ(WrittenTo([&](std::ostream& f) { analyzer.PrintErrors(nullptr, f, true); }), "");
}

// ---------------------------------------------------------------------------
// Report messages and counting

TEST_F(AnalyzerTest, ReportMessagesInTreeOrderAtOneDepth)
{
    ListingTree tree;
    std::ostringstream report;
    tree.analyzer.PrintErrorXml(&tree.analyzer, report, 2);
    std::ostringstream expected;
    for (const Error* e : {&tree.ownWarning, &tree.ownInfo, &tree.childError, &tree.childWarning, &tree.deepWarning})
        e->FormatXml(expected, 2);
    EXPECT_EQ(report.str(), expected.str());
    EXPECT_NE(report.str().find("\n    <error file_offset=\"17\""), std::string::npos);
}

TEST_F(AnalyzerTest, CountsKeepTheFirstInstanceInPreOrder)
{
    TestAnalyzer analyzer;
    Item* child = new Item("child", &analyzer);
    Item* grandchild = new Item("grandchild", child);
    Item* sibling = new Item("sibling", &analyzer);
    grandchild->AddError(Finding(FILE_, 5, SEVERITY_WARNING, "second"));
    sibling->AddError(Finding(FILE_, 5, SEVERITY_WARNING, "third"));
    child->AddError(Finding(FILE_, 5, SEVERITY_WARNING, "first"));
    child->AddError(Finding(FILE_, 5, SEVERITY_ERROR, "an error of the same kind"));
    analyzer.AddError(Finding(FILE_, 7, SEVERITY_INFO, "info"));

    ErrorCountMap errors, warnings;
    analyzer.MapParsableErrors(&analyzer, errors, warnings);
    ASSERT_EQ(warnings.size(), 2u);
    const auto kind5 = warnings.find(Finding(FILE_, 5, SEVERITY_WARNING, ""));
    ASSERT_NE(kind5, warnings.end());
    EXPECT_EQ(kind5->second, 3u);
    EXPECT_EQ(kind5->first.AdditionalInfo(), "first");
    EXPECT_EQ(warnings.count(Finding(FILE_, 7, SEVERITY_INFO, "")), 1u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.begin()->second, 1u);
}

// ---------------------------------------------------------------------------
// Summaries

// Built so that tree order differs from (source, id) order: the maps, not the
// tree, decide the order of the blocks.
struct SummaryTree {
    TestAnalyzer analyzer;
    Error warn5First = Finding(FILE_, 5, SEVERITY_WARNING, "first of three", 100);
    Error warn3 = Finding(FILE_, 3, SEVERITY_WARNING, "single warning");
    Error info7 = Finding(FILE_, 7, SEVERITY_INFO, "an info");
    Error box4 = Finding(BOX_, 4, SEVERITY_WARNING, "box warning");
    Error err2First = Finding(FILE_, 2, SEVERITY_ERROR, "first error");
    Error err1 = Finding(FILE_, 1, SEVERITY_ERROR, "other error");

    SummaryTree()
    {
        Item* a = new Item("a", &analyzer);
        Item* b = new Item("b", a);
        Item* c = new Item("c", &analyzer);
        analyzer.AddError(info7);
        a->AddError(warn5First);
        a->AddError(err2First);
        b->AddError(Finding(FILE_, 5, SEVERITY_WARNING, "second of three", 200));
        b->AddError(warn3);
        c->AddError(Finding(FILE_, 5, SEVERITY_WARNING, "third of three", 300));
        c->AddError(box4);
        c->AddError(Finding(FILE_, 2, SEVERITY_ERROR, "second error"));
        c->AddError(err1);
    }
};

std::string Block(const std::string& colour, unsigned count, const char* kind, const Error& e,
                  const std::string& normal)
{
    return colour + "Found " + std::to_string(count) + (count == 1 ? " instance" : " instances") + " of " + kind +
           ":\n" + e.FormatText() + normal + "\n\n";
}

TEST_F(AnalyzerTest, SummariesOneBlockPerKindInSourceAndIdOrder)
{
    for (const bool colour : {false, true}) {
        SCOPED_TRACE(colour ? "colour" : "plain");
        Settings().SetColorOutput(colour);
        const std::string y = colour ? YELLOW : "", r = colour ? RED : "", n = colour ? NORMAL : "";
        SummaryTree tree;
        ErrorCountMap warnings, errors;
        testing::internal::CaptureStdout();
        tree.analyzer.OutputErrors(warnings, errors);
        const std::string out = testing::internal::GetCapturedStdout();
        // 'BOX ' sorts before 'FILE'; infos are among the warnings.
        const std::string expected = Block(y, 1, "warning", tree.box4, n) + Block(y, 1, "warning", tree.warn3, n) +
                                     Block(y, 3, "warning", tree.warn5First, n) +
                                     Block(y, 1, "warning", tree.info7, n) + Block(r, 1, "error", tree.err1, n) +
                                     Block(r, 2, "error", tree.err2First, n) +
                                     "See report for individual errors / warnings.\n\n";
        EXPECT_EQ(out, expected);
        EXPECT_EQ(warnings.size(), 4u);
        EXPECT_EQ(errors.size(), 2u);
    }
}

TEST_F(AnalyzerTest, SummaryTextOfOneFinding)
{
    TestAnalyzer analyzer;
    analyzer.AddError(Error(FILE_, 3, SEVERITY_WARNING, 0, "Output directory: %s", "/tmp/x"));
    ErrorCountMap warnings, errors;
    testing::internal::CaptureStdout();
    analyzer.OutputErrors(warnings, errors);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Found 1 instance of warning:\n"
              "Warning: output directory is not a directory\n"
              "  file offset: 0 (0x0)\n"
              "  Error: [FILE].3\n"
              "  spec: No Specification\n"
              "  section: <none>\n"
              "  additional info: Output directory: /tmp/x\n"
              "\n\n"
              "See report for individual errors / warnings.\n\n");
}

TEST_F(AnalyzerTest, NoFindingsNoSummary)
{
    TestAnalyzer analyzer;
    new Item("quiet", &analyzer);
    ErrorCountMap warnings, errors;
    testing::internal::CaptureStdout();
    analyzer.OutputErrors(warnings, errors);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(AnalyzerTest, SummariesAddToWhatTheMapsAlreadyHold)
{
    SummaryTree tree;
    ErrorCountMap warnings, errors;
    errors.emplace(Finding(FILE_, 1, SEVERITY_ERROR, "from an earlier file"), 4u);
    testing::internal::CaptureStdout();
    tree.analyzer.OutputErrors(warnings, errors);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors.begin()->second, 5u);
    EXPECT_EQ(errors.begin()->first.AdditionalInfo(), "from an earlier file");
    EXPECT_NE(out.find("Found 5 instances of error:\nError: Input file not handled"), std::string::npos);
}

TEST_F(AnalyzerTest, VerboseOutputListsChildrenThenTheAnalyzer)
{
    Settings().m_Verbose = true;
    Settings().SetDefaultMessageLevel(MESSAGE_LEVEL_WARNING);
    ListingTree tree;
    ErrorCountMap warnings, errors;
    testing::internal::CaptureStdout();
    tree.analyzer.OutputErrors(warnings, errors);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, Line("", tree.childError, "") + "\n" + Line("", tree.ownWarning, "") + Line("", tree.ownInfo, ""));
    // The maps are filled all the same, for the report.
    EXPECT_EQ(warnings.size(), 4u);
    EXPECT_EQ(errors.size(), 1u);
}

// ---------------------------------------------------------------------------
// Data directory

const std::regex STAMPED_NAME(R"((\d{4}-\d{2}-\d{2}-\d{6})-(.*))");

std::string Stamp(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &local);
    return text;
}

std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST_F(AnalyzerTest, DataDirectoryIsStampedWithTimeAndBaseName)
{
    test::TempDir out;
    Settings().m_OutputDirectory = out.Path();
    Settings().SetFilename("/media/in/show.uvu.part");
    TestAnalyzer analyzer;
    const std::string before = Stamp(std::time(nullptr));
    ASSERT_TRUE(analyzer.CreateDataDirectory("uvu"));
    const std::string after = Stamp(std::time(nullptr));

    std::smatch m;
    ASSERT_TRUE(std::regex_match(analyzer.m_DataDirectoryName, m, STAMPED_NAME)) << analyzer.m_DataDirectoryName;
    EXPECT_EQ(m[2].str(), "show");
    EXPECT_GE(m[1].str(), before);
    EXPECT_LE(m[1].str(), after);
    EXPECT_EQ(analyzer.m_DataDirectoryPath, out.Path() + "/" + analyzer.m_DataDirectoryName);
    EXPECT_TRUE(std::filesystem::is_directory(analyzer.m_DataDirectoryPath));
    EXPECT_TRUE(analyzer.Errors().empty());
}

TEST_F(AnalyzerTest, DataDirectoryInTheWorkingDirectoryByDefault)
{
    test::TempDir cwd;
    test::ScopedCwd inside(cwd.Path());
    ConfigOptions own;
    own.SetFilename("clip.uva");
    TestAnalyzer analyzer(own);
    ASSERT_TRUE(analyzer.CreateDataDirectory("uva"));
    const std::vector<std::string> entries = Entries(cwd.Path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], analyzer.m_DataDirectoryName);
    EXPECT_TRUE(std::regex_match(entries[0], std::regex(R"(\d{4}-\d{2}-\d{2}-\d{6}-clip)")));
}

TEST_F(AnalyzerTest, SkipSubdirectoryWritesIntoTheOutputDirectory)
{
    test::TempDir out;
    Settings().m_OutputDirectory = out.Path();
    Settings().m_SkipSubdirectory = true;
    Settings().SetFilename("show.uvu");
    TestAnalyzer analyzer;
    ASSERT_TRUE(analyzer.CreateDataDirectory("uvu"));
    EXPECT_EQ(analyzer.m_DataDirectoryPath, out.Path());
    EXPECT_TRUE(analyzer.m_DataDirectoryName.empty());
    EXPECT_TRUE(Entries(out.Path()).empty());

    EXPECT_EQ(analyzer.CreateOutDirectoryName("uvu"), out.Path());
    EXPECT_TRUE(analyzer.m_DataDirectoryName.empty());
}

TEST_F(AnalyzerTest, DataDirectoryFailuresAreFindings)
{
    test::TempDir scratch;
    const std::string missing = scratch.File("missing");
    const std::string plainFile = scratch.Write("plain", "not a directory");
    // A directory that holds no directories but its own makes mkdir fail,
    // here with an input name that fills the data directory's name.
    const std::string noDirectories = "/proc";
    const std::string longName(300, 'n');

    struct Case {
        const char* name;
        std::string outputDirectory;
        std::string input;
        unsigned id;
        std::string detail;  // empty: checked by pattern below
    };
    const Case cases[] = {
        // Each says why, in the system's words.
        {"missing output directory", missing, "show.uvu", 2,
         "Failed to open directory " + missing + ": No such file or directory"},
        {"output path is a file", plainFile, "show.uvu", 3, "Output directory: " + plainFile + ": Not a directory"},
        {"mkdir fails", noDirectories, "/in/" + longName + ".uvu", 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings().m_OutputDirectory = c.outputDirectory;
        Settings().SetFilename(c.input.c_str());
        TestAnalyzer analyzer;
        EXPECT_FALSE(analyzer.CreateDataDirectory("uvu"));
        ASSERT_EQ(analyzer.Errors().size(), 1u);
        const Error& e = analyzer.Errors()[0];
        EXPECT_EQ(e.Source(), FILE_);
        EXPECT_EQ(e.Id(), c.id);
        EXPECT_EQ(e.GetSeverity(), SEVERITY_ERROR);
        EXPECT_EQ(e.FileOffset(), 0u);
        if (!c.detail.empty()) {
            EXPECT_EQ(e.AdditionalInfo(), c.detail);
        } else {
            EXPECT_TRUE(std::regex_match(e.AdditionalInfo(),
                                         std::regex("Data directory path: " + noDirectories +
                                                    R"(/\d{4}-\d{2}-\d{2}-\d{6}-n+~[0-9a-f]{8}: [^:]+)")))
                << e.AdditionalInfo();
        }
        EXPECT_TRUE(analyzer.HasErrors());
    }
    // Nothing was created anywhere.
    EXPECT_FALSE(std::filesystem::exists(missing));
    const std::vector<std::string> entries = Entries(scratch.Path());
    EXPECT_EQ(entries, std::vector<std::string>{"plain"});
}

bool IsUtf8(const std::string& text)
{
    return PrintableName(text) == text;
}

// A legal input name of 244 bytes or more made a data directory name (time,
// hyphen, name) longer than a file system takes for one name, and no run on
// it could start. The name part is shortened to fit; what is cut is stood for
// by a digest of the whole name, so that inputs whose long names share their
// beginning keep names of their own, also within one second, and a name
// that must take a suffix still fits.
TEST_F(AnalyzerTest, LongInputNamesGiveDataDirectoriesThatFit)
{
    test::TempDir out;
    Settings().m_OutputDirectory = out.Path();
    const std::string shared(240, 's');
    std::string euros;
    for (int i = 0; i < 55; ++i)
        euros += "\xe2\x82\xac";
    struct Case {
        const char* name;
        std::string input;
        std::string kept;  // the beginning the directory's name part keeps
    } const cases[] = {
        {"244 bytes", shared + ".uva", std::string(226, 's')},
        {"the same 240 bytes and one more", shared + "t.uva", std::string(226, 's')},
        {"255 bytes", shared + std::string(11, 'u') + ".uva", std::string(226, 's')},
        {"the same input again", shared + std::string(11, 'u') + ".uva", std::string(226, 's')},
        // Characters of several bytes are kept whole.
        {"UTF-8", std::string(80, 'u') + euros + ".uva", std::string(80, 'u') + "\xe2\x82\xac"},
        {"short names stay whole", "short.uva", "short"},
    };
    std::vector<std::string> made;
    std::vector<std::string> nameParts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings().SetFilename(("/in/" + c.input).c_str());
        TestAnalyzer analyzer;
        ASSERT_TRUE(analyzer.CreateDataDirectory("uva")) << analyzer.Errors()[0].AdditionalInfo();
        const std::string& name = analyzer.m_DataDirectoryName;
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(IsUtf8(name));
        EXPECT_TRUE(std::filesystem::is_directory(analyzer.m_DataDirectoryPath));
        std::smatch m;
        ASSERT_TRUE(std::regex_match(name, m, STAMPED_NAME)) << name;
        EXPECT_EQ(m[2].str().compare(0, c.kept.size(), c.kept), 0) << m[2].str();
        EXPECT_EQ(std::find(made.begin(), made.end(), name), made.end()) << name;
        made.push_back(name);
        nameParts.push_back(m[2].str());
    }
    // Different inputs differ in the name part itself, whatever the time,
    // even where all that is kept of their names is the same.
    EXPECT_NE(nameParts[0], nameParts[1]);
    EXPECT_NE(nameParts[0], nameParts[2]);
    EXPECT_NE(nameParts[1], nameParts[2]);
    EXPECT_EQ(nameParts[5], "short");
    // A name the file system cannot take was never tried: the runs made
    // their directories and nothing else.
    EXPECT_EQ(Entries(out.Path()).size(), made.size());
}

// Runs started in the same second on inputs of the same name (parallel batch
// jobs into one output directory) met at one name, and all but the first
// failed with FILE 4. The stamped name stays; a taken one gives way to the
// first free name with a numeric suffix.
TEST_F(AnalyzerTest, DataDirectoryNameTakenAlreadyGetsTheFirstFreeSuffix)
{
    test::TempDir out;
    Settings().m_OutputDirectory = out.Path();
    Settings().SetFilename("/media/in/show.uvu");
    // Taken for this second and every second a suite may run on (its CTest
    // timeout is 600 s), so that the clock may move on during the test
    // however busy the machine: the stamped name and its first suffix.
    const std::time_t now = std::time(nullptr);
    const std::time_t taken = 700;
    for (std::time_t t = now; t <= now + taken; ++t) {
        std::filesystem::create_directory(out.Path() + "/" + Stamp(t) + "-show");
        std::filesystem::create_directory(out.Path() + "/" + Stamp(t) + "-show-1");
    }
    TestAnalyzer first;
    ASSERT_TRUE(first.CreateDataDirectory("uvu"));
    TestAnalyzer second;
    ASSERT_TRUE(second.CreateDataDirectory("uvu"));
    EXPECT_TRUE(first.Errors().empty());
    EXPECT_TRUE(second.Errors().empty());

    std::smatch m;
    ASSERT_TRUE(std::regex_match(first.m_DataDirectoryName, m, STAMPED_NAME)) << first.m_DataDirectoryName;
    EXPECT_EQ(m[2].str(), "show-2");
    EXPECT_EQ(first.m_DataDirectoryPath, out.Path() + "/" + first.m_DataDirectoryName);
    EXPECT_TRUE(std::filesystem::is_directory(first.m_DataDirectoryPath));
    // The next run of the same second takes the next number.
    ASSERT_TRUE(std::regex_match(second.m_DataDirectoryName, m, STAMPED_NAME)) << second.m_DataDirectoryName;
    if (second.m_DataDirectoryName.compare(0, 17, first.m_DataDirectoryName, 0, 17) == 0) {
        EXPECT_EQ(m[2].str(), "show-3");
    }
    EXPECT_TRUE(std::filesystem::is_directory(second.m_DataDirectoryPath));
    EXPECT_EQ(Entries(out.Path()).size(), 2 * size_t(taken + 1) + 2);
}

TEST_F(AnalyzerTest, OutDirectoryNameCreatesNothing)
{
    test::TempDir out;
    Settings().m_OutputDirectory = out.Path();
    Settings().SetFilename("/a/b/feature.uvv");
    TestAnalyzer analyzer;
    const std::string path = analyzer.CreateOutDirectoryName("uvv");
    EXPECT_EQ(path, analyzer.m_DataDirectoryPath);
    EXPECT_EQ(path, out.Path() + "/" + analyzer.m_DataDirectoryName);
    EXPECT_TRUE(std::regex_match(analyzer.m_DataDirectoryName, std::regex(R"(\d{4}-\d{2}-\d{2}-\d{6}-feature)")));
    EXPECT_TRUE(Entries(out.Path()).empty());
}

TEST_F(AnalyzerTest, BaseNameOfPathsOfAnyLength)
{
    // Far beyond any fixed-size path buffer.
    const std::string deep = "/" + std::string(3000, 'd') + "/" + std::string(1500, 'e') + "/movie.uvu";
    Settings().SetFilename(deep.c_str());
    TestAnalyzer analyzer;
    EXPECT_EQ(analyzer.GetBaseFilenameWithNoExtension("uvu"), "movie");
    Settings().m_OutputDirectory = "/out";
    const std::string path = analyzer.CreateOutDirectoryName("uvu");
    EXPECT_TRUE(std::regex_match(path, std::regex(R"(/out/\d{4}-\d{2}-\d{2}-\d{6}-movie)"))) << path;
}

// ---------------------------------------------------------------------------
// Source digest

TEST_F(AnalyzerTest, SourceDigestWithProgress)
{
    struct Case {
        const char* name;
        std::string content;
        const char* digest;
        const char* progress;
    };
    const Case cases[] = {
        {"abc", "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D", "Computing SHA1 (100% complete)\r\n"},
        // Exactly one chunk: one progress line, at 100.
        {"one chunk", std::string(4096, 'a'), "8C51FB6A0B587EC95CA74ACFA43DF7539B486297",
         "Computing SHA1 (100% complete)\r\n"},
        {"one byte more", std::string(4097, 'a'), "32344E25E91C0B07D5216DE49628EE243813C0ED",
         "Computing SHA1 (99% complete)\rComputing SHA1 (100% complete)\r\n"},
        {"three chunks", std::string(10000, 'a'), "A080CBDA64850ABB7B7F67EE875BA068074FF6FE",
         "Computing SHA1 (40% complete)\rComputing SHA1 (81% complete)\rComputing SHA1 (100% complete)\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        ConfigOptions own;
        own.m_ActiveBitReader = new BitReader(dir.Write("input", c.content).c_str());
        ASSERT_TRUE(own.m_ActiveBitReader->IsOpen());
        TestAnalyzer analyzer(own);
        std::string digest = "prefix:";
        testing::internal::CaptureStdout();
        analyzer.CalcSourceSHA1(digest);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.progress);
        EXPECT_EQ(digest, std::string("prefix:") + c.digest);
    }
}

// The progress lines a pass in steps of 4,096 bytes prints: a line whenever
// the whole percentage done has grown at the end of a step, and at 100.
std::string ProgressInSteps(uint64_t size)
{
    std::string text;
    uint64_t last = 0;
    for (uint64_t done = 0; done < size;) {
        done = std::min(size, done + 4096);
        const uint64_t percent = done * 100 / size;
        if (percent > last || percent == 100) {
            text += "Computing SHA1 (" + std::to_string(percent) + "% complete)\r";
            last = percent;
        }
    }
    return text + "\n";
}

TEST_F(AnalyzerTest, SourceDigestOfLargerInputs)
{
    struct Case {
        const char* name;
        uint64_t size;
        const char* digest;
    };
    const Case cases[] = {
        // Steps of two percent: the odd ones are never printed.
        {"percentages skipped", 200000, "AF1E4266BC337F13DAF2F79B470C0066BAD05C3B"},
        {"one byte past a hundred steps", 409601, "A92DF91537907DCB4AA99844CE12E2183F6B0228"},
        {"several megabytes", 20 * 1024 * 1024 + 12345, "80E2FD779D1C9F9475492EB939107AE5229D046C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content(c.size, '\0');
        for (uint64_t i = 0; i < c.size; ++i)
            content[i] = char((i * 131 + i / 7) & 0xFF);
        test::TempDir dir;
        const std::string path = dir.Write("input", content);
        // A file is read, a buffer in memory is hashed where it lies.
        for (bool inMemory : {false, true}) {
            SCOPED_TRACE(inMemory ? "memory" : "file");
            ConfigOptions own;
            own.m_ActiveBitReader = inMemory ? new BitReader(reinterpret_cast<const uint8_t*>(content.data()), c.size)
                                             : new BitReader(path.c_str());
            ASSERT_TRUE(own.m_ActiveBitReader->IsOpen());
            TestAnalyzer analyzer(own);
            std::string digest;
            testing::internal::CaptureStdout();
            analyzer.CalcSourceSHA1(digest);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), ProgressInSteps(c.size));
            EXPECT_EQ(digest, c.digest);
        }
    }
}

// The file is read a block ahead of the digest: sizes around a block and
// around a progress step, from a file and from memory, give the digest of
// the bytes and the progress lines of a pass in steps.
TEST_F(AnalyzerTest, SourceDigestAroundTheBlocksReadAhead)
{
    const uint64_t block = ReadAhead::BLOCK_SIZE;
    // The last one is long enough to be hashed beside the analysis.
    const uint64_t sizes[] = {1,         4095,  4096,      4097,
                              block - 1, block, block + 1, 3 * block + 4096 * 5 + 7,
                              InputDigest::BESIDE_FROM + 3 * 4096 + 1};
    for (uint64_t size : sizes) {
        SCOPED_TRACE(size);
        std::string content(size, '\0');
        for (uint64_t i = 0; i < size; ++i)
            content[i] = char((i * 97 + i / 4099) & 0xFF);
        const std::string expected = test::Sha1Hex(content);
        test::TempDir dir;
        const std::string path = dir.Write("input", content);
        for (bool inMemory : {false, true}) {
            // Started beside the analysis or computed when the report needs it.
            for (bool started : {false, true}) {
                SCOPED_TRACE(std::string(inMemory ? "memory" : "file") + (started ? ", started early" : ""));
                ConfigOptions own;
                own.m_ActiveBitReader = inMemory ? new BitReader(reinterpret_cast<const uint8_t*>(content.data()), size)
                                                 : new BitReader(path.c_str());
                ASSERT_TRUE(own.m_ActiveBitReader->IsOpen());
                TestAnalyzer analyzer(own);
                if (started)
                    analyzer.StartSourceSHA1();
                std::string digest;
                testing::internal::CaptureStdout();
                analyzer.CalcSourceSHA1(digest);
                EXPECT_EQ(testing::internal::GetCapturedStdout(), ProgressInSteps(size));
                EXPECT_EQ(digest, expected);
            }
        }
    }
}

// A digest started on one input is not the report's when the input has
// changed since (an initialization segment left for its media file), nor
// when an analyzer ends without asking for it.
TEST_F(AnalyzerTest, SourceDigestStartedEarlyIsThatOfTheInputOfTheReport)
{
    test::TempDir dir;
    const std::string first(InputDigest::BESIDE_FROM + 5, 'a');
    const std::string second(70000, 'b');
    ConfigOptions own;
    own.m_ActiveBitReader = new BitReader(dir.Write("first", first).c_str());
    {
        TestAnalyzer unused(own);
        unused.StartSourceSHA1();
    }
    TestAnalyzer analyzer(own);
    analyzer.StartSourceSHA1();
    delete own.m_ActiveBitReader;
    own.m_ActiveBitReader = new BitReader(dir.Write("second", second).c_str());
    std::string digest;
    testing::internal::CaptureStdout();
    analyzer.CalcSourceSHA1(digest);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ProgressInSteps(second.size()));
    EXPECT_EQ(digest, test::Sha1Hex(second));
}

// A short input (a segment of a presentation) is hashed in a few
// milliseconds when the report needs it: a thread to hash it beside the
// analysis, and one to read for that, would cost more than they save, most
// of all on a busy machine, where every hand-over waits for a core.
TEST_F(AnalyzerTest, SourceDigestOfAShortInputIsNotStartedBeside)
{
    test::TempDir dir;
    const std::string segment(90000, 's');
    ConfigOptions own;
    own.m_ActiveBitReader = new BitReader(dir.Write("segment.m4s", segment).c_str());
    ASSERT_TRUE(own.m_ActiveBitReader->IsOpen());
    TestAnalyzer analyzer(own);
    const size_t before = test::ThreadCount();
    ASSERT_GT(before, 0u);
    analyzer.StartSourceSHA1();
    EXPECT_EQ(test::ThreadCount(), before);
    std::string digest;
    testing::internal::CaptureStdout();
    analyzer.CalcSourceSHA1(digest);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ProgressInSteps(segment.size()));
    EXPECT_EQ(digest, test::Sha1Hex(segment));
}

TEST_F(AnalyzerTest, SourceDigestWithoutInputAddsNothing)
{
    ConfigOptions own;
    TestAnalyzer analyzer(own);
    std::string digest;
    testing::internal::CaptureStdout();
    analyzer.CalcSourceSHA1(digest);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(digest, "");
}

// A package member is analysed where it lies: its digest is that of its own
// bytes, not of the package around it, wherever in a page it starts.
TEST_F(AnalyzerTest, SourceDigestOfARangeOfAFileIsThatOfItsBytes)
{
    std::string content(3 * 65536 + 777, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char((i * 31 + i / 5) & 0xFF);
    test::TempDir dir;
    const std::string path = dir.Write("package.uvz", content);
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    const struct {
        uint64_t offset;
        uint64_t length;
    } ranges[] = {{0, 5000}, {1, 4096}, {4095, 70001}, {65536 + 3, content.size() - 65536 - 3}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(std::to_string(r.offset) + "+" + std::to_string(r.length));
        ConfigOptions own;
        const std::string member = dir.File("movie.uvu");
        own.ReadOpenFileRange(member, file, r.offset, r.length);
        own.SetFilename(member.c_str());
        ASSERT_TRUE(own.CreateActiveBitReader(false)) << own.OpenFailure();
        EXPECT_EQ(own.m_ActiveBitReader->Path(), member);
        EXPECT_EQ(own.m_ActiveBitReader->FileOffset(), r.offset);
        TestAnalyzer analyzer(own);
        std::string digest;
        testing::internal::CaptureStdout();
        analyzer.CalcSourceSHA1(digest);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(digest, test::Sha1Hex(content.substr(size_t(r.offset), size_t(r.length))));
        own.ReadOpenFileRange(member, -1, 0, 0);
    }
    ::close(file);
}

// ---------------------------------------------------------------------------
// File-name helpers

TEST_F(AnalyzerTest, ExtensionTests)
{
    struct Case {
        const char* name;
        const char* ext;
        bool expected;
    };
    const Case cases[] = {
        {"Movie.UVU", "uvu", true},
        {"movie.uvu", "uvu", true},
        {"/dir/Movie.Uvu", "uvu", true},
        {"movie.uvu.bak", "uvu", false},
        {"movie.uvv", "uvu", false},
        {"movieuvu", "uvu", false},
        {"uvu", "uvu", false},
        {".uvu", "uvu", true},
        {"/dir.uvu/file", "uvu", false},
        {"", "uvu", false},
        {"report.XML", "xml", true},
    };
    ConfigOptions own;
    TestAnalyzer analyzer(own);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Analyzer::CheckFileExtension(c.name, c.ext), c.expected);
        own.SetFilename(c.name);
        EXPECT_EQ(analyzer.VerifyFileExtension(c.ext), c.expected);
    }
}

TEST_F(AnalyzerTest, RemoveExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a.b.c", "a.b"},
        {"abc", "abc"},
        {"", ""},
        {"dir/file.txt", "dir/file"},
        {"trailing.", "trailing"},
        // A dot in a directory name is not an extension.
        {"dir.v2/file", "dir.v2/file"},
        {"dir.v2/file.x", "dir.v2/file"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(Analyzer::RemoveExtension(name), expected) << name;
}

TEST_F(AnalyzerTest, BaseFilenameWithNoExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/show.uvu", "show"},
        {"show.uvu.part", "show"},  // the last ".uvu" anywhere is cut
        {"show.UVU", "show.UVU"},   // case-sensitive
        {"a.uvu.b.uvu.c", "a.uvu.b"},
        {"/a/b.uvu/show", "show"},  // only the last component counts
        {"/a/b/", "b"},
        {"show", "show"},
        {"", "."},
    };
    ConfigOptions own;
    TestAnalyzer analyzer(own);
    for (const auto& [name, expected] : cases) {
        own.SetFilename(name);
        EXPECT_EQ(analyzer.GetBaseFilenameWithNoExtension("uvu"), expected) << name;
    }
}

TEST_F(AnalyzerTest, TruncateFileWithExtension)
{
    struct Case {
        const char* name;
        size_t n;
        const char* expected;
    };
    const Case cases[] = {
        {"/x/abcdef.uvu", 2, "/x/abcd.uvu"},
        {"/x/abcdef.uvu", 0, "/x/abcdef.uvu"},
        {"abcdef.uvu", 5, "a.uvu"},
        // Shortening never reaches into the directories.
        {"/x/abcdef.uvu", 6, "/x/.uvu"},
        {"/x/abcdef.uvu", 100, "/x/.uvu"},
        {"abc.uvu", 100, ".uvu"},
        // A name without the ending is left alone.
        {"/x/abcdef.uva", 2, "/x/abcdef.uva"},
        {"/x/abcdef.UVU", 2, "/x/abcdef.UVU"},
        {"uvu", 1, "uvu"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Analyzer::TruncateFileWithExtension(c.name, "uvu", c.n), c.expected) << c.name << " " << c.n;
}

}  // namespace
