/*
 * Exercises Error from construction through its output forms to counting and reading back. The
 * constructor looks up a row in the table in force and keeps it with the severity, the offset and
 * a formatted detail; the tests compare what is made of these with exact strings or with what an
 * XML reader gets from them. Two pieces of process-wide state matter: the table chosen by
 * SetGlobalErrorTable, which must be set before an Error is built from its rows, and
 * outOfMemoryForErrors. The ErrorTest fixture resets both after each of its tests.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>

#include "core/Error.h"
#include "core/SpoolText.h"
#include "core/Utilities.h"
#include "support/CanonicalXml.h"

namespace {

const uint32_t FILE_ = fourCC('F', 'I', 'L', 'E');
const uint32_t FTYP = fourCC('f', 't', 'y', 'p');
const uint32_t TKHD = fourCC('t', 'k', 'h', 'd');
const uint32_t ESDS = fourCC('e', 's', 'd', 's');
const uint32_t XML_ = fourCC('X', 'M', 'L', ' ');
// The built-in table has no row with this source, so it serves as the key that a lookup cannot
// find.
const uint32_t PARS = fourCC('P', 'A', 'R', 'S');

// Findings touch process-wide state; each test leaves it as it found it.
class ErrorTest : public ::testing::Test {
protected:
    // Runs also after a test that an ASSERT ended early. The tables that tests put in force are
    // local arrays, and lookups return pointers into them, so the built-in table must be back
    // before the next test. The flag is cleared because MapErrors does nothing while it is set.
    void TearDown() override
    {
        SetGlobalErrorTable(GlobalErrorTable_enUS);
        outOfMemoryForErrors = false;
    }
};

// Returns what FormatXml writes at the given depth. One depth step is two blanks for the tag; the
// CDATA marker stands one step deeper and the text two.
std::string Xml(const Error& error, int depth)
{
    std::ostringstream out;
    error.FormatXml(out, depth);
    return out.str();
}

// ---------------------------------------------------------------- construction

TEST_F(ErrorTest, KnownRowStoresWhatWasPassed)
{
    // The constructor reports an unknown pair on standard error; for a known row it has to stay
    // silent.
    testing::internal::CaptureStderr();
    const Error error(TKHD, 3, SEVERITY_WARNING, 0x1234, "layer %d in track %u", -2, 7u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(error.Def(), Error::LookupErrorDef(TKHD, 3));
    EXPECT_EQ(error.Source(), TKHD);
    EXPECT_EQ(error.Id(), 3u);
    EXPECT_EQ(error.Spec(), CFF_MEDIA_FORMAT_2_0);
    EXPECT_STREQ(error.Section(), "5.2.1.1");
    EXPECT_STREQ(error.Text(), "layer field is not expected value");
    EXPECT_EQ(error.GetSeverity(), SEVERITY_WARNING);
    EXPECT_EQ(error.FileOffset(), 0x1234u);
    EXPECT_EQ(error.AdditionalInfo(), "layer -2 in track 7");
}

TEST_F(ErrorTest, NullFormatGivesNoDetail)
{
    // A null format is a valid argument that means no detail. NO_OFFSET is stored as it is and
    // becomes a word only in the output.
    const Error error(FTYP, 1, SEVERITY_ERROR, NO_OFFSET, nullptr);
    EXPECT_EQ(error.AdditionalInfo(), "");
    EXPECT_EQ(error.FileOffset(), NO_OFFSET);
}

TEST_F(ErrorTest, UnknownPairFallsToUnknownRowWithOneStandardErrorLine)
{
    testing::internal::CaptureStderr();
    const Error error(PARS, 1, SEVERITY_ERROR, 5, "detail");
    // The source is shown as a decimal number: P, A, R, S are the bytes 0x50, 0x41, 0x52, 0x53,
    // and 0x50415253 is 1346458195. The finding's own text no longer names the pair that was
    // passed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Either the src: 1346458195 or, the id: 1 is unknown\n");
    EXPECT_EQ(error.Def(), &unknownError);
    EXPECT_EQ(error.SourceToStr(), "UNK!");
    // Source and id come from unknownError and not from the arguments, while severity, offset and
    // detail are kept as passed.
    EXPECT_EQ(error.Id(), 0u);
    EXPECT_EQ(error.AdditionalInfo(), "detail");
    EXPECT_EQ(error.FormatText(),
              "Error: Unknown error\n"
              "  file offset: 5 (0x5)\n"
              "  Error: [UNK!].0\n"
              "  spec: No Specification\n"
              "  section: <none>\n"
              "  additional info: detail\n");
}

TEST_F(ErrorTest, SkippedIdAndZeroSourceAreUnknown)
{
    struct Case {
        unsigned source, id;
        const char* line;
    };
    // Id 21 is a gap between existing FILE rows. The pair 0, 0 has the values of the terminating
    // row and still counts as unknown. The largest values show that both numbers are printed
    // unsigned, 4294967295 and not -1.
    const Case cases[] = {
        {FILE_, 21, "Either the src: 1179208773 or, the id: 21 is unknown\n"},
        {0, 0, "Either the src: 0 or, the id: 0 is unknown\n"},
        {0xFFFFFFFFu, 0xFFFFFFFFu, "Either the src: 4294967295 or, the id: 4294967295 is unknown\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const Error error(c.source, c.id, SEVERITY_ERROR, 0, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(error.Def(), &unknownError);
    }
}

TEST_F(ErrorTest, DetailIsCutAt2047Characters)
{
    // The limit holds for the formatted whole, not for single arguments. Joined with two bars
    // these make 4502 characters; the cut keeps 1500 of a, one bar, 546 of b and nothing of c.
    const std::string a(1500, 'a'), b(1500, 'b'), c(1500, 'c');
    struct Case {
        std::string expected;
        Error error;
    };
    const std::string exact(2047, 'x'), over(2048, 'y'), huge(100000, 'z');
    const Case cases[] = {
        {exact, Error(FTYP, 1, SEVERITY_ERROR, 0, "%s", exact.c_str())},
        {over.substr(0, 2047), Error(FTYP, 1, SEVERITY_ERROR, 0, "%s", over.c_str())},
        {huge.substr(0, 2047), Error(FTYP, 1, SEVERITY_ERROR, 0, "%s", huge.c_str())},
        {(a + "|" + b + "|" + c).substr(0, 2047),
         Error(FTYP, 1, SEVERITY_ERROR, 0, "%s|%s|%s", a.c_str(), b.c_str(), c.c_str())},
        {"", Error(FTYP, 1, SEVERITY_ERROR, 0, "%s", "")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.AdditionalInfo().size(), c.expected.size());
        EXPECT_EQ(c.error.AdditionalInfo(), c.expected);
    }
}

TEST_F(ErrorTest, DetailKeepsTextAfterAZeroCharacter)
{
    // %c with 0 puts a zero byte into the middle of the detail. The length has to come from the
    // formatting, as a search for the terminator would keep just the a. The expected string is
    // given its length 3 for the same reason.
    const Error error(FTYP, 1, SEVERITY_ERROR, 0, "a%cb", 0);
    EXPECT_EQ(error.AdditionalInfo(), std::string("a\0b", 3));
}

TEST_F(ErrorTest, CopyAndAssignmentCarryAllFourMembers)
{
    const Error original(TKHD, 3, SEVERITY_INFO, 99, "text %d", 1);
    const Error copy(original);
    // Starts with another row, severity, offset and detail than the original, so a member that the
    // assignment left out would show.
    Error assigned(FTYP, 1, SEVERITY_ERROR, NO_OFFSET, nullptr);
    assigned = original;
    // The cast gives both entries the type const Error*; with two pointer types in the braces the
    // loop would not compile.
    for (const Error* e : {&copy, static_cast<const Error*>(&assigned)}) {
        EXPECT_EQ(e->Def(), original.Def());
        EXPECT_EQ(e->GetSeverity(), SEVERITY_INFO);
        EXPECT_EQ(e->FileOffset(), 99u);
        EXPECT_EQ(e->AdditionalInfo(), "text 1");
        EXPECT_EQ(e->FormatText(), original.FormatText());
    }
    // Copies have to hold inside a container too. Adding a fourth element can make the vector move
    // its storage, and list[1] is read after that.
    std::vector<Error> list(3, original);
    list.push_back(Error(FTYP, 2, SEVERITY_ERROR, 1, nullptr));
    EXPECT_EQ(list[1].AdditionalInfo(), "text 1");
    EXPECT_EQ(list[3].Id(), 2u);
}

// ---------------------------------------------------------------- texts

TEST_F(ErrorTest, SpecificationTexts)
{
    // The index is the number of the enumerator, so the order of the lines matters: a value
    // inserted into the enumeration shifts the texts after it.
    const char* const expected[] = {
        "No Specification",
        "ISO/IEC 14496-12 2012",
        "ISO/IEC 14496-1",
        "ISO/IEC 14496-3",
        "ISO/IEC 14496-14",
        "ISO/IEC 14496-15 2014",
        "CFF Media Format v2.0 August2014",
        "CFF Content Publishing v1.0.7",
        "ISO/IEC DIS 23001-7:2013(E)",
        "CFF System Specification v1.0.7",
        "Content Metadata Specification v1.0.7",
        "DTS Coherent Acoustics; Core and Extensions with Additional Profiles, v1.3.1",
        "Digital Audio Compression (AC-3, Enhanced AC-3) Standard, v1.2.1",
        "MLP (Dolby TrueHD) streams within the ISO Base Media File Format, v1.0",
        "Timed Text Markup Language (TTML) 1.0",
        "SMPTE ST 2052-1:2010",
        "SMPTE ST 2053:2011",
        "Meridian Lossless Packing Technical Reference for FBA and FBB streams v1.0",
        "ISO/IEC 14496-10 2010",
        "ISO/IEC 23008-2 2013",
        "Common Media Package Specification Version 2.0",
        "Common Streaming Protocol Specification Version 2.1",
    };
    for (uint32_t value = 0; value < 22; ++value)
        EXPECT_STREQ(Error::SpecToString(Specification(value)), expected[value]) << value;
    // 22 is the first value past the list. The last two are negative when read as signed, so a
    // signed comparison with the upper limit alone would let them through as an index.
    for (uint32_t value : {22u, 23u, 1000u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_STREQ(Error::SpecToString(Specification(value)), "Undefined Specification") << value;
}

TEST_F(ErrorTest, SeverityTexts)
{
    struct Case {
        int severity;
        const char* text;
    };
    // Values outside 1 to 3 give a placeholder and do not fail.
    const Case cases[] = {{1, "Error"}, {2, "Warning"}, {3, "Info"}, {0, "???"}, {4, "???"}, {-1, "???"}};
    for (const Case& c : cases)
        EXPECT_STREQ(Error::SeverityToString(Severity(c.severity)), c.text) << c.severity;
}

TEST_F(ErrorTest, SourceToStrKeepsEveryCharacter)
{
    // The trailing blank of 'XML ' stays, so an error code in a report reads "XML .1" with the
    // blank before the dot.
    EXPECT_EQ(Error(XML_, 1, SEVERITY_ERROR, 0, nullptr).SourceToStr(), "XML ");
    EXPECT_EQ(Error(FTYP, 1, SEVERITY_ERROR, 0, nullptr).SourceToStr(), "ftyp");
    EXPECT_EQ(Error(fourCC('D', 'B', 'G', '!'), 1, SEVERITY_ERROR, 0, nullptr).SourceToStr(), "DBG!");
}

// ---------------------------------------------------------------- console text

TEST_F(ErrorTest, FormatTextWholeOutputs)
{
    struct Case {
        const char* name;
        Error error;
        const char* expected;
    };
    // The expected texts fix the whole layout. Offset 1234 is printed in decimal and as 0x4d2; 0
    // is a real offset, and NO_OFFSET is what prints as none. A null section prints as none too,
    // while an empty one leaves nothing after the colon and blank. Without a detail the line for
    // additional info is left out. A second line of the detail is not indented here, unlike in the
    // report element.
    const Case cases[] = {
        {"error with offset", Error(FTYP, 1, SEVERITY_ERROR, 1234, nullptr),
         "Error: major_brand SHALL be 'ccff' or 'uvvu'\n"
         "  file offset: 1234 (0x4d2)\n"
         "  Error: [ftyp].1\n"
         "  spec: CFF Media Format v2.0 August2014\n"
         "  section: 2.3.1\n"},
        {"no offset, no section, detail", Error(FILE_, 2, SEVERITY_WARNING, NO_OFFSET, "dir %s", "/out"),
         "Warning: output directory does not exist\n"
         "  file offset: <none> (<none>)\n"
         "  Error: [FILE].2\n"
         "  spec: No Specification\n"
         "  section: <none>\n"
         "  additional info: dir /out\n"},
        {"offset 0 is set, info", Error(TKHD, 3, SEVERITY_INFO, 0, nullptr),
         "Info: layer field is not expected value\n"
         "  file offset: 0 (0x0)\n"
         "  Error: [tkhd].3\n"
         "  spec: CFF Media Format v2.0 August2014\n"
         "  section: 5.2.1.1\n"},
        {"empty section, severity 0", Error(ESDS, 9, Severity(0), 0xFFFFFFFFFFFFFFFEull, nullptr),
         "???: unexpected bytes after inner descriptors parse\n"
         "  file offset: 18446744073709551614 (0xfffffffffffffffe)\n"
         "  Error: [esds].9\n"
         "  spec: No Specification\n"
         "  section: \n"},
        {"severity 4, two-line detail unindented", Error(XML_, 1, Severity(4), 17, "line one\nline two"),
         "???: Failed to open schema file. Schema validation not performed\n"
         "  file offset: 17 (0x11)\n"
         "  Error: [XML ].1\n"
         "  spec: No Specification\n"
         "  section: <none>\n"
         "  additional info: line one\nline two\n"},
        // A name in the detail cannot drive the terminal that shows it.
        {"terminal escapes in the detail", Error(FILE_, 2, SEVERITY_ERROR, NO_OFFSET, "dir %s", "/o\x1b[2J\x07\xe9\nx"),
         "Error: output directory does not exist\n"
         "  file offset: <none> (<none>)\n"
         "  Error: [FILE].2\n"
         "  spec: No Specification\n"
         "  section: <none>\n"
         "  additional info: dir /o?[2J??\nx\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.FormatText(), c.expected) << c.name;
}

// ---------------------------------------------------------------- report element

TEST_F(ErrorTest, FormatXmlWholeOutputs)
{
    struct Case {
        const char* name;
        Error error;
        int depth;
        const char* expected;
    };
    // In these cases every severity other than SEVERITY_ERROR becomes a warning element, also info
    // and the unnamed values 0 and 4. At depth 2 the tag has four blanks, the CDATA marker six and
    // the text eight. An empty line parts the message from the detail, and both lines of the
    // detail get the indent of the message. A null section is written as none, an empty one as an
    // empty attribute.
    const Case cases[] = {
        {"depth 1, offset set, no detail", Error(FTYP, 1, SEVERITY_ERROR, 1234, nullptr), 1,
         "  <error file_offset=\"1234\" file_offset_hex=\"0x4d2\" error_code=\"ftyp.1\" "
         "specification=\"CFF Media Format v2.0 August2014\" section=\"2.3.1\">\n"
         "    <![CDATA[\n"
         "      major_brand SHALL be 'ccff' or 'uvvu'\n"
         "    ]]>\n"
         "  </error>\n"},
        {"depth 2, two-line detail, no offset", Error(TKHD, 3, SEVERITY_WARNING, NO_OFFSET, "first\nsecond"), 2,
         "    <warning file_offset=\"none\" file_offset_hex=\"none\" error_code=\"tkhd.3\" "
         "specification=\"CFF Media Format v2.0 August2014\" section=\"5.2.1.1\">\n"
         "      <![CDATA[\n"
         "        layer field is not expected value\n"
         "\n"
         "        first\n"
         "        second\n"
         "      ]]>\n"
         "    </warning>\n"},
        {"offset 0, info is a warning element", Error(TKHD, 3, SEVERITY_INFO, 0, "x"), 0,
         "<warning file_offset=\"0\" file_offset_hex=\"0x0\" error_code=\"tkhd.3\" "
         "specification=\"CFF Media Format v2.0 August2014\" section=\"5.2.1.1\">\n"
         "  <![CDATA[\n"
         "    layer field is not expected value\n"
         "\n"
         "    x\n"
         "  ]]>\n"
         "</warning>\n"},
        {"severity 0, empty section", Error(ESDS, 9, Severity(0), 255, nullptr), 1,
         "  <warning file_offset=\"255\" file_offset_hex=\"0xff\" error_code=\"esds.9\" "
         "specification=\"No Specification\" section=\"\">\n"
         "    <![CDATA[\n"
         "      unexpected bytes after inner descriptors parse\n"
         "    ]]>\n"
         "  </warning>\n"},
        {"severity 4, null section, space in source", Error(XML_, 1, Severity(4), NO_OFFSET, nullptr), 1,
         "  <warning file_offset=\"none\" file_offset_hex=\"none\" error_code=\"XML .1\" "
         "specification=\"No Specification\" section=\"none\">\n"
         "    <![CDATA[\n"
         "      Failed to open schema file. Schema validation not performed\n"
         "    ]]>\n"
         "  </warning>\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Xml(c.error, c.depth), c.expected) << c.name;
}

TEST_F(ErrorTest, CatalogueRowsWriteUnchanged)
{
    // Ordinary text is written byte for byte: the quotes, angle brackets and
    // apostrophes of the catalogue's messages pass through the CDATA block.
    const Error error(fourCC('S', 'U', 'B', 'T'), 92, SEVERITY_ERROR, 1, "tab\there \"quoted\" <tt> & done");
    EXPECT_EQ(Xml(error, 1),
              "  <error file_offset=\"1\" file_offset_hex=\"0x1\" error_code=\"SUBT.92\" "
              "specification=\"CFF Media Format v2.0 August2014\" section=\"6.2.2.3.2\">\n"
              "    <![CDATA[\n"
              "      no xmlns attribute='http://www.w3.org/ns/ttml' defined on the <tt> element\n"
              "\n"
              "      tab\there \"quoted\" <tt> & done\n"
              "    ]]>\n"
              "  </error>\n");
}

// ---------------------------------------------------------------- report safety

class XercesSession {
public:
    // Xerces has to be initialized before its first object is made and terminated after the last
    // is gone. A test therefore declares the session before it parses. ParseElement destroys its
    // parser and source on return and hands back plain strings, so they do not outlive the
    // session.
    XercesSession() { xercesc::XMLPlatformUtils::Initialize(); }
    ~XercesSession() { xercesc::XMLPlatformUtils::Terminate(); }
};

// The transcoder object owns the converted bytes, so they are copied, with their explicit length,
// before it is destroyed.
std::string Utf8(const XMLCh* text)
{
    xercesc::TranscodeToStr utf8(text, "UTF-8");
    return std::string(reinterpret_cast<const char*>(utf8.str()), utf8.length());
}

// What a reader finds in one report element. ok stays false until the document has parsed and an
// element was found; the other members are filled only then.
struct ParsedElement {
    bool ok = false;
    std::string name;
    std::string text;
    std::map<std::string, std::string> attributes;
};

// Parses one report element wrapped in a document of its own.
ParsedElement ParseElement(const std::string& element)
{
    ParsedElement parsed;
    // The XML declaration has to be the very first thing in the document. It names UTF-8, so
    // invalid bytes in the element make the parse fail instead of being read in another encoding.
    // The root is needed because blanks and a line feed surround the element.
    const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report>\n" + element + "</report>\n";
    // The source refers to the bytes of document and does not copy them, so the string has to live
    // until the parse is done.
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(document.data()), document.size(), "finding");
    xercesc::XercesDOMParser parser;
    parser.setValidationScheme(xercesc::XercesDOMParser::Val_Never);
    parser.setDoNamespaces(false);
    // A failed parse can show as an exception or as an error count above zero. Both leave ok
    // false, so the calling test fails at its own check.
    try {
        parser.parse(source);
    } catch (...) {
        return parsed;
    }
    if (parser.getErrorCount() != 0 || !parser.getDocument())
        return parsed;
    const xercesc::DOMElement* root = parser.getDocument()->getDocumentElement();
    // Asks for the first element and not the first child, since a line feed and the indent come
    // before it as a text node.
    const xercesc::DOMElement* child = root ? root->getFirstElementChild() : nullptr;
    if (!child)
        return parsed;
    parsed.ok = true;
    parsed.name = Utf8(child->getTagName());
    // The finding's text is what its CDATA sections hold, taken together.
    for (const xercesc::DOMNode* node = child->getFirstChild(); node; node = node->getNextSibling())
        if (node->getNodeType() == xercesc::DOMNode::CDATA_SECTION_NODE)
            parsed.text += Utf8(node->getNodeValue());
    const xercesc::DOMNamedNodeMap* attributes = child->getAttributes();
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
        const xercesc::DOMNode* attribute = attributes->item(i);
        // The parser has already resolved the entities, so a value compares with the plain
        // characters of the table.
        parsed.attributes[Utf8(attribute->getNodeName())] = Utf8(attribute->getNodeValue());
    }
    return parsed;
}

TEST_F(ErrorTest, OrdinaryElementParsesAsXml)
{
    XercesSession xerces;
    const ParsedElement parsed = ParseElement(Xml(Error(TKHD, 3, SEVERITY_ERROR, 10, "a\nb"), 1));
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.name, "error");
    // The CDATA text includes the layout: the line feed after the opening marker, six blanks
    // before the lines with text at depth 1, and four blanks before the closing marker.
    EXPECT_EQ(parsed.text, "\n      layer field is not expected value\n\n      a\n      b\n    ");
    EXPECT_EQ(parsed.attributes.at("error_code"), "tkhd.3");
    EXPECT_EQ(parsed.attributes.at("file_offset_hex"), "0xa");
}

TEST_F(ErrorTest, DetailFromTheFileCannotBreakTheReport)
{
    // A CDATA end marker and bytes XML cannot hold, as a name read from a
    // file might carry them.
    struct Case {
        const char* name;
        std::string detail;
        std::string written;   // the detail as it stands in the element
        std::string readBack;  // the detail as an XML reader sees it
    };
    // How an end marker is carried in CDATA: its two brackets end one section and its > begins the
    // next. Neither section holds the whole marker, and a reader that joins them gets it back.
    const std::string split = "]]]]><![CDATA[>";
    // A carriage return is written as it is, but an XML reader turns it into a line feed, so the
    // read text differs. A byte that XML cannot hold becomes a backslash, an x and two hex digits;
    // this stays plain text when read and is not turned back. Invalid sequences are replaced byte
    // by byte, so the cut-off e2 82 gives two such forms. Byte 0x7f is allowed in XML and stays.
    const Case cases[] = {
        {"end marker", "name]]>tail", "name" + split + "tail", "name]]>tail"},
        {"end marker twice, brackets around", "]]]>x]]>", "]" + split + "x" + split, "]]]>x]]>"},
        {"control bytes", std::string("a\x01" "b\x1f" "c\x7f" "d\x00" "e", 9), "a\\x01b\\x1fc\x7f" "d\\x00e",
         "a\\x01b\\x1fc\x7f" "d\\x00e"},
        {"tab and carriage return stay", "t\tr\rx", "t\tr\rx", "t\tr\nx"},
        {"valid UTF-8 stays", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac"},
        {"invalid UTF-8 bytes", "\xff|\xc0\xaf|\xed\xa0\x80|\xef\xbf\xbe|\xc3|\xf4\x90\x80\x80",
         "\\xff|\\xc0\\xaf|\\xed\\xa0\\x80|\\xef\\xbf\\xbe|\\xc3|\\xf4\\x90\\x80\\x80",
         "\\xff|\\xc0\\xaf|\\xed\\xa0\\x80|\\xef\\xbf\\xbe|\\xc3|\\xf4\\x90\\x80\\x80"},
        {"truncated sequence at the end", "ok\xe2\x82", "ok\\xe2\\x82", "ok\\xe2\\x82"},
    };
    XercesSession xerces;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Error error(TKHD, 3, SEVERITY_WARNING, 8, "%s", c.detail.c_str());
        // %s stops at a zero byte; build that case through %c instead.
        const Error withZero = c.detail.find('\0') == std::string::npos
                                   ? error
                                   : Error(TKHD, 3, SEVERITY_WARNING, 8, "a\x01" "b\x1f" "c\x7f" "d%ce", 0);
        const std::string xml = Xml(withZero, 1);
        const std::string head = "  <warning file_offset=\"8\" file_offset_hex=\"0x8\" error_code=\"tkhd.3\" "
                                 "specification=\"CFF Media Format v2.0 August2014\" section=\"5.2.1.1\">\n"
                                 "    <![CDATA[\n"
                                 "      layer field is not expected value\n"
                                 "\n"
                                 "      ";
        EXPECT_EQ(xml, head + c.written + "\n    ]]>\n  </warning>\n");
        // Only the closing marker ends the data: no premature "]]>" and no raw control byte.
        const size_t body = xml.find("<![CDATA[");
        // Searched from the end, because splits inside the detail contain the same three
        // characters earlier on.
        const size_t closing = xml.rfind("]]>");
        std::string inner = xml.substr(body, closing - body);
        // Takes the intended splits out of a copy, so that a marker still found afterwards is one
        // that would end the data too early. The replacement has no > and cannot form a marker
        // itself. The search goes on from the same place.
        for (size_t at = inner.find(split); at != std::string::npos; at = inner.find(split, at))
            inner.replace(at, split.size(), "]]!");
        EXPECT_EQ(inner.find("]]>"), std::string::npos);
        // Below 0x20 XML 1.0 allows tab, line feed and carriage return and nothing else. The cast
        // matters where char is signed: a UTF-8 byte such as 0xc3 would be negative there and
        // count as a control byte.
        for (const char ch : xml)
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\n' && ch != '\t' && ch != '\r');

        const ParsedElement parsed = ParseElement(xml);
        ASSERT_TRUE(parsed.ok);
        EXPECT_EQ(parsed.text, "\n      layer field is not expected value\n\n      " + c.readBack + "\n    ");
    }
}

// The bound on what a finding adds to a report is reckoned without writing
// it, and is never below what FormatXml writes: details from the file that
// grow in the report, at the depths the reports write.
TEST_F(ErrorTest, XmlLengthBoundIsNeverBelowTheElement)
{
    // With the > added, each half ends in one marker with 598 more brackets before it. Both halves
    // make 1202 characters, so the cut at 2047 does not touch them.
    const std::string markers(600, ']');
    // Details that grow in different ways when written. A byte shown in hex takes four characters,
    // so 2047 of them need 8188. Line feeds can bring an indent for the line that follows, and
    // that part grows with the depth.
    const struct {
        const char* name;
        Error error;
    } cases[] = {
        {"no detail, no offset", Error(XML_, 1, SEVERITY_ERROR, NO_OFFSET, nullptr)},
        {"widest offset", Error(FTYP, 1, SEVERITY_ERROR, UINT64_MAX - 1, "%s", "plain text")},
        {"line feeds", Error(TKHD, 3, SEVERITY_WARNING, 8, "%s", std::string(2047, '\n').c_str())},
        {"end markers", Error(TKHD, 3, SEVERITY_WARNING, 8, "%s", (markers + ">" + markers + ">").c_str())},
        {"bytes written as hex", Error(TKHD, 3, SEVERITY_INFO, 8, "%s", std::string(2047, '\x01').c_str())},
        {"invalid UTF-8", Error(ESDS, 9, SEVERITY_ERROR, 0, "%s", std::string(2047, '\xff').c_str())},
        {"valid UTF-8", Error(ESDS, 9, SEVERITY_ERROR, 0, "%s", "caf\xc3\xa9 \xe2\x82\xac")},
    };
    for (const auto& c : cases) {
        for (int depth = 0; depth <= 4; ++depth) {
            SCOPED_TRACE(std::string(c.name) + ", depth " + std::to_string(depth));
            EXPECT_LE(Xml(c.error, depth).size(), c.error.XmlLengthBound(depth));
        }
    }
    // Ordinary text is reckoned close to what it takes.
    const Error plain(FTYP, 1, SEVERITY_ERROR, 1234, "%s", "Track ID: 1 at offset 5678");
    // Limits the bound from above. Without this, a bound that was far too high would pass the loop
    // as well.
    EXPECT_LE(plain.XmlLengthBound(2), Xml(plain, 2).size() + 100);

    // Attribute values from a table of the caller's own can need entities.
    const ErrorDef table[] = {
        {fourCC('a', '<', '&', '"'), 1, ISO_14496_12_2012, "1 & <2> \"3\"", "message ]]> here"},
        {0, 0, NO_SPEC, nullptr, nullptr},
    };
    SetGlobalErrorTable(table);
    const Error escaped(fourCC('a', '<', '&', '"'), 1, SEVERITY_ERROR, 3, "%s", "a]]>b");
    EXPECT_LE(Xml(escaped, 2).size(), escaped.XmlLengthBound(2));
}

TEST_F(ErrorTest, AttributeValuesAreEscaped)
{
    // Only a table of the caller's own can put such characters there.
    const ErrorDef table[] = {
        {fourCC('a', '<', '&', '"'), 1, ISO_14496_12_2012, "1 & <2> \"3\"", "message ]]> here"},
        {0, 0, NO_SPEC, nullptr, nullptr},
    };
    // Has to come before the Error is built, since the constructor looks the row up. With the
    // built-in table the pair would be unknown and the text that of unknownError.
    SetGlobalErrorTable(table);
    const Error error(fourCC('a', '<', '&', '"'), 1, SEVERITY_ERROR, 3, nullptr);
    const std::string xml = Xml(error, 0);
    // Attributes use entities, while the CDATA block splits the marker. The ampersand that begins
    // an entity is not escaped again.
    EXPECT_EQ(xml,
              "<error file_offset=\"3\" file_offset_hex=\"0x3\" error_code=\"a&lt;&amp;&quot;.1\" "
              "specification=\"ISO/IEC 14496-12 2012\" section=\"1 &amp; &lt;2&gt; &quot;3&quot;\">\n"
              "  <![CDATA[\n"
              "    message ]]]]><![CDATA[> here\n"
              "  ]]>\n"
              "</error>\n");
    XercesSession xerces;
    const ParsedElement parsed = ParseElement(xml);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.attributes.at("error_code"), "a<&\".1");
    EXPECT_EQ(parsed.attributes.at("section"), "1 & <2> \"3\"");
    EXPECT_EQ(parsed.text, "\n    message ]]> here\n  ");
}

// A report is signed without its findings being read back: the canonical
// form of each element is made from the finding. It must be what a reader
// of the written element canonicalizes it to, as the signature library does,
// for every row of the catalogue and for the details that writing changes
// (end markers split, line ends, bytes written as \xNN, entities), at every
// depth and severity.
TEST_F(ErrorTest, CanonicalFormIsWhatTheLibraryMakesOfTheWrittenElement)
{
    // Chosen for the places where written and canonical text differ. Canonical XML has no CDATA
    // sections: their content becomes ordinary text in which ampersands, angle brackets and
    // carriage returns are escaped. The last detail is 2047 characters that all need an entity
    // there.
    const std::vector<std::string> details = {
        "",
        "Track ID: 1 at offset 5678",
        "name]]>tail ]]]>x]] >",
        "lines\r\nwith\rcarriage\nreturns\r",
        "\r",
        "\n\n",
        "tab\there \"quoted\" 'apostrophes' <tt> & done &amp; &#x41;",
        "\xff|\xc0\xaf|\xed\xa0\x80|\xef\xbf\xbe|\xc3|\xf4\x90\x80\x80 ok\xe2\x82",
        "a\x01" "b\x1f" "c\x7f" "d",
        "caf\xc3\xa9 \xc2\x85 next line \xe2\x80\xa8 line separator \xf0\x9f\x8e\xac",
        std::string(2047, '>'),
    };
    const uint64_t offsets[] = {NO_OFFSET, 0, 7919, UINT64_MAX - 1};
    // Compares the canonical form made from the finding with the one made by reading the written
    // element. Both get the same root, because the blanks around the element count as text only
    // inside another element. The string starts empty, as AppendCanonicalXml adds to what it is
    // given.
    const auto check = [](const Error& error, int depth) {
        const std::string written = Xml(error, depth);
        std::string canonical;
        error.AppendCanonicalXml(canonical, depth);
        EXPECT_EQ("<r>" + canonical + "</r>", test::LibraryCanonicalXml("<r>" + written + "</r>")) << written;
    };
    for (size_t row = 0; GlobalErrorTable_enUS[row].m_Source != 0; ++row) {
        const ErrorDef& def = GlobalErrorTable_enUS[row];
        SCOPED_TRACE(Error(def.m_Source, def.m_Id, SEVERITY_ERROR, 0, nullptr).SourceToStr() + "." +
                     std::to_string(def.m_Id));
        // Severity, offset and depth go by row % 4, the detail by row % 11, the number of details.
        // Row 5 gives a warning with offset 0, the sixth detail and depth 1. As 4 and 11 share no
        // factor, every detail meets all four settings within 44 rows.
        const Error error(def.m_Source, def.m_Id, Severity(1 + row % 4), offsets[row % 4], "%s",
                          details[row % details.size()].c_str());
        check(error, int(row % 4));
    }

    // A list's writer keeps what the findings of a row share from one
    // finding to the next: the elements are the same, whatever rows, depths
    // and details follow one another.
    Error::XmlRows writtenRows, canonicalRows;
    std::string written, canonical, writtenAlone, canonicalAlone;
    for (size_t i = 0; i < 3 * details.size(); ++i) {
        const ErrorDef& def = GlobalErrorTable_enUS[(i * 7) % 40];
        const Error error(def.m_Source, def.m_Id, Severity(1 + i % 3), offsets[i % 4], "%s",
                          details[i % details.size()].c_str());
        // The first 22 findings stay at depth 2; after that the depth changes with each one, 1, 2,
        // 0 and so on. An indent kept from the finding before would then show as a difference.
        const int depth = i < 2 * details.size() ? 2 : int(i % 3);
        error.AppendXml(written, depth, writtenRows);
        error.AppendCanonicalXml(canonical, depth, canonicalRows);
        error.AppendXml(writtenAlone, depth);
        error.AppendCanonicalXml(canonicalAlone, depth);
    }
    // The texts made with kept rows must equal those made without, over the whole run, so anything
    // carried wrongly from one finding into a later one shows.
    EXPECT_EQ(written, writtenAlone);
    EXPECT_EQ(canonical, canonicalAlone);

    // Attribute values of a table of the caller's own need entities, and
    // their line ends and tabs are read as blanks.
    const ErrorDef table[] = {
        {fourCC('a', '<', '&', '"'), 1, ISO_14496_12_2012, "1 & <2> \"3\"\tx\r\ny\rz\n", "message ]]> here\r\n"},
        {fourCC('\t', '\r', 'b', '\x01'), 2, Specification(99), "", nullptr},
        {0, 0, NO_SPEC, nullptr, nullptr},
    };
    // The second row has a null text, a specification value without a name and control characters
    // in its source, so both forms are compared where a field is absent or unprintable. Each
    // detail is run against both rows.
    SetGlobalErrorTable(table);
    for (const std::string& detail : details) {
        check(Error(fourCC('a', '<', '&', '"'), 1, SEVERITY_ERROR, 3, "%s", detail.c_str()), 2);
        check(Error(fourCC('\t', '\r', 'b', '\x01'), 2, SEVERITY_WARNING, NO_OFFSET, "%s", detail.c_str()), 1);
    }
}

// ---------------------------------------------------------------- catalogue in force

TEST_F(ErrorTest, SetGlobalErrorTableReplacesTheCatalogue)
{
    // Not const, because a row is changed further down. It holds a duplicate key and a row behind
    // the terminating one: the first match wins, and the zero source ends the search.
    ErrorDef table[] = {
        {fourCC('A', 'A', 'A', 'A'), 1, ISO_14496_1, "s1", "first"},
        {fourCC('A', 'A', 'A', 'A'), 1, ISO_14496_3, "s2", "duplicate"},
        {fourCC('B', 'B', 'B', 'B'), 2, NO_SPEC, nullptr, "second"},
        {0, 0, NO_SPEC, nullptr, nullptr},
        {fourCC('C', 'C', 'C', 'C'), 3, NO_SPEC, nullptr, "after the end"},
    };
    SetGlobalErrorTable(table);
    EXPECT_EQ(Error::LookupErrorDef(fourCC('A', 'A', 'A', 'A'), 1), &table[0]);  // the first match
    EXPECT_EQ(Error::LookupErrorDef(fourCC('B', 'B', 'B', 'B'), 2), &table[2]);
    EXPECT_EQ(Error::LookupErrorDef(fourCC('C', 'C', 'C', 'C'), 3), nullptr);
    // The new table replaces the built-in one and is not added to it, so a built-in key is no
    // longer found.
    EXPECT_EQ(Error::LookupErrorDef(FTYP, 1), nullptr);
    testing::internal::CaptureStderr();
    const Error error(FTYP, 1, SEVERITY_ERROR, 0, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(error.Def(), &unknownError);
    EXPECT_STREQ(Error(fourCC('B', 'B', 'B', 'B'), 2, SEVERITY_ERROR, 0, nullptr).Text(), "second");

    // A new table at the same address is read afresh.
    table[2].m_Id = 7;
    // The setter must do its work even though the address is the same. Anything kept from the
    // first call would still find id 2 and miss id 7.
    SetGlobalErrorTable(table);
    EXPECT_EQ(Error::LookupErrorDef(fourCC('B', 'B', 'B', 'B'), 2), nullptr);
    EXPECT_EQ(Error::LookupErrorDef(fourCC('B', 'B', 'B', 'B'), 7), &table[2]);

    SetGlobalErrorTable(GlobalErrorTable_enUS);
    EXPECT_STREQ(Error::LookupErrorDef(FTYP, 1)->m_Text, "major_brand SHALL be 'ccff' or 'uvvu'");
}

// ---------------------------------------------------------------- ordering and counting

TEST_F(ErrorTest, CompareErrorNoInfoOrdersBySourceThenId)
{
    // The two sources lie on either side of the signed limit. Read as signed, 0x80000000 would be
    // negative and sort before 0x7FFFFFFF.
    const ErrorDef table[] = {
        {0x7FFFFFFFu, 1, NO_SPEC, nullptr, "low"},
        {0x80000000u, 1, NO_SPEC, nullptr, "high"},
        {0x80000000u, 2, NO_SPEC, nullptr, "high 2"},
        {0, 0, NO_SPEC, nullptr, nullptr},
    };
    SetGlobalErrorTable(table);
    const CompareErrorNoInfo less;
    const Error low(0x7FFFFFFFu, 1, SEVERITY_ERROR, 0, nullptr);
    const Error high(0x80000000u, 1, SEVERITY_ERROR, 0, nullptr);
    const Error high2(0x80000000u, 2, SEVERITY_ERROR, 0, nullptr);
    EXPECT_TRUE(less(low, high));  // sources compare as unsigned numbers
    EXPECT_FALSE(less(high, low));
    EXPECT_TRUE(less(high, high2));
    EXPECT_FALSE(less(high2, high));
    // Severity, offset and detail do not take part.
    const Error other(0x80000000u, 1, SEVERITY_INFO, 77, "different");
    // Neither is less than the other, so a map with this ordering takes both for the same key.
    // That lets MapErrors count the findings of one kind together.
    EXPECT_FALSE(less(high, other));
    EXPECT_FALSE(less(other, high));
}

TEST_F(ErrorTest, MapErrorsCountsKindsAndKeepsTheFirstInstance)
{
    // tkhd 3 comes twice as an error and once as a warning: the severity picks the map although it
    // is no part of the key. Info and the value 0 go to the warnings.
    const std::vector<Error> list = {
        Error(TKHD, 3, SEVERITY_ERROR, 100, "first"),
        Error(TKHD, 3, SEVERITY_ERROR, 200, "second"),
        Error(TKHD, 3, SEVERITY_WARNING, 300, "as warning"),
        Error(FTYP, 2, SEVERITY_INFO, 1, nullptr),
        Error(FTYP, 1, Severity(0), 2, nullptr),
        Error(FILE_, 5, SEVERITY_ERROR, 3, nullptr),
    };
    ErrorCountMap errors, warnings;
    MapErrors(list, errors, warnings);
    // A second call adds to the same maps. FILE 5 rises to 2, while its entry keeps offset 3 of
    // the first finding and not 4.
    MapErrors(std::vector<Error>{Error(FILE_, 5, SEVERITY_ERROR, 4, "later")}, errors, warnings);

    ASSERT_EQ(errors.size(), 2u);
    // Ordered by source value: 'FILE' before 'tkhd'.
    auto it = errors.begin();
    EXPECT_EQ(it->first.Source(), FILE_);
    EXPECT_EQ(it->second, 2u);
    EXPECT_EQ(it->first.FileOffset(), 3u);
    ++it;
    EXPECT_EQ(it->first.Source(), TKHD);
    EXPECT_EQ(it->second, 2u);
    EXPECT_EQ(it->first.FileOffset(), 100u);
    EXPECT_EQ(it->first.AdditionalInfo(), "first");

    ASSERT_EQ(warnings.size(), 3u);
    // The order is that of the keys and not of the list: ftyp 1 comes before ftyp 2 although it
    // was added after it.
    it = warnings.begin();
    EXPECT_EQ(it->first.Id(), 1u);  // ftyp 1, severity 0
    EXPECT_EQ(it->first.Source(), FTYP);
    ++it;
    EXPECT_EQ(it->first.Id(), 2u);  // ftyp 2, info
    ++it;
    EXPECT_EQ(it->first.Source(), TKHD);
    EXPECT_EQ(it->second, 1u);
    EXPECT_EQ(it->first.AdditionalInfo(), "as warning");
    EXPECT_FALSE(outOfMemoryForErrors);
}

// Hands out a fixed number of allocations, then fails like an exhausted heap.
int allocationsLeft = -1;  // negative: no limit

// The limit is a global counter and not a member, because a map converts its allocator to its own
// node type and copies it; a count inside the object would be split among those copies.
template <class T>
struct LimitedAllocator {
    using value_type = T;
    LimitedAllocator() = default;
    template <class U>
    LimitedAllocator(const LimitedAllocator<U>&)
    {
    }
    T* allocate(size_t n)
    {
        // Zero is tested first, so a limit of 2 allows two allocations and the third throws. A
        // negative value passes both conditions unchanged.
        if (allocationsLeft == 0)
            throw std::bad_alloc();
        if (allocationsLeft > 0)
            --allocationsLeft;
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }
    // All instances are equal, which tells a container that memory from one may be given back
    // through another.
    template <class U>
    bool operator==(const LimitedAllocator<U>&) const
    {
        return true;
    }
    template <class U>
    bool operator!=(const LimitedAllocator<U>&) const
    {
        return false;
    }
};

using LimitedCountMap =
    std::map<Error, unsigned, CompareErrorNoInfo, LimitedAllocator<std::pair<const Error, unsigned>>>;

TEST_F(ErrorTest, MapErrorsStopsForGoodWhenMemoryRunsOut)
{
    const std::vector<Error> list = {
        Error(TKHD, 3, SEVERITY_ERROR, 1, nullptr),   // new entry
        Error(FTYP, 1, SEVERITY_WARNING, 2, nullptr), // new entry
        Error(TKHD, 3, SEVERITY_ERROR, 3, nullptr),   // counted, nothing allocated
        Error(FILE_, 1, SEVERITY_ERROR, 4, nullptr),  // insertion fails here
        Error(FTYP, 1, SEVERITY_WARNING, 5, nullptr), // never looked at
    };
    // Made before the limit is set, so storage that an empty map may take is not counted against
    // it.
    LimitedCountMap errors, warnings;
    // One allocation each for the new entries tkhd 3 and ftyp 1. The third finding must be counted
    // without one, or the failure would come a finding too early and the count stay at 1.
    allocationsLeft = 2;
    testing::internal::CaptureStdout();
    MapErrors(list, errors, warnings);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Not enough memory to create errors\n");
    // Lifted before the checks, because a fatal check leaves the test at once and the fixture does
    // not reset this counter.
    allocationsLeft = -1;
    EXPECT_TRUE(outOfMemoryForErrors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.begin()->second, 2u);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings.begin()->second, 1u);

    // Every later call leaves its maps alone, whatever they are.
    testing::internal::CaptureStdout();
    // Memory is available again, but the flag is still set, so nothing is counted or printed. The
    // fresh maps use the ordinary allocator, which shows that the flag stops the call and not the
    // limit.
    MapErrors(list, errors, warnings);
    ErrorCountMap freshErrors, freshWarnings;
    MapErrors(list, freshErrors, freshWarnings);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(errors.begin()->second, 2u);
    EXPECT_EQ(warnings.begin()->second, 1u);
    EXPECT_TRUE(freshErrors.empty());
    EXPECT_TRUE(freshWarnings.empty());
}


TEST(Error, SpooledFindingReadsBackTheSame)
{
    // The detail becomes "found 0.250000 seconds", a line feed and markup with an end marker.
    // Spooling has to bring these back unchanged, whatever it uses to part its fields.
    const Error known(fourCC('t', 'r', 'u', 'n'), 13, SEVERITY_WARNING, 845, "found %f seconds\n<&]]>", 0.25);
    const Error none(fourCC('B', 'O', 'X', ' '), 4, SEVERITY_INFO, NO_OFFSET, nullptr);
    // Keeps the line about the unknown pair out of the test output.
    testing::internal::CaptureStderr();
    const Error unknown(fourCC('Q', 'Q', 'Q', 'Q'), 77, SEVERITY_ERROR, 3, "x");
    testing::internal::GetCapturedStderr();
    std::string spool;
    for (const Error* e : {&known, &none, &unknown})
        e->Write(spool);
    // The three findings stand one after another in a single string, so Read has to find the end
    // of each by itself. It appends a finding and returns true; at the end it returns false and
    // adds nothing.
    SpoolText in(spool);
    std::vector<Error> back;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Error::Read(in, back));
    EXPECT_FALSE(Error::Read(in, back));
    ASSERT_EQ(back.size(), 3u);
    const Error* originals[] = {&known, &none, &unknown};
    for (size_t i = 0; i < 3; ++i) {
        // Compared by address: a finding read back has to point to the same table row again, and
        // the unknown one to unknownError.
        EXPECT_EQ(back[i].Def(), originals[i]->Def());
        EXPECT_EQ(back[i].GetSeverity(), originals[i]->GetSeverity());
        EXPECT_EQ(back[i].FileOffset(), originals[i]->FileOffset());
        EXPECT_EQ(back[i].AdditionalInfo(), originals[i]->AdditionalInfo());
        EXPECT_EQ(back[i].FormatText(), originals[i]->FormatText());
    }
}

}  // namespace
