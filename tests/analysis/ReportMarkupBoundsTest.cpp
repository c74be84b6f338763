// The bounds on a report's markup, followed on its bytes before the parser
// reads them: where they stop the report and why, however the bytes arrive,
// and the encoding a report is read in.

#include "analysis/ReportMarkupBounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/EncodedText.h"

namespace {

using Units = ReportMarkupBounds::Units;

// Small bounds, so that each case shows its bytes whole.
const size_t ATTRIBUTES = 3;
const uint64_t MARKUP_BYTES = 48;

struct Followed {
    size_t passed = 0;
    std::string refusal;
    bool stopped = false;  // after a call for more past what passed
};

using test::Encoded;

// Hands `bytes` to the bounds in pieces of `piece` bytes, as a stream hands
// them to the parser, and once more when they were cut.
Followed Follow(const std::string& bytes, Units units, size_t piece, uint64_t markupBytes = MARKUP_BYTES)
{
    ReportMarkupBounds bounds(units, ATTRIBUTES, markupBytes);
    Followed followed;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        const size_t length = std::min(piece, bytes.size() - at);
        const size_t passed = bounds.Pass(reinterpret_cast<const unsigned char*>(bytes.data()) + at, length);
        followed.passed += passed;
        if (passed < length)
            break;
    }
    EXPECT_EQ(bounds.BytesPassed(), followed.passed);
    if (bounds.Refused()) {
        EXPECT_FALSE(bounds.Stopped() && followed.passed == bytes.size());
        EXPECT_EQ(bounds.Pass(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), 0u);
        EXPECT_TRUE(bounds.Stopped());
    }
    followed.refusal = bounds.Refusal();
    followed.stopped = bounds.Stopped();
    return followed;
}

const std::u16string FOUR_ATTRIBUTES = u"<R a=\"1\" b='2' c=\"3\" d=|\"4\"/>";

std::u16string X(size_t count)
{
    return std::u16string(count, u'x');
}

// The bounds on a few bytes each: where the report is cut (at the "|", which
// is taken out; passed whole where there is none) and why. Each case is
// followed in bytes and in UTF-16 of both orders (where the bound on a piece
// of markup is as many characters, twice the bytes), handed over in pieces
// of every size.
TEST(ReportMarkupBounds, StopsAtTheFirstPieceOfMarkupPastABound)
{
    const std::string ATTRIBUTES_PASSED = "the report has an element of more than 3 attributes";
    const auto longer = [](const std::string& piece) { return "the report has " + piece + " longer than # bytes"; };
    std::u16string uncut = FOUR_ATTRIBUTES;
    uncut.erase(uncut.find(u'|'), 1);
    struct Case {
        const char* what;
        std::u16string text;
        std::string refusal;
    } const cases[] = {
        {"attributes up to the bound", u"<R a=\"1\" b='2' c=\"3\">text</R>", ""},
        {"one attribute more", FOUR_ATTRIBUTES, ATTRIBUTES_PASSED},
        {"quotes and > inside values", u"<R a='\">\"' b=\"'>'\" c=\">\"/><e/>", ""},
        {"attributes counted per element", u"<R a=\"1\" b=\"2\" c=\"3\"><e a=\"1\" b=\"2\" c=\"3\"/></R>", ""},
        {"a start tag of the bound", u"<R a=\"" + X(39) + u"\"/>", ""},
        {"a start tag past the bound", u"<R a=\"" + X(42) + u"|" + X(18) + u"\"/>", longer("a start tag")},
        {"text of any length", u"<R>" + X(1000) + u"</R>", ""},
        {"an end tag past the bound", u"<R></R" + X(45) + u"|" + X(10) + u">", longer("an end tag")},
        {"a comment past the bound", u"<R><!--" + X(44) + u"|" + X(10) + u"--></R>", longer("a comment")},
        {"a CDATA section past the bound", u"<R><![CDATA[" + X(39) + u"|" + X(10) + u"]]></R>",
         longer("a CDATA section")},
        {"a processing instruction past the bound", u"<R><?p " + X(44) + u"|" + X(10) + u"?></R>",
         longer("a processing instruction")},
        {"a declaration past the bound", u"<!DOCTYPE R SYSTEM \"" + X(28) + u"|" + X(10) + u"\"><R/>",
         longer("a markup declaration")},
        {"tags inside a comment, a CDATA section or a processing instruction",
         u"<R><!-- " + uncut + u" --><![CDATA[" + uncut + u"]]><?p " + uncut + u"?></R>", ""},
        {"a comment ends only at -->", u"<!-- -> --><!-- > -- -->" + FOUR_ATTRIBUTES, ATTRIBUTES_PASSED},
        {"a CDATA section ends only at ]]>", u"<R><![CDATA[ ] ]> ]]]]>" + FOUR_ATTRIBUTES + u"</R>",
         ATTRIBUTES_PASSED},
        {"a processing instruction ends only at ?>", u"<?p ? > ?\?>" + FOUR_ATTRIBUTES, ATTRIBUTES_PASSED},
        {"markup that is neither a comment nor a CDATA section", u"<!-x><![CDAT><![CDATA>" + FOUR_ATTRIBUTES,
         ATTRIBUTES_PASSED},
        // In UTF-16 these are other characters than "<", ">" and a quote,
        // whose bytes are those characters' bytes.
        {"characters beyond ASCII", u"<R>\u013C\u0122\u0122\u0122\u0122\u3C3E\u223C</R>", ""},
    };
    for (const Case& c : cases) {
        std::u16string text = c.text;
        const size_t cutAt = text.find(u'|');
        if (cutAt != std::u16string::npos)
            text.erase(cutAt, 1);
        for (const Units units : {Units::BYTES, Units::UTF16_LE, Units::UTF16_BE}) {
            if (units == Units::BYTES && std::any_of(text.begin(), text.end(), [](char16_t ch) { return ch > 0x7F; }))
                continue;
            const std::string bytes = Encoded(text, units);
            const size_t unit = units == Units::BYTES ? 1 : 2;
            std::string refusal = c.refusal;
            if (refusal.find('#') != std::string::npos)
                refusal.replace(refusal.find('#'), 1, std::to_string(MARKUP_BYTES * unit));
            for (size_t piece = 1; piece <= bytes.size(); ++piece) {
                size_t cut = cutAt == std::u16string::npos ? bytes.size() : cutAt * unit;
                // The first byte of a unit that is cut between two pieces went
                // on with the first.
                if (cut < bytes.size() && unit == 2 && (cut + 1) % piece == 0)
                    ++cut;
                const Followed followed = Follow(bytes, units, piece, MARKUP_BYTES * unit);
                EXPECT_EQ(followed.passed, cut) << c.what << ", " << unit << "-byte units in pieces of " << piece;
                EXPECT_EQ(followed.refusal, refusal) << c.what << ", " << unit << "-byte units in pieces of " << piece;
                EXPECT_EQ(followed.stopped, !refusal.empty()) << c.what << ", pieces of " << piece;
            }
        }
    }
}

// The parser is stopped only once it asks for more than the bounds let go
// on: until then a report cut at a bound may still end otherwise first.
TEST(ReportMarkupBounds, StopsTheParserOnlyWhenItAsksPastTheCut)
{
    std::u16string text = u"<e/>" + FOUR_ATTRIBUTES;
    text.erase(text.find(u'|'), 1);
    const std::string bytes = Encoded(text, Units::BYTES);
    ReportMarkupBounds bounds(Units::BYTES, ATTRIBUTES, MARKUP_BYTES);
    const size_t passed = bounds.Pass(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EXPECT_EQ(passed, bytes.find("\"4\""));
    EXPECT_TRUE(bounds.Refused());
    EXPECT_FALSE(bounds.Stopped());
    EXPECT_EQ(bounds.Pass(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), 0u);
    EXPECT_TRUE(bounds.Stopped());
    EXPECT_EQ(bounds.BytesPassed(), passed);

    // A stream made again starts again.
    bounds.Restart();
    EXPECT_FALSE(bounds.Refused());
    EXPECT_EQ(bounds.Pass(reinterpret_cast<const unsigned char*>(bytes.data()), 4), 4u);
    EXPECT_EQ(bounds.BytesPassed(), 4u);
}

TEST(ReportMarkupBounds, ReportsAreReadInEncodingsWhoseMarkupIsAscii)
{
    const std::string READ_IN = "; a report is read in UTF-8, UTF-16 or a single-byte encoding that extends ASCII";
    struct Case {
        const char* what;
        std::string head;
        Units units;
        std::string name;     // empty: refused
        std::string refusal;
    } const cases[] = {
        {"no declaration", "<ZOVAzovezuvReport>", Units::BYTES, "UTF-8", ""},
        {"a declaration without encoding", "<?xml version=\"1.0\"?>\n<R/>", Units::BYTES, "UTF-8", ""},
        {"Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", Units::BYTES, "ISO-8859-1", ""},
        {"other quotes and white space", "<?xml version='1.0'\n encoding = 'windows-1252' ?>", Units::BYTES,
         "windows-1252", ""},
        {"a name in small letters", "<?xml version=\"1.0\" encoding=\"utf-8\"?>", Units::BYTES, "utf-8", ""},
        {"US-ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\" standalone=\"yes\"?>", Units::BYTES, "US-ASCII", ""},
        {"ISO-8859-15", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>", Units::BYTES, "ISO-8859-15", ""},
        // Other names the parser knows the same encodings by.
        {"UTF8", "<?xml version=\"1.0\" encoding=\"UTF8\"?>", Units::BYTES, "UTF8", ""},
        {"latin1", "<?xml version=\"1.0\" encoding=\"latin1\"?>", Units::BYTES, "latin1", ""},
        {"a number with a leading zero", "<?xml version=\"1.0\" encoding=\"ISO-8859-01\"?>", Units::BYTES,
         "ISO-8859-01", ""},
        {"a UTF-8 byte order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", Units::BYTES,
         "UTF-8", ""},
        {"a declaration whose encoding cannot be read", "<?xml version=\"1.0\" encoding=\"UTF-7", Units::BYTES,
         "UTF-8", ""},
        {"\"<?xml\" that is no declaration", "<?xml-stylesheet encoding=\"UTF-7\"?>", Units::BYTES, "UTF-8", ""},
        {"UTF-16 with a byte order mark", std::string("\xFF\xFE<\0R\0", 6), Units::UTF16_LE, "UTF-16LE", ""},
        {"UTF-16 big-endian with a byte order mark", std::string("\xFE\xFF\0<\0R", 6), Units::UTF16_BE, "UTF-16BE",
         ""},
        {"UTF-16 declared", std::string("<\0?\0x\0m\0l\0", 10), Units::UTF16_LE, "UTF-16LE", ""},
        {"UTF-16 big-endian declared", std::string("\0<\0?\0x\0m\0l", 10), Units::UTF16_BE, "UTF-16BE", ""},

        {"UTF-7", "<?xml version=\"1.0\" encoding=\"UTF-7\"?>", Units::BYTES, "",
         "the report is written in \"UTF-7\"" + READ_IN},
        {"UTF-16 declared in bytes", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>", Units::BYTES, "",
         "the report declares \"UTF-16\", an encoding of 16-bit units, but is written in 8-bit bytes"},
        {"Shift_JIS", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", Units::BYTES, "",
         "the report is written in \"Shift_JIS\"" + READ_IN},
        {"two encodings, of which the first counts", "<?xml version=\"1.0\" encoding=\"UTF-7\" encoding=\"UTF-8\"?>",
         Units::BYTES, "", "the report is written in \"UTF-7\"" + READ_IN},
        {"no such ISO-8859 part", "<?xml version=\"1.0\" encoding=\"ISO-8859-17\"?>", Units::BYTES, "",
         "the report is written in \"ISO-8859-17\", an encoding the XML parser does not know"},
        {"a part the parser has no converter of", "<?xml version=\"1.0\" encoding=\"ISO-8859-16\"?>", Units::BYTES,
         "", "the report is written in \"ISO-8859-16\", an encoding the XML parser does not know"},
        {"UCS-4", std::string("\0\0\0<\0\0\0?", 8), Units::BYTES, "", "the report is written in UCS-4" + READ_IN},
        {"UCS-4 little-endian", std::string("<\0\0\0?\0\0\0", 8), Units::BYTES, "",
         "the report is written in UCS-4" + READ_IN},
        {"EBCDIC", "\x4C\x6F\xA7\x94", Units::BYTES, "", "the report is written in EBCDIC" + READ_IN},
    };
    for (const Case& c : cases) {
        ReportMarkupBounds::Encoding encoding;
        std::string refusal;
        const bool chosen = ReportMarkupBounds::ChooseEncoding(reinterpret_cast<const unsigned char*>(c.head.data()),
                                                               c.head.size(), encoding, refusal);
        EXPECT_EQ(chosen, !c.name.empty()) << c.what;
        EXPECT_EQ(refusal, c.refusal) << c.what;
        if (chosen) {
            EXPECT_EQ(encoding.m_Name, c.name) << c.what;
            EXPECT_EQ(encoding.m_Units, c.units) << c.what;
        }
    }
}

// The system writes XML 1.0. Read as XML 1.1, a report's NEL and U+2028
// characters end lines as line feeds do, so a signed report written over
// with them passed the check while other tools refused it. The version is
// read from the declaration in every encoding a report is read in; one that
// runs past the head is left to the parser, which refuses it in turn.
TEST(ReportMarkupBounds, ReportsDeclaredOfAnotherXmlVersionAreRefused)
{
    const std::string XML_1_0 = "; a report is XML 1.0";
    const auto utf16 = [](const std::u16string& text, Units units, bool mark) {
        return (mark ? Encoded(u"\uFEFF", units) : std::string()) + Encoded(text, units);
    };
    struct Case {
        const char* what;
        std::string head;
        std::string refusal;  // empty: read
    } const cases[] = {
        {"1.0", "<?xml version=\"1.0\"?>\n<R/>", ""},
        {"1.0 in other quotes", "<?xml version='1.0' encoding='UTF-8'?>", ""},
        {"no declaration", "<R/>", ""},
        {"1.1", "<?xml version=\"1.1\"?>\n<R/>", "the report is declared XML version \"1.1\"" + XML_1_0},
        {"1.1 in other quotes and white space", "<?xml\n\tversion = '1.1' encoding='ISO-8859-1'?>",
         "the report is declared XML version \"1.1\"" + XML_1_0},
        {"2.0", "<?xml version=\"2.0\"?>", "the report is declared XML version \"2.0\"" + XML_1_0},
        {"an empty version", "<?xml version=\"\"?>", "the report's XML declaration gives no version" + XML_1_0},
        {"no version", "<?xml encoding=\"UTF-8\"?>", "the report's XML declaration gives no version" + XML_1_0},
        {"1.1 after a UTF-8 byte order mark", "\xEF\xBB\xBF<?xml version=\"1.1\"?>",
         "the report is declared XML version \"1.1\"" + XML_1_0},
        {"1.1 in UTF-16 with a byte order mark", utf16(u"<?xml version=\"1.1\"?>", Units::UTF16_LE, true),
         "the report is declared XML version \"1.1\"" + XML_1_0},
        {"1.1 in UTF-16 big-endian with a byte order mark", utf16(u"<?xml version=\"1.1\"?>", Units::UTF16_BE, true),
         "the report is declared XML version \"1.1\"" + XML_1_0},
        {"1.1 declared in UTF-16", utf16(u"<?xml version=\"1.1\" encoding=\"UTF-16\"?>", Units::UTF16_LE, false),
         "the report is declared XML version \"1.1\"" + XML_1_0},
        {"1.0 in UTF-16", utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", Units::UTF16_BE, false), ""},
        {"a version past the head", "<?xml " + std::string(100, ' '), ""},
        {"a version cut by the head", "<?xml version=\"1.", ""},
    };
    for (const Case& c : cases) {
        ReportMarkupBounds::Encoding encoding;
        std::string refusal;
        const bool chosen = ReportMarkupBounds::ChooseEncoding(reinterpret_cast<const unsigned char*>(c.head.data()),
                                                               c.head.size(), encoding, refusal);
        EXPECT_EQ(chosen, c.refusal.empty()) << c.what;
        EXPECT_EQ(refusal, c.refusal) << c.what;
    }
}

}  // namespace
