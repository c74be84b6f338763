/*
 * Checks the exact text that ConfigOptions writes for its usage message and its settings summary.
 * Small helpers capture each print in a string stream, and the tests compare the result with
 * literal text, so a changed space, label or line order fails them. The usage tests share the
 * option list from the support header. The summary tests build on a default text kept in two
 * halves, to which sections for keys or box levels are added at the end. Each test makes its own
 * options object, so no settings carry over between tests.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/ConfigOptions.h"
#include "core/Utilities.h"
#include "support/ExpectedTexts.h"

namespace {

std::string Usage(const char* path)
{
    std::ostringstream out;
    ConfigOptions::PrintUsage(out, path);
    return out.str();
}

TEST(ConfigPrint, UsageNamesTheProgramByItsBaseName)
{
    const std::string expected = std::string("prog version 2.0, build 07\n"
                                             "Usage: prog [options] file\n"
                                             "\n") +
                                 test::USAGE_OPTIONS;
    EXPECT_EQ(Usage("/opt/tools/prog"), expected);
    EXPECT_EQ(Usage("prog"), expected);
    EXPECT_EQ(Usage("./prog"), expected);
}

// A null path leaves the program name empty rather than dropping its place in the text. The
// version line therefore starts with a blank, and two blanks follow "Usage:".
TEST(ConfigPrint, UsageWithoutAProgramPath)
{
    const std::string expected = std::string(" version 2.0, build 07\n"
                                             "Usage:  [options] file\n"
                                             "\n") +
                                 test::USAGE_OPTIONS;
    EXPECT_EQ(Usage(nullptr), expected);
}

// Checks the layout of the shared expected text itself, without calling PrintUsage. The usage
// tests tie that text to the real output, so the two together hold the printed columns in place.
TEST(ConfigPrint, UsageDescriptionsStartInColumn36)
{
    std::istringstream lines(test::USAGE_OPTIONS);
    std::string line;
    int described = 0;
    while (std::getline(lines, line)) {
        // A line under 36 characters cannot reach index 35, and a line without a leading blank is
        // not an option entry.
        if (line.size() < 36 || line[0] != ' ')
            continue;
        // Three blanks in a row mark the gap before the description. Searching from index 1 keeps
        // an indent of up to three blanks from being taken for that gap.
        const std::string::size_type gap = line.find("   ", 1);
        if (gap == std::string::npos)
            continue;
        // Index 35 counts from zero, so it is column 36. Streaming the line shows which entry is
        // out of place.
        EXPECT_EQ(line.find_first_not_of(' ', gap), 35u) << line;
        ++described;
    }
    // The exact count stops the loop from passing when lines are skipped, for example when a long
    // option leaves fewer than three blanks. Adding or removing a described line means changing
    // this number.
    EXPECT_EQ(described, 29);
}

// The stream directory is blank here because nothing has called StreamDirectory() yet; its line
// still ends in a space after the colon.
const char* const DEFAULT_SUMMARY_HEAD =
    "Configuration Options:\n"
    "  Configuration file: <none>\n"
    "  Default message level: error\n"
    "  Stream directory: \n"
    "  Output directory: \n"
    "  Schema directory: schemas\n"
    "  Schema file names: md-v2.3.xsd, Mddece-2.1-draft-20150209.xsd\n"
    "  Analyze subtitles: NO\n"
    "  Analyze MP file: NO\n"
    "  Compute MP CRC:  NO\n"
    "  Analyze MPD file set:  NO\n";

// This half starts at the colour line so that tests which alter a later setting can reuse the
// first half and write out the rest.
const char* const DEFAULT_SUMMARY_TAIL =
    "  Color output: NO\n"
    "  Debug enabled: NO\n"
    "  Demultiplex tracks: NO\n"
    "  Print keys in output: NO\n"
    "  Calculate DTS audio elementary stream bit-rates: NO\n"
    "  DCC State: <unknown>\n"
    "  System UUID: <none>\n"
    "  URI Prefix: urn:dece\n"
    "  Delivery target(s): <none>\n";

std::string Summary(ConfigOptions& options)
{
    std::ostringstream out;
    options.Print(out);
    return out.str();
}

TEST(ConfigPrint, SummaryOfTheDefaults)
{
    ConfigOptions options;
    EXPECT_EQ(Summary(options), std::string(DEFAULT_SUMMARY_HEAD) + DEFAULT_SUMMARY_TAIL);
}

// Gives each summary line a value other than its default, so a line wired to the wrong field shows
// up.
TEST(ConfigPrint, SummaryOfSetValues)
{
    ConfigOptions options;
    options.m_ConfigFile = "nivora.config";
    options.m_DefaultMessageLevel = MESSAGE_LEVEL_WARNING;
    options.m_StreamDirectory = "streams";
    options.m_OutputDirectory = "/data/out";
    options.m_SchemaDirectory = "xsd";
    options.m_SchemaMdName = "a.xsd";
    options.m_SchemaMddeceName = "b.xsd";
    options.m_AnalyzeSubtitles = true;
    options.m_AnalyzeMPFile = true;
    options.m_ComputeMPCrc = true;
    options.m_AnalyzeMPDFileSet = true;
    options.m_ColorOutput = true;
    options.m_Debug = true;
    options.m_Demux = true;
    options.m_PrintKeys = true;
    options.m_ValidateDTSBitrates = true;
    options.m_DCCState = "licensed";
    options.m_SystemUUID = "9a04f079-9840-4286-ab92-e65be0885f95";
    options.m_UriPrefix = "";
    options.m_DeliveryTargets = "cfd1,cfd2";
    EXPECT_EQ(Summary(options), "Configuration Options:\n"
                                "  Configuration file: nivora.config\n"
                                "  Default message level: warn\n"
                                "  Stream directory: streams\n"
                                "  Output directory: /data/out\n"
                                "  Schema directory: xsd\n"
                                "  Schema file names: a.xsd, b.xsd\n"
                                "  Analyze subtitles: YES\n"
                                "  Analyze MP file: YES\n"
                                "  Compute MP CRC:  YES\n"
                                "  Analyze MPD file set:  YES\n"
                                "  Color output: YES\n"
                                "  Debug enabled: YES\n"
                                "  Demultiplex tracks: YES\n"
                                "  Print keys in output: YES\n"
                                "  Calculate DTS audio elementary stream bit-rates: YES\n"
                                "  DCC State: licensed\n"
                                "  System UUID: 9a04f079-9840-4286-ab92-e65be0885f95\n"
                                "  URI Prefix: <none>\n"
                                "  Delivery target(s): cfd1,cfd2\n");
}

// Calling the accessor changes what is printed later: the default summary shows a blank directory,
// but after this call it shows a dot. The newlines in the search text make sure the dot is the
// whole value.
TEST(ConfigPrint, StreamDirectoryPrintsAsDotOnceRead)
{
    ConfigOptions options;
    options.StreamDirectory();
    const std::string summary = Summary(options);
    EXPECT_NE(summary.find("\n  Stream directory: .\n"), std::string::npos) << summary;
}

// The keys go in with ffee... first and 0123... second, yet are expected sorted by KID and in
// upper case. Redaction hides only the part after the colon, so the KID stays readable.
TEST(ConfigPrint, KeysAreRedactedUnlessAskedFor)
{
    ConfigOptions options;
    // A rejected key ends the test here, since the summaries below depend on both entries.
    ASSERT_TRUE(options.ProcessKey("ffeeddccbbaa99887766554433221100:a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"));
    ASSERT_TRUE(options.ProcessKey("0123456789ABCDEF0123456789ABCDEF:00112233445566778899aabbccddeeff"));
    const std::string head = std::string(DEFAULT_SUMMARY_HEAD) +
                             "  Color output: NO\n"
                             "  Debug enabled: NO\n"
                             "  Demultiplex tracks: NO\n";
    const std::string tail =
        "  Calculate DTS audio elementary stream bit-rates: NO\n"
        "  DCC State: <unknown>\n"
        "  System UUID: <none>\n"
        "  URI Prefix: urn:dece\n"
        "  Delivery target(s): <none>\n"
        "  Decryption Keys (KID:key)\n";
    EXPECT_EQ(Summary(options), head + "  Print keys in output: NO\n" + tail +
                                    "    0123456789ABCDEF0123456789ABCDEF:**redacted**\n"
                                    "    FFEEDDCCBBAA99887766554433221100:**redacted**\n");
    // The same object is printed again, so only this flag accounts for the different output.
    options.m_PrintKeys = true;
    EXPECT_EQ(Summary(options), head + "  Print keys in output: YES\n" + tail +
                                    "    0123456789ABCDEF0123456789ABCDEF:00112233445566778899AABBCCDDEEFF\n"
                                    "    FFEEDDCCBBAA99887766554433221100:A0A1A2A3A4A5A6A7A8A9AAABACADAEAF\n");
}

// Levels are set in the order trak, moov, ab, 0x00010203 but expected in ascending order of code.
// Each unprintable byte shows as X, so 0x00010203 becomes XXXX, while the trailing blanks of "ab
// " are kept.
TEST(ConfigPrint, BoxLevelsWithAndWithoutColour)
{
    ConfigOptions options;
    options.SetMessageLevelForBox(fourCC('t', 'r', 'a', 'k'), MESSAGE_LEVEL_INFO);
    options.SetMessageLevelForBox(fourCC('m', 'o', 'o', 'v'), MESSAGE_LEVEL_WARNING);
    options.SetMessageLevelForBox(fourCC('a', 'b', ' ', ' '), MESSAGE_LEVEL_ERROR);
    options.SetMessageLevelForBox(0x00010203, MESSAGE_LEVEL_INFO);

    EXPECT_EQ(Summary(options), std::string(DEFAULT_SUMMARY_HEAD) + DEFAULT_SUMMARY_TAIL +
                                    "  Box-specific message levels:\n"
                                    "    [XXXX]   info\n"
                                    "    [ab  ]   error\n"
                                    "    [moov]   warn\n"
                                    "    [trak]   info\n");

    options.SetColorOutput(true);
    std::string colourTail = DEFAULT_SUMMARY_TAIL;
    // Edits a local copy, leaving the shared default text unchanged for other tests.
    sreplace(colourTail, "Color output: NO", "Color output: YES");
    // Colour wraps each box line separately: green for info, red for error, yellow for warn. The
    // reset comes before the newline, so no colour runs into the next line, and the section
    // heading stays plain.
    EXPECT_EQ(Summary(options), std::string(DEFAULT_SUMMARY_HEAD) + colourTail +
                                    "  Box-specific message levels:\n"
                                    "\x1b[1;40;32m    [XXXX]   info\x1b[0m\n"
                                    "\x1b[1;40;31m    [ab  ]   error\x1b[0m\n"
                                    "\x1b[1;40;33m    [moov]   warn\x1b[0m\n"
                                    "\x1b[1;40;32m    [trak]   info\x1b[0m\n");
}

}  // namespace
