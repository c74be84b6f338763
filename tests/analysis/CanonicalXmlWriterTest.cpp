// The canonical form written while a document is read, against the form the
// signature library computes from the whole document in memory.

#include "analysis/CanonicalXmlWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include "support/CanonicalXml.h"

namespace {

using namespace XERCES_CPP_NAMESPACE;

// What one run of Canonical leaves behind. It is filled while the writer lives and is returned
// after the writer is gone, so a test looks at this and not at the writer.
struct Written {
    std::string text;
    // The longest run of bytes passed to the sink in a single call, as opposed to the sum of them,
    // which is the length of text.
    size_t largestPiece = 0;
    uint64_t bindingSteps = 0;
};

// Hands the writer the first element named T and what it holds, and the
// elements before it as its ancestors (the documents below are laid out so
// that every element before T is one).
class OneElement : public DefaultHandler {
public:
    explicit OneElement(CanonicalXmlWriter& writer) : m_Writer(writer) {}

    void startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
                      const Attributes& attributes) override
    {
        ++m_Depth;
        // Depths start at 1 for the root, so 0 can stand for "not inside T". A T nested in the
        // first one leaves m_Inside as it is, and m_Done keeps a later T from being taken.
        if (m_Inside == 0 && !m_Done && XMLString::equals(qname, u"T"))
            m_Inside = m_Depth;
        // T itself goes to the writer as an element, since m_Inside was set just above. Elements
        // before it give only their attributes, which include their xmlns declarations because
        // Canonical turns the prefixes feature on. Elements after T go nowhere.
        if (m_Inside != 0)
            m_Writer.startElement(uri, localname, qname, attributes);
        else if (!m_Done)
            m_Writer.EnterAncestor(attributes);
    }
    void endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname) override
    {
        if (m_Inside != 0) {
            m_Writer.endElement(uri, localname, qname);
            // The depth still counts the element that is ending, so it equals m_Inside just when T
            // itself closes. In <R><T><x/></T></R> T sets m_Inside to 2; the end of x compares 3
            // with 2 and goes on, the end of T compares 2 with 2 and is done.
            m_Done = m_Depth == m_Inside;
            m_Inside = m_Done ? 0 : m_Inside;
        }
        // Lowered only after the comparison above, which needs the depth the element had at its
        // start.
        --m_Depth;
    }
    void characters(const XMLCh* const chars, const XMLSize_t length) override
    {
        // Text outside T is dropped, such as the line breaks between the ancestors' tags; the same
        // holds for processing instructions below.
        if (m_Inside != 0)
            m_Writer.characters(chars, length);
    }
    void processingInstruction(const XMLCh* const target, const XMLCh* const data) override
    {
        if (m_Inside != 0)
            m_Writer.processingInstruction(target, data);
    }

private:
    CanonicalXmlWriter& m_Writer;
    size_t m_Depth = 0;
    // Depth of T while the parse is inside it, otherwise 0.
    size_t m_Inside = 0;
    bool m_Done = false;
};

// The form the writer gives of the whole document, or with `oneElement` of
// the first element named T.
Written Canonical(const std::string& document, const std::string& rootTail = std::string(), bool oneElement = false)
{
    Written written;
    // Paired with Terminate below. The inner block makes sure that the reader, the input source
    // and the writer are destroyed while the library is still up.
    XMLPlatformUtils::Initialize();
    {
        // The sink holds written by reference, which is why written is declared outside the block:
        // it has to outlive the writer.
        CanonicalXmlWriter writer([&](const char* bytes, size_t length) {
            written.text.append(bytes, length);
            written.largestPiece = std::max(written.largestPiece, length);
        });
        writer.SetRootTail(rootTail);
        OneElement element(writer);
        std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader());
        reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
        // Without this feature the reader leaves the xmlns attributes out of the attribute list,
        // and neither startElement nor EnterAncestor would see the declarations there.
        reader->setFeature(XMLUni::fgSAX2CoreNameSpacePrefixes, true);
        // The cast gives both branches a common type. No lexical handler is set, so comments in a
        // document reach neither handler, in keeping with a canonical form without comments.
        reader->setContentHandler(oneElement ? static_cast<ContentHandler*>(&element) : &writer);
        reader->setErrorHandler(&writer);  // throws at the first fatal error
        // The source reads the string's own bytes without taking them over, so document must stay
        // unchanged until the parse ends.
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(document.data()), document.size(), "document");
        reader->parse(source);
        // Comes before written is used, so that bytes the writer still holds reach the sink too;
        // they pass through the same callback and count towards largestPiece.
        writer.Flush();
        written.bindingSteps = writer.BindingSteps();
    }
    XMLPlatformUtils::Terminate();
    return written;
}

TEST(CanonicalXmlWriter, WritesTheFormTheSignatureLibraryComputes)
{
    struct Case {
        const char* what;
        std::string document;
    } const cases[] = {
        {"a report's layout",
         "<?xml version=\"1.0\"?>\n<R sourceFile=\"m.uvu\"\n   sourceSHA1=\"DA39\"\n   date=\"Thu\">\n"
         "  <Verifier version=\"2.0\"/>\n  <Compliant>YES</Compliant>\n\n  <Messages>\n"
         "    <warning file_offset=\"24\" error_code=\"BOX .4\"><![CDATA[\n  size & end < 8 ]]> ]]&gt;\n"
         "    </warning>\n  </Messages>\n</R>\n"},
        {"escapes in text and attributes",
         "<R a=\"&amp;&lt;&gt;&quot;&apos;\" b='\"q\"'>&amp; &lt; &gt; &quot; &apos; \"'</R>"},
        {"CR, LF and tab as references", "<R a=\"x&#13;y&#10;z&#9;w\">a&#13;b&#10;c&#9;d</R>"},
        {"CR, LF and tab written as they are", "<R a=\"x\ty\r\nz\rw\nv\">a\tb\r\nc\rd\ne</R>"},
        {"non-ASCII text, names and values",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><R n=\"caf\xc3\xa9\"><\xc3\xa9t\xc3\xa9 \xe6\x97\xa5=\"\xf0\x9d\x84\x9e\">"
         "\xe6\x97\xa5\xe6\x9c\xac &#x1D11E; &#xE9;</\xc3\xa9t\xc3\xa9></R>"},
        {"a Latin-1 document", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><R n=\"caf\xe9\">\xe9</R>"},
        {"empty elements and an empty root", "<R/>"},
        {"empty elements inside", "<R><a/><b></b><c x=\"1\"/></R>"},
        {"attributes in sorted order", "<R z=\"1\" a=\"2\" m=\"3\" A=\"4\" _=\"5\"/>"},
        {"namespaces and attribute order",
         "<R xmlns:b=\"http://b\" xmlns:a=\"http://a\" z=\"1\" a:z=\"2\" b:y=\"3\" y=\"4\" xmlns=\"http://d\">"
         "<a:x xmlns:a=\"http://a\" a:q=\"1\"/><y xmlns=\"\"><z xmlns=\"\"/></y><w xmlns=\"http://d\"/>"
         "<v xmlns:a=\"http://other\" a:q=\"1\"/></R>"},
        {"an empty default namespace where none is declared", "<R xmlns=\"\"><a xmlns=\"\"/></R>"},
        {"a schema location as the analyses write it",
         "<R xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"r.xsd\">"
         "<M xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"/></R>"},
        {"the xml namespace", "<R xml:lang=\"en\" xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"><a xml:space=\"preserve\"/></R>"},
        {"comments and processing instructions everywhere",
         "<?xml version=\"1.0\"?>\n<!-- before -->\n<?first data?>\n<?empty?>\n<R><!-- in -->"
         "<?inside  some  data ?>x<!---->y</R>\n<!-- after -->\n<?last?>\n<?more d?>\n"},
        {"white space outside the root", "\n\n  <R>\n  </R>  \n\n"},
        {"character references to markup", "<R>&#60;a&#62; &#38;</R>"},
    };
    for (const Case& c : cases) {
        const Written written = Canonical(c.document);
        // The expected form is computed from the same bytes and not spelled out. EXPECT lets the
        // remaining cases run after a mismatch, and the label tells which one failed.
        EXPECT_EQ(written.text, test::LibraryCanonicalXml(c.document)) << c.what;
    }
}

// One element alone (a signature's SignedInfo) carries every namespace in
// scope where it stands, and the attributes in the xml namespace of its
// nearest ancestors that have them.
TEST(CanonicalXmlWriter, OneElementCarriesWhatItInherits)
{
    struct Case {
        const char* what;
        std::string document;
    } const cases[] = {
        {"namespaces declared above", "<R xmlns=\"http://d\" xmlns:a=\"http://a\"><T><x a:y=\"1\"/></T><u/></R>"},
        {"declarations again on the element and below",
         "<R xmlns:a=\"http://a\"><T xmlns:a=\"http://a\" xmlns:b=\"http://b\"><x xmlns:a=\"http://a\" "
         "xmlns:b=\"http://other\"/></T></R>"},
        {"a prefix bound again on the way", "<R xmlns:a=\"http://a\"><S xmlns:a=\"http://s\"><T/></S></R>"},
        {"an empty default namespace above", "<R xmlns=\"http://d\"><S xmlns=\"\"><T><x xmlns=\"\"/></T></S></R>"},
        {"the default namespace undone on the element", "<R xmlns=\"http://d\"><T xmlns=\"\"><x/></T></R>"},
        {"attributes in the xml namespace, the nearest first",
         "<R xml:lang=\"en\" xml:space=\"default\" a=\"1\"><S xml:lang=\"fr\"><T xml:base=\"b/\"/></S></R>"},
        {"the element's own xml attribute", "<R xml:lang=\"en\"><T xml:lang=\"de\" z=\"1\"/></R>"},
        {"a signature's SignedInfo",
         "<Report xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xml:lang=\"en\">\n"
         "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">\n<T>\n<ds:Reference URI=\"\"/>\n"
         "<ds:DigestValue>q&amp;/+=</ds:DigestValue>\n</T>\n</ds:Signature>\n</Report>"},
    };
    // The empty root tail is passed only to reach the third parameter. Both sides are told to pick
    // out T.
    for (const Case& c : cases)
        EXPECT_EQ(Canonical(c.document, "", true).text, test::LibraryCanonicalXml(c.document, u"T")) << c.what;
}

// Each namespace declaration costs a few steps, whatever else is in scope
// and however many elements there are: thousands of declarations on the
// root over tens of thousands of elements, declarations on every element,
// and one element of thousands of declarations.
TEST(CanonicalXmlWriter, DeclarationsCostTheSameWhateverIsInScope)
{
    const int DECLARATIONS = 2000;
    const int ELEMENTS = 20000;
    std::string declared;
    for (int i = 0; i < DECLARATIONS; ++i)
        declared += " xmlns:n" + std::to_string(i) + "=\"u:" + std::to_string(i) + "\"";
    std::string inScope = "<R" + declared + ">";
    std::string redeclared = inScope;
    for (int i = 0; i < ELEMENTS; ++i) {
        // Prefixes are used in turn, ten elements to each: elements 3 and 2003 both use n3.
        const std::string n = std::to_string(i % DECLARATIONS);
        inScope += "<n" + n + ":e/>";
        // The n declaration repeats what the root already binds, while m gets a value different
        // from that of the element before. That makes two declarations per element.
        redeclared += "<n" + n + ":e xmlns:n" + n + "=\"u:" + n + "\" xmlns:m=\"v:" + n + "\"/>";
    }
    inScope += "</R>";
    redeclared += "</R>";
    std::string oneElement = "<R>";
    for (int i = 0; i < DECLARATIONS; ++i) {
        const std::string n = std::to_string(i);
        oneElement += "<e" + declared + " n" + n + ":a=\"" + n + "\"/>";
        if (i == 4)
            break;  // five elements of them all
    }
    oneElement += "</R>";

    struct Case {
        const char* what;
        std::string document;
        // Number of xmlns attributes in the document, the base of the limit below. For the first
        // case it is 2000, so at most 6000 steps are allowed, where a scan of the whole scope at
        // each of the 20000 elements would take 40 million.
        uint64_t declarations;
    } const cases[] = {
        {"declarations on the root over many elements", inScope, DECLARATIONS},
        {"declarations on every element", redeclared, DECLARATIONS + 2 * ELEMENTS},
        {"elements of thousands of declarations each", oneElement, 5 * DECLARATIONS},
    };
    for (const Case& c : cases) {
        const Written written = Canonical(c.document);
        // Keeps a run that wrote nothing from passing on a low step count.
        EXPECT_FALSE(written.text.empty()) << c.what;
        // Made, undone, and rendered once by the root.
        EXPECT_LE(written.bindingSteps, 3 * c.declarations) << c.what;
    }
}

TEST(CanonicalXmlWriter, RootTailStandsLastInTheRoot)
{
    // The line break already in the root stays and the tail's two follow it, which gives three
    // before the end tag. The one after the root is not part of the form.
    EXPECT_EQ(Canonical("<R a=\"1\"><x/>\n</R>\n", "\n\n").text, "<R a=\"1\"><x></x>\n\n\n</R>");
    // An empty root is written as a start and an end tag, with the tail as its only content.
    EXPECT_EQ(Canonical("<R/>", "\n\n").text, "<R>\n\n</R>");
}

// The form of a document of megabytes goes to the sink in pieces of a fixed
// size: it is never held whole.
TEST(CanonicalXmlWriter, LongDocumentGoesToTheSinkInSmallPieces)
{
    std::string document = "<R>";
    // Already in canonical form, with sorted attributes and the same escapes, so the output is as
    // long as the input and the size check below can rely on it.
    const std::string entry = "<warning code=\"BOX .4\" note=\"a &amp; b\">size &lt; 8</warning>\n";
    while (document.size() < 3 * 1024 * 1024)
        document += entry;
    document += "</R>";
    const Written written = Canonical(document);
    EXPECT_GT(written.text.size(), 3u * 1024 * 1024);
    // At 66560 bytes at most per call, more than 3 MiB takes at least 48 calls.
    EXPECT_LE(written.largestPiece, 65u * 1024);
    EXPECT_EQ(written.text, test::LibraryCanonicalXml(document));
}

}  // namespace
