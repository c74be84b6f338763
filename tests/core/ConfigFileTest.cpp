/*
 * Feeds configuration text to ConfigOptions at three levels: single lines through ProcessLine,
 * files through ReadConfigFile and argument lists through ProcessCommandLine. Each level adds its
 * own text to a failure, so the expected strings grow from the complaint about a line, through the
 * line number in the file, to the final verdict. Stdout and stderr are captured around the calls
 * and compared exactly, and the options are checked for what was applied and what kept its
 * default. File tests work in a temporary directory, and a guarded FIFO is asked at the end
 * whether a reader came.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/ConfigOptions.h"
#include "core/Utilities.h"
#include "support/GuardedFifo.h"
#include "support/TempDir.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Both constants have exactly 32 hexadecimal digits. The bad keys below are made from this shape:
// substr(1) leaves 31 digits, and a leading letter O in place of the zero keeps the length but is
// no digit.
const std::string KID = "0123456789ABCDEF0123456789ABCDEF";
const std::string KEY = "00112233445566778899AABBCCDDEEFF";

// The return value of one read, with what it wrote to stdout and to stderr kept apart, since a
// failure can write to both.
struct Output {
    bool m_Ok;
    std::string m_Out;
    std::string m_Err;
};

// Reads the file into the caller's options, so a test can also look at what a failed read left in
// them. Both captures are ended before returning: googletest allows one capture per stream at a
// time, and the next call starts new ones.
Output ReadFile(ConfigOptions& options, const std::string& path)
{
    CaptureStdout();
    CaptureStderr();
    const bool ok = options.ReadConfigFile(path.c_str());
    Output result{ok, GetCapturedStdout(), GetCapturedStderr()};
    return result;
}

// One line at a time, as the file reader hands them over.
TEST(ConfigFile, ProcessLine)
{
    using Check = void (*)(const ConfigOptions&);
    // One line and all that it must cause. Texts left out of a row default to empty, so such a row
    // also demands that the line is handled without a word on either stream.
    struct Case {
        std::string m_Line;
        bool m_Ok;
        // May be null for rows where the result and the two texts are enough. The lambdas capture
        // nothing, which lets them convert to this plain function pointer.
        Check m_Check;
        std::string m_Out = "";
        std::string m_Err = "";
    };
    // For refused lines the check looks for the default, as with md_schema_name, which must still
    // be "md-v2.3.xsd". Lines with a zero byte give their length, because a std::string made from
    // a bare literal would end there: "deb\0ug=yes" counts 10. Literals such as "\x9b" "2J" are
    // split because a hex escape takes in every hex digit that follows, here the 2. The last row
    // has 201 characters, of which the message shows the x, 99 y and "...".
    const Case cases[] = {
        // Comments and blanks change nothing.
        {"", true, [](const ConfigOptions& o) { EXPECT_FALSE(o.m_Debug); }},
        {"   \t \r", true, [](const ConfigOptions& o) { EXPECT_FALSE(o.m_Debug); }},
        {"# debug=yes", true, [](const ConfigOptions& o) { EXPECT_FALSE(o.m_Debug); }},
        {"   #debug=yes", true, [](const ConfigOptions& o) { EXPECT_FALSE(o.m_Debug); }},
        // Keys are case-insensitive prefixes; the value may be spaced.
        {"DEBUG=Yes", true, [](const ConfigOptions& o) { EXPECT_TRUE(o.m_Debug); }},
        {"debug = yes", true, [](const ConfigOptions& o) { EXPECT_TRUE(o.m_Debug); }},
        {"debugging=1", true, [](const ConfigOptions& o) { EXPECT_TRUE(o.m_Debug); }},
        {"debug=TRUE\r", true, [](const ConfigOptions& o) { EXPECT_TRUE(o.m_Debug); }},
        {"debug=maybe", false, [](const ConfigOptions& o) { EXPECT_FALSE(o.m_Debug); }},
        {"debug=", false, nullptr},
        {"debug", false, nullptr},
        {"debug=yes=no", false, nullptr},
        {"demux=no", true, [](const ConfigOptions& o) { EXPECT_FALSE(o.m_Demux); }},
        {"color=yes", true, [](const ConfigOptions& o) { EXPECT_TRUE(o.m_ColorOutput); }},
        {"skip_subdirectory=1", true, [](const ConfigOptions& o) { EXPECT_TRUE(o.m_SkipSubdirectory); }},
        {"subtitle_validation=true", true, [](const ConfigOptions& o) { EXPECT_TRUE(o.m_AnalyzeSubtitles); }},
        {"output_keys=yes", true, [](const ConfigOptions& o) { EXPECT_TRUE(o.m_PrintKeys); }},
        {"cbr_mode=yes", true, [](const ConfigOptions& o) { EXPECT_TRUE(o.m_CbrMode); }},
        {"compute_smp_crc=yes", true, [](const ConfigOptions& o) { EXPECT_TRUE(o.m_ComputeMPCrc); }},
        // Levels.
        {"message_level=warning", true,
         [](const ConfigOptions& o) { EXPECT_EQ(o.m_DefaultMessageLevel, MESSAGE_LEVEL_WARNING); }},
        {"Message_Level = INFO", true,
         [](const ConfigOptions& o) { EXPECT_EQ(o.m_DefaultMessageLevel, MESSAGE_LEVEL_INFO); }},
        {"message_level=loud", false,
         [](const ConfigOptions& o) { EXPECT_EQ(o.m_DefaultMessageLevel, MESSAGE_LEVEL_ERROR); },
         "Unknown message level: \"loud\"\n"},
        {"message_level", false, nullptr, "Invalid message level: message_level\n"},
        // Box levels: the first 18 characters are the key and its '='.
        {"box_message_level=moov=info,trak=warning", true,
         [](const ConfigOptions& o) {
             // The list is cut at its commas, and each part gives one box its own level.
             EXPECT_EQ(o.m_BoxMessageLevels.size(), 2u);
             EXPECT_EQ(o.MessageLevelForBox(fourCC('t', 'r', 'a', 'k')), MESSAGE_LEVEL_WARNING);
             // Box levels switch verbose output on as well, without a line of their own for it.
             EXPECT_TRUE(o.m_Verbose);
         }},
        {"box_message_level =moov=info", false,
         [](const ConfigOptions& o) {
             // The key is cut off by length, not at the '='. Here the space is the 18th character,
             // so the rest is "=moov=info", which starts with an empty box name and is refused.
             EXPECT_TRUE(o.m_BoxMessageLevels.empty());
             // Verbose output must follow accepted box levels, not the mere presence of the key.
             EXPECT_FALSE(o.m_Verbose);
         },
         "Bad box message parameter: =moov=info\n"},
        // Paths, names and texts: exactly one '='.
        {"output_directory=/data/out", true,
         [](const ConfigOptions& o) { EXPECT_EQ(o.m_OutputDirectory, "/data/out"); }},
        {"output_directory=", false, [](const ConfigOptions& o) { EXPECT_EQ(o.m_OutputDirectory, ""); }},
        {"output_directory= ", false, [](const ConfigOptions& o) { EXPECT_EQ(o.m_OutputDirectory, ""); }},
        {"output_directory=a=b", false, [](const ConfigOptions& o) { EXPECT_EQ(o.m_OutputDirectory, ""); }},
        {"output_directory   =   spaced dir  ", true,
         [](const ConfigOptions& o) { EXPECT_EQ(o.m_OutputDirectory, "spaced dir"); }},
        {"stream_directory=s#1", true, [](const ConfigOptions& o) { EXPECT_EQ(o.m_StreamDirectory, "s#1"); }},
        {"schema_directory=xsd", true, [](const ConfigOptions& o) { EXPECT_EQ(o.m_SchemaDirectory, "xsd"); }},
        {"md_schema_name=a.xsd", true, [](const ConfigOptions& o) { EXPECT_EQ(o.m_SchemaMdName, "a.xsd"); }},
        {"mddece_schema_name=b.xsd", true,
         [](const ConfigOptions& o) { EXPECT_EQ(o.m_SchemaMddeceName, "b.xsd"); }},
        {"md_schema_name=a=b", false,
         [](const ConfigOptions& o) { EXPECT_EQ(o.m_SchemaMdName, "md-v2.3.xsd"); }},
        {"logfile_header=Run of the night", true,
         [](const ConfigOptions& o) { EXPECT_EQ(o.m_LogfileHeader, "Run of the night"); }},
        {"logfile_header=a=b", false, nullptr},
        {"sansregfont=/f/1.ttf", true, [](const ConfigOptions& o) { EXPECT_EQ(o.m_SansRegFont, "/f/1.ttf"); }},
        {"sansboldfont=/f/2.ttf", true, [](const ConfigOptions& o) { EXPECT_EQ(o.m_SansBoldFont, "/f/2.ttf"); }},
        {"sansitalfont=/f/3.ttf", true, [](const ConfigOptions& o) { EXPECT_EQ(o.m_SansItalFont, "/f/3.ttf"); }},
        {"sansbolditalfont=/f/4.ttf", true,
         [](const ConfigOptions& o) { EXPECT_EQ(o.m_SansBoldItalFont, "/f/4.ttf"); }},
        {"monoregfont=/f/5.ttf", true, [](const ConfigOptions& o) { EXPECT_EQ(o.m_MonoRegFont, "/f/5.ttf"); }},
        {"monoboldfont=/f/6.ttf", true, [](const ConfigOptions& o) { EXPECT_EQ(o.m_MonoBoldFont, "/f/6.ttf"); }},
        {"monoitalfont=/f/7.ttf", true, [](const ConfigOptions& o) { EXPECT_EQ(o.m_MonoItalFont, "/f/7.ttf"); }},
        {"monobolditalfont=/f/8.ttf", true,
         [](const ConfigOptions& o) { EXPECT_EQ(o.m_MonoBoldItalFont, "/f/8.ttf"); }},
        // Unsigned values; the offset key is tried before its prefix.
        {"initial_cpb_removal_delay=90000", true,
         [](const ConfigOptions& o) {
             // The number may be followed by other text, so " 12ms" further down gives 12. A value
             // without leading digits, a negative one and 4294967296, which is 2^32 and one too
             // large for 32 bits, are refused and leave the field at HRD_VALUE_NOT_SET.
             EXPECT_EQ(o.m_InitialCpbRemovalDelay, 90000u);
             EXPECT_EQ(o.m_InitialCpbRemovalDelayOffset, HRD_VALUE_NOT_SET);
         }},
        {"initial_cpb_removal_delay_offset=0", true,
         [](const ConfigOptions& o) {
             // Zero is a real value here, distinct from HRD_VALUE_NOT_SET. Were the shorter key
             // matched first, the 0 would end up in the other field.
             EXPECT_EQ(o.m_InitialCpbRemovalDelayOffset, 0u);
             EXPECT_EQ(o.m_InitialCpbRemovalDelay, HRD_VALUE_NOT_SET);
         }},
        {"initial_cpb_removal_delay= 12ms", true,
         [](const ConfigOptions& o) { EXPECT_EQ(o.m_InitialCpbRemovalDelay, 12u); }},
        {"initial_cpb_removal_delay=soon", false,
         [](const ConfigOptions& o) { EXPECT_EQ(o.m_InitialCpbRemovalDelay, HRD_VALUE_NOT_SET); }},
        {"initial_cpb_removal_delay=4294967296", false,
         [](const ConfigOptions& o) { EXPECT_EQ(o.m_InitialCpbRemovalDelay, HRD_VALUE_NOT_SET); }},
        {"initial_cpb_removal_delay=-1", false,
         [](const ConfigOptions& o) { EXPECT_EQ(o.m_InitialCpbRemovalDelay, HRD_VALUE_NOT_SET); }},
        {"initial_cpb_removal_delay=1=2", false, nullptr},
        // Identifiers: everything after the first '='.
        {"system_uuid=a=b", true, [](const ConfigOptions& o) { EXPECT_EQ(o.m_SystemUUID, "a=b"); }},
        {"system_uuid", false, nullptr, "", "Invalid system identifier: system_uuid\n"},
        {"uri_prefix=", true, [](const ConfigOptions& o) { EXPECT_EQ(o.m_UriPrefix, ""); }},
        {"uri_prefix = urn:x=y ", true, [](const ConfigOptions& o) { EXPECT_EQ(o.m_UriPrefix, "urn:x=y"); }},
        {"uri_prefix", false, [](const ConfigOptions& o) { EXPECT_EQ(o.m_UriPrefix, "urn:dece"); }, "",
         "Invalid URI prefix: uri_prefix\n"},
        // Keys.
        {"key=" + KID + ":" + KEY, true,
         [](const ConfigOptions& o) { EXPECT_EQ(o.m_DecryptionKeys.count(KID), 1u); }},
        {"key=" + KID + ":" + KEY.substr(1), false,
         [](const ConfigOptions& o) { EXPECT_TRUE(o.m_DecryptionKeys.empty()); }, "",
         "Decryption key VALUE must be 32 characters long\n"},
        {"key=" + KID + ":" + "O0112233445566778899AABBCCDDEEFF", false,
         [](const ConfigOptions& o) { EXPECT_TRUE(o.m_DecryptionKeys.empty()); }, "",
         "Decryption key VALUE must be 32 hexadecimal digits\n"},
        {"key=O123456789ABCDEF0123456789ABCDEF:" + KEY, false,
         [](const ConfigOptions& o) { EXPECT_TRUE(o.m_DecryptionKeys.empty()); }, "",
         "Decryption key ID must be 32 hexadecimal digits\n"},
        {"key=" + KID, false, nullptr, "", "Decryption key has no ':' between the key ID and the key VALUE\n"},
        {"key=" + KID + ":", false, nullptr, "", "Decryption key VALUE is missing after the ':'\n"},
        // Delivery targets.
        {"delivery_target=cfd3,cfd4", true,
         [](const ConfigOptions& o) { EXPECT_EQ(o.m_DeliveryTargets, "cfd3,cfd4"); }},
        {"delivery_target=dvd", false, nullptr, "", "Error in delivery target(s): delivery_target=dvd\n"},
        // Lines that match no key, the DCC state among them.
        {"dcc_state=licensed", false, nullptr, "", "Unknown option in config file:\n\"dcc_state=licensed\"\n"},
        {"  nonsense = 1  ", false, nullptr, "", "Unknown option in config file:\n\"nonsense = 1\"\n"},
        {"=yes", false, nullptr, "", "Unknown option in config file:\n\"=yes\"\n"},
        // Text from the file is shown harmless: control characters and bytes
        // that are not UTF-8 as '?', and cut short.
        {std::string("deb\0ug=yes", 10), false, nullptr, "", "Unknown option in config file:\n\"deb?ug=yes\"\n"},
        {"colour=\x1b]0;owned\x07\x1b[2J", false, nullptr, "",
         "Unknown option in config file:\n\"colour=?]0;owned??[2J\"\n"},
        {"message_level=\x1b[31mloud", false, nullptr, "Unknown message level: \"?[31mloud\"\n"},
        {"message_level\x1b[2J", false, nullptr, "Invalid message level: message_level?[2J\n"},
        {"system_uuid\x9b" "2J", false, nullptr, "", "Invalid system identifier: system_uuid?2J\n"},
        {"uri_prefix\xc2\x9b" "2J", false, nullptr, "", "Invalid URI prefix: uri_prefix?2J\n"},
        {"box_message_level=mo\rov=info", false, nullptr, "Unknown box name mo?ov\nBad box message parameter: mo?ov=info\n"},
        {"box_message_level=moov=lo\bud", false, nullptr, "Unknown box level lo?ud\nBad box message parameter: moov=lo?ud\n"},
        {"delivery_target=\x1b[2J", false, nullptr, "", "Error in delivery target(s): delivery_target=?[2J\n"},
        {"x" + std::string(200, 'y'), false, nullptr, "",
         "Unknown option in config file:\n\"x" + std::string(99, 'y') + "...\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("line \"" + c.m_Line + "\"");
        // New options for each row, so that a value set by one line cannot make the check of a
        // later row pass.
        ConfigOptions options;
        // ProcessLine changes the string it is given, while the table is const, so it works on a
        // copy.
        std::string line = c.m_Line;
        CaptureStdout();
        CaptureStderr();
        const bool ok = options.ProcessLine(line);
        // Both captures end before the first expectation, because googletest reports failures on
        // stdout and the report would otherwise be swallowed.
        const std::string out = GetCapturedStdout();
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(ok, c.m_Ok);
        EXPECT_EQ(out, c.m_Out);
        EXPECT_EQ(err, c.m_Err);
        if (c.m_Check)
            c.m_Check(options);
    }
}

// The caller's string itself is shortened. Blanks and the carriage return at both ends go, while
// those around the '=' stay in the line and are dropped from key and value alone. The file
// reader's error texts below show lines in this trimmed form too.
TEST(ConfigFile, ProcessLineTrimsInPlace)
{
    ConfigOptions options;
    std::string line = " \tdebug = yes \r";
    EXPECT_TRUE(options.ProcessLine(line));
    EXPECT_EQ(line, "debug = yes");
}

TEST(ConfigFile, WholeFileWithCommentsBlanksAndWindowsLineEnds)
{
    test::TempDir dir;
    // Line ends are mixed on purpose: the first four lines end in a carriage return and a line
    // feed, the later ones in a line feed alone, and the last has neither.
    const std::string path = dir.Write("nivora.config",
                                       "# settings for the night run\r\n"
                                       "\r\n"
                                       "   \r\n"
                                       "message_level=warning\r\n"
                                       "\t# demux=yes\n"
                                       "output_directory = /data/out # not a comment\n"
                                       "key=" + KID + ":" + KEY + "\n"
                                       "debug=yes");  // no final line feed
    ConfigOptions options;
    const Output result = ReadFile(options, path);
    EXPECT_TRUE(result.m_Ok);
    EXPECT_EQ(result.m_Out, "");
    EXPECT_EQ(result.m_Err, "");
    EXPECT_EQ(options.m_DefaultMessageLevel, MESSAGE_LEVEL_WARNING);
    // The tab before the '#' does not turn the commented line into a setting.
    EXPECT_FALSE(options.m_Demux);
    // A '#' opens a comment only as the first character after leading blanks. Later in the line it
    // belongs to the value, so a remark behind a setting becomes part of the path.
    EXPECT_EQ(options.m_OutputDirectory, "/data/out # not a comment");
    EXPECT_EQ(options.m_DecryptionKeys.count(KID), 1u);
    // Set by the last line, which would be lost if the reader handed over just what a line feed
    // completes.
    EXPECT_TRUE(options.m_Debug);
}

TEST(ConfigFile, OnlyCommentsAndBlanksChangeNothing)
{
    test::TempDir dir;
    const std::string path = dir.Write("c.config", "# one\n\n    \n\t\n#two=2\n");
    ConfigOptions options;
    const Output result = ReadFile(options, path);
    EXPECT_TRUE(result.m_Ok);
    // Joined, the two texts are empty only if both are.
    EXPECT_EQ(result.m_Out + result.m_Err, "");
    // The printed form stands in for a comparison of every field: options that read the file must
    // print the same as options that read nothing. A setting that Print leaves out would not be
    // noticed here.
    std::ostringstream printed, fresh;
    options.Print(printed);
    ConfigOptions().Print(fresh);
    EXPECT_EQ(printed.str(), fresh.str());
}

TEST(ConfigFile, FailedFiles)
{
    test::TempDir dir;
    // A file that must be refused, with the exact text on each stream. The complaint about the
    // value can go to stdout while the line number goes to stderr, so the two are listed
    // separately.
    struct Case {
        const char* m_Name;
        std::string m_Content;
        std::string m_Out;
        std::string m_Err;
    };
    const Case cases[] = {
        {"bad value", "debug=yes\n# fine\ndebug=maybe\ndemux=yes\n", "",
         "Configuration file error on line 3:\n\"debug=maybe\"\n"},
        {"unknown key", "\n  colour=yes  \n", "",
         "Unknown option in config file:\n\"colour=yes\"\nConfiguration file error on line 2:\n\"colour=yes\"\n"},
        {"box level line shown without its key", "box_message_level=moov=loud\n",
         "Unknown box level loud\nBad box message parameter: moov=loud\n",
         "Configuration file error on line 1:\n\"moov=loud\"\n"},
        {"short box level line", "BOX_MESSAGE_LEVEL =\n", "Bad box message parameter: =\n",
         "Configuration file error on line 1:\n\"=\"\n"},
        {"key of 31 digits", "key=" + KID + ":" + KEY.substr(1) + "\n", "",
         "Decryption key VALUE must be 32 characters long\nConfiguration file error on line 1:\n\"key=" + KID + ":" +
             KEY.substr(1) + "\"\n"},
        {"level", "message_level=loud\n", "Unknown message level: \"loud\"\n",
         "Configuration file error on line 1:\n\"message_level=loud\"\n"},
        // A binary file gives one short line of harmless text, not its bytes.
        {"binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe\n\0\0", 15), "",
         "Unknown option in config file:\n\"?ELF????????\"\nConfiguration file error on line 1:\n"
         "\"?ELF????????\"\n"},
        {"binary after a key", std::string("debug=\0\xff\n", 9), "",
         "Configuration file error on line 1:\n\"debug=??\"\n"},
        // Terminal escapes were shown raw, twice.
        {"terminal escapes", "\x1b]2;title\x07\x1b[2J\x1b[31m=yes\n", "",
         "Unknown option in config file:\n\"?]2;title??[2J?[31m=yes\"\nConfiguration file error on line 1:\n"
         "\"?]2;title??[2J?[31m=yes\"\n"},
        {"text that is UTF-8 stays", "debug=ja\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80\n", "",
         "Configuration file error on line 1:\n\"debug=ja\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80\"\n"},
        {"broken UTF-8", "debug=\xc3(\xe2\x82(\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82\n", "",
         "Configuration file error on line 1:\n\"debug=?(?" "?(???????????\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        const std::string path = dir.Write("case.config", c.m_Content);
        // Starts from defaults again, as a failed read keeps the settings of the lines before the
        // bad one.
        ConfigOptions options;
        const Output result = ReadFile(options, path);
        EXPECT_FALSE(result.m_Ok);
        EXPECT_EQ(result.m_Out, c.m_Out);
        EXPECT_EQ(result.m_Err, c.m_Err);
    }

    // The first bad line stops the reading: earlier lines stay, later ones are not applied.
    const std::string path = dir.Write("stop.config", "debug=yes\ndebug=maybe\ndemux=yes\n");
    ConfigOptions options;
    // The result is ignored here; this call is about the state that is left behind.
    ReadFile(options, path);
    // A failed read is not rolled back, so a caller has to go by the return value and not by how
    // the options look.
    EXPECT_TRUE(options.m_Debug);
    EXPECT_FALSE(options.m_Demux);
}

TEST(ConfigFile, LongLinesAreReadWhole)
{
    test::TempDir dir;
    // Longer than any path the system accepts, and still a line.
    const std::string longPath(16384 - std::string("stream_directory=").size(), 'p');
    // "stream_directory=" has 17 characters and the path 16367, which makes a line of exactly
    // 16384, the longest one accepted. The line feed is not part of that count.
    const std::string path = dir.Write("long.config", "stream_directory=" + longPath + "\ndebug=yes\n");
    ConfigOptions options;
    EXPECT_TRUE(ReadFile(options, path).m_Ok);
    EXPECT_EQ(options.m_StreamDirectory, longPath);
    // The line after the long one is applied as well, so the reader is still in step with the line
    // ends.
    EXPECT_TRUE(options.m_Debug);
}

// A line is bounded: a file without line feeds (a binary, a disk image) is
// refused at the bound instead of being read into memory whole.
TEST(ConfigFile, OverlongLineIsRefusedAtTheBound)
{
    test::TempDir dir;
    // The zero byte shows that the bound counts bytes read. A length taken as for a C string would
    // stop at the first filler and see just the 17 characters of the key.
    for (const char filler : {'p', '\0'}) {
        // 17 + 16384 = 16401 characters, so the second line passes the bound by 17.
        const std::string content = "debug=yes\nstream_directory=" + std::string(16384, filler) + "\ndemux=yes\n";
        const std::string path = dir.Write("long.config", content);
        ConfigOptions options;
        const Output result = ReadFile(options, path);
        EXPECT_FALSE(result.m_Ok);
        EXPECT_EQ(result.m_Out, "");
        // The message shows 100 characters of the line: 17 for the key and 83 of the filler, where
        // each zero byte appears as '?'.
        const std::string head = "stream_directory=" + std::string(100 - 17, filler == 'p' ? 'p' : '?');
        EXPECT_EQ(result.m_Err, "Configuration file error on line 2:\n\"" + head +
                                    "...\"\nThe line is longer than 16384 characters\n");
        // The line before the overlong one keeps its effect, the line after it is not reached, and
        // no shortened path is stored.
        EXPECT_TRUE(options.m_Debug);
        EXPECT_FALSE(options.m_Demux);
        EXPECT_EQ(options.m_StreamDirectory, "");
    }
}

TEST(ConfigFile, MissingAndUnreadableFiles)
{
    test::TempDir dir;
    // These options serve all the reads of this test. That works because each of them must fail
    // without setting anything.
    ConfigOptions options;

    const std::string missing = dir.File("absent.config");
    Output result = ReadFile(options, missing);
    EXPECT_FALSE(result.m_Ok);
    // The path comes twice: once in the reader's own sentence and once in front of the system's
    // reason.
    EXPECT_EQ(result.m_Err, "Failed to open configuration file \"" + missing + "\".\n" + missing +
                                ": No such file or directory\n");

    // A directory is no configuration, empty or otherwise.
    result = ReadFile(options, dir.Path());
    EXPECT_FALSE(result.m_Ok);
    EXPECT_EQ(result.m_Out, "");
    // On Linux fopen can open a directory for reading and only the read fails. The expected text
    // is nevertheless that of a failed open, not the "Failed to read" used further down.
    EXPECT_EQ(result.m_Err, "Failed to open configuration file \"" + dir.Path() + "\".\n" + dir.Path() +
                                ": Is a directory\n");

    // Root may read a file whatever its permission bits say, so the refusal can't be provoked when
    // the tests run as root.
    if (::geteuid() != 0) {
        const std::string locked = dir.Write("locked.config", "debug=yes\n");
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        result = ReadFile(options, locked);
        EXPECT_FALSE(result.m_Ok);
        EXPECT_EQ(result.m_Err, "Failed to open configuration file \"" + locked + "\".\n" + locked +
                                    ": Permission denied\n");
        // The locked file holds "debug=yes", so this would be true had its content come through.
        EXPECT_FALSE(options.m_Debug);
    }

    // A file that opens but fails to be read (here with EIO: the process's own
    // memory read from address 0) is an error, never an empty configuration.
    if (::access("/proc/self/mem", R_OK) == 0) {
        // This path counts as a regular file, so it gets past the check of the file type and the
        // failure comes from the read itself. Address 0 is not mapped in the process, which gives
        // the I/O error.
        result = ReadFile(options, "/proc/self/mem");
        EXPECT_FALSE(result.m_Ok);
        EXPECT_EQ(result.m_Err, "Failed to read configuration file \"/proc/self/mem\": Input/output error\n");
    }
}

// Only a regular file is read, and what is not one is never opened: a FIFO
// blocked the open until some other process wrote to it, and /dev/zero was
// read until memory ran out.
TEST(ConfigFile, WhatIsNotARegularFileIsRefusedUnopened)
{
    test::TempDir dir;
    // Has to live until the end of the test, because it is asked after the loop whether a reader
    // came.
    const test::GuardedFifo guarded(dir.File("fifo.config"));
    const std::string& fifo = guarded.Path();
    // The reason names the kind of file. /dev/null belongs here too: it reads as empty at once, so
    // without the check of the type it would pass for a configuration that sets nothing.
    struct Case {
        std::string m_Path;
        std::string m_Reason;
    } const cases[] = {
        {fifo, "Not a regular file (a FIFO)"},
        {"/dev/zero", "Not a regular file (a character device)"},
        {"/dev/null", "Not a regular file (a character device)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Path);
        ConfigOptions options;
        const Output result = ReadFile(options, c.m_Path);
        EXPECT_FALSE(result.m_Ok);
        EXPECT_EQ(result.m_Out, "");
        EXPECT_EQ(result.m_Err,
                  "Failed to open configuration file \"" + c.m_Path + "\".\n" + c.m_Path + ": " + c.m_Reason + "\n");
    }
    // The texts above can't prove this: opening first and checking the type afterwards could
    // produce the same message.
    EXPECT_FALSE(guarded.ReaderSeen());
}

// Through the command line, a configuration file failure ends with the
// command line's own verdict.
TEST(ConfigFile, CommandLineWithABadConfigFile)
{
    test::TempDir dir;
    // Moves the run away from any nivora.config that happens to lie in the directory the tests
    // were started from. It is declared after dir and therefore destroyed before it, so the
    // working directory is given up before the temporary one goes.
    test::ScopedCwd cwd(dir.Path());
    // One argument list, program name included, and the full stderr text. Stdout is the same for
    // each row and is compared in the loop.
    struct Case {
        const char* m_Name;
        std::vector<std::string> m_Args;
        std::string m_Err;
    };
    const std::string missing = dir.File("missing.config");
    const std::string bad = dir.Write("bad.config", "demux=yes\ndcc_state=licensed\n");
    const test::GuardedFifo guarded(dir.File("fifo.config"));
    const std::string& fifo = guarded.Path();
    // Each text is built from the inside out: the reason, the file or line it concerns, then the
    // command line's verdict. Nothing here creates in.uvu, and no text mentions it, since the
    // configuration fails before the input matters.
    const Case cases[] = {
        {"missing -c file", {"nivora", "-c", missing, "in.uvu"},
         "Failed to open configuration file \"" + missing + "\".\n" + missing +
             ": No such file or directory\nError in configuration file. Aborting.\n"},
        {"bad line", {"nivora", "-c", bad, "in.uvu"},
         "Unknown option in config file:\n\"dcc_state=licensed\"\nConfiguration file error on line 2:\n"
         "\"dcc_state=licensed\"\nError in configuration file. Aborting.\n"},
        {"directory as -c", {"nivora", "-c", dir.Path(), "in.uvu"},
         "Failed to open configuration file \"" + dir.Path() + "\".\n" + dir.Path() +
             ": Is a directory\nError in configuration file. Aborting.\n"},
        {"FIFO as -c", {"nivora", "-c", fifo, "in.uvu"},
         "Failed to open configuration file \"" + fifo + "\".\n" + fifo +
             ": Not a regular file (a FIFO)\nError in configuration file. Aborting.\n"},
        {"/dev/zero as -c", {"nivora", "-c", "/dev/zero", "in.uvu"},
         "Failed to open configuration file \"/dev/zero\".\n/dev/zero: Not a regular file (a character device)\n"
         "Error in configuration file. Aborting.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        // ProcessCommandLine takes pointers to writable characters, which the const table can't
        // give. The copies have to outlive the call, and the vector must not grow once its
        // pointers are taken.
        std::vector<std::string> strings = c.m_Args;
        std::vector<char*> argv;
        for (std::string& s : strings)
            argv.push_back(s.data());
        // By the C convention argv[argc] is null. The count passed below comes from strings, so
        // this entry is not part of it: four arguments, five pointers.
        argv.push_back(nullptr);
        ConfigOptions options;
        CaptureStdout();
        CaptureStderr();
        const bool ok = options.ProcessCommandLine(int(strings.size()), argv.data());
        const std::string out = GetCapturedStdout();
        const std::string err = GetCapturedStderr();
        EXPECT_FALSE(ok);
        // The heading is written before the file is looked at, so it appears for a missing file
        // too.
        EXPECT_EQ(out, "Reading configuration file\n\n");
        EXPECT_EQ(err, c.m_Err);
    }
    // Checked once after all rows, the one with the FIFO among them.
    EXPECT_FALSE(guarded.ReaderSeen());
}

// The default file is looked for in the working directory; there too, what is
// not a regular file is refused with its reason and never opened.
TEST(ConfigFile, DefaultFileThatIsNotARegularFile)
{
    test::TempDir dir;
    test::ScopedCwd cwd(dir.Path());
    // The FIFO gets the default name itself, and no -c is given below, so it can be found just by
    // the search in the working directory.
    const test::GuardedFifo guarded(dir.File("nivora.config"));
    // An array of strings keeps the characters writable and alive for the pointers in argv.
    std::string args[] = {"nivora", "in.uvu"};
    char* argv[] = {args[0].data(), args[1].data(), nullptr};
    ConfigOptions options;
    CaptureStdout();
    CaptureStderr();
    const bool ok = options.ProcessCommandLine(2, argv);
    const std::string out = GetCapturedStdout();
    const std::string err = GetCapturedStderr();
    // An unusable default file ends the run just as one named with -c does; it is not passed over
    // as if it were absent.
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "Reading configuration file\n\n");
    // The path appears as the bare name that was looked up, without the temporary directory in
    // front, unlike in the tests that pass a full path.
    EXPECT_EQ(err, "Failed to open configuration file \"nivora.config\".\nnivora.config: Not a regular file (a FIFO)\n"
                   "Error in configuration file. Aborting.\n");
    // Refusal must come before any open here as well, or a start without options could hang in a
    // directory that holds such a FIFO.
    EXPECT_FALSE(guarded.ReaderSeen());
}

}  // namespace
