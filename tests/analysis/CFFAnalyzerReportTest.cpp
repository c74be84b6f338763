// The layout of the container report as it is left on disk, signed: the
// settings block with its optional lines and key block, the verdict, the
// counts and summaries, and the name the report gets.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/CFFAnalyzer.h"
#include "analysis/XMLSignature.h"
#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/DecryptionKey.h"
#include "core/Error.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "support/TempDir.h"

namespace {

// Checks the XML report that a container analysis leaves on disk, by handing findings straight to
// a CFFAnalyzer instead of analysing a real file. WriteReport is the common path: it sets up
// options and a tiny input, adds the findings, has the console summaries and then the report made
// in a temporary directory, and reads the report back. The table of cases compares the verdict,
// settings block and counts with literal text, while two further tests look at the bound on listed
// findings and at signing. The global FileProperties is shared by all of them, so WriteReport
// resets it first and applies a case's settings after that.
struct Finding {
    const char* source;
    unsigned id;
    Severity severity;
    // Empty unless given, so most cases name just source, id and severity.
    std::string detail = std::string();
};

// The cases fill this aggregate by position, so a member added or moved here shifts the values of
// each case below.
struct LayoutCase {
    const char* name;
    const char* input;       // the settings' input file name
    const char* extension;   // as the analysis classified the input
    // Runs after the common options are set and the global registry is reset, so it may override
    // either of them.
    std::function<void(ConfigOptions&)> settings;
    // Added in this order, whereas the summaries are expected sorted by source and then by id as a
    // number: avc1.9 comes before avc1.12, which a plain text sort would reverse.
    std::vector<Finding> findings;
    const char* reportName;  // in the data directory
    const char* compliant;
    // The lines of the settings block after defaultMessageLevel, up to its end tag.
    std::string settingsTail;
    // From ErrorCount up to the Messages element.
    std::string counts;
};

// These values are the ones WriteReport sets for every case, so the two change together. The text
// starts with the block's start tag, and a case's settingsTail follows on directly.
const char* const SETTINGS_HEAD =
    "  <ConfigurationOptions>\n"
    "    <configurationFile>verifier.config</configurationFile>\n"
    "    <streamDirectory>streams</streamDirectory>\n"
    "    <outputDirectory>/reports</outputDirectory>\n"
    "    <schemaDirectory>xsd</schemaDirectory>\n"
    "    <XMLSchemaNames>md.xsd,mddece.xsd</XMLSchemaNames>\n";

// With default options there is no line for either CPB removal delay and no key block: those lines
// are optional and appear just in the cases that set them.
const char* const DEFAULT_SETTINGS_TAIL =
    "    <defaultMessageLevel>error</defaultMessageLevel>\n"
    "    <debugEnabled>NO</debugEnabled>\n"
    "    <demultiplexTracks>NO</demultiplexTracks>\n"
    "    <subtitleParsing>NO</subtitleParsing>\n"
    "    <videoDTSBitrateValidation>NO</videoDTSBitrateValidation>\n"
    "    <DCCState>unknown</DCCState>\n"
    "    <cbrMode>NO</cbrMode>\n"
    "  </ConfigurationOptions>\n";

// The closing blank line belongs to the comparison, because the text is cut right before the
// indented Messages tag.
const char* const NO_FINDINGS =
    "  <ErrorCount>0</ErrorCount>\n"
    "  <WarningCount>0</WarningCount>\n"
    "\n";

const char* const KID_LOW = "00112233445566778899AABBCCDDEEFF";
const char* const KID_HIGH = "F0E1D2C3B4A5968778695A4B3C2D1E0F";

// Fills the 16 bytes with consecutive values, so a misplaced byte shows in the printed key:
// KeyOf(0x01) is printed as 0102...0F10 and KeyOf(0xA0) as A0A1...AEAF.
DecryptionKey KeyOf(uint8_t first)
{
    DecryptionKey key;
    for (int i = 0; i < 16; ++i)
        key.m_Bytes[i] = uint8_t(first + i);
    return key;
}

// Two keys, the one that sorts last given first.
void TwoKeys(ConfigOptions& o)
{
    // Goes in first so that the order expected in the report, KID_LOW before KID_HIGH, cannot come
    // from the order of insertion.
    o.m_DecryptionKeys[KID_HIGH] = KeyOf(0xA0);
    o.m_DecryptionKeys[KID_LOW] = KeyOf(0x01);
}

// The default settings lines without their end tag, so that a key block can follow cbrMode. It
// must stay defined above CASES, which copies it during static initialization: within one source
// file that runs in order of definition.
const std::string KEYS_TAIL_START = std::string(DEFAULT_SETTINGS_TAIL).substr(
    0, std::string(DEFAULT_SETTINGS_TAIL).find("  </ConfigurationOptions>"));

const LayoutCase CASES[] = {
    {"Defaults", "/data/x/movie.uvu", "uvu", [](ConfigOptions&) {}, {}, "VerifierReport_movie.xml", "YES",
     DEFAULT_SETTINGS_TAIL, NO_FINDINGS},
    {"EverySwitchOnAndBothDelaysOfZero", "/data/x/movie.uvu", "uvu",
     [](ConfigOptions& o) {
         o.SetDefaultMessageLevel(MESSAGE_LEVEL_INFO);
         o.m_Debug = o.m_Demux = o.m_AnalyzeSubtitles = o.m_ValidateDTSBitrates = o.m_CbrMode = true;
         o.m_DCCState = "rental";
         // Zero counts as a delay that was set: both lines are expected with the value 0, while
         // the default case expects no such lines.
         o.m_InitialCpbRemovalDelay = 0;
         o.m_InitialCpbRemovalDelayOffset = 0;
     },
     {}, "VerifierReport_movie.xml", "YES",
     "    <defaultMessageLevel>info</defaultMessageLevel>\n"
     "    <debugEnabled>YES</debugEnabled>\n"
     "    <demultiplexTracks>YES</demultiplexTracks>\n"
     "    <subtitleParsing>YES</subtitleParsing>\n"
     "    <videoDTSBitrateValidation>YES</videoDTSBitrateValidation>\n"
     "    <DCCState>rental</DCCState>\n"
     "    <initialCPBRemovalDelay>0</initialCPBRemovalDelay>\n"
     "    <initialCPBRemovalDelayOffset>0</initialCPBRemovalDelayOffset>\n"
     "    <cbrMode>YES</cbrMode>\n"
     "  </ConfigurationOptions>\n",
     NO_FINDINGS},
    {"OneDelaySet", "/data/x/movie.uvu", "uvu",
     [](ConfigOptions& o) {
         // The report writes this level as "warn", not "warning".
         o.SetDefaultMessageLevel(MESSAGE_LEVEL_WARNING);
         // Above 2147483647, so a value printed as a signed 32-bit number would come out as
         // -294967296. The other delay stays unset, which shows that each line appears
         // independently.
         o.m_InitialCpbRemovalDelayOffset = 4000000000u;
     },
     {}, "VerifierReport_movie.xml", "YES",
     "    <defaultMessageLevel>warn</defaultMessageLevel>\n"
     "    <debugEnabled>NO</debugEnabled>\n"
     "    <demultiplexTracks>NO</demultiplexTracks>\n"
     "    <subtitleParsing>NO</subtitleParsing>\n"
     "    <videoDTSBitrateValidation>NO</videoDTSBitrateValidation>\n"
     "    <DCCState>unknown</DCCState>\n"
     "    <initialCPBRemovalDelayOffset>4000000000</initialCPBRemovalDelayOffset>\n"
     "    <cbrMode>NO</cbrMode>\n"
     "  </ConfigurationOptions>\n",
     NO_FINDINGS},
    {"KeysRedacted", "/data/x/movie.uvu", "uvu", &TwoKeys, {}, "VerifierReport_movie.xml", "YES",
     KEYS_TAIL_START +
         "    <outputKeys>NO</outputKeys>\n"
         "    <decryptionKeyIDs>\n"
         "      <key KID=\"00112233445566778899AABBCCDDEEFF\" value=\"**redacted**\"/>\n"
         "      <key KID=\"F0E1D2C3B4A5968778695A4B3C2D1E0F\" value=\"**redacted**\"/>\n"
         "    </decryptionKeyIDs>\n"
         "  </ConfigurationOptions>\n",
     NO_FINDINGS},
    {"KeysPrinted", "/data/x/movie.uvu", "uvu",
     [](ConfigOptions& o) {
         TwoKeys(o);
         // Changes the element's name from decryptionKeyIDs to decryptionKeys as well as the
         // values; without it the key IDs are still listed, with their values redacted.
         o.m_PrintKeys = true;
     },
     {}, "VerifierReport_movie.xml", "YES",
     KEYS_TAIL_START +
         "    <outputKeys>YES</outputKeys>\n"
         "    <decryptionKeys>\n"
         "      <key KID=\"00112233445566778899AABBCCDDEEFF\" value=\"0102030405060708090A0B0C0D0E0F10\"/>\n"
         "      <key KID=\"F0E1D2C3B4A5968778695A4B3C2D1E0F\" value=\"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF\"/>\n"
         "    </decryptionKeys>\n"
         "  </ConfigurationOptions>\n",
     NO_FINDINGS},
    // Infos are summarised with the warnings but not counted; neither
    // changes the verdict.
    {"WarningsAndInfosOnly", "/data/x/movie.uvu", "uvu", [](ConfigOptions&) {},
     {{"moov", 12, SEVERITY_WARNING}, {"avc1", 12, SEVERITY_INFO}, {"avc1", 9, SEVERITY_WARNING},
      {"moov", 12, SEVERITY_WARNING}},
     "VerifierReport_movie.xml", "YES", DEFAULT_SETTINGS_TAIL,
     "  <ErrorCount>0</ErrorCount>\n"
     "  <WarningCount>3</WarningCount>\n"
     "\n"
     "  <WarningSummary>\n"
     "    <Warning code=\"avc1.9\" count=\"1\"/>\n"
     "    <Warning code=\"avc1.12\" count=\"1\"/>\n"
     "    <Warning code=\"moov.12\" count=\"2\"/>\n"
     "  </WarningSummary>\n"
     "\n"},
    {"ErrorsAndWarnings", "/data/x/movie.uvu", "uvu", [](ConfigOptions&) {},
     {{"ftyp", 7, SEVERITY_ERROR}, {"free", 2, SEVERITY_ERROR}, {"avc1", 9, SEVERITY_WARNING},
      {"ftyp", 7, SEVERITY_ERROR}, {"ftyp", 7, SEVERITY_ERROR}},
     "VerifierReport_movie.xml", "NO", DEFAULT_SETTINGS_TAIL,
     "  <ErrorCount>4</ErrorCount>\n"
     "  <WarningCount>1</WarningCount>\n"
     "\n"
     "  <WarningSummary>\n"
     "    <Warning code=\"avc1.9\" count=\"1\"/>\n"
     "  </WarningSummary>\n"
     "\n"
     "  <ErrorSummary>\n"
     "    <Error code=\"free.2\" count=\"1\"/>\n"
     "    <Error code=\"ftyp.7\" count=\"3\"/>\n"
     "  </ErrorSummary>\n"
     "\n"},
    {"ErrorsOnly", "/data/x/movie.uvu", "uvu", [](ConfigOptions&) {}, {{"free", 2, SEVERITY_ERROR}},
     "VerifierReport_movie.xml", "NO", DEFAULT_SETTINGS_TAIL,
     "  <ErrorCount>1</ErrorCount>\n"
     "  <WarningCount>0</WarningCount>\n"
     "\n"
     "  <ErrorSummary>\n"
     "    <Error code=\"free.2\" count=\"1\"/>\n"
     "  </ErrorSummary>\n"
     "\n"},
    {"PackageMode", "/data/x/movie.uvu", "uvu", [](ConfigOptions& o) { o.m_AnalyzeMPFile = true; }, {},
     "VerifierReport.xml", "YES", DEFAULT_SETTINGS_TAIL, NO_FINDINGS},
    {"MpdMode", "/data/x/movie.uvv", "uvv", [](ConfigOptions& o) { o.m_AnalyzeMPDFileSet = true; }, {},
     "VerifierReport.xml", "YES", DEFAULT_SETTINGS_TAIL, NO_FINDINGS},
    // The extension is removed only as written in lower case.
    {"UpperCaseExtension", "/data/x/movie.UVU", "uvu", [](ConfigOptions&) {}, {}, "VerifierReport_movie.UVU.xml",
     "YES", DEFAULT_SETTINGS_TAIL, NO_FINDINGS},
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct's raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* out)
{
    *out << c.name;
}

// The text from `from` up to (not including) `to`; empty when either is missing.
std::string Between(const std::string& text, const std::string& from, const std::string& to)
{
    const size_t start = text.find(from);
    if (start == std::string::npos)
        return std::string();
    // Searches from the start marker on, so an earlier occurrence of the end marker does not
    // matter. The result keeps `from` at its head, which is why the expected texts begin with
    // their opening tag.
    const size_t end = text.find(to, start);
    return end == std::string::npos ? std::string() : text.substr(start, end - start);
}

class CFFAnalyzerReportLayout : public testing::TestWithParam<LayoutCase> {};

// Writes the report of a case into `dir` as the analysis does, after the
// summaries on the console (returned), and gives the report's text.
std::string WriteReport(const LayoutCase& c, const test::TempDir& dir, std::string& console)
{
    // Clears what an earlier test in this process recorded, which would otherwise add to this
    // report's counts. It has to come before the case's settings, since one of them changes the
    // registry's bound on listed findings.
    FileProperties::GlobalFileProperties().Reset();
    // One box that is all header: a big-endian size of 8, which includes the size field itself,
    // and then the type.
    const std::vector<uint8_t> bytes = {0, 0, 0, 8, 'f', 'r', 'e', 'e'};
    BitReader reader(bytes.data(), bytes.size());

    ConfigOptions options;
    options.m_ActiveBitReader = &reader;
    // No file is created at this path: the bytes come from the reader above, and the name serves
    // for the report's name.
    options.SetFilename(c.input);
    options.m_ConfigFile = "verifier.config";
    options.SetStreamDirectory("streams");
    options.m_OutputDirectory = "/reports";
    options.SetSchemaDirectory("xsd");
    options.SetSchemaMdName("md.xsd");
    options.SetSchemaMddeceName("mddece.xsd");
    // Applied last, so that a case's own choices win over the common ones.
    c.settings(options);

    {
        CFFAnalyzer analyzer(options);
        // Analyze is not run here, so the data directory is given by hand; the report is looked
        // for in the same place below.
        analyzer.m_DataDirectoryPath = dir.Path();
        for (const Finding& f : c.findings) {
            // Reads four characters, so a finding's source must have at least that many.
            const uint32_t source = fourCC(f.source[0], f.source[1], f.source[2], f.source[3]);
            // The detail goes through "%s" so that a percent sign in it stays text and is not
            // taken as a conversion.
            analyzer.AddError(Error(source, f.id, f.severity, 0, "%s", f.detail.c_str()));
        }
        testing::internal::CaptureStdout();
        ErrorCountMap warnings, errors;
        // The same two maps go on to CreateResultsXml, so this call has to come first.
        analyzer.OutputErrors(warnings, errors);
        // An EXPECT and not an ASSERT: a fatal assertion returns without a value, which does not
        // compile in a function returning a string, and it would leave the capture of stdout open.
        EXPECT_TRUE(analyzer.CreateResultsXml(warnings, errors, c.extension));
        console = testing::internal::GetCapturedStdout();
        // The reader lives on the stack, not with the settings.
        options.m_ActiveBitReader = nullptr;
    }

    const std::string path = dir.File(c.reportName);
    // The console must name the full path, which checks the data directory and the report's name
    // together.
    EXPECT_NE(console.find("Creating " + path + "...\n"), std::string::npos) << console;
    return test::TempDir::Read(path);
}

TEST_P(CFFAnalyzerReportLayout, SettingsVerdictSummariesAndName)
{
    const LayoutCase& c = GetParam();
    test::TempDir dir;
    std::string out;
    const std::string report = WriteReport(c, dir, out);
    // Stops here when there is no report, since the comparisons below would merely repeat that
    // failure with empty texts.
    ASSERT_FALSE(report.empty()) << c.reportName;
    // Including the neighbouring lines pins the verdict's place too: straight before the settings
    // block, with one blank line between.
    EXPECT_NE(report.find(std::string("\n  <Compliant>") + c.compliant + "</Compliant>\n\n  <ConfigurationOptions>"),
              std::string::npos)
        << report;
    // The end marker's newline is that of the blank line after the block, so the newline closing
    // the block's end tag stays in the compared text.
    EXPECT_EQ(Between(report, "  <ConfigurationOptions>", "\n  <APID"),
              std::string(SETTINGS_HEAD) + c.settingsTail);
    EXPECT_EQ(Between(report, "  <ErrorCount>", "  <Messages>"), c.counts);
}

// Resumes after each whole match, so overlapping ones count once: "aa" is found once in "aaa".
// `part` must not be empty, or the search would stay at one position for ever.
size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Past the bound on the findings listed (two of a kind here; far more in a
// run), the report lists the bound's worth of each kind and one warning that
// tells of the rest, and its counts, summaries and verdict, like the
// console's summaries, count every finding, that warning too: it stood in
// the summary and the list, and the warning count left it out.
TEST(CFFAnalyzerReportFindingsBound, ListsTheBoundsWorthAndCountsEveryFinding)
{
    std::vector<Finding> findings;
    // With a bound of 2 a kind, 3 of these 5 go unlisted, as does 1 of the 3 warnings below: the 4
    // the report tells of. The errors total 5 + 1 = 6, and the warnings 3 + 1 = 4 with the FILE.70
    // warning itself.
    for (int i = 0; i < 5; ++i)
        findings.push_back({"ftyp", 7, SEVERITY_ERROR});
    for (int i = 0; i < 3; ++i)
        findings.push_back({"avc1", 9, SEVERITY_WARNING});
    // Raised after the other kinds have passed their bound, yet expected in the list, since each
    // kind is bounded on its own.
    findings.push_back({"free", 2, SEVERITY_ERROR});
    // The bound is lowered inside the settings function because WriteReport resets the registry
    // before calling it. The counts are left empty here, as this test states them itself.
    const LayoutCase c{"FindingsPastTheBound", "/data/x/movie.uvu", "uvu",
                       [](ConfigOptions&) { FileProperties::GlobalFileProperties().m_ListedFindings = ListedFindings(2); },
                       findings, "VerifierReport_movie.xml", "NO", DEFAULT_SETTINGS_TAIL, ""};
    test::TempDir dir;
    std::string console;
    const std::string report = WriteReport(c, dir, console);
    // Restored before the assertion below, which would return early on failure and leave the low
    // bound to later tests.
    FileProperties::GlobalFileProperties().m_ListedFindings = ListedFindings();
    ASSERT_FALSE(report.empty());

    // FILE.70 comes before avc1.9 because capitals sort before small letters in ASCII.
    EXPECT_EQ(Between(report, "  <ErrorCount>", "  <Messages>"),
              "  <ErrorCount>6</ErrorCount>\n"
              "  <WarningCount>4</WarningCount>\n"
              "\n"
              "  <WarningSummary>\n"
              "    <Warning code=\"FILE.70\" count=\"1\"/>\n"
              "    <Warning code=\"avc1.9\" count=\"3\"/>\n"
              "  </WarningSummary>\n"
              "\n"
              "  <ErrorSummary>\n"
              "    <Error code=\"free.2\" count=\"1\"/>\n"
              "    <Error code=\"ftyp.7\" count=\"5\"/>\n"
              "  </ErrorSummary>\n"
              "\n");
    EXPECT_EQ(Occurrences(report, "error_code=\"ftyp.7\""), 2u);
    EXPECT_EQ(Occurrences(report, "error_code=\"avc1.9\""), 2u);
    EXPECT_EQ(Occurrences(report, "error_code=\"free.2\""), 1u);
    EXPECT_EQ(Occurrences(report, "error_code=\"FILE.70\""), 1u);
    // The two other limits are taken from ListedFindings, so changing them does not break this
    // text. The unlisted kinds are expected sorted by code, although the ftyp findings were raised
    // first.
    EXPECT_NE(report.find("        further findings are counted but not listed\n\n"
                          "        4 findings are counted in the totals and the summaries but not listed: at most 2 of "
                          "one kind, " +
                          std::to_string(ListedFindings::REPORT_BYTES) + " bytes of report text of them in all, and " +
                          std::to_string(ListedFindings::IN_MEMORY) +
                          " at a time on the parts of the file held in memory, are listed. Not listed: avc1.9 "
                          "(warning) 1, ftyp.7 (error) 3\n"),
              std::string::npos)
        << report;
    EXPECT_NE(console.find("Found 5 instances of error:\nError: Expected a compatible_brand\n"), std::string::npos)
        << console;
    EXPECT_NE(console.find("Found 3 instances of warning:\nWarning: recommended compressorname"), std::string::npos)
        << console;
    EXPECT_NE(console.find("Found 1 instance of warning:\nWarning: further findings are counted but not listed\n"),
              std::string::npos)
        << console;
}

// A report's findings are signed as they are written, not read back:
// reading hundreds of megabytes of them back through the XML parser cost
// several times what writing them did. Signing reads the rest of the
// report, and the signature holds for the report check, whatever the
// findings' details hold.
TEST(CFFAnalyzerReportSigning, FindingsAreSignedWithoutBeingReadBack)
{
    // Details that are hard to carry through XML: an empty one, the marker that ends a CDATA
    // section, carriage returns that a parser turns into line feeds, markup characters, and a
    // UTF-8 letter followed by a byte invalid in UTF-8 and a control character that XML 1.0 does
    // not allow.
    const char* const details[] = {"", "Track ID: 1 at offset 5678", "end ]]> marker", "line\r\nends\r",
                                   "a & b < c > \"d\"", "caf\xc3\xa9 \xff\x01"};
    std::vector<Finding> findings;
    // The remainders by 2, 3 and 6 repeat every six findings, so each detail occurs 500 times,
    // always with the same source and severity; 1000 are errors and 2000 warnings.
    for (unsigned i = 0; i < 3000; ++i)
        findings.push_back({i % 2 ? "ftyp" : "tkhd", 3, i % 3 ? SEVERITY_WARNING : SEVERITY_ERROR, details[i % 6]});
    const LayoutCase c{"ManyFindings", "/data/x/movie.uvu", "uvu", [](ConfigOptions&) {}, findings,
                       "VerifierReport_movie.xml", "NO", DEFAULT_SETTINGS_TAIL, ""};
    test::TempDir dir;
    std::string console;
    // The counter runs on for the whole process, so the difference is what counts for this report.
    const uint64_t parsedBefore = XMLSignature::BytesParsedWhenSigning();
    const std::string report = WriteReport(c, dir, console);
    const uint64_t parsed = XMLSignature::BytesParsedWhenSigning() - parsedBefore;
    ASSERT_FALSE(report.empty());

    const std::string messages = Between(report, "  <Messages>", "</Messages>");
    EXPECT_EQ(Occurrences(messages, " error_code=\""), 3000u);
    // At least 600,000 bytes of findings, so that reading them back would show plainly in the
    // number of bytes parsed.
    EXPECT_GT(messages.size(), 3000u * 200);
    // The signature went in where the root's end tag stood.
    const size_t rootEnd = report.find("\n<ds:Signature") + std::string("</ZOVAzovezuvReport>").size();
    // The part before the signature plus the root's end tag is the size of the report before
    // signing. The Messages start tag is still parsed, so its 12 bytes are not taken off with the
    // findings: of 1000 unsigned bytes with 612 in `messages`, 400 would be parsed.
    EXPECT_EQ(parsed, rootEnd - (messages.size() - std::string("  <Messages>").size()));
    testing::internal::CaptureStderr();
    // Checks the finished file on disk, so the digest made while the findings were written must
    // match the one computed from reading them.
    EXPECT_EQ(XMLSignature::Verify(dir.File(c.reportName).c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Signature verfication PASSED.\n");
}

// The case's name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CFFAnalyzerReportLayout, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

}  // namespace
