// Whole runs of the program: version query, usage, banner, settings and the
// choice of mode, seen from outside as a user sees them.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/ExpectedTexts.h"
#include "support/GuardedFifo.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

namespace {

// Standard output starts with these bytes in the runs below, except for the version query and the
// run without arguments. The tests compare it exactly, so the three spaces and the closing blank
// line count. A new version or build number has to be entered here and in the separate text that
// the -r test expects.
const std::string BANNER = "Verifier version: 2.0\nVerifier build:   07\n\n";

// Gives one line for each key, in the order of `unset`, and an empty string for an empty list.
// Callers append the result to BANNER and compare exact text, so the order of the keys matters as
// much as the set.
std::string FontWarnings(const std::vector<std::string>& unset)
{
    std::string text;
    for (const std::string& key : unset)
        text += "Warning: Config file option " + key + " is not set.\n";
    return text;
}

// The order is the one in which the warnings are expected, the four sans fonts before the four
// mono ones. Sorting the list would break the exact comparisons.
const std::vector<std::string> ALL_FONTS = {"sansregfont", "sansboldfont", "sansitalfont", "sansbolditalfont",
                                            "monoregfont", "monoboldfont", "monoitalfont", "monobolditalfont"};

// The usage text carries the short name "nivora", while the messages about a bad option carry the
// full NIVORA_EXECUTABLE path, so the two cannot be built from one string.
std::string Usage()
{
    return test::UsageText("nivora");
}

// `compare` cuts its range at the end of `text`, so a text shorter than `head` gives false rather
// than an exception. An empty `head` matches everything.
bool StartsWith(const std::string& text, const std::string& head)
{
    return text.compare(0, head.size(), head) == 0;
}

TEST(Verifier, VersionQueryWinsWhereverItStands)
{
    const std::vector<std::vector<std::string>> cases = {
        {"-r"},
        {"-o", "-r", "file"},  // the value of -o counts as the query
        {"file.uvu", "-v", "-r"},
        {"-Q", "-r"},  // even beside an option that would be refused
    };
    for (const auto& args : cases) {
        const test::ProcessResult run = test::RunVerifier(args);
        EXPECT_EQ(run.status, 0) << args[0];
        // Exact equality also shows that no banner comes before the version line: the query is
        // answered before the run prints anything else.
        EXPECT_EQ(run.out, "version 2.0 , build 07\n") << args[0];
        EXPECT_EQ(run.err, "") << args[0];
    }
}

TEST(Verifier, NoArgumentsPrintsUsageOnStandardError)
{
    const test::ProcessResult run = test::RunVerifier({});
    // An exit status keeps only its low 8 bits, so a status of -1 is seen here as 255. The same
    // holds for the other failures in these tests.
    EXPECT_EQ(run.status, 255);
    // Without arguments not even the banner is printed, unlike the refused command lines below,
    // which print it first.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, Usage());
}

TEST(Verifier, RefusedCommandLinesEndWithUsageAndStatusMinusOne)
{
    // The runs start in an empty directory, so the "x.uvu" they name does not exist. That no
    // message mentions it shows that the command line is refused before the input is looked for.
    test::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string errBeforeUsage;  // what precedes the usage text on standard error
    } const cases[] = {
        {{"-v"}, "No input file specified\n"},
        {{"-n", "-Q", "x.uvu"}, std::string(NIVORA_EXECUTABLE) + ": invalid option -- 'Q'\n"},
        {{"-n", "x.uvu", "-c"}, std::string(NIVORA_EXECUTABLE) + ": option requires an argument -- 'c'\n"},
        {{"-n", "-l", "loud", "x.uvu"},
         "Invalid message level \"loud\". Use one of:\n  'error'\n  'warning'\n  'info'\n"},
        {{"-n", "-k", "nocolon", "x.uvu"}, "Decryption key has no ':' between the key ID and the key VALUE\n"},
        {{"-n", "-k", "a:b:c", "x.uvu"}, "Decryption key has more than one ':': expected KID:key\n"},
        {{"-n", "-k", "0123456789ABCDEF0123456789ABCDEF:", "x.uvu"}, "Decryption key VALUE is missing after the ':'\n"},
        {{"-n", "-k", "", "x.uvu"}, "Decryption key is empty: expected KID:key\n"},
        {{"-n", "-e", "1,2", "x.uvu"}, "Invalid HRD parameters: \"1,2\"\n"},
        {{"-n", "-d", "x", "x.uvu"}, "Error in configuration file. Aborting.\n"},
        {{"-n", "-i", "cfd2", "x.uvu"}, "Error in delivery target(s): cfd2\n"},
        {{"-n", "-j", "-f", "v.xml", "x.uvz"}, "-f switch not allowed while parsing a media package file. Aborting.\n"},
        {{"-c", dir.File("missing.config"), "x.uvu"},
         "Failed to open configuration file \"" + dir.File("missing.config") + "\".\n" + dir.File("missing.config") +
             ": No such file or directory\nError in configuration file. Aborting.\n"},
        {{"-c", "", "x.uvu"}, "Failed to open configuration file \"\".\nThe path is empty\nError in configuration file. Aborting.\n"},
        {{"-c", "/dev/zero", "x.uvu"},
         "Failed to open configuration file \"/dev/zero\".\n/dev/zero: Not a regular file (a character device)\n"
         "Error in configuration file. Aborting.\n"},
    };
    for (const auto& c : cases) {
        const test::ProcessResult run = test::RunVerifier(c.args, dir.Path());
        EXPECT_EQ(run.status, 255) << c.args[1];
        // The comparison is exact: the reason comes first, the usage text follows directly, and
        // nothing else may reach standard error.
        EXPECT_EQ(run.err, c.errBeforeUsage + Usage()) << c.args[1];
        // Only the head of standard output is compared, which leaves a case free to print more
        // after the banner before it is refused.
        EXPECT_TRUE(StartsWith(run.out, BANNER)) << c.args[1];
    }
}

TEST(Verifier, BadKeysAreRefusedBeforeAnythingIsOpened)
{
    test::TempDir dir;
    // A well-formed half of 32 hexadecimal digits, used as the key ID in some cases and as the
    // VALUE in others. Each case thus has one bad half, and the message must name that one: the
    // first VALUE has 31 digits, and the last ID begins with the letter O in place of a zero.
    const std::string kid = "0123456789ABCDEF0123456789ABCDEF";
    struct Case {
        std::string key;
        std::string message;
    } const cases[] = {
        {kid + ":0123456789ABCDEF0123456789ABCDE", "Decryption key VALUE must be 32 characters long\n"},
        {"0123:" + kid, "Decryption key ID must be 32 characters long\n"},
        {kid + ":0123456789ABCDEF0123456789ABCDEG", "Decryption key VALUE must be 32 hexadecimal digits\n"},
        {"0123456789ABCDEF0123456789ABCDEG:" + kid, "Decryption key ID must be 32 hexadecimal digits\n"},
        {"O123456789ABCDEF0123456789ABCDEF:" + kid, "Decryption key ID must be 32 hexadecimal digits\n"},
    };
    // On standard error, with the usage text that follows them.
    for (const auto& c : cases) {
        const test::ProcessResult run = test::RunVerifier({"-n", "-k", c.key, "x.uvu"}, dir.Path());
        EXPECT_EQ(run.status, 255) << c.key;
        // Nothing follows the banner, not even the font warnings that the runs of the next test
        // print. This places the key check before them, and so before the input is opened.
        EXPECT_EQ(run.out, BANNER) << c.key;
        EXPECT_EQ(run.err, c.message + Usage()) << c.key;
    }
}

TEST(Verifier, InputsThatCannotBeOpened)
{
    test::TempDir dir;
    dir.Write("empty.uvu", std::string());
    ::mkdir(dir.File("folder.uvu").c_str(), 0777);
    // Serves the last case: "inside.uvu" is missing from the working directory but is found,
    // empty, under the stream directory "folder.uvu". The two attempts fail for different reasons,
    // so both are expected in the message.
    dir.Write("folder.uvu/inside.uvu", std::string());
    // The guard has to outlive every run in the loop, because it is asked at the end whether a
    // reader ever came.
    const test::GuardedFifo fifo(dir.File("fifo.uvu"));
    // The cases depend on the files made above. With "folder.uvu/.." as the stream directory, the
    // second name leads back to the same empty file, so its reason is expected once and not twice.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } const cases[] = {
        // The name in quotes is the last one tried, under the stream directory
        // ("." when none is set); the next line gives the name as typed and why.
        {{"-n", "missing.uvu"}, "Failed to open \"./missing.uvu\"\nmissing.uvu: No such file or directory\n"},
        {{"-n", "empty.uvu"}, "Failed to open \"./empty.uvu\"\nempty.uvu: The file is empty\n"},
        {{"-n", "folder.uvu"}, "Failed to open \"./folder.uvu\"\nfolder.uvu: Is a directory\n"},
        // A FIFO blocked the run for ever, waiting for a writer.
        {{"-n", "fifo.uvu"}, "Failed to open \"./fifo.uvu\"\nfifo.uvu: Not a regular file (a FIFO)\n"},
        // An absolute name is tried under the stream directory too (where it
        // names another file); that nothing is there says nothing of why the
        // device was refused.
        {{"-n", "/dev/zero"}, "Failed to open \".//dev/zero\"\n/dev/zero: Not a regular file (a character device)\n"},
        {{"-n", ""}, "Failed to open \"./\"\nThe path is empty\n./: Is a directory\n"},
        {{"-n", "-s", "streams", "missing.uvu"},
         "Failed to open \"streams/missing.uvu\"\nmissing.uvu: No such file or directory\n"},
        // Each name tried has its reason where they differ.
        {{"-n", "-s", "folder.uvu/..", "empty.uvu"},
         "Failed to open \"folder.uvu/../empty.uvu\"\nempty.uvu: The file is empty\n"},
        {{"-n", "-s", "/", "folder.uvu"}, "Failed to open \"//folder.uvu\"\nfolder.uvu: Is a directory\n"},
        // The retry's reason stands where a file is there by that name.
        {{"-n", "-s", "folder.uvu", "inside.uvu"},
         "Failed to open \"folder.uvu/inside.uvu\"\ninside.uvu: No such file or directory\n"
         "folder.uvu/inside.uvu: The file is empty\n"},
    };
    for (const auto& c : cases) {
        const std::string name = c.args.back();
        const test::ProcessResult run = test::RunVerifier(c.args, dir.Path());
        EXPECT_EQ(run.status, 255) << name;
        EXPECT_EQ(run.err, c.err) << name;
        // Standard output stops after the font warnings: a run that cannot open its input
        // announces no analysis and prints no settings.
        EXPECT_EQ(run.out, BANNER + FontWarnings(ALL_FONTS)) << name;
    }
    // The refusal must come from looking at the type of the file. Opening the FIFO for reading,
    // even briefly, would be seen here although the message was right.
    EXPECT_FALSE(fifo.ReaderSeen());
}

// -o must name a directory: the message keeps its words and says on a line of
// its own what is wrong, on standard error.
TEST(Verifier, OutputDirectoryThatCannotBeUsed)
{
    test::TempDir dir;
    // A complete box of 8 bytes: a 32-bit big-endian size of 8, then the type "free". The length
    // is passed because the data begins with zero bytes, at which a plain C string would end. The
    // literal is in two parts because "\x08free" would take the f as another hexadecimal digit.
    dir.Write("input.uvu", std::string("\0\0\0\x08" "free", 8));
    const std::string plain = dir.Write("plain.txt", "x");
    // Longer than the 255 bytes that common file systems allow for one name, so the lookup fails
    // for the name's length and not because nothing is there.
    const std::string tooLong = std::string(300, 'o');
    struct Case {
        std::string output;
        std::string err;
    } const cases[] = {
        {"missing", "The output directory 'missing' does not exist\nmissing: No such file or directory\n"},
        {"plain.txt", "The output directory 'plain.txt' does not exist\nplain.txt: Not a directory\n"},
        {tooLong, "The output directory '" + tooLong + "' does not exist\n" + tooLong + ": File name too long\n"},
        // An empty -o was dropped, and the outputs went into the working directory.
        {"", "The output directory '' does not exist\nThe path is empty\n"},
    };
    for (const auto& c : cases) {
        // The input is present and readable, so the output directory is the only thing that can
        // end these runs.
        const test::ProcessResult run = test::RunVerifier({"-n", "-o", c.output, "input.uvu"}, dir.Path());
        EXPECT_EQ(run.status, 255) << c.output;
        EXPECT_EQ(run.err, c.err) << c.output;
    }
    // Nothing was written anywhere.
    size_t entries = 0;
    // Only directories are counted: the test itself puts two plain files here and no directory, so
    // a count above 0 means that a run made one for its results.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        entries += entry.is_directory() ? 1 : 0;
    EXPECT_EQ(entries, 0u);
}

TEST(Verifier, ReportCheckReadsNoConfigurationAndWarnsAboutEveryFont)
{
    test::TempDir dir;
    // A configuration file in the working directory is not read in this mode.
    dir.Write("nivora.config", "sansregfont=/fonts/a.ttf\n");
    for (const auto& args : {std::vector<std::string>{"-a", "report.xml"},
                             std::vector<std::string>{"-w", "-a", "report.xml", "desc.xml"}}) {
        // The -n switch is left out on purpose: the mode alone must keep the configuration file
        // from being read.
        const test::ProcessResult run = test::RunVerifier(args, dir.Path());
        // The file written above sets sansregfont, so reading it would drop the first of the eight
        // warnings and break this comparison. The status is not checked, as report.xml does not
        // exist.
        EXPECT_EQ(run.out, BANNER + FontWarnings(ALL_FONTS)) << args[0];
        EXPECT_EQ(run.out.find("Reading configuration file"), std::string::npos);
    }
}

TEST(Verifier, ContainerRunConsoleLayout)
{
    test::TempDir dir;
    dir.Write("input.uvu", std::string("\0\0\0\x08" "free", 8));
    // Two of the eight fonts are set, so six warnings are expected below, still in the order of
    // ALL_FONTS. The uri_prefix has to come back in the settings summary, which shows that options
    // other than fonts are read as well.
    dir.Write("nivora.config",
              "# fonts\nsansregfont=/f/sr.ttf\nmonoregfont=/f/mr.ttf\nuri_prefix=urn:test\n");
    // Neither -n nor -c is given, so the file is found by its default name in the working
    // directory.
    const test::ProcessResult run = test::RunVerifier({"input.uvu"}, dir.Path());
    const std::string expected = BANNER + "Reading configuration file\n\n" +
                                 FontWarnings({"sansboldfont", "sansitalfont", "sansbolditalfont", "monoboldfont",
                                               "monoitalfont", "monobolditalfont"}) +
                                 "Analyzing stream \"input.uvu\"\n\n"
                                 "Configuration Options:\n"
                                 "  Configuration file: nivora.config\n"
                                 "  Default message level: error\n"
                                 "  Stream directory: \n"
                                 "  Output directory: \n"
                                 "  Schema directory: schemas\n"
                                 "  Schema file names: md-v2.3.xsd, Mddece-2.1-draft-20150209.xsd\n"
                                 "  Analyze subtitles: NO\n"
                                 "  Analyze MP file: NO\n"
                                 "  Compute MP CRC:  NO\n"
                                 "  Analyze MPD file set:  NO\n"
                                 "  Color output: NO\n"
                                 "  Debug enabled: NO\n"
                                 "  Demultiplex tracks: NO\n"
                                 "  Print keys in output: NO\n"
                                 "  Calculate DTS audio elementary stream bit-rates: NO\n"
                                 "  DCC State: <unknown>\n"
                                 "  System UUID: <none>\n"
                                 "  URI Prefix: urn:test\n"
                                 "  Delivery target(s): <none>\n"
                                 "\n\n";
    // The expected text ends with the blank lines after the settings. What the analysis prints
    // from there on is left open.
    EXPECT_TRUE(StartsWith(run.out, expected)) << run.out;
}

TEST(Verifier, ModesAreChosenInFixedOrder)
{
    test::TempDir dir;
    // One input serves all the cases, and its extension belongs to no mode, so only the switches
    // can make the difference. With both -j and -q given, the first case must announce the MP
    // file: -j goes before -q, and -q before the plain stream.
    dir.Write("input.bin", std::string("\0\0\0\x08" "free", 8));
    struct Case {
        std::vector<std::string> args;
        std::string announcement;
    } const cases[] = {
        {{"-n", "-j", "-q", "input.bin"}, "Analyzing a MP file \"input.bin\"\n\n"},
        {{"-n", "-q", "input.bin"}, "Analyzing an MPD file \"input.bin\"\n\n"},
        {{"-n", "input.bin"}, "Analyzing stream \"input.bin\"\n\n"},
    };
    for (const auto& c : cases) {
        const test::ProcessResult run = test::RunVerifier(c.args, dir.Path());
        // Fixes the order of the output too: banner, font warnings, announcement, settings. The
        // status is left out, since a lone 'free' box is neither a package nor an MPD.
        EXPECT_TRUE(StartsWith(run.out, BANNER + FontWarnings(ALL_FONTS) + c.announcement + "Configuration Options:\n"))
            << run.out;
    }
}

// The subtitle mode maps no input and prints no settings summary: a
// description that does not exist still ends in a report and status 0.
TEST(Verifier, StandaloneSubtitleModeReadsItsDescriptionItself)
{
    test::TempDir dir;
    const test::ProcessResult run = test::RunVerifier({"-n", "-w", "-o", dir.Path(), "description.xml"}, dir.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(StartsWith(run.out, BANNER + FontWarnings(ALL_FONTS))) << run.out;
    EXPECT_EQ(run.out.find("Configuration Options:"), std::string::npos);
    // Only the name of the report is searched for, so the test does not depend on the directory in
    // which the run puts it.
    EXPECT_NE(run.out.find("SubtitleReport_description.xml"), std::string::npos) << run.out;
}

TEST(Verifier, BoxCountsFileThatCannotBeCreatedFailsTheRun)
{
    // The box counts go into the output directory itself; a directory of that
    // name there makes the file impossible to create, whatever the analysis found.
    struct Case {
        const char* name;
        bool blocked;
        int status;
    } const cases[] = {
        {"writable", false, 0},
        {"blocked by a directory", true, 255},
    };
    for (const auto& c : cases) {
        // Each case gets a directory of its own, so the counts file of the first run cannot stand
        // in the way of the second.
        test::TempDir dir;
        ::mkdir(dir.File("out").c_str(), 0777);
        dir.Write("input.uvu", std::string("\0\0\0\x08" "free", 8));
        const std::string counts = dir.File("out/box_counts.txt");
        if (c.blocked)
            ::mkdir(counts.c_str(), 0777);
        // Keeps the run from making a subdirectory for its results, so that the counts file has
        // the path in `counts`. The run needs this file, which is why -n is not passed.
        dir.Write("nivora.config", "skip_subdirectory=yes\n");
        const test::ProcessResult run = test::RunVerifier({"-z", "-o", dir.File("out"), "input.uvu"}, dir.Path());
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.out;
        const std::string failure = "Failure to create output file " + counts + ": Is a directory\n";
        if (c.blocked) {
            // The failure has to be the last thing on standard error, whatever comes before it.
            // The size is tested first because a shorter text would make the unsigned subtraction
            // wrap around, and `compare` throws when its start lies past the end.
            EXPECT_TRUE(run.err.size() >= failure.size() &&
                        run.err.compare(run.err.size() - failure.size(), failure.size(), failure) == 0)
                << run.err;
        } else {
            EXPECT_EQ(run.err.find("Failure to create output file"), std::string::npos) << run.err;
            // The input holds a single 'free' box, so its line must give a count of 1.
            EXPECT_NE(test::TempDir::Read(counts).find("[free] - 1\n"), std::string::npos);
        }
    }
}

// Control characters of a file name (ESC, BEL) reached the terminal
// unchanged in every line that names the file, and could drive it: clear
// the screen, set its title. They are shown as in every other message, as
// "?"; so are bytes that are not UTF-8.
TEST(Verifier, ControlCharactersOfNamesNeverReachTheConsole)
{
    test::TempDir dir;
    // ESC ]0; ... BEL sets a terminal's title and ESC [2J clears its screen. Of these bytes only
    // the two ESC and the BEL are control characters.
    const std::string escapes = "\x1b]0;owned\x07\x1b[2J";
    const std::string shown = "?]0;owned??[2J";
    const std::string sample = std::string("\0\0\0\x08" "free", 8);
    dir.Write("in" + escapes + ".uvu", sample);
    dir.Write("in" + escapes + ".bad", sample);
    // The elements are left open: the case needs only the line that announces the file, which is
    // printed whether or not the XML can be parsed.
    dir.Write("in" + escapes + ".mpd", "<MPD><Period>");
    dir.Write("in" + escapes + ".uvz", sample);
    dir.Write("desc" + escapes + ".xml", "<MetadataSubtitleAnalyzer/>");
    ::mkdir(dir.File("out" + escapes).c_str(), 0777);
    const std::string out = "out" + escapes;
    struct Case {
        std::vector<std::string> args;
        std::string seen;  // a line that names the file, as shown
    } const cases[] = {
        {{"-n", "-o", out, "in" + escapes + ".uvu"}, "Analyzing stream \"in" + shown + ".uvu\"\n"},
        {{"-n", "-o", out, "in" + escapes + ".uvu"}, "  Output directory: out" + shown + "\n"},
        {{"-n", "-o", out, "in" + escapes + ".bad"}, "file type currently not supported or unknown: in" + shown + ".bad\n"},
        {{"-n", "missing" + escapes + ".uvu"}, "missing" + shown + ".uvu: No such file or directory\n"},
        {{"-n", "-q", "-o", out, "in" + escapes + ".mpd"}, "Analyzing an MPD file \"in" + shown + ".mpd\"\n"},
        {{"-n", "-j", "-o", out, "in" + escapes + ".uvz"}, "Analyzing a MP file \"in" + shown + ".uvz\"\n"},
        {{"-n", "-w", "-o", out, "desc" + escapes + ".xml"}, "/SubtitleReport_desc" + shown + ".xml...\n"},
        {{"-n", "-o", "missing" + escapes, "in.uvu"}, "The output directory 'missing" + shown + "' does not exist\n"},
        {{"-n", "-a", "missing" + escapes + ".xml"}, "Error parsing file (missing" + shown + ".xml): "},
        {{"-c", "missing" + escapes + ".config", "in.uvu"}, "Failed to open configuration file \"missing" + shown + ".config\".\n"},
    };
    for (const Case& c : cases) {
        const test::ProcessResult run = test::RunVerifier(c.args, dir.Path());
        // Some cases name the file on standard output and others on standard error, so both are
        // searched together.
        const std::string both = run.out + run.err;
        EXPECT_NE(both.find(c.seen), std::string::npos) << c.seen << "\n" << both;
        // The whole output is searched, not just the line in `seen`, so any other line that lets
        // the raw name through fails the test as well.
        EXPECT_EQ(both.find('\x1b'), std::string::npos) << c.seen << "\n" << both;
        EXPECT_EQ(both.find('\x07'), std::string::npos) << c.seen << "\n" << both;
    }
}

TEST(Verifier, InputFoundOnlyUnderTheStreamDirectoryIsNamedWithIt)
{
    test::TempDir dir;
    ::mkdir(dir.File("streams").c_str(), 0777);
    // The file exists only below "streams", so the name as typed fails first and the run goes on
    // with the joined name.
    dir.Write("streams/input.uvu", std::string("\0\0\0\x08" "free", 8));
    const test::ProcessResult run = test::RunVerifier({"-n", "-s", "streams", "input.uvu"}, dir.Path());
    // The announcement must give the name that was opened, not the one that was typed, so that the
    // user can tell which file was analyzed.
    EXPECT_NE(run.out.find("Analyzing stream \"streams/input.uvu\"\n\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  Stream directory: streams\n"), std::string::npos);
}

}  // namespace
