// No document or schema handed to the system reaches the network, reads
// other local files or expands without bound. Every web address below points
// at a listener on the loopback interface that counts the connections made to
// it, so a fetch the hardening let through is seen, not only its failure; no
// test touches the network.

#include "xml/XmlParserHardening.h"

#include <gtest/gtest.h>

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <memory>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "support/LoopbackListener.h"
#include "support/MetadataSchemas.h"
#include "support/TempDir.h"
#include "xml/Utf8Text.h"
#include "xml/XmlAnalyzer.h"

namespace {

using namespace xercesc;

// Parser diagnostics as texts, for the parsers made here.
class CollectingErrors : public ErrorHandler {
public:
    // The three severities go into one list in order of arrival. No handler throws, so a fatal
    // error ends the parse inside Xerces and parse() returns normally, leaving the messages to be
    // read.
    void warning(const SAXParseException& e) override { m_Messages.push_back(Utf8(e.getMessage())); }
    void error(const SAXParseException& e) override { m_Messages.push_back(Utf8(e.getMessage())); }
    void fatalError(const SAXParseException& e) override { m_Messages.push_back(Utf8(e.getMessage())); }
    // Xerces calls this when a parse starts. Messages are kept, so an instance must serve a single
    // parse, as in ParseUnvalidated.
    void resetErrors() override {}
    std::string All() const
    {
        // One message per line, oldest first. Tests that search for a label directly followed by a
        // message rely on this order: such a match means the message was the parse's first
        // diagnostic.
        std::string all;
        for (const std::string& m : m_Messages)
            all += m + "\n";
        return all;
    }
    std::vector<std::string> m_Messages;
};

// Text content as a SAX handler sees it.
class CollectingText : public DefaultHandler {
public:
    // A parser may deliver one run of text in several calls, for instance around entity
    // references, so the pieces are appended and never assigned.
    void characters(const XMLCh* const chars, const XMLSize_t length) override { AppendUtf8(m_Text, chars, length); }
    std::string m_Text;
};

// This value must not occur in any file name or document text. The documents do name secret.txt,
// but the search is case-sensitive, so a match can only come from the file's content.
const std::string SECRET = "SECRET-7f3a9c";

// Builds l0 as the text "lol" and l1 to l9 as ten references to the entity before. So l1 stands
// for 30 characters, l2 for 300, and l9 for 3 * 10^9. The root name is a parameter because it must
// agree in the DOCTYPE, the start tag and the end tag.
std::string BillionLaughs(const std::string& root)
{
    std::string dtd = "<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        dtd += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            dtd += "&l" + std::to_string(i - 1) + ";";
        dtd += "\">\n";
    }
    // There is no white space between the tags, so any text a content handler receives comes from
    // the entities alone.
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE " + root + " [\n" + dtd + "]>\n<" + root + " xmlns=\"" +
           test::METADATA_NAMESPACE + "\"><ArtReference>&l9;</ArtReference></" + root + ">\n";
}

class XmlParserHardeningTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp makes gtest skip the test body. Without a listener the
        // connection count in TearDown would prove nothing.
        ASSERT_TRUE(m_Listener.Listening()) << "no loopback listener";
        // The properties are shared by the whole process. Without this reset, image references
        // left by an earlier test could be taken for results of this one.
        FileProperties::GlobalFileProperties().Reset();
        // Tests that need a different schema overwrite the file afterwards, before they call
        // Validate.
        test::WriteMetadataSchemas(m_Schemas.Path());
        test::WriteTextFile(m_Files.File("secret.txt"), SECRET);
        // Xerces must be initialized before any other use of it, and ParseUnvalidated transcodes
        // and creates parsers directly.
        XMLPlatformUtils::Initialize();
    }
    void TearDown() override
    {
        // Parsers must be gone before Xerces shuts down. Those made here are locals of the helper
        // functions, so they are destroyed by this point.
        XMLPlatformUtils::Terminate();
        FileProperties::GlobalFileProperties().Reset();
        // This check applies to every test of the fixture, so a test may pass its own expectations
        // and still fail here.
        EXPECT_EQ(m_Listener.Connections(), 0) << "a parser connected to the network";
    }

    // The findings of the optional metadata validation of `document`.
    std::vector<Error> Validate(const std::string& document, const std::string& schemaDirectory = std::string())
    {
        // The document lies in the same directory as secret.txt, so a relative system identifier
        // in it points at that file.
        const std::string path = test::WriteTextFile(m_Files.File("doc.xml"), document);
        XmlAnalyzer xml(nullptr, (schemaDirectory.empty() ? m_Schemas.Path() : schemaDirectory).c_str());
        // True is expected even for documents that cannot be parsed: the findings are in the error
        // handler, not in the return value.
        EXPECT_TRUE(xml.ValidateOptionalMetadataFile(path.c_str(), test::MD_SCHEMA, test::MDDECE_SCHEMA));
        // Returned by value, since the analyzer and its handler end with this function.
        return xml.m_ErrorHandler.Errors();
    }

    // The diagnostics of a hardened DOM parse (as the report signature reads)
    // and of a hardened SAX parse without validation, and the text the SAX
    // parse delivered.
    std::string ParseUnvalidated(const std::string& document, std::string& saxText)
    {
        const std::string path = test::WriteTextFile(m_Files.File("plain.xml"), document);
        // The transcoded string belongs to the caller and has to go back through
        // XMLString::release, which takes the address of the pointer, hence the small deleter.
        std::unique_ptr<XMLCh, void (*)(XMLCh*)> localPath(XMLString::transcode(path.c_str()),
                                                         [](XMLCh* p) { XMLString::release(&p); });
        std::string all;
        {
            // Declared before the parser and so destroyed after it: whatever Apply connects to
            // this object stays alive for the whole parse.
            XmlParserHardening hardening;
            XercesDOMParser dom;
            hardening.Apply(dom);
            CollectingErrors errors;
            dom.setErrorHandler(&errors);
            LocalFileInputSource source(localPath.get());
            dom.parse(source);
            all += "DOM:\n" + errors.All();
        }
        {
            // Unlike the DOM case, this one is given the schema directory, and the result of Apply
            // is checked.
            XmlParserHardening hardening(m_Schemas.Path());
            std::unique_ptr<SAX2XMLReader> sax(XMLReaderFactory::createXMLReader());
            // Xerces SAX2 readers validate unless told otherwise.
            sax->setFeature(XMLUni::fgSAX2CoreValidation, false);
            EXPECT_TRUE(hardening.Apply(*sax));
            CollectingErrors errors;
            CollectingText text;
            sax->setErrorHandler(&errors);
            sax->setContentHandler(&text);
            LocalFileInputSource source(localPath.get());
            sax->parse(source);
            // Replaces the caller's string. After a parse that was cut short it holds what was
            // delivered up to that point.
            saxText = text.m_Text;
            all += "SAX:\n" + errors.All();
        }
        return all;
    }

    static std::string Details(const std::vector<Error>& errors)
    {
        // Each line is source, number, blank and additional text. Searching for "XML 2 " with the
        // closing blank therefore does not match a number such as 21.
        std::string all;
        for (const Error& e : errors)
            all += e.SourceToStr() + std::to_string(e.Id()) + " " + e.AdditionalInfo() + "\n";
        return all;
    }

    // gtest builds a new fixture for each test, so the connection count and both directories start
    // fresh. Schemas and documents are kept apart, which places secret.txt outside the schema
    // directory.
    test::LoopbackListener m_Listener;
    test::TempDir m_Schemas;
    test::TempDir m_Files;
};

TEST_F(XmlParserHardeningTest, ExternalDtdIsNeverFetched)
{
    const std::string document = "<?xml version=\"1.0\"?>\n<!DOCTYPE MetadataTail SYSTEM \"" + m_Listener.Url("x.dtd") +
                                 "\">\n<MetadataTail xmlns=\"" + test::METADATA_NAMESPACE + "\"/>\n";
    // The validating parse does ask for the DTD, and the refusal becomes a finding. That no
    // connection was made is checked in TearDown.
    const std::string details = Details(Validate(document));
    EXPECT_NE(details.find("XML 2 "), std::string::npos) << details;
    EXPECT_NE(details.find("unable to open DTD document"), std::string::npos) << details;
    std::string text;
    const std::string plain = ParseUnvalidated(document, text);
    EXPECT_EQ(plain.find("x.dtd"), std::string::npos) << plain;  // not even tried without validation
}

TEST_F(XmlParserHardeningTest, ExternalEntitiesAreNeverRead)
{
    // The same file is named twice, by a file URL and by a name relative to the document, so both
    // ways of reaching it are covered.
    const std::string document = "<?xml version=\"1.0\"?>\n<!DOCTYPE MetadataTail [\n<!ENTITY s SYSTEM \"file://" +
                                 m_Files.File("secret.txt") + "\">\n<!ENTITY t SYSTEM \"secret.txt\">\n]>\n"
                                 "<MetadataTail xmlns=\"" + test::METADATA_NAMESPACE +
                                 "\"><ArtReference>&s;</ArtReference><ArtReference>&t;</ArtReference></MetadataTail>\n";
    const std::vector<Error> findings = Validate(document);
    const std::string details = Details(findings);
    EXPECT_NE(details.find("XML 2 "), std::string::npos) << details;
    EXPECT_EQ(details.find(SECRET), std::string::npos) << details;
    // Text that was read could end up in the global properties without any finding quoting it, so
    // these are searched too. The loop also passes when no references were stored.
    for (const auto& kind : FileProperties::GlobalFileProperties().m_MetadataImageReferences)
        for (const std::string& reference : kind.second)
            EXPECT_EQ(reference.find(SECRET), std::string::npos);

    std::string text;
    const std::string plain = ParseUnvalidated(document, text);
    EXPECT_EQ(plain.find(SECRET), std::string::npos) << plain;
    EXPECT_EQ(text.find(SECRET), std::string::npos) << text;
    EXPECT_NE(plain.find("DOM:\nunable to open external entity"), std::string::npos) << plain;
    EXPECT_NE(plain.find("SAX:\nunable to open external entity"), std::string::npos) << plain;
}

TEST_F(XmlParserHardeningTest, ExternalParameterEntityIsNeverFetched)
{
    // The reference %p; stands in the internal subset itself, so the parser meets it before the
    // root element and needs no entity reference in the content.
    const std::string document = "<?xml version=\"1.0\"?>\n<!DOCTYPE MetadataTail [\n<!ENTITY % p SYSTEM \"" +
                                 m_Listener.Url("p.ent") + "\">\n%p;\n]>\n<MetadataTail/>\n";
    EXPECT_NE(Details(Validate(document)).find("XML 2 "), std::string::npos);
    std::string text;
    const std::string plain = ParseUnvalidated(document, text);
    // Only the DOM diagnostics are checked for the message; for the SAX parse the connection count
    // is the test.
    EXPECT_NE(plain.find("DOM:\nunable to open external entity"), std::string::npos) << plain;
}

// A billion laughs: three thousand million characters described in a few
// hundred bytes. Each parser stops at the bound on expansions, and what
// reached the content handler is at most what that many expansions of the
// three-character entity give.
TEST_F(XmlParserHardeningTest, EntityExpansionBombStopsAtOnce)
{
    const std::string details = Details(Validate(BillionLaughs("MetadataTail")));
    EXPECT_NE(details.find("XML 2 "), std::string::npos) << details;
    std::string text;
    const std::string plain = ParseUnvalidated(BillionLaughs("MetadataTail"), text);
    // The number in the message is the limit in force, so changing the limit means changing both
    // of these strings as well.
    EXPECT_NE(plain.find("DOM:\nparser has encountered more than '1000' entity expansions"), std::string::npos) << plain;
    EXPECT_NE(plain.find("SAX:\nparser has encountered more than '1000' entity expansions"), std::string::npos) << plain;
    // Only l0 contains literal text, three characters per expansion. Expansions of l1 to l9 use up
    // the limit without giving text: nine of them precede the first "lol". The true length is thus
    // below this bound.
    EXPECT_LE(text.size(), 3 * XmlParserHardening::ENTITY_EXPANSION_LIMIT);
}

TEST_F(XmlParserHardeningTest, SchemaLocationHintsAreNotFollowed)
{
    const std::string document = "<?xml version=\"1.0\"?>\n<Other xmlns=\"urn:other\" "
                                 "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"urn:other " +
                                 m_Listener.Url("other.xsd") + "\"/>\n";
    // Had the hint been followed, the listener would have counted a connection. The element stays
    // undeclared because its namespace is known only through that hint.
    const std::string details = Details(Validate(document));
    EXPECT_NE(details.find("no declaration found for element 'Other'"), std::string::npos) << details;
}

TEST_F(XmlParserHardeningTest, SchemaImportsComeFromTheSchemaDirectoryOnly)
{
    // The mddece schema imports two namespaces by web address: one whose file
    // the schema directory holds (found there), one it does not (refused, and
    // the schema's use of it is a finding of the document's check).
    test::WriteTextFile(m_Schemas.File("xlink.xsd"),
                        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:test:xlink\">\n"
                        "  <xs:attribute name=\"href\" type=\"xs:int\"/>\n</xs:schema>\n");
    std::string mddece = test::MddeceSchemaText();
    // Replacing zero characters inserts the text. XML Schema requires imports ahead of the
    // declarations, hence the place before the first complexType. Should the searched text vanish
    // from the schema, find gives npos and replace throws, so the test cannot pass unnoticed. The
    // directory 1999 in the address must be dropped for the local xlink.xsd to match.
    mddece.replace(mddece.find("  <xs:complexType"), 0,
                   "  <xs:import namespace=\"urn:test:xlink\" schemaLocation=\"" + m_Listener.Url("1999/xlink.xsd") +
                       "\"/>\n  <xs:import namespace=\"urn:test:absent\" schemaLocation=\"" + m_Listener.Url("absent.xsd") +
                       "\"/>\n");
    mddece.replace(mddece.find("</xs:schema>"), 0,
                   "  <xs:element name=\"Linked\"><xs:complexType><xs:attribute ref=\"xl:href\"/></xs:complexType></xs:element>\n"
                   "  <xs:element name=\"Absent\"><xs:complexType><xs:attribute ref=\"ab:x\"/></xs:complexType></xs:element>\n");
    // The prefixes used by the two attribute references have to be declared on the schema element.
    mddece.replace(mddece.find("xmlns:md="), 0, "xmlns:xl=\"urn:test:xlink\" xmlns:ab=\"urn:test:absent\" ");
    test::WriteTextFile(m_Schemas.File(test::MDDECE_SCHEMA), mddece);

    // The value is no xs:int, so a finding that quotes it shows that the type from the local file
    // was applied.
    const std::string body = "<Linked xmlns:xl=\"urn:test:xlink\" xl:href=\"not a number\"/>";
    const std::string details = Details(Validate(test::MetadataDocument("MetadataTail", body)));
    // The local xlink schema was used: its attribute type holds.
    EXPECT_NE(details.find("'not a number'"), std::string::npos) << details;
    // The absent one is reported at the schema's load and kept for the document.
    EXPECT_NE(details.find("grammar not found for namespace 'urn:test:absent'"), std::string::npos) << details;
}

TEST_F(XmlParserHardeningTest, XmlNamespaceImportWithoutLocationFindsTheLocalSchema)
{
    test::WriteTextFile(m_Schemas.File("xml.xsd"),
                        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                        "targetNamespace=\"http://www.w3.org/XML/1998/namespace\">\n"
                        "  <xs:attribute name=\"lang\" type=\"xs:language\"/>\n</xs:schema>\n");
    std::string mddece = test::MddeceSchemaText();
    // Without a schemaLocation the resolver has only the namespace to go by, and must get from it
    // to xml.xsd.
    mddece.replace(mddece.find("  <xs:complexType"), 0,
                   "  <xs:import namespace=\"http://www.w3.org/XML/1998/namespace\"/>\n");
    mddece.replace(mddece.find("</xs:schema>"), 0,
                   "  <xs:element name=\"Titled\"><xs:complexType><xs:attribute ref=\"xml:lang\"/></xs:complexType></xs:element>\n");
    test::WriteTextFile(m_Schemas.File(test::MDDECE_SCHEMA), mddece);
    // Blanks and an exclamation mark are not allowed in xs:language, so the value is reported only
    // if the local declaration was loaded.
    const std::string details = Details(Validate(test::MetadataDocument("MetadataTail", "<Titled xml:lang=\"not a language!\"/>")));
    EXPECT_NE(details.find("'not a language!'"), std::string::npos) << details;
    EXPECT_EQ(details.find("grammar not found"), std::string::npos) << details;
}

TEST_F(XmlParserHardeningTest, InternalEntitiesOfSchemasKeepWorking)
{
    // Published schemas declare internal entities in an internal DTD subset.
    std::string entities;
    std::string attributes;
    // Each entity is used once as an attribute name: &e0; becomes a0 and &e59; becomes a59. That
    // makes 60 expansions, well under the limit, so refusing every DOCTYPE would break this test
    // while bounding expansions does not.
    for (int i = 0; i < 60; ++i) {
        entities += "<!ENTITY e" + std::to_string(i) + " \"a" + std::to_string(i) + "\">\n";
        attributes += "    <xs:attribute name=\"&e" + std::to_string(i) + ";\" type=\"xs:int\"/>\n";
    }
    std::string mddece = test::MddeceSchemaText();
    mddece.replace(mddece.find("<xs:schema"), 0, "<!DOCTYPE xs:schema [\n" + entities + "]>\n");
    mddece.replace(mddece.find("</xs:schema>"), 0,
                   "  <xs:element name=\"Counted\"><xs:complexType>\n" + attributes + "  </xs:complexType></xs:element>\n");
    test::WriteTextFile(m_Schemas.File(test::MDDECE_SCHEMA), mddece);
    // The first and last attribute of the loop are used, which shows that the expansion ran
    // through to the end.
    const std::vector<Error> valid = Validate(test::MetadataDocument("MetadataTail", "<Counted a0=\"1\" a59=\"2\"/>"));
    // Searched without the closing blank, so any number beginning with 2 would fail here too.
    EXPECT_EQ(Details(valid).find("XML 2"), std::string::npos) << Details(valid);
    const std::string details = Details(Validate(test::MetadataDocument("MetadataTail", "<Counted a59=\"x\"/>")));
    EXPECT_NE(details.find("'x'"), std::string::npos) << details;
}

TEST_F(XmlParserHardeningTest, ResolverMapsByFileName)
{
    const SchemaDirectoryResolver resolver(m_Schemas.Path());
    // Query, fragment and directories are cut away, and the remaining file name is looked up in
    // the schema directory.
    EXPECT_EQ(resolver.SchemaFile("http://host/a/b/" + std::string(test::MD_SCHEMA) + "?x=1#f", ""),
              m_Schemas.File(test::MD_SCHEMA));
    // Backslashes separate directories too, so the leading parent steps do not lead out of the
    // schema directory.
    EXPECT_EQ(resolver.SchemaFile("..\\..\\" + std::string(test::MD_SCHEMA), ""), m_Schemas.File(test::MD_SCHEMA));
    // An empty result means refusal. Here the name left over, passwd, is not in the schema
    // directory.
    EXPECT_EQ(resolver.SchemaFile("/etc/passwd", ""), "");
    // Nothing follows the last slash, so there is no file name to look up.
    EXPECT_EQ(resolver.SchemaFile("http://host/", ""), "");
    // The name of the parent directory must not be accepted as a file name.
    EXPECT_EQ(resolver.SchemaFile("..", ""), "");
    EXPECT_EQ(resolver.SchemaFile("", SchemaDirectoryResolver::XML_NAMESPACE), "");  // no xml.xsd here
    // With no schema directory, even a known schema name is refused rather than looked up relative
    // to the working directory.
    EXPECT_EQ(SchemaDirectoryResolver("").SchemaFile(test::MD_SCHEMA, ""), "");
}

}  // namespace
