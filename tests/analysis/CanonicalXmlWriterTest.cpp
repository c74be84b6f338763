// The canonical form written while a document is read, against the form the
// signature library computes from the whole document in memory.

#include "analysis/CanonicalXmlWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "support/CanonicalXml.h"

namespace {

using namespace XERCES_CPP_NAMESPACE;

struct Written {
    std::string text;
    size_t largestPiece = 0;
};

Written Canonical(const std::string& document, const std::string& rootTail = std::string())
{
    Written written;
    XMLPlatformUtils::Initialize();
    {
        CanonicalXmlWriter writer([&](const char* bytes, size_t length) {
            written.text.append(bytes, length);
            written.largestPiece = std::max(written.largestPiece, length);
        });
        writer.SetRootTail(rootTail);
        std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader());
        reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
        reader->setFeature(XMLUni::fgSAX2CoreNameSpacePrefixes, true);
        reader->setContentHandler(&writer);
        reader->setErrorHandler(&writer);  // throws at the first fatal error
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(document.data()), document.size(), "document");
        reader->parse(source);
        writer.Flush();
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
        EXPECT_EQ(written.text, test::LibraryCanonicalXml(c.document)) << c.what;
    }
}

TEST(CanonicalXmlWriter, RootTailStandsLastInTheRoot)
{
    EXPECT_EQ(Canonical("<R a=\"1\"><x/>\n</R>\n", "\n\n").text, "<R a=\"1\"><x></x>\n\n\n</R>");
    EXPECT_EQ(Canonical("<R/>", "\n\n").text, "<R>\n\n</R>");
}

// The form of a document of megabytes goes to the sink in pieces of a fixed
// size: it is never held whole.
TEST(CanonicalXmlWriter, LongDocumentGoesToTheSinkInSmallPieces)
{
    std::string document = "<R>";
    const std::string entry = "<warning code=\"BOX .4\" note=\"a &amp; b\">size &lt; 8</warning>\n";
    while (document.size() < 3 * 1024 * 1024)
        document += entry;
    document += "</R>";
    const Written written = Canonical(document);
    EXPECT_GT(written.text.size(), 3u * 1024 * 1024);
    EXPECT_LE(written.largestPiece, 65u * 1024);
    EXPECT_EQ(written.text, test::LibraryCanonicalXml(document));
}

}  // namespace
