/*
 * Checks how ConfigOptions gets its values and reports bad ones, comparing return values, printed
 * text and public fields with exact expectations. Tests build their own ConfigOptions and feed it
 * either a whole command line, through Args and RunCommandLine, or one text for a single parser.
 * Many walk a table of cases and start each row with a fresh object, so that one row cannot
 * influence the next. Outcomes that end the run are mostly tried in a child process, where
 * StatusOfRun supplies the exit status. Command line tests that name no configuration file move
 * into a scratch directory first, because a nivora.config in the working directory would be read.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/OutputDirectory.h"
#include "core/RunFailure.h"
#include "core/Utilities.h"
#include "support/DeepDirectory.h"
#include "support/TempDir.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// KID and KID_LOWER spell the same 16 bytes. Keys are entered with either spelling and looked up
// with KID, so a lookup succeeds only if the ID was upper-cased when it was stored.
const char* const KID = "0123456789ABCDEF0123456789ABCDEF";
const char* const KID_LOWER = "0123456789abcdef0123456789abcdef";
const char* const OTHER_KID = "FFEEDDCCBBAA99887766554433221100";
// The same pairing for the key itself: a key entered as KEY_TEXT_LOWER is expected back as
// KEY_TEXT, since FormatString writes upper-case digits.
const char* const KEY_TEXT = "00112233445566778899AABBCCDDEEFF";
const char* const KEY_TEXT_LOWER = "00112233445566778899aabbccddeeff";
const char* const OTHER_KEY_TEXT = "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF";

// An argument vector that getopt may permute; the strings live as long as the object.
class Args {
public:
    // The strings are copied so that the pointers handed to getopt are writable and do not depend
    // on the caller's vector, which may be a temporary.
    explicit Args(const std::vector<std::string>& args) : m_Strings(args)
    {
        // The program name takes index 0, because getopt starts reading at index 1. It has to go
        // in before the pointers are collected: inserting at the front moves the strings, and
        // pointers taken earlier would no longer be valid.
        m_Strings.insert(m_Strings.begin(), "nivora");
        for (std::string& s : m_Strings)
            m_Pointers.push_back(s.data());
        // By C convention argv[argc] is null. Count() leaves this entry out: for {"-v"} it returns
        // 2, while the pointer vector holds three entries.
        m_Pointers.push_back(nullptr);
    }
    int Count() const { return int(m_Strings.size()); }
    char** Vector() { return m_Pointers.data(); }

private:
    // m_Pointers refers to the characters held in m_Strings, so the strings must not be changed
    // after construction. A copied Args would still point into the strings of its source.
    std::vector<std::string> m_Strings;
    std::vector<char*> m_Pointers;
};

// The two streams are kept apart because the tests also fix which of them a message goes to.
struct RunResult {
    bool m_Ok;
    std::string m_Out;
    std::string m_Err;
};

// Runs the command line in the test process, so the caller can inspect the options afterwards. A
// call that throws would skip both reads of the captured text and leave the streams redirected,
// which is why outcomes that end the run are tested with EXPECT_EXIT instead.
RunResult RunCommandLine(ConfigOptions& options, const std::vector<std::string>& args)
{
    Args argv(args);
    CaptureStdout();
    CaptureStderr();
    const bool ok = options.ProcessCommandLine(argv.Count(), argv.Vector());
    // Reading the captured text also ends the capture and restores the stream. Both reads are
    // needed on each call, since gtest allows just one capture per stream at a time.
    RunResult result{ok, GetCapturedStdout(), GetCapturedStderr()};
    return result;
}

// Turns a stored key back into text, so that a failed comparison prints digits rather than an
// opaque object.
std::string KeyText(const DecryptionKey& key)
{
    std::string text;
    key.FormatString(text);
    return text;
}

// Fixes the state that the configuration file and the command line build on. A changed default
// shows up here first, before it disturbs the precedence tests further down.
TEST(ConfigOptions, DefaultsAfterConstruction)
{
    ConfigOptions options;
    EXPECT_EQ(options.m_DefaultMessageLevel, MESSAGE_LEVEL_ERROR);
    EXPECT_EQ(options.m_SchemaDirectory, "schemas");
    EXPECT_EQ(options.m_SchemaMdName, "md-v2.3.xsd");
    EXPECT_EQ(options.m_SchemaMddeceName, "Mddece-2.1-draft-20150209.xsd");
    EXPECT_EQ(options.m_UriPrefix, "urn:dece");
    // The largest 32-bit value marks a delay that was not given. CommandLineDetails compares the
    // same untouched fields with HRD_VALUE_NOT_SET.
    EXPECT_EQ(options.m_InitialCpbRemovalDelay, 0xFFFFFFFFu);
    EXPECT_EQ(options.m_InitialCpbRemovalDelayOffset, 0xFFFFFFFFu);
    // The list holds addresses, so the loop looks at the members themselves without copying the
    // strings.
    for (const std::string* text :
         {&options.m_ConfigFile, &options.m_Filename, &options.m_StreamDirectory, &options.m_OutputDirectory,
          &options.m_LogfileHeader, &options.m_DCCState, &options.m_ReportFile, &options.m_VideoDetailFile,
          &options.m_SystemUUID, &options.m_DeliveryTargets, &options.m_SansRegFont, &options.m_MonoBoldItalFont})
        EXPECT_TRUE(text->empty());
    for (bool flag : {options.m_StandaloneSubtitles, options.m_AnalyzeMPFile, options.m_AnalyzeMPDFileSet,
                      options.m_ComputeMPCrc, options.m_SkipSubdirectory, options.m_Verbose, options.m_ColorOutput,
                      options.m_Debug, options.m_Demux, options.m_AnalyzeSubtitles, options.m_ValidateDTSBitrates,
                      options.m_PrintKeys, options.m_CbrMode})
        EXPECT_FALSE(flag);
    EXPECT_TRUE(options.m_BoxMessageLevels.empty());
    EXPECT_TRUE(options.m_DecryptionKeys.empty());
    EXPECT_EQ(options.m_ActiveBitReader, nullptr);
    // Two calls must return the same address, that is, one shared instance. The tests leave it
    // alone otherwise and use local objects, so no settings leak from one test to another.
    EXPECT_EQ(&ConfigOptions::GlobalConfigOptions(), &ConfigOptions::GlobalConfigOptions());
}

// ColorForLevel has to look at the setting on each call: every level is asked for with colours off
// and then on, using the same object.
TEST(ConfigOptions, ColorEscapesFollowTheColourSetting)
{
    struct Case {
        MessageLevel m_Level;
        const char* m_On;
    };
    // The sequences are ANSI escapes: 1 is bold, 40 a black background, and 31, 33 and 32 are red,
    // yellow and green text. A level without a colour of its own, including the unnamed value 7,
    // gets the plain reset sequence, not an empty text.
    const Case cases[] = {
        {MESSAGE_LEVEL_ERROR, "\x1b[1;40;31m"},
        {MESSAGE_LEVEL_WARNING, "\x1b[1;40;33m"},
        {MESSAGE_LEVEL_INFO, "\x1b[1;40;32m"},
        {MESSAGE_LEVEL_NONE, "\x1b[0m"},
        {MessageLevel(7), "\x1b[0m"},
    };
    ConfigOptions options;
    for (const Case& c : cases) {
        options.SetColorOutput(false);
        EXPECT_STREQ(options.ColorForLevel(c.m_Level), "") << c.m_Level;
        options.SetColorOutput(true);
        EXPECT_STREQ(options.ColorForLevel(c.m_Level), c.m_On) << c.m_Level;
    }
    EXPECT_STREQ(options.ColorNormal(), "\x1b[0m");
    // The reset sequence has to disappear together with the colours, or plain output would still
    // contain escape characters.
    options.SetColorOutput(false);
    EXPECT_STREQ(options.ColorNormal(), "");
}

// The two conversions are not inverses of each other. MessageLevelToString writes "warn", but
// StringToMessageLevel expects "warning" and answers MESSAGE_LEVEL_NONE for "warn", so a printed
// level cannot simply be read back.
TEST(ConfigOptions, MessageLevelTexts)
{
    EXPECT_EQ(ConfigOptions::MessageLevelToString(MESSAGE_LEVEL_ERROR), "error");
    EXPECT_EQ(ConfigOptions::MessageLevelToString(MESSAGE_LEVEL_WARNING), "warn");
    EXPECT_EQ(ConfigOptions::MessageLevelToString(MESSAGE_LEVEL_INFO), "info");
    EXPECT_EQ(ConfigOptions::MessageLevelToString(MESSAGE_LEVEL_NONE), "???");
    EXPECT_EQ(ConfigOptions::MessageLevelToString(MessageLevel(4)), "???");

    struct Case {
        const char* m_Text;
        MessageLevel m_Level;
    };
    // Case is ignored, but the whole text must match: " info" with a leading blank and "infos"
    // with an extra letter both give MESSAGE_LEVEL_NONE. That value is how the parser reports an
    // unknown text, so callers have to test for it.
    const Case cases[] = {
        {"error", MESSAGE_LEVEL_ERROR}, {"ERROR", MESSAGE_LEVEL_ERROR}, {"Warning", MESSAGE_LEVEL_WARNING},
        {"info", MESSAGE_LEVEL_INFO},   {"warn", MESSAGE_LEVEL_NONE},   {" info", MESSAGE_LEVEL_NONE},
        {"", MESSAGE_LEVEL_NONE},       {"infos", MESSAGE_LEVEL_NONE},
    };
    // The quotes in the failure text make the empty row and the one with the leading blank
    // recognisable.
    for (const Case& c : cases)
        EXPECT_EQ(ConfigOptions::StringToMessageLevel(c.m_Text), c.m_Level) << '"' << c.m_Text << '"';
}

// The level for one box is set before the default changes, which shows that a new default leaves
// it alone. 'trak' has no entry and follows the default; once the 'moov' entry is cleared, that
// box goes from info to the default warning as well.
TEST(ConfigOptions, MessageLevelForBoxFallsBackToTheDefault)
{
    ConfigOptions options;
    options.SetMessageLevelForBox(fourCC('m', 'o', 'o', 'v'), MESSAGE_LEVEL_INFO);
    options.SetDefaultMessageLevel(MESSAGE_LEVEL_WARNING);
    EXPECT_EQ(options.MessageLevelForBox(fourCC('m', 'o', 'o', 'v')), MESSAGE_LEVEL_INFO);
    EXPECT_EQ(options.MessageLevelForBox(fourCC('t', 'r', 'a', 'k')), MESSAGE_LEVEL_WARNING);
    options.ClearMessageLevelForBox(fourCC('m', 'o', 'o', 'v'));
    EXPECT_EQ(options.MessageLevelForBox(fourCC('m', 'o', 'o', 'v')), MESSAGE_LEVEL_WARNING);
}

TEST(ConfigOptions, PathToInputFile)
{
    struct Case {
        const char* m_Name;
        const char* m_Path;
    };
    // The result is the text before the last slash, and the edge cases matter to callers. A name
    // without a slash comes back whole, so "movie.uvu" yields "movie.uvu" and not ".". A file in
    // the root directory yields an empty text and not "/".
    const Case cases[] = {
        {"/data/in/movie.uvu", "/data/in"},
        {"in/movie.uvu", "in"},
        {"movie.uvu", "movie.uvu"},
        {"/movie.uvu", ""},
        {"", ""},
    };
    ConfigOptions options;
    for (const Case& c : cases) {
        options.SetFilename(c.m_Name);
        EXPECT_EQ(options.PathToInputFile(), c.m_Path) << c.m_Name;
    }
}

// Reading through the getter has a side effect: StreamDirectory() returns "." for an empty member
// and also writes that dot into the member. Code that tests the member for emptiness therefore
// gets a different answer before and after the first call.
TEST(ConfigOptions, EmptyDirectoriesAndNamesReadAsDotFromThenOn)
{
    ConfigOptions options;
    options.SetSchemaDirectory("");
    options.SetSchemaMdName("");
    options.SetSchemaMddeceName("");
    // The raw member has to be compared before the getter runs, because the next line changes it
    // from empty to ".".
    EXPECT_EQ(options.m_StreamDirectory, "");
    EXPECT_EQ(options.StreamDirectory(), ".");
    EXPECT_EQ(options.SchemaDirectory(), ".");
    EXPECT_EQ(options.SchemaMdName(), ".");
    EXPECT_EQ(options.SchemaMddeceName(), ".");
    EXPECT_EQ(options.m_StreamDirectory, ".");
    EXPECT_EQ(options.m_SchemaDirectory, ".");
    // The stored dot is an ordinary value, and a later setter replaces it.
    options.SetStreamDirectory("media");
    EXPECT_EQ(options.StreamDirectory(), "media");
}

// The first call to OutputDirectory() stores the working directory in the member. A later change
// of working directory is therefore not meant to move the outputs of an object that has already
// been asked.
TEST(ConfigOptions, OutputDirectoryDefaultsToTheWorkingDirectory)
{
    test::TempDir dir;
    // Declared after dir, so it is destroyed first, while the scratch directory still exists.
    test::ScopedCwd cwd(dir.Path());
    ConfigOptions options;
    EXPECT_EQ(options.OutputDirectory(), std::filesystem::current_path().string());
    EXPECT_EQ(options.m_OutputDirectory, std::filesystem::current_path().string());

    ConfigOptions set;
    // Assigning the member directly goes round SetOutputDirectory, which would end the run for a
    // missing path. The getter returns a non-empty value as it is, without looking at the disk.
    set.m_OutputDirectory = "/somewhere/else";
    EXPECT_EQ(set.OutputDirectory(), "/somewhere/else");
}

TEST(ConfigOptions, OutputDirectoryTakesALongWorkingDirectoryWhole)
{
    // Beyond any small fixed buffer, and beyond what the kernel returns in one
    // call (a page), both of which once ended the run.
    for (size_t depth : {4u, 50u}) {
        test::TempDir dir;
        // Names of 100 characters at depths 4 and 50 give paths of more than 400 and more than
        // 5000 characters, the second being longer than a page of 4096 bytes.
        test::DeepDirectory deep(dir.Path(), depth, 100);
        // These two checks make sure that the deep path was really built. Without them a directory
        // that came out short could pass the comparison below while testing nothing.
        ASSERT_EQ(deep.Depth(), depth);
        ASSERT_GT(deep.Path().size(), depth * 100);
        ConfigOptions options;
        EXPECT_EQ(options.OutputDirectory(), deep.Path());
    }
}

TEST(ConfigOptionsDeathTest, UnreadableWorkingDirectoryEndsTheRunWithStatus1)
{
    // The child creates a directory, enters it and removes it, after which the system can no
    // longer name the working directory. This happens in the child because the parent's own
    // working directory must stay usable. The statuses tell the outcomes apart: 3 means the
    // preparation failed, 4 that OutputDirectory() returned normally, and 1 is the expected end.
    EXPECT_EXIT(
        {
            std::string path = (std::filesystem::temp_directory_path() / "nivora-gone-XXXXXX").string();
            if (!::mkdtemp(path.data()) || ::chdir(path.c_str()) != 0 || ::rmdir(path.c_str()) != 0)
                std::exit(3);
            ConfigOptions options;
            std::exit(StatusOfRun([&] {
                options.OutputDirectory();
                return 4;
            }));
        },
        testing::ExitedWithCode(1), "^Cannot get current directory: No such file or directory\n$");
}

// The message keeps its words ("does not exist" also for a path that exists
// but is no directory) and says on a line of its own what is wrong.
TEST(ConfigOptionsDeathTest, SetOutputDirectoryRequiresAnExistingDirectory)
{
    test::TempDir dir;
    const std::string file = dir.Write("plain.txt", "x");
    const std::string missing = dir.File("missing");
    // Common file systems limit a single name to 255 bytes, so 300 characters make the lookup
    // itself fail with a reason other than a missing file.
    const std::string tooLong = dir.File(std::string(300, 'n'));
    // m_Reason is the second line of the message. For a path it is the path and the system's error
    // text; the empty path has a wording of its own, as there is no name to put in front. A path
    // below a plain file gives "Not a directory", the same reason as the file itself.
    struct Case {
        std::string m_Path;
        std::string m_Reason;
    } const cases[] = {
        {missing, missing + ": No such file or directory"},
        {file, file + ": Not a directory"},
        {file + "/below", file + "/below: Not a directory"},
        {tooLong, tooLong + ": File name too long"},
        {"", "The path is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Path);
        // The expected text is used as a regular expression with the path pasted into it, so the
        // paths here must not contain characters that would change its meaning. The dot in
        // "plain.txt" is harmless, since it also matches itself. A status of 0 would mean that the
        // path had been accepted.
        EXPECT_EXIT(std::exit(StatusOfRun([&] {
                        ConfigOptions().SetOutputDirectory(c.m_Path.c_str());
                        return 0;
                    })),
                    testing::ExitedWithCode(255),
                    "^The output directory '" + c.m_Path + "' does not exist\n" + c.m_Reason + "\n$");
    }

    // An existing directory is accepted without ending the process, so this part needs no child.
    ConfigOptions options;
    options.SetOutputDirectory(dir.Path().c_str());
    EXPECT_EQ(options.m_OutputDirectory, dir.Path());
}

// An empty -o used to be dropped, so that the outputs went quietly into the
// working directory (or wherever the configuration file pointed).
TEST(ConfigOptionsDeathTest, EmptyOutputDirectoryIsRefused)
{
    test::TempDir dir;
    test::ScopedCwd cwd(dir.Path());
    // The file names a directory that exists. If an empty -o were treated as not given, the second
    // command line would succeed with this value instead of ending with the message.
    const std::string config = dir.Write("out.config", "output_directory=" + dir.Path() + "\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-n", "-o", "", "in.uvu"}, std::vector<std::string>{"-c", config, "-o", "", "in.uvu"}}) {
        SCOPED_TRACE(args[0]);
        EXPECT_EXIT(
            {
                ConfigOptions options;
                Args argv(args);
                std::exit(StatusOfRun([&] {
                    // The call is expected not to return. Status 3 stands for a run that went on
                    // despite the empty name.
                    options.ProcessCommandLine(argv.Count(), argv.Vector());
                    return 3;
                }));
            },
            testing::ExitedWithCode(255), "^The output directory '' does not exist\nThe path is empty\n$");
    }
}

TEST(ConfigOptionsDeathTest, MissingOutputDirectoryEndsTheRunAfterTheConfigFile)
{
    test::TempDir dir;
    const std::string missing = dir.File("missing");
    // A bad file stops the run first: -o is only looked at after the file.
    const std::string bad = dir.Write("bad.config", "nonsense=1\n");
    ConfigOptions first;
    // Both arguments are unusable, and only the file is complained about. The failure comes back
    // as false, whereas a bad -o ends the run, so this half can use RunCommandLine.
    const RunResult result = RunCommandLine(first, {"-o", missing, "-c", bad, "in.uvu"});
    EXPECT_FALSE(result.m_Ok);
    // Three layers add to the message in turn: the option that was not recognised, the line it
    // stood on, and the decision to stop.
    EXPECT_EQ(result.m_Err, "Unknown option in config file:\n\"nonsense=1\"\nConfiguration file error on line 1:\n"
                            "\"nonsense=1\"\nError in configuration file. Aborting.\n");

    // This file can be read, so the run reaches the check of -o. It names the same missing
    // directory, which shows that the value from the file is no way round the check.
    const std::string good = dir.Write("good.config", "output_directory=" + missing + "\n");
    EXPECT_EXIT(
        {
            ConfigOptions options;
            Args argv({"-o", missing, "-c", good, "in.uvu"});
            std::exit(StatusOfRun([&] {
                options.ProcessCommandLine(argv.Count(), argv.Vector());
                return 0;
            }));
        },
        testing::ExitedWithCode(255),
        "^The output directory '" + missing + "' does not exist\n" + missing + ": No such file or directory\n$");

    // The configuration key is stored without that check.
    ConfigOptions fromFile;
    EXPECT_TRUE(RunCommandLine(fromFile, {"-c", good, "in.uvu"}).m_Ok);
    EXPECT_EQ(fromFile.m_OutputDirectory, missing);
}

// CreateActiveBitReader tries the name as given and then the same name below the stream directory.
// The four objects cover a hit at the first attempt, a hit at the second, two failures for the
// same reason, and two failures for different reasons.
TEST(ConfigOptions, CreateActiveBitReaderTriesTheStreamDirectory)
{
    test::TempDir dir;
    test::ScopedCwd cwd(dir.Path());
    std::filesystem::create_directory("media");
    dir.Write("own.uvu", "abcd");
    dir.Write("media/far.uvu", "efgh");

    ConfigOptions own;
    own.SetFilename("own.uvu");
    EXPECT_TRUE(own.CreateActiveBitReader(false));
    ASSERT_NE(own.m_ActiveBitReader, nullptr);
    EXPECT_EQ(own.m_ActiveBitReader->BufferSize(), 4u);
    EXPECT_EQ(own.Filename(), "own.uvu");
    // With a reader already in place, a second call succeeds and keeps it. To open another file,
    // DeleteActiveBitReader has to be called first; it also sets the pointer back to null.
    BitReader* const first = own.m_ActiveBitReader;
    EXPECT_TRUE(own.CreateActiveBitReader(false));
    EXPECT_EQ(own.m_ActiveBitReader, first);
    own.DeleteActiveBitReader();
    EXPECT_EQ(own.m_ActiveBitReader, nullptr);

    ConfigOptions far;
    far.SetFilename("far.uvu");
    far.SetStreamDirectory("media");
    EXPECT_TRUE(far.CreateActiveBitReader(false));
    ASSERT_NE(far.m_ActiveBitReader, nullptr);
    // After a successful retry Filename() is the path that was opened, no longer the name that was
    // set.
    EXPECT_EQ(far.Filename(), "media/far.uvu");

    ConfigOptions none;
    none.SetFilename("nowhere.uvu");
    EXPECT_FALSE(none.CreateActiveBitReader(false));
    EXPECT_EQ(none.m_ActiveBitReader, nullptr);
    // The name is rewritten even though the retry failed too. The stream directory was empty, so
    // it became ".", and the second attempt was "./nowhere.uvu". OpenFailure() still begins with
    // the name the user gave.
    EXPECT_EQ(none.Filename(), "./nowhere.uvu");
    EXPECT_EQ(none.m_StreamDirectory, ".");
    // The name as given and its reason; the retry only where its reason differs.
    EXPECT_EQ(none.OpenFailure(), "nowhere.uvu: No such file or directory");

    ConfigOptions differs;
    // An empty file counts as a failed open, so the retry takes place and meets a directory of the
    // same name. The two reasons differ, and OpenFailure() therefore has two lines; for
    // "nowhere.uvu" above they were equal and one was enough.
    dir.Write("empty.uvu", "");
    std::filesystem::create_directory("media/empty.uvu");
    differs.SetFilename("empty.uvu");
    differs.SetStreamDirectory("media");
    EXPECT_FALSE(differs.CreateActiveBitReader(false));
    EXPECT_EQ(differs.OpenFailure(), "empty.uvu: The file is empty\nmedia/empty.uvu: Is a directory");
}

// ---------------------------------------------------------------------------
// Command line

TEST(ConfigOptions, CommandLineFailures)
{
    struct Case {
        std::vector<std::string> m_Args;
        const char* m_Out;
        const char* m_Err;  // null: any diagnostic of getopt
    };
    // With a short option getopt passes on whatever is attached to the letter, so "-i=cfd5"
    // arrives as "=cfd5" and the equals sign shows in the message. "-i cfd2" arrives without the
    // sign and is refused although cfd2 is a known target. In the -e rows 4294967296 is one more
    // than 32 bits can hold, and -1 is refused rather than wrapped round to a large number.
    const Case cases[] = {
        {{"-v"}, "", "No input file specified\n"},
        {{"-l", "loud", "in.uvu"},
         "",
         "Invalid message level \"loud\". Use one of:\n  'error'\n  'warning'\n  'info'\n"},
        {{"-l", "warn", "in.uvu"},
         "",
         "Invalid message level \"warn\". Use one of:\n  'error'\n  'warning'\n  'info'\n"},
        {{"-e", "1000,2000", "in.uvu"}, "", "Invalid HRD parameters: \"1000,2000\"\n"},
        {{"-e", "1000,2000, yes", "in.uvu"}, "", "Invalid HRD parameters: \"1000,2000, yes\"\n"},
        {{"-e", "x,2000,yes", "in.uvu"}, "", "Invalid HRD parameters: \"x,2000,yes\"\n"},
        {{"-e", "1000,2000,maybe", "in.uvu"}, "", "Invalid HRD parameters: \"1000,2000,maybe\"\n"},
        {{"-e", "1000,2000,yes,no", "in.uvu"}, "", "Invalid HRD parameters: \"1000,2000,yes,no\"\n"},
        {{"-e", "4294967296,0,no", "in.uvu"}, "", "Invalid HRD parameters: \"4294967296,0,no\"\n"},
        {{"-e", "-1,0,no", "in.uvu"}, "", "Invalid HRD parameters: \"-1,0,no\"\n"},
        {{"-i", "cfd2", "in.uvu"}, "", "Error in delivery target(s): cfd2\n"},
        {{"-i=cfd5", "in.uvu"}, "", "Error in delivery target(s): =cfd5\n"},
        {{"-d", "x", "in.uvu"}, "", "Error in configuration file. Aborting.\n"},
        {{"-d", "origin", "in.uvu"}, "", "Error in configuration file. Aborting.\n"},
        {{"-j", "-f", "detail.txt", "in.uvu"},
         "",
         "-f switch not allowed while parsing a media package file. Aborting.\n"},
        // The messages of -k go to standard error, where the usage text follows them.
        {{"-k", "0123:abc", "in.uvu"}, "", "Decryption key VALUE must be 32 characters long\n"},
        {{"-k", "no-colon", "in.uvu"}, "", "Decryption key has no ':' between the key ID and the key VALUE\n"},
        {{"-k", std::string(KID) + ":" + "O0112233445566778899AABBCCDDEEFF", "in.uvu"},
         "",
         "Decryption key VALUE must be 32 hexadecimal digits\n"},
        {{"-k", "O123456789ABCDEF0123456789ABCDEF:" + std::string(KEY_TEXT), "in.uvu"},
         "",
         "Decryption key ID must be 32 hexadecimal digits\n"},
        {{"-b", "moovx=info", "in.uvu"}, "Unknown box name moovx\nBad box message parameter: moovx=info\n", ""},
        {{"-b", "moov=loud", "in.uvu"}, "Unknown box level loud\nBad box message parameter: moov=loud\n", ""},
        {{"-h", "xsd=foo.xsd", "in.uvu"},
         "Unknown xml file type of xsd , expecting \"md\" or \"mddece\"\nBad xml filename parameter: xsd=foo.xsd\n",
         ""},
        {{"-h", "md", "in.uvu"}, "Bad xml filename parameter: md\n", ""},
        {{"-g", "in.uvu"}, "", nullptr},
        {{"in.uvu", "-c"}, "", nullptr},
        {{"-r", "in.uvu"}, "", nullptr},
    };
    test::TempDir dir;
    // The scratch directory has no nivora.config. One lying in the directory the tests were
    // started from would add its own line to the output and could change the result.
    test::ScopedCwd cwd(dir.Path());
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.m_Args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        ConfigOptions options;
        const RunResult result = RunCommandLine(options, c.m_Args);
        EXPECT_FALSE(result.m_Ok);
        EXPECT_EQ(result.m_Out, c.m_Out);
        // The wording of getopt's own messages belongs to the C library, so for those rows it is
        // enough that something was printed.
        if (c.m_Err)
            EXPECT_EQ(result.m_Err, c.m_Err);
        else
            EXPECT_NE(result.m_Err, "");
    }
}

TEST(ConfigOptions, CommandLineValues)
{
    test::TempDir dir;
    test::ScopedCwd cwd(dir.Path());

    ConfigOptions options;
    // Switches after the file names are still read, because GNU getopt moves the operands to the
    // end. The first operand becomes the input and the second is ignored. The empty -a does not
    // turn this into a report check: -d is still evaluated here, while
    // ReportCheckNeedsNoInputAndReadsNoFile passes an invalid -d that goes unnoticed.
    const RunResult result =
        RunCommandLine(options, {"-e", "1000,2000,YES", "-i=cfd2,anything", "-d", "F", "-b", " moov = info, mdat=warning",
                      "-l", "INFO", "-l", "warning", "-m", "xsd", "-s", "streams", "-h", "md=a.xsd, mddece = b.xsd",
                      "-t", "-w", "-q", "-j", "-a", "", "-k", std::string(KID_LOWER) + ":" + KEY_TEXT, "-k",
                      std::string(KID) + ":" + OTHER_KEY_TEXT, "first.uvu", "second.uvu", "-p", "-x", "-z", "-y"});
    ASSERT_TRUE(result.m_Ok) << result.m_Out << result.m_Err;
    EXPECT_EQ(result.m_Out, "");
    EXPECT_EQ(result.m_Err, "");
    EXPECT_EQ(options.m_Filename, "first.uvu");
    EXPECT_EQ(options.m_ConfigFile, "");
    EXPECT_EQ(options.m_InitialCpbRemovalDelay, 1000u);
    EXPECT_EQ(options.m_InitialCpbRemovalDelayOffset, 2000u);
    EXPECT_TRUE(options.m_CbrMode);
    EXPECT_EQ(options.m_DeliveryTargets, "cfd2,anything");
    EXPECT_EQ(options.m_DCCState, "fulfillmentready");
    // The blanks around " moov = info" are trimmed. Without that the name would be too long for a
    // box type and the option would be refused.
    EXPECT_EQ(options.m_BoxMessageLevels,
              (std::map<uint32_t, MessageLevel>{{fourCC('m', 'o', 'o', 'v'), MESSAGE_LEVEL_INFO},
                                                {fourCC('m', 'd', 'a', 't'), MESSAGE_LEVEL_WARNING}}));
    EXPECT_EQ(options.m_DefaultMessageLevel, MESSAGE_LEVEL_WARNING);  // the last -l counts
    EXPECT_EQ(options.m_SchemaDirectory, "xsd");
    EXPECT_EQ(options.m_StreamDirectory, "streams");
    EXPECT_EQ(options.m_SchemaMdName, "a.xsd");
    EXPECT_EQ(options.m_SchemaMddeceName, "b.xsd");
    ASSERT_EQ(options.m_DecryptionKeys.size(), 1u);  // one ID, the later key
    EXPECT_EQ(KeyText(options.m_DecryptionKeys.at(KID)), OTHER_KEY_TEXT);
    // m_Verbose belongs in this list although -v is not given: -b switches it on.
    for (bool flag : {options.m_ValidateDTSBitrates, options.m_StandaloneSubtitles, options.m_AnalyzeMPDFileSet,
                      options.m_AnalyzeMPFile, options.m_ColorOutput, options.m_Demux, options.m_Debug,
                      options.m_PrintKeys, options.m_Verbose})
        EXPECT_TRUE(flag);
    // The counter-check: -u is the one analysis switch missing from the command line, so its flag
    // must stay off.
    EXPECT_FALSE(options.m_AnalyzeSubtitles);
}

TEST(ConfigOptions, CommandLineDetails)
{
    test::TempDir dir;
    test::ScopedCwd cwd(dir.Path());

    // A not-set delay with -e counts as not given.
    ConfigOptions notSet;
    ASSERT_TRUE(RunCommandLine(notSet, {"-e", "4294967295,5,yes", "in.uvu"}).m_Ok);
    EXPECT_EQ(notSet.m_InitialCpbRemovalDelay, HRD_VALUE_NOT_SET);
    // The other two values are dropped along with the delay: neither the offset 5 nor the "yes" is
    // stored, so the three are taken together or not at all.
    EXPECT_EQ(notSet.m_InitialCpbRemovalDelayOffset, HRD_VALUE_NOT_SET);
    EXPECT_FALSE(notSet.m_CbrMode);

    // -b turns on verbose output while the options are read, even with an
    // empty value that is never parsed.
    ConfigOptions emptyBoxes;
    ASSERT_TRUE(RunCommandLine(emptyBoxes, {"-b", "", "in.uvu"}).m_Ok);
    EXPECT_TRUE(emptyBoxes.m_Verbose);
    EXPECT_TRUE(emptyBoxes.m_BoxMessageLevels.empty());

    // The two-letter box name is padded with blanks.
    ConfigOptions shortName;
    ASSERT_TRUE(RunCommandLine(shortName, {"-b", "ab=info", "in.uvu"}).m_Ok);
    EXPECT_EQ(shortName.m_BoxMessageLevels.count(fourCC('a', 'b', ' ', ' ')), 1u);

    // -f alone is allowed and stored.
    ConfigOptions detail;
    ASSERT_TRUE(RunCommandLine(detail, {"-f", "detail.txt", "in.uvt"}).m_Ok);
    EXPECT_EQ(detail.m_VideoDetailFile, "detail.txt");

    // A failed key stops the run at once, before anything else is looked at.
    ConfigOptions badKey;
    // The value has 33 digits and there is no input file either. Only the key is reported, not the
    // missing input, which shows the order of the checks.
    const RunResult bad = RunCommandLine(badKey, {"-k", std::string(KID) + ":" + KEY_TEXT + "0"});
    EXPECT_FALSE(bad.m_Ok);
    EXPECT_EQ(bad.m_Out, "");
    EXPECT_EQ(bad.m_Err, "Decryption key VALUE must be 32 characters long\n");

    // The whole command line can be read again in the same process.
    ConfigOptions again;
    // getopt keeps its position in variables shared by the whole process, so each run has to reset
    // them before it reads its arguments. The second run uses the same object: the new file name
    // replaces the old one, and other settings are added to what is already there.
    ASSERT_TRUE(RunCommandLine(again, {"-v", "one.uvu"}).m_Ok);
    ASSERT_TRUE(RunCommandLine(again, {"-u", "two.uvu"}).m_Ok);
    EXPECT_EQ(again.m_Filename, "two.uvu");
    EXPECT_TRUE(again.m_AnalyzeSubtitles);
}

TEST(ConfigOptions, ReportCheckNeedsNoInputAndReadsNoFile)
{
    test::TempDir dir;
    test::ScopedCwd cwd(dir.Path());
    // Everything here would fail if it were looked at: the default file has an invalid line, the
    // directory for -o is missing, and "x" is no valid state. Success with no output shows that a
    // report check leaves them all aside, while -u is still recorded.
    dir.Write("nivora.config", "not a setting\n");
    ConfigOptions options;
    const RunResult result = RunCommandLine(options, {"-a", "report.xml", "-o", dir.File("missing"), "-u", "-d", "x"});
    EXPECT_TRUE(result.m_Ok);
    EXPECT_EQ(result.m_Out, "");
    EXPECT_EQ(result.m_Err, "");
    EXPECT_EQ(options.m_ReportFile, "report.xml");
    EXPECT_EQ(options.m_Filename, "");
    EXPECT_EQ(options.m_ConfigFile, "");
    EXPECT_TRUE(options.m_AnalyzeSubtitles);
    EXPECT_EQ(options.m_DCCState, "");
}

TEST(ConfigOptions, ChoiceOfTheConfigFile)
{
    test::TempDir dir;
    test::ScopedCwd cwd(dir.Path());
    // The two files set different switches, demux here and debug in nivora.config, so the flags
    // reveal which one was read.
    const std::string other = dir.Write("other.config", "demux=yes\n");

    // Without a default file no file is read.
    ConfigOptions none;
    RunResult result = RunCommandLine(none, {"in.uvu"});
    ASSERT_TRUE(result.m_Ok);
    EXPECT_EQ(result.m_Out, "");
    EXPECT_EQ(none.m_ConfigFile, "");

    // The default file in the working directory.
    dir.Write("nivora.config", "debug=yes\n");
    ConfigOptions byDefault;
    result = RunCommandLine(byDefault, {"in.uvu"});
    ASSERT_TRUE(result.m_Ok);
    // This line is printed when a file is read. The empty output in the neighbouring cases is
    // therefore the proof that no file was opened.
    EXPECT_EQ(result.m_Out, "Reading configuration file\n\n");
    EXPECT_EQ(byDefault.m_ConfigFile, "nivora.config");
    EXPECT_TRUE(byDefault.m_Debug);

    // -n: the default file is not looked for...
    ConfigOptions skipped;
    result = RunCommandLine(skipped, {"-n", "in.uvu"});
    ASSERT_TRUE(result.m_Ok);
    EXPECT_EQ(result.m_Out, "");
    EXPECT_EQ(skipped.m_ConfigFile, "");
    EXPECT_FALSE(skipped.m_Debug);

    // ...but -c is still read, in place of the default file.
    ConfigOptions named;
    result = RunCommandLine(named, {"-n", "-c", other, "in.uvu"});
    ASSERT_TRUE(result.m_Ok);
    EXPECT_EQ(named.m_ConfigFile, other);
    EXPECT_TRUE(named.m_Demux);
    EXPECT_FALSE(named.m_Debug);
}

TEST(ConfigOptions, UnreadableDefaultFileCountsAsAbsent)
{
    // Root can read a file whatever its permission bits say. The invalid line would then be found
    // and the run would fail, so the test has no meaning there.
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not apply to root";
    test::TempDir dir;
    test::ScopedCwd cwd(dir.Path());
    const std::string path = dir.Write("nivora.config", "not a setting\n");
    // The permissions are removed only after the content has been written. The content is invalid
    // on purpose: had the file been read, the run could not succeed.
    std::filesystem::permissions(path, std::filesystem::perms::none);
    ConfigOptions options;
    const RunResult result = RunCommandLine(options, {"in.uvu"});
    EXPECT_TRUE(result.m_Ok);
    EXPECT_EQ(result.m_Out, "");
    EXPECT_EQ(options.m_ConfigFile, "");
}

// Built-in defaults, then the file, then the command line; the options that
// are stored while the options are read lose to the file.
TEST(ConfigOptions, PrecedenceOfFileAndCommandLine)
{
    test::TempDir dir;
    // A second existing directory is needed because -o is checked against the disk, while
    // output_directory in the file is not.
    const std::string other = dir.Path() + "/other";
    std::filesystem::create_directory(other);

    // m_Check is a plain function pointer, which the lambdas convert to only because they capture
    // nothing. That is why the scratch path is passed in as an argument.
    struct Case {
        const char* m_Name;
        std::vector<std::string> m_Args;  // "$DIR" stands for the scratch directory
        std::string m_Config;
        void (*m_Check)(const ConfigOptions&, const std::string& dir);
    };
    // For several options one row sets a conflict between file and command line, and a partner row
    // uses one source alone. The partner shows that the losing setting works at all, so a conflict
    // is not decided merely because one side is ignored.
    const Case cases[] = {
        {"subtitle_validation=no beats -u", {"-u"}, "subtitle_validation=no\n",
         [](const ConfigOptions& o, const std::string&) { EXPECT_FALSE(o.m_AnalyzeSubtitles); }},
        {"-u stands without the file line", {"-u"}, "",
         [](const ConfigOptions& o, const std::string&) { EXPECT_TRUE(o.m_AnalyzeSubtitles); }},
        {"output_keys=no beats -y", {"-y"}, "output_keys=no\n",
         [](const ConfigOptions& o, const std::string&) { EXPECT_FALSE(o.m_PrintKeys); }},
        {"-x beats demux=no", {"-x"}, "demux=no\n",
         [](const ConfigOptions& o, const std::string&) { EXPECT_TRUE(o.m_Demux); }},
        {"demux=yes stands without -x", {}, "demux=yes\n",
         [](const ConfigOptions& o, const std::string&) { EXPECT_TRUE(o.m_Demux); }},
        {"-p beats color=no", {"-p"}, "color=no\n",
         [](const ConfigOptions& o, const std::string&) { EXPECT_TRUE(o.m_ColorOutput); }},
        {"color=yes stands without -p", {}, "color=yes\n",
         [](const ConfigOptions& o, const std::string&) { EXPECT_TRUE(o.m_ColorOutput); }},
        {"-z beats debug=no", {"-z"}, "debug=no\n",
         [](const ConfigOptions& o, const std::string&) { EXPECT_TRUE(o.m_Debug); }},
        {"debug=yes stands without -z", {}, "debug=yes\n",
         [](const ConfigOptions& o, const std::string&) { EXPECT_TRUE(o.m_Debug); }},
        {"file key beats -k key of the same ID",
         {"-k", std::string(KID_LOWER) + ":" + OTHER_KEY_TEXT},
         std::string("key=") + KID + ":" + KEY_TEXT_LOWER + "\n",
         [](const ConfigOptions& o, const std::string&) {
             // ASSERT stops the check at a wrong count, before at() would throw for an ID that is
             // not there. It leaves only this lambda, not the loop that called it.
             ASSERT_EQ(o.m_DecryptionKeys.size(), 1u);
             EXPECT_EQ(KeyText(o.m_DecryptionKeys.at(KID)), KEY_TEXT);
         }},
        {"keys of different IDs are all kept",
         {"-k", std::string(OTHER_KID) + ":" + OTHER_KEY_TEXT},
         std::string("key=") + KID + ":" + KEY_TEXT + "\n",
         [](const ConfigOptions& o, const std::string&) {
             ASSERT_EQ(o.m_DecryptionKeys.size(), 2u);
             EXPECT_EQ(KeyText(o.m_DecryptionKeys.at(KID)), KEY_TEXT);
             EXPECT_EQ(KeyText(o.m_DecryptionKeys.at(OTHER_KID)), OTHER_KEY_TEXT);
         }},
        {"-l beats message_level", {"-l", "warning"}, "message_level=info\n",
         [](const ConfigOptions& o, const std::string&) {
             EXPECT_EQ(o.m_DefaultMessageLevel, MESSAGE_LEVEL_WARNING);
         }},
        {"message_level stands without -l", {}, "message_level=info\n",
         [](const ConfigOptions& o, const std::string&) { EXPECT_EQ(o.m_DefaultMessageLevel, MESSAGE_LEVEL_INFO); }},
        {"-o, -s and -m beat the file's directories",
         {"-o", "$DIR/other", "-s", "streams", "-m", "xsd"},
         "output_directory=$DIR\nstream_directory=s2\nschema_directory=x2\n",
         [](const ConfigOptions& o, const std::string& d) {
             EXPECT_EQ(o.m_OutputDirectory, d + "/other");
             EXPECT_EQ(o.m_StreamDirectory, "streams");
             EXPECT_EQ(o.m_SchemaDirectory, "xsd");
         }},
        {"the file's directories stand without options", {},
         "output_directory=$DIR\nstream_directory=s2\nschema_directory=x2\n",
         [](const ConfigOptions& o, const std::string& d) {
             EXPECT_EQ(o.m_OutputDirectory, d);
             EXPECT_EQ(o.m_StreamDirectory, "s2");
             EXPECT_EQ(o.m_SchemaDirectory, "x2");
         }},
        {"-h beats the schema name lines", {"-h", "md=a.xsd"}, "md_schema_name=b.xsd\nmddece_schema_name=c.xsd\n",
         [](const ConfigOptions& o, const std::string&) {
             // -h is applied name by name: it gave only "md", so the "mddece" name from the file
             // survives.
             EXPECT_EQ(o.m_SchemaMdName, "a.xsd");
             EXPECT_EQ(o.m_SchemaMddeceName, "c.xsd");
         }},
        {"-i beats delivery_target", {"-i=cfd3"}, "delivery_target=cfd1\n",
         [](const ConfigOptions& o, const std::string&) { EXPECT_EQ(o.m_DeliveryTargets, "cfd3"); }},
        {"-b beats box_message_level for the same box", {"-b", "moov=info"},
         "box_message_level=moov=warning,trak=info\n",
         [](const ConfigOptions& o, const std::string&) {
             // Levels are merged box by box. 'moov' is in both sources and takes info from -b,
             // while 'trak' is only in the file and keeps its entry.
             EXPECT_EQ(o.m_BoxMessageLevels,
                       (std::map<uint32_t, MessageLevel>{{fourCC('m', 'o', 'o', 'v'), MESSAGE_LEVEL_INFO},
                                                         {fourCC('t', 'r', 'a', 'k'), MESSAGE_LEVEL_INFO}}));
             EXPECT_TRUE(o.m_Verbose);
         }},
        {"-e beats the HRD lines", {"-e", "1000,2000,yes"},
         "initial_cpb_removal_delay=5\ninitial_cpb_removal_delay_offset=6\ncbr_mode=no\n",
         [](const ConfigOptions& o, const std::string&) {
             EXPECT_EQ(o.m_InitialCpbRemovalDelay, 1000u);
             EXPECT_EQ(o.m_InitialCpbRemovalDelayOffset, 2000u);
             EXPECT_TRUE(o.m_CbrMode);
         }},
        {"-e with a not-set delay leaves the HRD lines", {"-e", "4294967295,7,yes"},
         "initial_cpb_removal_delay=5\ninitial_cpb_removal_delay_offset=6\ncbr_mode=no\n",
         [](const ConfigOptions& o, const std::string&) {
             // 4294967295 is the not-set marker, so the whole -e is passed over. The 7 and the
             // "yes" are lost with it, and the file's 5, 6 and "no" remain.
             EXPECT_EQ(o.m_InitialCpbRemovalDelay, 5u);
             EXPECT_EQ(o.m_InitialCpbRemovalDelayOffset, 6u);
             EXPECT_FALSE(o.m_CbrMode);
         }},
        {"-d sets the DCC state", {"-d", "l"}, "",
         [](const ConfigOptions& o, const std::string&) { EXPECT_EQ(o.m_DCCState, "licensed"); }},
        {"file-only settings", {},
         "system_uuid=abc\nuri_prefix=urn:x\nskip_subdirectory=true\ncompute_smp_crc=1\nlogfile_header=hdr\n"
         "sansregfont=/f/sans.ttf\n",
         [](const ConfigOptions& o, const std::string&) {
             EXPECT_EQ(o.m_SystemUUID, "abc");
             EXPECT_EQ(o.m_UriPrefix, "urn:x");
             EXPECT_TRUE(o.m_SkipSubdirectory);
             EXPECT_TRUE(o.m_ComputeMPCrc);
             EXPECT_EQ(o.m_LogfileHeader, "hdr");
             EXPECT_EQ(o.m_SansRegFont, "/f/sans.ttf");
             // None of these settings turns on verbose output, unlike a box_message_level line,
             // which does so as a side effect.
             EXPECT_FALSE(o.m_Verbose);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        std::string config = c.m_Config;
        // The scratch path is known only at run time, so the rows write $DIR and it is filled in
        // here, in the file's text as well as in the arguments.
        sreplace(config, "$DIR", dir.Path());
        const std::string path = dir.Write("case.config", config);
        std::vector<std::string> args = {"-c", path};
        // Taken by value because the rows are const and the replacement changes the string.
        for (std::string a : c.m_Args) {
            sreplace(a, "$DIR", dir.Path());
            args.push_back(a);
        }
        args.push_back("in.uvu");
        ConfigOptions options;
        const RunResult result = RunCommandLine(options, args);
        ASSERT_TRUE(result.m_Ok) << result.m_Out << result.m_Err;
        // The message is expected for an empty file too. Together with m_ConfigFile it shows that
        // the file really took part in each case.
        EXPECT_EQ(result.m_Out, "Reading configuration file\n\n");
        EXPECT_EQ(result.m_Err, "");
        EXPECT_EQ(options.m_ConfigFile, path);
        c.m_Check(options, dir.Path());
    }
}

// ---------------------------------------------------------------------------
// Shared value parsers

TEST(ConfigOptions, KeyParser)
{
    const std::string kid = KID;
    const std::string key = KEY_TEXT_LOWER;
    const char* const VALUE_LENGTH = "Decryption key VALUE must be 32 characters long\n";
    const char* const ID_LENGTH = "Decryption key ID must be 32 characters long\n";
    struct Case {
        std::string m_Text;
        bool m_Ok;
        std::string m_Err;  // every message goes to standard error
    };
    // A configuration line and the -k option share this parser, so an optional "key=" in front and
    // blanks around the parts are accepted. Most rows with a bad digit are exactly 32 characters
    // long; they pass the length check and are stopped by the digit check. A sign, a blank or "0x"
    // is refused as well, although number conversions such as strtoul take them at the start of a
    // text.
    const Case cases[] = {
        {kid + ":" + key, true, ""},
        {std::string(KID_LOWER) + ":" + KEY_TEXT, true, ""},  // the ID is stored upper-cased
        {"key=" + kid + ":" + key, true, ""},
        {"key = " + kid + " : " + key + " ", true, ""},
        {"=" + kid + ":" + key, true, ""},
        {"\t" + kid + ":\t" + key, true, ""},
        {kid + ":" + key.substr(1), false, VALUE_LENGTH},
        {kid.substr(2) + ":" + key.substr(1), false, VALUE_LENGTH},  // the value is looked at first
        {kid + ":" + key + "0", false, VALUE_LENGTH},
        {kid + ":", false, "Decryption key VALUE is missing after the ':'\n"},
        {kid.substr(1) + ":" + key, false, ID_LENGTH},
        {kid + "0:" + key, false, ID_LENGTH},
        {":" + key, false, ID_LENGTH},
        // A value that is not KID:key says what is wrong with it, and never
        // shows it: it is key material.
        {kid + key, false, "Decryption key has no ':' between the key ID and the key VALUE\n"},
        {"key=" + kid + key, false, "Decryption key has no ':' between the key ID and the key VALUE\n"},
        {kid + ":" + key + ":" + key, false, "Decryption key has more than one ':': expected KID:key\n"},
        {kid + "::" + key, false, "Decryption key has more than one ':': expected KID:key\n"},
        {":", false, "Decryption key VALUE is missing after the ':'\n"},
        {"", false, "Decryption key is empty: expected KID:key\n"},
        {"  \t", false, "Decryption key is empty: expected KID:key\n"},
        {"key=", false, "Decryption key has no ':' between the key ID and the key VALUE\n"},
        // A key must be 32 hexadecimal digits: a mistyped digit is refused, not
        // read as another key that would decrypt to garbage.
        {kid + ":0g112233445566778899aabbccddeeff", false,
         "Decryption key VALUE must be 32 hexadecimal digits\n"},
        {kid + ":0x112233445566778899aabbccddeeff", false,
         "Decryption key VALUE must be 32 hexadecimal digits\n"},
        {kid + ":00112233445566778899aabbccddee-f", false,
         "Decryption key VALUE must be 32 hexadecimal digits\n"},
        {kid + ":00112233 445566778899aabbccddeef", false,
         "Decryption key VALUE must be 32 hexadecimal digits\n"},
        {kid + ":+0112233445566778899aabbccddeeff", false,
         "Decryption key VALUE must be 32 hexadecimal digits\n"},
        // The key ID is held to the same rule: one that is not hexadecimal
        // could never name a KID of the file.
        {"0123456789ABCDEF0123456789ABCDEG:" + key, false, "Decryption key ID must be 32 hexadecimal digits\n"},
        {"g123456789abcdef0123456789abcdef:" + key, false, "Decryption key ID must be 32 hexadecimal digits\n"},
        {"0x23456789ABCDEF0123456789ABCDEF:" + key, false, "Decryption key ID must be 32 hexadecimal digits\n"},
        {"01234567-9ABCDEF0123456789ABCDEF:" + key, false, "Decryption key ID must be 32 hexadecimal digits\n"},
        {"01234567 9ABCDEF0123456789ABCDEF:" + key, false, "Decryption key ID must be 32 hexadecimal digits\n"},
        // Both wrong: the value is looked at first.
        {"0123456789ABCDEF0123456789ABCDEG:0g112233445566778899aabbccddeeff", false,
         "Decryption key VALUE must be 32 hexadecimal digits\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Text);
        ConfigOptions options;
        // Standard output is captured as well, although it must stay empty, because a message on
        // the wrong stream would otherwise go unnoticed.
        CaptureStdout();
        CaptureStderr();
        const bool ok = options.ProcessKey(c.m_Text);
        const std::string out = GetCapturedStdout();
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(ok, c.m_Ok);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, c.m_Err);
        // The accepted rows all spell the same ID and key, in either case and with different
        // blanks, so a single pair of expected values serves them all.
        if (c.m_Ok) {
            ASSERT_EQ(options.m_DecryptionKeys.size(), 1u);
            EXPECT_EQ(options.m_DecryptionKeys.begin()->first, KID);
            EXPECT_EQ(KeyText(options.m_DecryptionKeys.begin()->second), KEY_TEXT);
        } else {
            EXPECT_TRUE(options.m_DecryptionKeys.empty());
        }
    }

    // A later key of the same ID replaces the earlier one; a refused key
    // leaves the stored one alone.
    ConfigOptions options;
    ASSERT_TRUE(options.ProcessKey(kid + ":" + key));
    ASSERT_TRUE(options.ProcessKey(std::string(KID_LOWER) + ":" + OTHER_KEY_TEXT));
    // Keeps the expected complaint out of the test log. Its text is thrown away here, as the table
    // above already covers the wording.
    CaptureStderr();
    EXPECT_FALSE(options.ProcessKey(kid + ":zz112233445566778899aabbccddeeff"));
    GetCapturedStderr();
    ASSERT_EQ(options.m_DecryptionKeys.size(), 1u);
    EXPECT_EQ(KeyText(options.m_DecryptionKeys.at(KID)), OTHER_KEY_TEXT);
}

TEST(ConfigOptions, HrdParser)
{
    struct Case {
        const char* m_Text;
        bool m_Ok;
        uint32_t m_Delay;
        uint32_t m_Offset;
        bool m_Cbr;
    };
    // The numbers may have leading blanks, but the last piece is compared as it stands, so " yes"
    // and "yes " are refused. In "7x,8y,0" the numbers are 7 and 8, and "0" means false. The value
    // 4294967295 is accepted like any other number here; treating it as not given is left to the
    // caller.
    const Case cases[] = {
        {"1000,2000,YES", true, 1000, 2000, true},
        {"0,0,no", true, 0, 0, false},
        {" 7, 8,True", true, 7, 8, true},
        {"7x,8y,0", true, 7, 8, false},  // reading stops at the first non-digit
        {"4294967295,4294967295,1", true, 0xFFFFFFFFu, 0xFFFFFFFFu, true},
        {"1000,2000,yes,", true, 1000, 2000, true},  // an empty last piece is dropped
        {"1000,2000", false, 0, 0, false},
        {"1000,2000, yes", false, 0, 0, false},
        {"1000,2000,yes ", false, 0, 0, false},
        {",2000,yes", false, 0, 0, false},
        {"a,2000,yes", false, 0, 0, false},
        {"1000,,yes", false, 0, 0, false},
        {"4294967296,0,yes", false, 0, 0, false},
        {"1,-2,yes", false, 0, 0, false},
        {"", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Text);
        ConfigOptions options;
        // No row contains 11 or 12, so they reveal any write to the results. In "1,-2,yes" the
        // first number is fine and the second is not, and the delay must still be 11: the numbers
        // are handed over only once the whole text has been accepted.
        uint32_t delay = 11, offset = 12;
        bool cbr = false;
        EXPECT_EQ(options.ProcessHrdParameters(c.m_Text, delay, offset, cbr), c.m_Ok);
        if (c.m_Ok) {
            EXPECT_EQ(delay, c.m_Delay);
            EXPECT_EQ(offset, c.m_Offset);
            EXPECT_EQ(cbr, c.m_Cbr);
        } else {
            EXPECT_EQ(delay, 11u);
            EXPECT_EQ(offset, 12u);
        }
    }
}

TEST(ConfigOptions, BoxLevelParser)
{
    // Box types are compared as 32-bit codes. A shorter name is filled up with blanks on the
    // right, so "ab" becomes 'ab  ' and an empty name becomes four blanks, while five letters are
    // too many.
    const uint32_t MOOV = fourCC('m', 'o', 'o', 'v');
    const uint32_t MDAT = fourCC('m', 'd', 'a', 't');
    const uint32_t TRAK = fourCC('t', 'r', 'a', 'k');
    using Levels = std::map<uint32_t, MessageLevel>;
    struct Case {
        std::string m_Text;
        bool m_Ok;
        std::string m_Out;
        Levels m_Levels;
    };
    // The setting's name may stand in front in any case, followed by '=' or ':'. With a blank
    // before the '=', that sign is left over and "=moov=info" has one '=' too many. For a box
    // named twice the later level counts, so "moov=info,moov=error" ends as error. An empty piece
    // between two commas is an error.
    const Case cases[] = {
        {"moov=info, mdat=warning", true, "", {{MOOV, MESSAGE_LEVEL_INFO}, {MDAT, MESSAGE_LEVEL_WARNING}}},
        {" moov = INFO ", true, "", {{MOOV, MESSAGE_LEVEL_INFO}}},
        {"moov=info,moov=error", true, "", {{MOOV, MESSAGE_LEVEL_ERROR}}},
        {"ab=info", true, "", {{fourCC('a', 'b', ' ', ' '), MESSAGE_LEVEL_INFO}}},
        {"=info", true, "", {{fourCC(' ', ' ', ' ', ' '), MESSAGE_LEVEL_INFO}}},
        {"box_message_level=moov=info,trak=warning", true, "",
         {{MOOV, MESSAGE_LEVEL_INFO}, {TRAK, MESSAGE_LEVEL_WARNING}}},
        {"BOX_Message_Level=moov=info", true, "", {{MOOV, MESSAGE_LEVEL_INFO}}},
        {"box_message_level:moov=info", true, "", {{MOOV, MESSAGE_LEVEL_INFO}}},
        {"box_message_level =moov=info", false, "Bad box message parameter: =moov=info\n", {}},
        {"moovx=info", false, "Unknown box name moovx\nBad box message parameter: moovx=info\n", {}},
        {"moov=warn", false, "Unknown box level warn\nBad box message parameter: moov=warn\n", {}},
        {"moov", false, "Bad box message parameter: moov\n", {}},
        {"moov=info=x", false, "Bad box message parameter: moov=info=x\n", {}},
        {"moov=info,,trak=info", false, "Bad box message parameter: \n", {{MOOV, MESSAGE_LEVEL_INFO}}},
        // Pieces before the failing one stay stored.
        {"moov=info,trakk=info,mdat=info", false, "Unknown box name trakk\nBad box message parameter: trakk=info\n",
         {{MOOV, MESSAGE_LEVEL_INFO}}},
        // A text with nothing after the key has no pieces.
        {"box_message_level", true, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Text);
        ConfigOptions options;
        CaptureStdout();
        const bool ok = options.ProcessBoxMessageLevel(c.m_Text);
        EXPECT_EQ(GetCapturedStdout(), c.m_Out);
        EXPECT_EQ(ok, c.m_Ok);
        // Verbose output is switched on only when the whole text was accepted. A text that fails
        // part way leaves the flag off, although the levels before the bad piece are kept.
        EXPECT_EQ(options.m_Verbose, c.m_Ok);
        EXPECT_EQ(options.m_BoxMessageLevels, c.m_Levels);
    }
}

TEST(ConfigOptions, DeliveryTargetParser)
{
    struct Case {
        const char* m_Text;
        bool m_Ok;
        const char* m_Stored;
    };
    // An '=' must come before the target, and the part after it is stored with the blanks around
    // it removed. Text after a known target is not examined, so "cfd1x" and "cfd2,anything" pass
    // and are stored in full. Case matters here, unlike in the message levels: "CFD1" is refused.
    const Case cases[] = {
        {"=cfd2,anything", true, "cfd2,anything"},
        {"delivery_target = cfd1 ", true, "cfd1"},
        {"=cfd4", true, "cfd4"},
        {"=cfd1x", true, "cfd1x"},
        {"=a=cfd1", false, ""},
        {"cfd2", false, ""},
        {"=cfd5", false, ""},
        {"=CFD1", false, ""},
        {"=", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Text);
        ConfigOptions options;
        CaptureStderr();
        const bool ok = options.ProcessDeliveryTargets(c.m_Text);
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(ok, c.m_Ok);
        // A refused text must leave the member empty, so a run cannot go on with a target that is
        // not known.
        EXPECT_EQ(options.m_DeliveryTargets, c.m_Stored);
        // The message repeats the text as it was passed in, with the '=' and untrimmed.
        EXPECT_EQ(err, c.m_Ok ? std::string() : "Error in delivery target(s): " + std::string(c.m_Text) + "\n");
    }
}

TEST(ConfigOptions, SchemaNameParser)
{
    struct Case {
        const char* m_Text;
        bool m_Ok;
        const char* m_Md;
        const char* m_Mddece;
        const char* m_Out;
    };
    // These repeat the built-in names from DefaultsAfterConstruction. A row that expects one of
    // them says that this name was not touched.
    const char* const MD = "md-v2.3.xsd";
    const char* const MDDECE = "Mddece-2.1-draft-20150209.xsd";
    // The pieces are handled from left to right and stored at once: "md=a.xsd,bogus" is refused,
    // yet "a.xsd" stays. The type names are case-sensitive, so "MD" is unknown. An empty file
    // name, as in "md=", is an error and does not clear the default.
    const Case cases[] = {
        {"md=a.xsd,mddece=b.xsd", true, "a.xsd", "b.xsd", ""},
        {" md = a.xsd ", true, "a.xsd", MDDECE, ""},
        {"mddece=b.xsd", true, MD, "b.xsd", ""},
        {"MD=a.xsd", false, MD, MDDECE,
         "Unknown xml file type of MD , expecting \"md\" or \"mddece\"\nBad xml filename parameter: MD=a.xsd\n"},
        {"md=a.xsd,bogus", false, "a.xsd", MDDECE, "Bad xml filename parameter: bogus\n"},
        {"md=a=b", false, MD, MDDECE, "Bad xml filename parameter: md=a=b\n"},
        {"md=", false, MD, MDDECE, "Bad xml filename parameter: md=\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Text);
        ConfigOptions options;
        CaptureStdout();
        const bool ok = options.ProcessSchemaNames(c.m_Text);
        EXPECT_EQ(GetCapturedStdout(), c.m_Out);
        EXPECT_EQ(ok, c.m_Ok);
        EXPECT_EQ(options.m_SchemaMdName, c.m_Md);
        EXPECT_EQ(options.m_SchemaMddeceName, c.m_Mddece);
    }
}

TEST(ConfigOptions, DccStateParser)
{
    struct Case {
        const char* m_Text;
        const char* m_State;  // null: refused
    };
    // A state is given by its first letter or by its full name, in any case, and is stored as the
    // full lower-case name: "F" becomes "fulfillmentready". Nothing in between is accepted, so
    // "orig" fails, and blanks are not trimmed, so " o" fails too.
    const Case cases[] = {
        {"o", "original"},         {"F", "fulfillmentready"}, {"l", "licensed"},
        {"Original", "original"},  {"LICENSED", "licensed"},  {"fulfillmentready", "fulfillmentready"},
        {"x", nullptr},            {"", nullptr},             {" o", nullptr},
        {"orig", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Text);
        ConfigOptions options;
        EXPECT_EQ(options.ProcessDCCState(c.m_Text), c.m_State != nullptr);
        // A refused text leaves the state empty, as it was after construction.
        EXPECT_EQ(options.m_DCCState, c.m_State ? c.m_State : "");
    }
}

// The data directory of an MPD or a package, or a folder below it, that
// the run can no longer have where it made it (renamed away after its
// files' outputs were made, and a file put in its place) ends the run with
// one line on standard error, in the form of every output that cannot be
// made; the MPD mode gave two, that "the output directory" did not exist
// and the reason.
TEST(ConfigOptions, ARunsOwnOutputDirectoryGoneEndsTheRunWithOneLine)
{
    test::TempDir dir;
    const std::string data = dir.File("data");
    ConfigOptions options;
    {
        // The scope covers only the first half. It has ended by the time the directory is swapped,
        // so the second call to EnterOutputDirectory runs without it.
        const OutputDirectory::Scope outputs;
        ASSERT_TRUE(OutputDirectory::Make(data));
        options.EnterOutputDirectory(data);
        EXPECT_EQ(options.OutputDirectory(), data);
    }

    // The rename has to succeed before the next step, because the file takes over the very name
    // the directory had. The path then exists but is no directory, hence "Not a directory" rather
    // than a missing file.
    ASSERT_EQ(::rename(data.c_str(), dir.File("moved").c_str()), 0);
    dir.Write("data", "");
    CaptureStderr();
    // The failure arrives as an exception, so it can be checked without a child process. The line
    // on standard error has already been written when the exception is caught, and the capture can
    // be read straight afterwards.
    EXPECT_THROW(options.EnterOutputDirectory(data), RunFailure);
    EXPECT_EQ(GetCapturedStderr(), "Failure to create output file " + data + ": Not a directory\n");
}

}  // namespace
