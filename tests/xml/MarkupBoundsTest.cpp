// The bounds on a document's markup that the reports do not use: namespace
// declarations in force, the text between two tags and an internal subset,
// followed on the bytes before the parser reads them, and the line where
// they stop a document. The bounds of the reports are shown by their own
// tests; these are the same scanner's.

#include "xml/MarkupBounds.h"

#include <gtest/gtest.h>
#include <xercesc/util/XMLString.hpp>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "support/ChainedNames.h"
#include "support/EncodedText.h"
#include "xml/EncodingProbe.h"
#include "xml/Utf8Text.h"
#include "xml/XmlAnalyzer.h"

namespace {

using Units = MarkupBounds::Units;
using Bound = MarkupBounds::Bound;

const std::string READ_IN = "; a document is read in UTF-8, UTF-16 or a single-byte encoding that extends ASCII";

// Small bounds, so that each case shows its bytes whole; the bound on
// attributes is above that on declarations, so that both can be shown.
MarkupBounds::Limits SmallLimits(bool internalSubset = true)
{
    MarkupBounds::Limits limits;
    limits.m_Attributes = 6;
    limits.m_MarkupBytes = 128;
    limits.m_Declarations = 3;
    limits.m_TextBytes = 40;
    limits.m_InternalSubset = internalSubset;
    return limits;
}

using test::Encoded;

struct Followed {
    size_t passed = 0;
    Bound bound = Bound::NONE;
    std::string refusal;
    uint64_t line = 0;
};

// Hands `bytes` to the bounds in pieces of `piece` bytes, as a stream hands
// them to the parser, and once more when they were cut.
Followed Follow(const std::string& bytes, Units units, const MarkupBounds::Limits& limits, size_t piece)
{
    MarkupBounds bounds(units, limits, "document");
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
        EXPECT_EQ(bounds.Pass(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), 0u);
        EXPECT_TRUE(bounds.Stopped());
    }
    followed.bound = bounds.Passed();
    followed.refusal = bounds.Refusal();
    followed.line = bounds.Line();
    return followed;
}

std::u16string X(size_t count)
{
    return std::u16string(count, u'x');
}

// A case of the bounds followed: its text, cut at the "|", the bound passed
// there and why.
struct Case {
    const char* what;
    std::u16string text;
    Bound bound;
    std::string refusal;  // a "#" stands for the bound on text, in bytes
    bool internalSubset = true;
};

// Each case is cut at the "|" (taken out; passed whole where there is none),
// followed under `limits` in bytes and in UTF-16 of both orders (where the
// bounds on text and on a piece of markup are as many characters, twice the
// bytes), handed over in pieces of every size; the line is that of the first
// byte not passed.
void ExpectFollowed(const std::vector<Case>& cases, const MarkupBounds::Limits& limits)
{
    for (const Case& c : cases) {
        std::u16string text = c.text;
        const size_t cutAt = text.find(u'|');
        if (cutAt != std::u16string::npos)
            text.erase(cutAt, 1);
        const uint64_t line = 1 + uint64_t(std::count(text.begin(), text.begin() + std::min(cutAt, text.size()), u'\n'));
        for (const Units units : {Units::BYTES, Units::UTF16_LE, Units::UTF16_BE}) {
            const std::string bytes = Encoded(text, units);
            const size_t unit = units == Units::BYTES ? 1 : 2;
            MarkupBounds::Limits unitLimits = limits;
            unitLimits.m_InternalSubset = c.internalSubset;
            unitLimits.m_TextBytes *= unit;
            unitLimits.m_MarkupBytes *= unit;
            std::string refusal = c.refusal;
            if (refusal.find('#') != std::string::npos)
                refusal.replace(refusal.find('#'), 1, std::to_string(unitLimits.m_TextBytes));
            for (size_t piece = 1; piece <= bytes.size(); ++piece) {
                size_t cut = cutAt == std::u16string::npos ? bytes.size() : cutAt * unit;
                // The first byte of a unit that is cut between two pieces went
                // on with the first.
                if (cut < bytes.size() && unit == 2 && (cut + 1) % piece == 0)
                    ++cut;
                const Followed followed = Follow(bytes, units, unitLimits, piece);
                const std::string where = std::string(c.what) + ", " + std::to_string(unit) +
                                          "-byte units in pieces of " + std::to_string(piece);
                EXPECT_EQ(followed.passed, cut) << where;
                EXPECT_EQ(followed.bound, c.bound) << where;
                EXPECT_EQ(followed.refusal, refusal) << where;
                if (c.bound != Bound::NONE)
                    EXPECT_EQ(followed.line, line) << where;
            }
        }
    }
}

// The namespace declarations in force, the text between two tags and an
// internal subset where none is taken.
TEST(MarkupBounds, FollowNamespacesTextAndTheInternalSubset)
{
    const std::string DECLARATIONS = "the document has more than 3 namespace declarations in force at once";
    const std::string TEXT = "the document has a text longer than # bytes between two tags";
    const std::string SUBSET =
        "the document has a document type declaration with declarations of its own, whose markup no bound follows";
    const std::vector<Case> cases = {
        {"declarations up to the bound", u"<R xmlns=\"u\" xmlns:a='v'><e xmlns:b=\"w\" a:d=\"1\"/></R>", Bound::NONE,
         "", true},
        {"one declaration more on one element", u"<R xmlns=\"u\" xmlns:a=\"v\" xmlns:b=\"w\" xmlns:c=|\"x\"/>",
         Bound::DECLARATIONS, DECLARATIONS, true},
        {"declarations in force in elements inside each other",
         u"<R xmlns:a=\"u\">\n<e xmlns:b=\"v\">\n<f xmlns:c=\"w\">\n<g xmlns:d=|\"x\"/></f></e></R>",
         Bound::DECLARATIONS, DECLARATIONS, true},
        {"declarations end with their element",
         u"<R xmlns:a=\"u\"><e xmlns:b=\"v\" xmlns:c=\"w\"></e><e xmlns:b=\"v\" xmlns:c=\"w\" /><f xmlns:d=\"x\" "
         u"xmlns:e=\"y\"/></R>",
         Bound::NONE, "", true},
        {"an empty element's declarations end with it",
         u"<R><e xmlns:a=\"u\" xmlns:b=\"v\" xmlns:c=\"w\"/><e xmlns:a=\"u\" xmlns:b='v' xmlns:c=\"w\"/></R>",
         Bound::NONE, "", true},
        {"names that only look like declarations", u"<R xmlnsx=\"1\" xmlns.a=\"2\" a:xmlns=\"3\" xmlns:a=\"u\" "
                                                   u"xmlns:b=\"v\" xmlns=\"w\"/>",
         Bound::NONE, "", true},
        {"declarations inside values", u"<R a=\"xmlns:b=&quot;\" b='xmlns:c=\"x\" xmlns:d=\"y\"'><e xmlns:a=\"u\" "
                                       u"xmlns:b=\"v\" xmlns:c=\"w\"/></R>",
         Bound::NONE, "", true},
        {"white space around the equals sign", u"<R xmlns:a = \"u\" xmlns:b\n=\n'v' xmlns:c =\"w\" xmlns:d= |\"x\"/>",
         Bound::DECLARATIONS, DECLARATIONS, true},
        {"text up to the bound", u"<R>" + X(40) + u"</R>", Bound::NONE, "", true},
        {"text past the bound", u"<R>\n" + X(39) + u"|x</R>", Bound::TEXT, TEXT, true},
        {"text is counted from tag to tag", u"<R>" + X(30) + u"<e/>" + X(30) + u"</e>" + X(30) + u"</R>", Bound::NONE,
         "", true},
        {"comments do not end a text, CDATA sections are text",
         u"<R>" + X(20) + u"<!-- c -->" + X(15) + u"<![CDATA[xxxxx|x]]></R>", Bound::TEXT, TEXT, true},
        {"an internal subset where none is taken", u"<?xml version=\"1.0\"?>\n<!DOCTYPE R |[<!ENTITY e \"x\">]><R/>",
         Bound::INTERNAL_SUBSET, SUBSET, false},
        {"a document type declaration without one", u"<!DOCTYPE R SYSTEM \"a[b]\"><R/>", Bound::NONE, "", false},
        {"an internal subset where one is taken", u"<!DOCTYPE R [<!ENTITY e \"x\">]><R>&e;</R>", Bound::NONE, "",
         true},
    };
    ExpectFollowed(cases, SmallLimits());
}

// The distinct names of elements and attributes, and the children held at
// each level of nesting. An attribute's name counts where it ends (the byte
// after it, where the document is cut); an element's name, in its namespace,
// and the element as a child count at the ">" of its start tag.
TEST(MarkupBounds, FollowNamesAndChildren)
{
    const std::string NAMES =
        "the document has more than 5 distinct names of elements in their namespaces and of attributes";
    const std::string CHILDREN = "the document has more than 4 children of elements, counting at each level of "
                                 "nesting those of the element there that has the most";
    MarkupBounds::Limits limits = SmallLimits();
    limits.m_Names = 5;
    limits.m_Children = 4;
    const std::vector<Case> cases = {
        {"names up to the bound, each as often as it comes", u"<R a=\"1\" b='2'><e a=\"3\"/><f/><e b=\"4\"></e></R>",
         Bound::NONE, ""},
        {"one name more, ended by white space", u"<R a=\"1\" b='2'><e a=\"3\"/><f/>\n<g\n/|></R>", Bound::NAMES,
         NAMES},
        {"ended by >", u"<R a=\"1\" b='2'><e><f><g|></g></f></e></R>", Bound::NAMES, NAMES},
        {"ended by =", u"<R><e a=\"1\" b='2' c=\"\" f=\"\" g|=\"\"/></R>", Bound::NAMES, NAMES},
        {"ended by a quote", u"<R><e a=\"1\" b='2' c=\"\" f=\"\" g|\"\"/></R>", Bound::NAMES, NAMES},
        {"namespace declarations are names, and each prefix makes another",
         u"<R xmlns:a=\"u\" xmlns:b=\"v\"><a:e/><b:e/><e/|></R>", Bound::NAMES, NAMES},
        {"names of end tags, values, texts, comments and instructions are none",
         u"<R a=\"<b c='d'/> e\"><!-- <f/><g/> --><?p <h/><i/>?><![CDATA[<j/><k/>]]>l m n</R >", Bound::NONE, ""},
        {"names that begin alike", u"<Ra Rb=\"\" Rc=\"\"><Rd/><Re/><Rf/|></Ra>", Bound::NAMES, NAMES},
        {"children up to the bound: the root is the document's", u"<R><e/><e/><e></e></R>", Bound::NONE, ""},
        {"one child more", u"<R><e/><e/><e/>\n<e/|></R>", Bound::CHILDREN, CHILDREN},
        {"children of each level add up", u"<R><e><f/><f/></e><e|></e></R>", Bound::CHILDREN, CHILDREN},
        {"an element's children end with it, the most of its level stays",
         u"<R><e><f/></e><e><f/></e></R>", Bound::NONE, ""},
        {"past the most of a level", u"<R><e><f/></e><e><f/><f/|></e></R>", Bound::CHILDREN, CHILDREN},
    };
    ExpectFollowed(cases, limits);
}

// An element's name counts in the namespace its prefix is bound to at the
// end of its start tag, by the declaration nearest to it: on its own tag
// (after its name too), then on the elements it is in; the parser pools it
// once for each. A declaration's value counts as written, an empty one
// binding none; the element counts by its local name, whatever prefix
// writes it, and apart from the attributes, as the parser pools it.
TEST(MarkupBounds, ElementsCountInTheNamespacesOfTheirPrefixes)
{
    const std::string NAMES =
        "the document has more than 5 distinct names of elements in their namespaces and of attributes";
    MarkupBounds::Limits limits = SmallLimits();
    limits.m_Names = 5;
    const std::vector<Case> cases = {
        {"one name in a namespace more than the bound",
         u"<R><e xmlns=\"a\"/><e xmlns=\"b\"/><e xmlns=\"c\"/><e xmlns=\"d\"/|></R>", Bound::NAMES, NAMES},
        {"the default namespace, in force below", u"<R xmlns=\"u\"><e/><e xmlns=\"v\"/><e/><f/><g/|></R>",
         Bound::NAMES, NAMES},
        {"prefixed, two prefixes of one namespace are one",
         u"<R xmlns:p=\"u\" xmlns:q=\"u\"><p:e/><q:e/><p:e/><p:f/><q:g/|></R>", Bound::NAMES, NAMES},
        {"declared on the same tag, after the name",
         u"<R><p:e xmlns:p=\"u\"/><p:e xmlns:p=\"v\"/><p:e xmlns:p=\"u\"/><p:e xmlns:p=\"w\"/><p:e "
         u"xmlns:p=\"x\"/|></R>",
         Bound::NAMES, NAMES},
        {"redeclared in a child, to the child's end",
         u"<R xmlns=\"u\"><e xmlns=\"v\"><e/><f/></e><e/><f/|></R>", Bound::NAMES, NAMES},
        {"undeclared by an empty value", u"<R xmlns=\"u\"><e/><e xmlns=\"\"/><f xmlns=''/><f/|></R>", Bound::NAMES,
         NAMES},
        {"an empty local name is one", u"<R a=\"\" b=\"\"><p:/><e/><f/|></R>", Bound::NAMES, NAMES},
        {"an element's name that seems a declaration's, before a quote, binds as one",
         u"<R a=\"\"><e/><xmlns\"v\"><e/><f/|></xmlns></R>", Bound::NAMES, NAMES},
        {"in no namespace too, an element's name is not an attribute's", u"<R e=\"\" f=\"\"><e/><f/><R/><g/|></R>",
         Bound::NAMES, NAMES},
        {"the same namespace declared again on every element makes no name",
         u"<R xmlns=\"u\"><e xmlns=\"u\"/><e xmlns=\"u\"><f xmlns=\"u\"/></e><e xmlns=\"u\"/><g "
         u"xmlns=\"u\"/></R>",
         Bound::NONE, ""},
        {"and so of a prefix", u"<R><p:e xmlns:p=\"u\"/><p:e xmlns:p=\"u\"><p:e xmlns:p='u'/></p:e><p:f xmlns:p=\"u\"/></R>",
         Bound::NONE, ""},
        {"long prefixes, names and values, in their hashes",
         u"<R a=\"\" xmlns:prefix-of-seventeen=\"urn:a-namespace-of-thirty-bytes\"><prefix-of-seventeen:name-of-17-bytes/>"
         u"<prefix-of-seventeen:name-of-17-bytes xmlns:prefix-of-seventeen=\"urn:a-namespace-of-thirty-bytez\"/>"
         u"<prefix-of-seventeen:name-of-17-bytes/><prefix-of-seventeen:name-of-17-bytez/|></R>",
         Bound::NAMES, NAMES},
        {"the declaration of a self-closing element ends with it",
         u"<R a=\"\" xmlns:p=\"u\"><p:e xmlns:p=\"v\"/><p:e/><p:f/|></R>", Bound::NAMES, NAMES},
    };
    ExpectFollowed(cases, limits);
}

std::u16string Wide(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

std::string Utf8(const std::u16string& text)
{
    std::string utf8;
    AppendUtf8(utf8, text.data(), text.size());
    return utf8;
}

// The parser pools each element that no schema declares in one of 29
// chains, by the characters of its local name, at the chain's head, and
// walks the chain at each element's look-up: the distinct local names of
// each chain are counted, each once however often it comes and in however
// many namespaces, by the name after its prefix; attributes are in no chain.
TEST(MarkupBounds, FollowNamesOfOneChain)
{
    const std::string CHAINED = "the document has more than 3 distinct local names of elements that fall in one of "
                                "the XML parser's 29 chains of them";
    MarkupBounds::Limits limits = SmallLimits();
    limits.m_Names = 20;
    limits.m_ChainedNames = 3;
    // "a" and three names of its chain; R and b to g are in others.
    const size_t chain = test::ChainOf("a");
    const std::vector<std::string> names = test::NamesOfChain(chain, 3);
    for (const char* other : {"R", "b", "c", "d", "f", "g"})
        ASSERT_NE(test::ChainOf(other), chain) << other;
    const std::u16string a = u"<a/>", e1 = u"<" + Wide(names[0]) + u"/>", e2 = u"<" + Wide(names[1]) + u"/>";
    const std::u16string e3 = Wide(names[2]);
    // Names longer than those kept whole, of one first 16 bytes.
    const std::vector<std::string> longNames = test::NamesOfChain(chain, 2, "name-of-some-length-");
    const std::vector<std::string> longOther = test::NamesOfChain(chain, 3, "name-of-some-length-", true);
    const std::vector<Case> cases = {
        {"names of one chain up to the bound, each as often as it comes", u"<R>" + a + e1 + e2 + a + e1 + a + u"</R>",
         Bound::NONE, ""},
        {"one more", u"<R>" + a + e1 + e2 + u"\n<" + e3 + u" /|></R>", Bound::CHAINED_NAMES, CHAINED},
        {"names of other chains count in theirs", u"<R>" + a + e1 + e2 + u"<b/><c/><d/><f/><g/>" + a + u"</R>",
         Bound::NONE, ""},
        {"attributes are in no chain", u"<R a=\"\" " + e3 + u"=\"\"><b a=\"\"/>" + a + e1 + e2 + u"</R>",
         Bound::NONE, ""},
        {"by the name after the prefix",
         u"<R xmlns:p=\"u\"><p:a/>" + e1 + u"<q:" + Wide(names[1]) + u" xmlns:q=\"v\"/><p:" + e3 + u"/|></R>",
         Bound::CHAINED_NAMES, CHAINED},
        {"one name in many namespaces is one",
         u"<R><a/><a xmlns=\"u\"/><a xmlns=\"v\"/><a xmlns=\"w\"/>" + e1 + u"<p:" + Wide(names[1]) +
             u" xmlns:p=\"u\"/>" + e2 + u"<" + e3 + u"/|></R>",
         Bound::CHAINED_NAMES, CHAINED},
        {"and one namespace under many prefixes",
         u"<R xmlns:p=\"u\" xmlns:q=\"u\"><p:a/><q:a/>" + a + e1 + u"<q:" + Wide(names[1]) + u"/></R>", Bound::NONE,
         ""},
        {"long names, by all their characters",
         u"<R>" + a + e1 + u"<" + Wide(longOther[0]) + u"/><p:" + Wide(longNames[0]) + u" xmlns:p=\"u\"/><" +
             Wide(longOther[1]) + u"/><" + Wide(longOther[2]) + u"/><" + Wide(longNames[1]) + u"/|></R>",
         Bound::CHAINED_NAMES, CHAINED},
    };
    ExpectFollowed(cases, limits);
}

// A name's chain is that of its characters as the parser holds them, in
// UTF-16 units: from a document in UTF-8 as from one in UTF-16, and in an
// encoding of one character a byte, each byte from 0x80 on as the
// character the parser's converter makes of it (é in ISO-8859-1 and
// windows-1252, and € in windows-1252, where ISO-8859-1 has a control).
TEST(MarkupBounds, NamesOfOneChainByTheirCharacters)
{
    MarkupBounds::Limits limits = SmallLimits();
    limits.m_Names = 40;
    limits.m_ChainedNames = 3;
    // The first name of <k> and `beyond` that falls in `chain`, or in each
    // other chain than R's.
    const auto ofChain = [](const std::u16string& beyond, size_t chain) {
        for (size_t k = 0;; ++k) {
            const std::u16string name = u"e" + Wide(std::to_string(k)) + beyond;
            if (xercesc::XMLString::hash(name.c_str(), ElementPool::CHAINS) == chain)
                return name;
        }
    };
    // Names of characters beyond ASCII, of two, three and four bytes in
    // UTF-8 (the last of two units in UTF-16), that fall in the chain of "a"
    // with a name of it, where R is not: the fourth is one too many.
    const size_t chain = test::ChainOf("a");
    ASSERT_NE(test::ChainOf("R"), chain);
    std::u16string text = u"<R>";
    for (const std::u16string beyond : {u"\u00E9", u"\u20AC", u"\U0001F600"})
        text += u"<" + ofChain(beyond, chain) + u"/>";
    text += u"<a/";
    const size_t last = text.size();
    text += u"></R>";
    const std::string utf8 = Utf8(text);
    const auto passed = [&](const MarkupBounds::Encoding& encoding, const std::string& bytes) {
        MarkupBounds bounds(encoding, limits, "document");
        const size_t passed = bounds.Pass(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        EXPECT_EQ(bounds.Passed(), passed < bytes.size() ? Bound::CHAINED_NAMES : Bound::NONE);
        return passed;
    };
    EXPECT_EQ(passed({Units::BYTES, "UTF-8", true}, utf8), Utf8(text.substr(0, last)).size());
    for (const Units units : {Units::UTF16_LE, Units::UTF16_BE})
        EXPECT_EQ(passed({units, "UTF-16", false}, test::Encoded(text, units)), 2 * last);
    // Documents that declare their encoding, by any name the parser knows
    // it by: three names of the chain of "a" and "a"; and a name in each
    // other chain, read whole.
    const struct {
        const char* declared;
        char byte;  // that writes `character`, 0 where it is UTF-8
        std::u16string character;
    } encodings[] = {
        {"utf8", 0, u"\u00E9"},
        {"ISO-8859-1", '\xE9', u"\u00E9"},
        {"latin1", '\xE9', u"\u00E9"},
        {"windows-1252", '\xE9', u"\u00E9"},
        {"windows-1252", '\x80', u"\u20AC"},
    };
    for (const auto& e : encodings) {
        SCOPED_TRACE(std::string(e.declared) + " " + std::to_string(uint8_t(e.byte)));
        // The name as the encoding writes it.
        const auto written = [&](const std::u16string& name) {
            if (e.byte == 0)
                return Utf8(name);
            return std::string(name.begin(), name.end() - 1) + e.byte;
        };
        const std::u16string& character = e.character;
        const std::string declaration = "<?xml version=\"1.0\" encoding=\"" + std::string(e.declared) + "\"?>";
        MarkupBounds::Encoding encoding;
        std::string refusal;
        ASSERT_TRUE(MarkupBounds::ChooseEncoding(reinterpret_cast<const unsigned char*>(declaration.data()),
                                                 declaration.size(), "document", encoding, refusal));
        std::string ofA = declaration + "<R>";
        for (size_t k = 0; k < 3; ++k)
            ofA += "<" + written(ofChain(Wide(std::string(k, 'x')) + character, chain)) + "/>";
        const std::string cut = ofA + "<a/";
        EXPECT_EQ(passed(encoding, cut + "></R>"), cut.size());
        std::string spread = declaration + "<R>";
        for (size_t other = 0; other < ElementPool::CHAINS; ++other) {
            if (other != test::ChainOf("R"))
                spread += "<" + written(ofChain(character, other)) + "/>";
        }
        spread += "</R>";
        EXPECT_EQ(passed(encoding, spread), spread.size());
    }
}

// A look-up of an element met again walks its chain from the head to the
// element, all of which is counted: the elements met again walk at most so
// many on average over the elements met. The worst order of names that the
// bounds let through, 64 local names of one chain and the first of them
// repeated, walks 64 for each; the same names in two namespaces are stopped
// at the element whose look-up takes the walk past that.
TEST(MarkupBounds, LookUpsOfElementsMetAgainWalkTheirChains)
{
    const MarkupBounds::Limits limits = XmlAnalyzer::DocumentLimits();
    const std::string first = test::NameOfAChainApart({"R", "g"});
    const uint64_t WALK = XmlAnalyzer::MAX_CHAIN_WALK;
    for (const uint32_t namespaces : {1u, 2u}) {
        SCOPED_TRACE(namespaces);
        const std::string document = "<R>" + test::ChainTail(first, 64, namespaces, 100000) + "</R>";
        MarkupBounds bounds(Units::BYTES, limits, "document");
        const size_t passed = bounds.Pass(reinterpret_cast<const unsigned char*>(document.data()), document.size());
        if (namespaces == 1) {
            ASSERT_EQ(passed, document.size());
            const auto count = [&](const std::string& tag) {
                uint64_t n = 0;
                for (size_t at = document.find(tag); at != std::string::npos; at = document.find(tag, at + 1))
                    ++n;
                return n;
            };
            // R, each <g>, the names pooled and each <first/> again; each
            // <first/> walks the 64 of its chain, each <g> its own.
            const uint64_t groups = count("<g>"), repeated = count("<" + first + "/>") - 1;
            EXPECT_EQ(bounds.ElementsMet(), 1 + groups + 64 + repeated);
            EXPECT_EQ(bounds.ElementsWalked(), WALK * repeated + groups - 1);
        } else {
            EXPECT_EQ(bounds.Passed(), Bound::CHAIN_WALK);
            EXPECT_EQ(bounds.Refusal(), "the document has elements that the XML parser looks up along more than 64 "
                                        "elements of their chains each, on average");
            EXPECT_EQ(document.substr(passed - first.size() - 2, first.size() + 3), "<" + first + "/>");
            EXPECT_GT(bounds.ElementsWalked(), WALK * bounds.ElementsMet());
            EXPECT_LE(bounds.ElementsWalked() - 2 * 64, WALK * (bounds.ElementsMet() - 1));
        }
    }
}

// The bounds every document is parsed within, on the sizes they stand at:
// the element, declaration and byte that pass each is the one cut at.
TEST(MarkupBounds, DocumentBoundsStopAtTheirOwnSizes)
{
    const MarkupBounds::Limits limits = XmlAnalyzer::DocumentLimits();
    std::string attributes = "<R";
    for (size_t i = 0; i < XmlAnalyzer::MAX_ATTRIBUTES; ++i)
        attributes += " a" + std::to_string(i) + "=\"\"";
    std::string declarations = "<R";
    for (size_t i = 0; i < XmlAnalyzer::MAX_NAMESPACE_DECLARATIONS / 2; ++i)
        declarations += " xmlns:a" + std::to_string(i) + "=\"u\" a" + std::to_string(i) + ":b=\"\"";
    declarations += "><e";
    for (size_t i = 0; i < XmlAnalyzer::MAX_NAMESPACE_DECLARATIONS / 2; ++i)
        declarations += " xmlns:b" + std::to_string(i) + "=\"u\"";
    const std::string text = "<R>" + std::string(XmlAnalyzer::MAX_PIECE_BYTES, 'x');
    const std::string value = "<R a=\"" + std::string(XmlAnalyzer::MAX_PIECE_BYTES - 8, 'x');
    // The root's name and those of its children.
    std::string names = "<R>";
    for (size_t i = 1; i < XmlAnalyzer::MAX_NAMES; ++i)
        names += "<n" + std::to_string(i) + "/>";
    names += "<n0/";
    // A name of each chain in turn, the root's and its declaration after
    // it, each in a namespace of its own: no chain holds more than its
    // bound.
    std::string namespaces = "<R>";
    for (size_t i = 2; i < XmlAnalyzer::MAX_NAMES; ++i)
        namespaces +=
            "<" + test::NamesOfChain(i % ElementPool::CHAINS, 1)[0] + " xmlns=\"urn:n:" + std::to_string(i) + "\"/>";
    namespaces += "<e xmlns=\"urn:n:past\"/";
    // The root's, and names of the chain of "a", where R is not.
    std::string chained = "<R>";
    const std::vector<std::string> ofOneChain =
        test::NamesOfChain(test::ChainOf("a"), XmlAnalyzer::MAX_CHAINED_NAMES + 1);
    for (size_t i = 0; i < XmlAnalyzer::MAX_CHAINED_NAMES; ++i)
        chained += "<" + ofOneChain[i] + "/>";
    chained += "<" + ofOneChain.back() + "/";
    // The root as the document's child, and its own.
    std::string children = "<R>";
    for (uint64_t i = 1; i < XmlAnalyzer::MAX_CHILDREN; ++i)
        children += "<e/>";
    children += "<e/";
    const struct {
        const char* what;
        std::string within;  // followed by `past`, where the document is cut
        std::string past;
        Bound bound;
    } cases[] = {
        {"attributes", attributes + " b=", "\"\"/>", Bound::ATTRIBUTES},
        {"namespace declarations", declarations + " xmlns:c=", "\"u\"/></R>", Bound::DECLARATIONS},
        {"text", text, "x</R>", Bound::TEXT},
        {"a start tag", value + "\"/", ">", Bound::MARKUP},
        {"distinct names", names, "></R>", Bound::NAMES},
        {"names in many namespaces", namespaces, "></R>", Bound::NAMES},
        {"names of one chain", chained, "></R>", Bound::CHAINED_NAMES},
        {"children", children, "></R>", Bound::CHILDREN},
    };
    for (const auto& c : cases) {
        const std::string bytes = c.within + c.past;
        for (const bool cut : {false, true}) {
            // Uncut, the last piece is left out.
            const std::string document = cut ? bytes : c.within;
            MarkupBounds bounds(Units::BYTES, limits, "document");
            const size_t piece = 65536;
            size_t passed = 0;
            for (size_t at = 0; at < document.size(); at += piece) {
                const size_t length = std::min(piece, document.size() - at);
                passed += bounds.Pass(reinterpret_cast<const unsigned char*>(document.data()) + at, length);
                if (bounds.Refused())
                    break;
            }
            EXPECT_EQ(passed, c.within.size()) << c.what << (cut ? " past" : " within");
            EXPECT_EQ(bounds.Passed(), cut ? c.bound : Bound::NONE) << c.what;
        }
    }
}

TEST(MarkupBounds, DocumentsAreReadInEncodingsWhoseMarkupIsAscii)
{
    MarkupBounds::Encoding encoding;
    std::string refusal;
    const std::string ucs4("\0\0\0<\0\0\0R", 8);
    EXPECT_FALSE(MarkupBounds::ChooseEncoding(reinterpret_cast<const unsigned char*>(ucs4.data()), ucs4.size(),
                                              "document", encoding, refusal));
    EXPECT_EQ(refusal, "the document is written in UCS-4" + READ_IN);
    const std::string declared = "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><R/>";
    EXPECT_TRUE(MarkupBounds::ChooseEncoding(reinterpret_cast<const unsigned char*>(declared.data()), declared.size(),
                                             "document", encoding, refusal));
    EXPECT_EQ(encoding.m_Name, "ISO-8859-15");
    EXPECT_EQ(encoding.m_Units, Units::BYTES);
}

// A document written in bytes is read in the encoding its declaration names,
// by any name the parser knows it by, where that writes markup in ASCII
// bytes: UTF-8 and the single-byte encodings that extend ASCII. The parser
// is told the name as declared. A name the parser has no converter of, an
// encoding of wider units in a document of bytes, and one that writes markup
// otherwise are refused, each saying what is wrong; so are the first bytes
// of UCS-4 and EBCDIC, whatever they declare.
TEST(MarkupBounds, DocumentsAreReadInEveryNameOfTheirEncoding)
{
    const auto unknown = [](const std::string& name) {
        return "the document is written in \"" + name + "\", an encoding the XML parser does not know";
    };
    const auto wide = [](const std::string& name, const char* bits) {
        return "the document declares \"" + name + "\", an encoding of " + bits +
               "-bit units, but is written in 8-bit bytes";
    };
    const auto other = [](const std::string& name) { return "the document is written in \"" + name + "\"" + READ_IN; };
    const struct {
        std::string name;  // declared; empty: none
        std::string refusal;  // empty: read in bytes in that encoding
    } cases[] = {
        {"", ""},
        {"UTF-8", ""},
        {"utf-8", ""},
        {"UTF8", ""},
        {"utf8", ""},
        {"US-ASCII", ""},
        {"ASCII", ""},
        {"ANSI_X3.4-1968", ""},
        {"ISO-8859-1", ""},
        {"LATIN1", ""},
        {"latin1", ""},
        {"ISO8859-1", ""},
        {"ISO_8859-1", ""},
        {"Latin-1", ""},
        {"l1", ""},
        {"CP1252", ""},
        {"windows-1252", ""},
        {"ISO-8859-2", ""},
        {"iso-8859-15", ""},
        {"windows-1251", ""},
        {"KOI8-R", ""},
        {"ISO-8859-16", unknown("ISO-8859-16")},
        {"UTF-9", unknown("UTF-9")},
        {"MS1252", unknown("MS1252")},
        {"utf 8", unknown("utf 8")},
        {"8859-1", unknown("8859-1")},
        {"utf-16", wide("utf-16", "16")},
        {"UTF-16LE", wide("UTF-16LE", "16")},
        {"UCS-2", wide("UCS-2", "16")},
        {"UTF-32", wide("UTF-32", "32")},
        {"UCS-4", wide("UCS-4", "32")},
        {"UTF-7", other("UTF-7")},
        {"Shift_JIS", other("Shift_JIS")},
        {"EUC-JP", other("EUC-JP")},
        {"GB18030", other("GB18030")},
        {"Big5", other("Big5")},
        {"ISO-2022-JP", other("ISO-2022-JP")},
        {"ISO-2022-KR", other("ISO-2022-KR")},
        {"HZ-GB-2312", other("HZ-GB-2312")},
        {"SCSU", other("SCSU")},
        {"IBM037", other("IBM037")},
        {"EBCDIC-CP-US", other("EBCDIC-CP-US")},
    };
    for (const auto& c : cases) {
        const std::string document = "<?xml version=\"1.0\"" +
                                     (c.name.empty() ? std::string() : " encoding=\"" + c.name + "\"") + "?><R/>";
        MarkupBounds::Encoding encoding;
        std::string refusal;
        EXPECT_EQ(MarkupBounds::ChooseEncoding(reinterpret_cast<const unsigned char*>(document.data()),
                                               document.size(), "document", encoding, refusal),
                  c.refusal.empty())
            << c.name;
        EXPECT_EQ(refusal, c.refusal) << c.name;
        if (c.refusal.empty()) {
            EXPECT_EQ(encoding.m_Units, Units::BYTES) << c.name;
            EXPECT_EQ(encoding.m_Name, c.name.empty() ? "UTF-8" : c.name);
        }
    }
    // An encoding is probed once, whatever name it is given by: a name
    // again, in other letters or with other delimiters, costs the one
    // converter that says whether the parser has one of that name.
    const unsigned long made = EncodingProbe::ConvertersMade();
    const std::string names[] = {"LATIN1", "Latin1", "latin-1", "L_ATIN_1", "UTF-7", "utf_7", "ISO-8859-16"};
    for (const std::string& name : names)
        EncodingProbe::Probe(name);
    EXPECT_EQ(EncodingProbe::ConvertersMade(), made + std::size(names));

    const std::string ebcdic("\x4C\x6F\xA7\x94\x93", 5);  // "<?xml"
    MarkupBounds::Encoding encoding;
    std::string refusal;
    EXPECT_FALSE(MarkupBounds::ChooseEncoding(reinterpret_cast<const unsigned char*>(ebcdic.data()), ebcdic.size(),
                                              "document", encoding, refusal));
    EXPECT_EQ(refusal, "the document is written in EBCDIC" + READ_IN);
}

}  // namespace
