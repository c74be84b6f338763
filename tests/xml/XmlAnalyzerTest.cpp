#include "xml/XmlAnalyzer.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <cstdio>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/SubtitleAnalyzerTrackMetadata.h"
#include "subtitles/TimingModel.h"
#include "xml/MovieMetadataHandler.h"
#include "xml/TableOfContentsHandler.h"
#include "xml/ElementDepthGuard.h"
#include "xml/ElementTextHandler.h"
#include "support/AccentedNames.h"
#include "support/ChainedNames.h"
#include "support/MetadataSchemas.h"
#include "support/MpdDocument.h"
#include "support/PackageSchemas.h"
#include "support/Sha1.h"
#include "support/TempDir.h"
#include "support/TimedTextSchemas.h"
#include "support/TimedTextSubtitleCorpus.h"

namespace {

class XmlAnalyzerTest : public testing::Test {
protected:
    void SetUp() override
    {
        FileProperties::GlobalFileProperties().Reset();
        test::WriteMetadataSchemas(m_Dir.Path());
    }
    void TearDown() override { FileProperties::GlobalFileProperties().Reset(); }

    std::string Document(const std::string& body)
    {
        return test::WriteTextFile(m_Dir.File("doc.xml"), test::MetadataDocument("MetadataTail", body));
    }
    bool Optional(XmlAnalyzer& xml, const std::string& path)
    {
        return xml.ValidateOptionalMetadataFile(path.c_str(), test::MD_SCHEMA, test::MDDECE_SCHEMA);
    }
    std::vector<std::string> Findings(XmlAnalyzer& xml) { return test::MarkedFindingTexts(xml.m_ErrorHandler.Errors()); }

    test::TempDir m_Dir;
};

TEST_F(XmlAnalyzerTest, MissingSchemaStopsBeforeTheParse)
{
    XmlAnalyzer xml(nullptr, m_Dir.Path().c_str());
    ASSERT_TRUE(Optional(xml, Document("<WorkType>movie</WorkType>")));
    ASSERT_EQ(Findings(xml).size(), 7u);

    std::remove(m_Dir.File(test::MDDECE_SCHEMA).c_str());
    EXPECT_FALSE(Optional(xml, Document("<WorkType>other</WorkType>")));
    // The findings of the call before are not this call's.
    EXPECT_EQ(Findings(xml), std::vector<std::string>{"E XML .1@0:Schema file: " + m_Dir.Path() + "/" + test::MDDECE_SCHEMA});
    EXPECT_EQ(xml.m_ErrorHandler.Errors().back().Text(),
              std::string("Failed to open schema file. Schema validation not performed"));
}

// However a validation call ends (here before its parse, for a schema that is
// not there), its list holds its own findings only: nothing of the calls
// before it, which their callers have taken already, and no fatal error of
// theirs. Each entry point is called twice after a call that failed fatally.
TEST_F(XmlAnalyzerTest, EachCallListsOnlyItsOwnFindings)
{
    const std::string document = Document("<WorkType>movie</WorkType>");
    std::vector<Error> modelFindings;
    TimingModel model(ConfigOptions::GlobalConfigOptions(), modelFindings);
    TableOfContentsInfo contents;
    std::vector<TrackIdentifier*> identifiers;
    const char* const missing = "missing.xsd";
    const struct {
        const char* name;
        const char* schema;  // the file the call does not find
        std::function<bool(XmlAnalyzer&)> call;
    } cases[] = {
        {"required metadata", missing,
         [&](XmlAnalyzer& xml) { return xml.ValidateRequiredMetadataFile(document.c_str(), test::MD_SCHEMA, missing); }},
        {"optional metadata", missing,
         [&](XmlAnalyzer& xml) { return xml.ValidateOptionalMetadataFile(document.c_str(), missing, test::MDDECE_SCHEMA); }},
        {"presentation description", "xml.xsd",
         [&](XmlAnalyzer& xml) { return xml.ValidateMediaPresentationDescFile(document.c_str()); }},
        {"table of contents", "ST-2053a-Media-Package-TableOfContents.xsd",
         [&](XmlAnalyzer& xml) { return xml.ValidateTableOfContentsFile(document.c_str(), &contents); }},
        {"presentation", "ST-2053c-Media-Package-PresentationRef.xsd",
         [&](XmlAnalyzer& xml) { return xml.ValidatePresentationFile(document.c_str()); }},
        {"movie metadata", "manifest-v1.0.xsd",
         [&](XmlAnalyzer& xml) {
             return xml.ValidateMovieMetadataFile(document.c_str(), test::MD_SCHEMA, test::MDDECE_SCHEMA, &identifiers,
                                                  "content", "source");
         }},
        {"video details", "video-details-schema.xsd",
         [&](XmlAnalyzer& xml) { return xml.ValidateVideoProfileFile(document.c_str()); }},
        {"subtitle description", "subtitle-analyzer-schema.xsd",
         [&](XmlAnalyzer& xml) { return xml.ValidateSubtitleAnalyzerInputFile(document.c_str()); }},
        {"timed-text document", "cff-tt-meta-1.0.7.xsd",
         [&](XmlAnalyzer& xml) { return xml.ValidateSubtitleFile(document.c_str(), nullptr, {}, model, true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XmlAnalyzer xml(nullptr, m_Dir.Path().c_str());
        EXPECT_TRUE(Optional(xml, m_Dir.File("none.xml")));
        ASSERT_TRUE(xml.m_ErrorHandler.m_FatalError);
        ASSERT_EQ(Findings(xml).size(), 8u);
        const std::vector<std::string> expected{"E XML .1@0:Schema file: " + m_Dir.Path() + "/" + c.schema};
        for (int call = 0; call < 2; ++call) {
            EXPECT_FALSE(c.call(xml));
            EXPECT_EQ(Findings(xml), expected);
            EXPECT_FALSE(xml.m_ErrorHandler.m_FatalError);
        }
    }
}

TEST_F(XmlAnalyzerTest, SubtitleSchemaListsStopAtTheFirstMissingFile)
{
    test::TempDir empty;
    XmlAnalyzer xml(nullptr, empty.Path().c_str());
    EXPECT_FALSE(xml.LoadSchemas(XmlAnalyzer::SUBTITLE_IMAGE_SCHEMA_STEMS, true));
    EXPECT_EQ(Findings(xml), std::vector<std::string>{"E XML .1@0:Schema file: " + empty.Path() + "/cff-tt-meta-1.0.7.xsd"});

    // With every file present: 18 versioned image schemas, then the two
    // unversioned ones, each digest recorded once.
    for (const char* const* stem = XmlAnalyzer::SUBTITLE_IMAGE_SCHEMA_STEMS; *stem; ++stem)
        test::WriteTextFile(empty.File(std::string(*stem) + "1.0.7.xsd"),
                            "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:" +
                                std::string(*stem) + "\"/>");
    for (const char* const* name = XmlAnalyzer::SUBTITLE_COMMON_SCHEMAS; *name; ++name)
        test::WriteTextFile(empty.File(*name), "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:" +
                                                   std::string(*name) + "\"/>");
    FileProperties::GlobalFileProperties().Reset();
    xml.ResetParser();
    EXPECT_TRUE(xml.LoadSchemas(XmlAnalyzer::SUBTITLE_IMAGE_SCHEMA_STEMS, true));
    EXPECT_TRUE(xml.LoadSchemas(XmlAnalyzer::SUBTITLE_COMMON_SCHEMAS, false));
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_SchemaSHA1s.size(), 20u);
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_SchemaSHA1s.count("cff-tt-image-smpte-tt-1.0.7.xsd"), 1u);
    xml.ResetParser();
    EXPECT_TRUE(xml.LoadSchemas(XmlAnalyzer::SUBTITLE_TEXT_SCHEMA_STEMS, true) == false);
    EXPECT_EQ(Findings(xml).back(), "E XML .1@0:Schema file: " + empty.Path() + "/cff-tt-text-ttaf1-dfxp-1.0.7.xsd");
}

TEST_F(XmlAnalyzerTest, DiagnosticsCarryTheirLineAndShowPercentOnce)
{
    // The file name is part of every diagnostic.
    const std::string path = test::WriteTextFile(m_Dir.File("100%d%s.xml"), test::MetadataDocument("MetadataTail", "<Other/>\n<Other/>\n<Channels>six</Channels>"));
    XmlAnalyzer xml(nullptr, m_Dir.Path().c_str());
    ASSERT_TRUE(Optional(xml, path));
    const std::vector<Error>& errors = xml.m_ErrorHandler.Errors();
    ASSERT_FALSE(errors.empty());
    const Error& diagnostic = errors[0];
    EXPECT_EQ(diagnostic.SourceToStr() + std::to_string(diagnostic.Id()), "XML 2");
    EXPECT_EQ(diagnostic.GetSeverity(), SEVERITY_ERROR);
    EXPECT_EQ(diagnostic.FileOffset(), 5u);
    const std::string& detail = diagnostic.AdditionalInfo();
    EXPECT_EQ(detail.rfind("XML validation error:\n  File: ", 0), 0u) << detail;
    EXPECT_NE(detail.find("\n  File: " + path + "\n  Line 5, column: "), std::string::npos) << detail;
    EXPECT_EQ(detail.find("%%"), std::string::npos) << detail;
}

TEST_F(XmlAnalyzerTest, LongDiagnosticsAreCutOnACharacter)
{
    // An element name of 3000 two-byte characters in a message of the parser.
    std::string name;
    for (int i = 0; i < 3000; ++i)
        name += "\xC3\xA9";
    XmlAnalyzer xml(nullptr, m_Dir.Path().c_str());
    ASSERT_TRUE(Optional(xml, Document("<" + name + ">%d%s%n</" + name + "x>")));
    const std::vector<Error>& errors = xml.m_ErrorHandler.Errors();
    ASSERT_FALSE(errors.empty());
    const std::string& detail = errors[0].AdditionalInfo();
    EXPECT_LE(detail.size(), 2047u);
    EXPECT_GT(detail.size(), 2040u);
    // The last byte ends a character.
    EXPECT_NE(static_cast<unsigned char>(detail.back()) & 0xC0, 0xC0);
}

TEST_F(XmlAnalyzerTest, SchemaDigestsAreRecordedOncePerName)
{
    const std::string md = m_Dir.File(test::MD_SCHEMA);
    {
        XmlAnalyzer xml(nullptr, m_Dir.Path().c_str());
        ASSERT_TRUE(Optional(xml, Document("<WorkType>Movie</WorkType>")));
        ASSERT_TRUE(xml.ValidateRequiredMetadataFile(m_Dir.File("doc.xml").c_str(), test::MD_SCHEMA, test::MDDECE_SCHEMA));
    }
    const std::map<std::string, std::string>& digests = FileProperties::GlobalFileProperties().m_SchemaSHA1s;
    EXPECT_EQ(digests.size(), 2u);
    EXPECT_EQ(digests.at(test::MD_SCHEMA), test::Sha1Hex(test::MdSchemaText()));
    EXPECT_EQ(digests.at(test::MDDECE_SCHEMA), test::Sha1Hex(test::MddeceSchemaText()));
    EXPECT_EQ(digests.at(test::MD_SCHEMA).size(), 40u);
    std::string digest;
    XmlAnalyzer xml(nullptr, m_Dir.Path().c_str());
    EXPECT_TRUE(xml.CalculateSchemaSHA1(test::MD_SCHEMA, digest));
    EXPECT_EQ(digest, test::Sha1Hex(test::MdSchemaText()));
    EXPECT_FALSE(xml.CalculateSchemaSHA1("no-such-schema.xsd", digest));

    // The next file of a run: a schema changed since is read again.
    const std::string changed = test::MdSchemaText() + "<!-- changed -->\n";
    test::WriteTextFile(md, changed);
    FileProperties::GlobalFileProperties().Reset();
    ASSERT_TRUE(Optional(xml, m_Dir.File("doc.xml")));
    EXPECT_EQ(digests.at(test::MD_SCHEMA), test::Sha1Hex(changed));
    EXPECT_EQ(digests.at(test::MDDECE_SCHEMA), test::Sha1Hex(test::MddeceSchemaText()));
}

TEST_F(XmlAnalyzerTest, AnalyzersNest)
{
    XmlAnalyzer outer(nullptr, m_Dir.Path().c_str());
    ASSERT_TRUE(Optional(outer, Document("<WorkType>movie</WorkType>")));
    {
        XmlAnalyzer inner(nullptr, m_Dir.Path().c_str());
        ASSERT_TRUE(Optional(inner, Document("<WorkType>Film</WorkType>")));
        EXPECT_EQ(Findings(inner).back(), "E XMLO.3@0:WorkType = 'Film'");
        // The outer analyzer's list is its own.
        EXPECT_EQ(Findings(outer).back(), "E XMLO.3@0:WorkType = 'movie'");
    }
    ASSERT_TRUE(Optional(outer, Document("<WorkType>Flick</WorkType>")));
    EXPECT_EQ(Findings(outer).back(), "E XMLO.3@0:WorkType = 'Flick'");
    XmlAnalyzer later(nullptr, m_Dir.Path().c_str());
    ASSERT_TRUE(Optional(later, Document("<WorkType>Movie</WorkType>")));
}

TEST_F(XmlAnalyzerTest, DocumentThatBreaksTheSchemaEverywhere)
{
    // Undeclared root: every element is a diagnostic; past the limit they
    // are counted in one more finding.
    std::string body;
    for (size_t i = 0; i < XmlAnalyzerErrorHandler::MAX_DIAGNOSTICS_PER_PARSE + 50; ++i)
        body += "<e/>";
    test::WriteTextFile(m_Dir.File("doc.xml"), "<?xml version=\"1.0\"?>\n<Unknown>" + body + "</Unknown>\n");
    XmlAnalyzer xml(nullptr, m_Dir.Path().c_str());
    ASSERT_TRUE(Optional(xml, m_Dir.File("doc.xml")));
    const std::vector<std::string> findings = Findings(xml);
    const std::string note = "E XML .2@0:51 further XML validation errors of this document are not listed";
    ASSERT_EQ(findings.size(), XmlAnalyzerErrorHandler::MAX_DIAGNOSTICS_PER_PARSE + 1 + 7);
    EXPECT_EQ(findings[XmlAnalyzerErrorHandler::MAX_DIAGNOSTICS_PER_PARSE], note);
}

std::string Nested(const char* name, int levels, const std::string& inside)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += std::string("<") + name + ">";
    text += inside;
    for (int i = 0; i < levels; ++i)
        text += std::string("</") + name + ">";
    return text;
}

TEST_F(XmlAnalyzerTest, DeeplyNestedDocuments)
{
    const std::string tooDeep =
        "E XML .2@0:XML validation error:\n  Message: " + std::string(ElementDepthGuard::TOO_DEEP) + "\n";
    const struct {
        const char* name;
        std::string document;
        bool stopped;
        std::vector<uint32_t> tracks;
    } cases[] = {
        // Root, TrackMetadata, Track and 28 more: 31 levels.
        {"31 levels are read",
         test::MetadataDocument("MetadataMovie", "<RequiredImages/><TrackMetadata><Track>" +
                                                     Nested("X", 28, "") + "<TrackReference>7</TrackReference></Track></TrackMetadata>"),
         false, {7}},
        {"32 levels are not", test::MetadataDocument("MetadataMovie", "<RequiredImages/><TrackMetadata><Track>" +
                                                     Nested("X", 29, "") + "<TrackReference>7</TrackReference></Track></TrackMetadata>"),
         true, {}},
        {"10,000 levels", test::MetadataDocument("MetadataMovie", Nested("Track", 10000, "<TrackReference>7</TrackReference>")),
         true, {}},
        // The shape that makes the XML library write past its own state: 40
        // levels it does not validate, then an element of a loaded grammar.
        {"deep below elements without grammar",
         "<?xml version=\"1.0\"?>\n" + Nested("A", 40, "<Channels xmlns=\"urn:nivora:test:mddece\">1</Channels>"), true,
         {}},
    };
    for (const auto& c : cases) {
        FileProperties::GlobalFileProperties().Reset();
        XmlAnalyzer xml(nullptr, m_Dir.Path().c_str());
        const std::string path = test::WriteTextFile(m_Dir.File("deep.xml"), c.document);
        ASSERT_TRUE(xml.ValidateRequiredMetadataFile(path.c_str(), test::MD_SCHEMA, test::MDDECE_SCHEMA)) << c.name;
        const std::vector<std::string> findings = Findings(xml);
        EXPECT_EQ(std::count(findings.begin(), findings.end(), tooDeep), c.stopped ? 1 : 0) << c.name;
        EXPECT_EQ(xml.m_ErrorHandler.m_FatalError, c.stopped) << c.name;
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_MetadataTrackIds, c.tracks) << c.name;
    }
}

TEST_F(XmlAnalyzerTest, HugeElementTextIsKeptInPart)
{
    // Two million characters of one text: the handler keeps the first
    // ElementTextHandler::MAX_TEXT_LENGTH of them, enough for every rule.
    XmlAnalyzer xml(nullptr, m_Dir.Path().c_str());
    const std::string path = test::WriteTextFile(
        m_Dir.File("huge.xml"),
        test::MetadataDocument("MetadataMovie", "<RequiredImages/><TrackMetadata/>\n<TitleDisplay19>" +
                                                    std::string(2000000, 'x') + "</TitleDisplay19>"));
    ASSERT_TRUE(xml.ValidateRequiredMetadataFile(path.c_str(), test::MD_SCHEMA, test::MDDECE_SCHEMA));
    EXPECT_EQ(Findings(xml), std::vector<std::string>{"E XML .31@0:Length of TitleDisplay19 = " +
                                                      std::to_string(ElementTextHandler::MAX_TEXT_LENGTH)});
}

TEST_F(XmlAnalyzerTest, MissingDocumentIsAFatalDiagnostic)
{
    XmlAnalyzer xml(nullptr, m_Dir.Path().c_str());
    EXPECT_TRUE(Optional(xml, m_Dir.File("none.xml")));
    EXPECT_TRUE(xml.m_ErrorHandler.m_FatalError);
    const std::vector<std::string> findings = Findings(xml);
    ASSERT_EQ(findings.size(), 8u);
    EXPECT_EQ(findings[0].substr(0, 10), "E XML .2@0");
    EXPECT_EQ(findings[1], "E XMLO.1@0:Root element found: ");
}

TEST_F(XmlAnalyzerTest, DocumentPathIsAlwaysALocalFile)
{
    // A document path that reads as a URL is a file name, never fetched.
    XmlAnalyzer xml(nullptr, m_Dir.Path().c_str());
    EXPECT_TRUE(Optional(xml, "http://127.0.0.1:9/doc.xml"));
    EXPECT_TRUE(xml.m_ErrorHandler.m_FatalError);
    EXPECT_NE(xml.m_ErrorHandler.Errors()[0].AdditionalInfo().find("unable to open primary document entity"),
              std::string::npos);
}

// A document of a kind the analyzer parses: written with `rootAttributes` on
// its root's start tag and `body` inside it, against the kind's schemas, by
// the kind's entry point.
struct DocumentKind {
    const char* name;
    std::function<void(const std::string& directory)> writeSchemas;
    std::function<std::string(const std::string& rootAttributes, const std::string& body)> document;
    std::function<bool(XmlAnalyzer& xml, const std::string& path)> validate;
    // What the entry point returns for a document read no further than a
    // bound: a description or a package document that fails.
    bool validated;
    // Elements the kind's schema takes inside each other below the root.
    const char* inner[3];
};

std::string Attributes(const char* name, size_t from, size_t count, const std::string& cut = "")
{
    std::string text;
    for (size_t i = from; i < from + count; ++i)
        text += " " + std::string(name) + std::to_string(i) + "=" + (i + 1 == from + count ? cut : "") + "\"\"";
    return text;
}

std::string Declarations(const char* prefix, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += std::string(" xmlns:") + prefix + std::to_string(i) + "=\"u:" + std::to_string(i) + "\"";
    return text;
}

// The kinds of documents the analyzer parses, each validated with `model`
// (timed text) or into `contents` (a table of contents).
std::vector<DocumentKind> DocumentKinds(TimingModel& model, TableOfContentsInfo& contents)
{
    return {
        {"container metadata", test::WriteMetadataSchemas,
         [](const std::string& attributes, const std::string& body) {
             return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MetadataMovie xmlns=\"" +
                    std::string(test::METADATA_NAMESPACE) + "\"" + attributes + ">\n" + body + "\n</MetadataMovie>\n";
         },
         [](XmlAnalyzer& xml, const std::string& path) {
             return xml.ValidateRequiredMetadataFile(path.c_str(), test::MD_SCHEMA, test::MDDECE_SCHEMA);
         },
         true, {"e", "e", "e"}},
        {"-w document", test::WriteTimedTextSchemas,
         [](const std::string& attributes, const std::string& body) {
             return test::CffDocument(true, "ttp:frameRate=\"24\"" + attributes, "", "<body>" + body + "</body>");
         },
         [&](XmlAnalyzer& xml, const std::string& path) {
             return xml.ValidateSubtitleFile(path.c_str(), nullptr, {}, model, true);
         },
         true, {"div", "p", "span"}},
        {"-w description",
         [](const std::string& directory) {
             test::WriteTextFile(directory + "/subtitle-analyzer-schema.xsd",
                                 test::TempDir::Read(NIVORA_SOURCE_DIR "/schemas/subtitle-analyzer-schema.xsd"));
         },
         [](const std::string& attributes, const std::string& body) {
             return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetadataSubtitleAnalyzer" + attributes + ">\n" +
                    body + "\n</MetadataSubtitleAnalyzer>\n";
         },
         [](XmlAnalyzer& xml, const std::string& path) { return xml.ValidateSubtitleAnalyzerInputFile(path.c_str()); },
         true, {"TrackMetadata", "Track", "FileName"}},
        {"MPD", test::WriteMpdSchemas,
         [](const std::string& attributes, const std::string& body) {
             return test::MpdDocument("type=\"static\"" + attributes, body);
         },
         [](XmlAnalyzer& xml, const std::string& path) { return xml.ValidateMediaPresentationDescFile(path.c_str()); },
         false, {"Period", "AdaptationSet", "Representation"}},
        {"package table of contents", test::WritePackageSchemas,
         [](const std::string& attributes, const std::string& body) {
             return test::PackageDocument("TableOfContents", attributes.empty() ? "" : attributes.substr(1),
                                          body + "\n");
         },
         [&](XmlAnalyzer& xml, const std::string& path) { return xml.ValidateTableOfContentsFile(path.c_str(), &contents); },
         false, {"PresentationRef", "e", "e"}},
    };
}

// The distinct names of the elements and attributes of the start tags in
// `text`, which holds no comment, no instruction but the declaration, and no
// value with a quote of the other kind or an equals sign: the elements apart
// from the attributes, each of one namespace.
size_t DistinctNames(const std::string& text)
{
    static const std::regex TAG("<([^/?!\\s>][^\\s/>]*)([^>]*)>");
    static const std::regex VALUE("\"[^\"]*\"|'[^']*'");
    static const std::regex ATTRIBUTE("([^\\s=]+)\\s*=");
    std::set<std::string> names;
    for (std::sregex_iterator tag(text.begin(), text.end(), TAG), end; tag != end; ++tag) {
        names.insert("<" + (*tag)[1].str());
        const std::string attributes = std::regex_replace((*tag)[2].str(), VALUE, " ");
        for (std::sregex_iterator a(attributes.begin(), attributes.end(), ATTRIBUTE); a != end; ++a)
            names.insert((*a)[1]);
    }
    return names.size();
}

// The distinct local names of the elements of the start tags in `text` (as
// DistinctNames takes it) that fall in the chain `chain` of the parser's
// pool of elements.
size_t LocalNamesOfChain(const std::string& text, size_t chain)
{
    static const std::regex TAG("<([^/?!\\s>][^\\s/>]*)");
    std::set<std::string> names;
    for (std::sregex_iterator tag(text.begin(), text.end(), TAG), end; tag != end; ++tag) {
        const std::string name = (*tag)[1].str().substr((*tag)[1].str().find(':') + 1);
        if (test::ChainOf(name) == chain)
            names.insert(name);
    }
    return names.size();
}

// Every document the analyzer parses is read no further than the first
// element of more attributes than its bound, the first namespace declaration
// past the bound on those in force (counting the root's own, on the root or
// in elements inside each other) and the first byte of a text past its
// bound: one 'XML ' 37 says which and where, the parser was handed the bytes
// before it and no more, and nothing is said of the end it was given nor
// checked of the document's content. The text bound is made small here; the
// others are the system's own.
TEST_F(XmlAnalyzerTest, DocumentsAreReadNoFurtherThanTheirBounds)
{
    std::vector<Error> modelFindings;
    TimingModel model(ConfigOptions::GlobalConfigOptions(), modelFindings);
    TableOfContentsInfo contents;
    const std::vector<DocumentKind> kinds = DocumentKinds(model, contents);
    const size_t ATTRIBUTES = XmlAnalyzer::MAX_ATTRIBUTES;
    const size_t DECLARATIONS = XmlAnalyzer::MAX_NAMESPACE_DECLARATIONS;
    const uint64_t TEXT = 1000;
    for (const DocumentKind& kind : kinds) {
        test::TempDir schemas;
        kind.writeSchemas(schemas.Path());
        // The root's own declarations are in force below it.
        std::string plain = kind.document("", "");
        size_t own = 0;
        for (size_t at = plain.find(" xmlns"); at != std::string::npos; at = plain.find(" xmlns", at + 1))
            ++own;
        const std::string e0 = kind.inner[0], e1 = kind.inner[1], e2 = kind.inner[2];
        // The names before the body are the kind's own.
        const std::string marked = kind.document("", "\x01");
        std::string names;
        for (size_t i = DistinctNames(marked.substr(0, marked.find('\x01'))); i < XmlAnalyzer::MAX_NAMES; ++i)
            names += "<n" + std::to_string(i) + "/>";
        names += "<n" + std::to_string(XmlAnalyzer::MAX_NAMES) + "/|>";
        // And names of the chain of "a", past the bound on those of a chain.
        const size_t chain = test::ChainOf("a");
        const std::string before = marked.substr(0, marked.find('\x01'));
        std::string chained;
        for (const std::string& name :
             test::NamesOfChain(chain, XmlAnalyzer::MAX_CHAINED_NAMES + 1 - LocalNamesOfChain(before, chain)))
            chained += "<" + name + "/>";
        chained.insert(chained.size() - 1, "|");
        const struct {
            const char* bound;
            std::string rootAttributes;  // a "|" marks where the document is cut
            std::string body;
            std::string refusal;
            // Whether the schema may find the elements before the cut: the
            // names a strict schema does not declare.
            bool schemaFindings = false;
        } cases[] = {
            {"attributes on one element", "", "<" + e0 + Attributes("a", 0, ATTRIBUTES + 1, "|") + "/>",
             "the document has an element of more than 512 attributes"},
            {"namespace declarations on the root",
             Declarations("p", DECLARATIONS - own) + " xmlns:q=|\"u\"", "",
             "the document has more than 256 namespace declarations in force at once"},
            {"namespace declarations in elements inside each other", "",
             "<" + e0 + Declarations("p", 100) + "><" + e1 + Declarations("q", 100) + "><" + e2 +
                 Declarations("r", DECLARATIONS - own - 200) + " xmlns:s=|\"u\"/></" + e1 + "></" + e0 + ">",
             "the document has more than 256 namespace declarations in force at once"},
            {"text", "", "<" + e0 + ">\n" + std::string(TEXT - 1, 'x') + "|x</" + e0 + ">",
             "the document has a text longer than 1000 bytes between two tags"},
            {"distinct names", "", names,
             "the document has more than 1024 distinct names of elements in their namespaces and of attributes", true},
            {"distinct local names of one chain", "", chained,
             "the document has more than 64 distinct local names of elements that fall in one of the XML parser's 29 "
             "chains of them",
             true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.bound);
            std::string document = kind.document(c.rootAttributes, c.body);
            const size_t cut = document.find('|');
            ASSERT_NE(cut, std::string::npos);
            document.erase(cut, 1);
            const uint64_t line = 1 + uint64_t(std::count(document.begin(), document.begin() + cut, '\n'));
            const std::string path = test::WriteTextFile(m_Dir.File("bounded.xml"), document);

            FileProperties::GlobalFileProperties().Reset();
            XmlAnalyzer xml(nullptr, schemas.Path().c_str());
            xml.m_DocumentLimits.m_TextBytes = TEXT;
            EXPECT_EQ(kind.validate(xml, path), kind.validated);
            // What the handler said of the elements before the cut stands;
            // nothing came after the bound's finding.
            const std::vector<std::string> findings = Findings(xml);
            ASSERT_FALSE(findings.empty());
            EXPECT_EQ(findings.back(), "E XML .37@" + std::to_string(line) + ":" + path + ", line " +
                                           std::to_string(line) + ", byte " + std::to_string(cut) + ": " + c.refusal);
            for (const std::string& finding : findings) {
                if (!c.schemaFindings)
                    EXPECT_TRUE(finding.rfind("E XML .", 0) != 0 || finding.rfind("E XML .37@", 0) == 0) << finding;
            }
            EXPECT_EQ(std::count_if(findings.begin(), findings.end(),
                                    [](const std::string& f) { return f.rfind("E XML .37@", 0) == 0; }),
                      1);
            EXPECT_EQ(xml.BytesParsed(), cut);
            EXPECT_TRUE(xml.m_ErrorHandler.m_FatalError);
        }
    }
    FileProperties::GlobalFileProperties().Reset();
}

// The parse of a timed-text document's own rules runs without the grammars,
// and so would read the declarations of an internal subset: the attributes
// they give each element by default and the markup of their entities, which
// are nowhere in the bytes the bounds follow. That parse is refused at the
// subset's "[" (the schema parse refuses the subset itself). A document in
// an encoding whose markup the bounds cannot follow is refused before its
// first byte.
TEST_F(XmlAnalyzerTest, MarkupTheBoundsCannotSeeIsRefused)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    SubtitleAnalyzerTrackMetadata record;
    record.m_IsText = true;
    record.m_TickRate = 1000;
    record.m_VideoTimescale = 24000;
    record.m_VideoNumUnitsInTick = 1001;
    registry.m_HaveSubtitleDescriptions = true;
    registry.m_CurrentSubtitleDescription = &record;
    test::TempDir schemas;
    test::WriteTimedTextSchemas(schemas.Path());
    // Every paragraph would get 300 namespace declarations and an attribute
    // in each by default.
    std::string subset = "<!DOCTYPE tt [";
    for (int i = 0; i < 300; ++i)
        subset += "<!ATTLIST p xmlns:d" + std::to_string(i) + " CDATA \"u" + std::to_string(i) + "\" d" +
                  std::to_string(i) + ":a CDATA \"v\">";
    std::string document = test::CffDocument(true, "ttp:frameRate=\"24\"", "",
                                             "<body><div><p begin=\"1s\" end=\"2s\">x</p></div></body>");
    document.insert(document.find("<tt "), subset + "]>\n");
    const std::string path = test::WriteTextFile(m_Dir.File("subset.ttml"), document);
    std::vector<Error> modelFindings;
    TimingModel model(ConfigOptions::GlobalConfigOptions(), modelFindings);
    XmlAnalyzer xml(nullptr, schemas.Path().c_str());
    EXPECT_TRUE(xml.ValidateSubtitleFile(path.c_str(), nullptr, {}, model, true));
    const size_t bracket = document.find('[');
    const std::vector<std::string> findings = Findings(xml);
    EXPECT_EQ(std::count(findings.begin(), findings.end(),
                         "E XML .37@2:" + path + ", line 2, byte " + std::to_string(bracket) +
                             ": the document has a document type declaration with declarations of its own, whose "
                             "markup no bound follows"),
              1)
        << testing::PrintToString(findings);
    EXPECT_EQ(xml.BytesParsed(), bracket);
    registry.Reset();

    // Four bytes a character.
    std::string wide;
    for (const char c : test::MetadataDocument("MetadataTail", "<WorkType>Movie</WorkType>"))
        wide += std::string(3, '\0') + c;
    const std::string widePath = test::WriteTextFile(m_Dir.File("ucs4.xml"), wide);
    XmlAnalyzer metadata(nullptr, m_Dir.Path().c_str());
    EXPECT_TRUE(Optional(metadata, widePath));
    EXPECT_EQ(Findings(metadata), std::vector<std::string>{"E XML .37@1:" + widePath + ", line 1, byte 0: the document "
                                                           "is written in UCS-4; a document is read in UTF-8, UTF-16 "
                                                           "or a single-byte encoding that extends ASCII"});
    EXPECT_EQ(metadata.BytesParsed(), 0u);
}


// The parser holds each child of an element it validates until the
// element's end: an element of more children than the bound (with the root,
// which is the document's) is read no further than the ">" of the child
// past it. The bound is the system's own.
TEST_F(XmlAnalyzerTest, ElementsOfMoreChildrenThanTheBoundAreReadNoFurther)
{
    std::vector<Error> modelFindings;
    TimingModel model(ConfigOptions::GlobalConfigOptions(), modelFindings);
    TableOfContentsInfo contents;
    std::string children;
    children.reserve(XmlAnalyzer::MAX_CHILDREN * 4);
    for (uint64_t i = 1; i < XmlAnalyzer::MAX_CHILDREN; ++i)
        children += "<c/>";
    children += "<c/";
    for (const DocumentKind& kind : DocumentKinds(model, contents)) {
        // The kinds whose body is the root's content.
        if (std::string(kind.name) != "container metadata" && std::string(kind.name) != "MPD")
            continue;
        SCOPED_TRACE(kind.name);
        test::TempDir schemas;
        kind.writeSchemas(schemas.Path());
        const std::string document = kind.document("", children + ">");
        const size_t cut = document.find(children) + children.size();
        const uint64_t line = 1 + uint64_t(std::count(document.begin(), document.begin() + cut, '\n'));
        const std::string path = test::WriteTextFile(m_Dir.File("children.xml"), document);
        FileProperties::GlobalFileProperties().Reset();
        XmlAnalyzer xml(nullptr, schemas.Path().c_str());
        kind.validate(xml, path);
        const std::vector<std::string> findings = Findings(xml);
        ASSERT_FALSE(findings.empty());
        EXPECT_EQ(findings.back(), "E XML .37@" + std::to_string(line) + ":" + path + ", line " +
                                       std::to_string(line) + ", byte " + std::to_string(cut) +
                                       ": the document has more than 1048576 children of elements, counting at each "
                                       "level of nesting those of the element there that has the most");
        EXPECT_EQ(xml.BytesParsed(), cut);
    }
    FileProperties::GlobalFileProperties().Reset();
}

// A document is read in the encoding its declaration names by any name the
// parser knows it by: each kind, declared in every name of UTF-8, US-ASCII,
// ISO-8859-1 or windows-1252 below, gets the findings of its twin declared
// "UTF-8" and no 'XML ' 37, the parser handed every byte. A name the parser
// has no converter of, and an encoding of 16-bit units in a document of
// bytes, are refused before the first byte, each with what is wrong.
TEST_F(XmlAnalyzerTest, DocumentsAreReadInEveryNameOfTheirEncoding)
{
    std::vector<Error> modelFindings;
    TimingModel model(ConfigOptions::GlobalConfigOptions(), modelFindings);
    TableOfContentsInfo contents;
    static const std::regex DECLARED("encoding=\"[^\"]*\"");
    for (const DocumentKind& kind : DocumentKinds(model, contents)) {
        test::TempDir schemas;
        kind.writeSchemas(schemas.Path());
        const std::string path = m_Dir.File("declared.xml");
        const auto run = [&](const std::string& name, uint64_t& bytesParsed) {
            const std::string document =
                std::regex_replace(kind.document("", ""), DECLARED, "encoding=\"" + name + "\"",
                                   std::regex_constants::format_first_only);
            test::WriteTextFile(path, document);
            FileProperties::GlobalFileProperties().Reset();
            XmlAnalyzer xml(nullptr, schemas.Path().c_str());
            kind.validate(xml, path);
            bytesParsed = xml.BytesParsed();
            return Findings(xml);
        };
        uint64_t twinBytes = 0;
        const std::vector<std::string> twin = run("UTF-8", twinBytes);
        EXPECT_EQ(twinBytes, test::TempDir::Read(path).size()) << kind.name;
        for (const char* name : {"UTF8", "utf8", "ASCII", "LATIN1", "latin1", "ISO8859-1", "ISO_8859-1", "CP1252"}) {
            uint64_t bytes = 0;
            EXPECT_EQ(run(name, bytes), twin) << kind.name << ", " << name;
            EXPECT_EQ(bytes, test::TempDir::Read(path).size()) << kind.name << ", " << name;
        }
        const std::string refused = "E XML .37@1:" + path + ", line 1, byte 0: the document ";
        for (const auto& c : {std::make_pair("ISO-8859-16", "is written in \"ISO-8859-16\", an encoding the XML parser "
                                                            "does not know"),
                              std::make_pair("utf-16", "declares \"utf-16\", an encoding of 16-bit units, but is "
                                                       "written in 8-bit bytes")}) {
            uint64_t bytes = 1;
            EXPECT_EQ(run(c.first, bytes), std::vector<std::string>{refused + c.second}) << kind.name;
            EXPECT_EQ(bytes, 0u) << kind.name;
        }
    }
    FileProperties::GlobalFileProperties().Reset();
}

// The elements of `names` in each namespace of the prefixes v1 to
// v<versions>, `times` over, and the root's declarations of those
// namespaces: a vocabulary in versions.
std::string Vocabulary(const std::vector<std::string>& names, size_t versions, size_t times)
{
    std::string elements;
    for (size_t t = 0; t < times; ++t) {
        for (size_t v = 1; v <= versions; ++v) {
            for (const std::string& name : names)
                elements += "<v" + std::to_string(v) + ":" + name + "/>";
            elements += "\n";
        }
    }
    return elements;
}

std::string VersionDeclarations(size_t versions)
{
    std::string declarations;
    for (size_t v = 1; v <= versions; ++v)
        declarations += " xmlns:v" + std::to_string(v) + "=\"urn:example:vocabulary:" + std::to_string(v) + "\"";
    return declarations;
}

// `names` of the chain of "Term", whose first `ofChain` fall in that chain
// and the others in other chains.
std::vector<std::string> NamesWithOneChainOf(size_t names, size_t ofChain)
{
    std::vector<std::string> all = test::NamesOfChain(test::ChainOf("Term"), ofChain, "Term");
    for (const std::string& name : test::NamesOfChain(test::ChainOf("Term"), names - ofChain, "Term", true))
        all.push_back(name);
    return all;
}

// The parser pools each element by its local name and namespace, and a
// name's chain is that of its characters, in every encoding documents are
// read in: documents within the bound on distinct names are read whole,
// whatever their namespaces and encodings, with the findings of a reading
// that follows no chain; and a vocabulary in several namespaces is read
// whole, twice over, where one chain holds more of its elements than a
// chain holds local names. Only local names built to fall in one chain, or
// an order of names that makes the look-ups walk long chains, are stopped:
// the worst order that the cost-input tool makes (64 names of a chain that
// neither the root nor <g> falls in, the first repeated after them) is read
// whole, and one name more, or the same names in two namespaces, stopped.
TEST_F(XmlAnalyzerTest, NamesAreCountedAsTheParserPoolsThem)
{
    std::vector<Error> modelFindings;
    TimingModel model(ConfigOptions::GlobalConfigOptions(), modelFindings);
    TableOfContentsInfo contents;
    const std::vector<DocumentKind> kinds = DocumentKinds(model, contents);
    const DocumentKind& metadata = kinds[0];
    const DocumentKind& mpd = kinds[3];
    ASSERT_EQ(std::string(mpd.name), "MPD");
    const std::string FRENCH = " xmlns:fr=\"urn:example:metadata:fr\"";
    std::string prefixes, prefixed;
    for (int k = 0; k < 65; ++k) {
        prefixes += " xmlns:p" + std::to_string(k) + "=\"urn:example:extension\"";
        prefixed += "<p" + std::to_string(k) + ":Extension/>";
    }
    std::string spread;
    const std::vector<std::string> ofOneChain =
        test::NamesOfChain(test::ChainOf("Term"), XmlAnalyzer::MAX_CHAINED_NAMES + 1, "Term");
    for (size_t k = 0; k < ofOneChain.size(); ++k) {
        const std::string n = std::to_string(k % 10);
        spread += "<e" + n + ":" + ofOneChain[k] + " xmlns:e" + n + "=\"urn:e:" + n + "\"/>";
    }
    const std::string first = test::NameOfAChainApart({"MetadataMovie", "g"});
    const std::string CHAINED = "the document has more than 64 distinct local names of elements that fall in one of "
                                "the XML parser's 29 chains of them";
    const struct {
        const char* what;
        const DocumentKind& kind;
        const char* encoding;  // declared, and written in where it is not UTF-8
        std::string rootAttributes;
        std::string body;
        std::string refusal;  // empty where it is read whole
    } cases[] = {
        {"accented names in ISO-8859-1", metadata, "ISO-8859-1", FRENCH, test::FrenchElements("fr"), ""},
        {"accented names in windows-1252", metadata, "windows-1252", FRENCH, test::FrenchElements("fr"), ""},
        {"accented names in latin1", metadata, "latin1", FRENCH, test::FrenchElements("fr"), ""},
        {"accented names in UTF-8", metadata, "UTF-8", FRENCH, test::FrenchElements("fr"), ""},
        {"250 names in 4 namespaces, 20 of one chain", metadata, "UTF-8", VersionDeclarations(4),
         Vocabulary(NamesWithOneChainOf(250, 20), 4, 2), ""},
        {"100 names in 10 namespaces, 7 of one chain", metadata, "UTF-8", VersionDeclarations(10),
         Vocabulary(NamesWithOneChainOf(100, 7), 10, 2), ""},
        {"an element under 65 prefixes of one namespace", mpd, "UTF-8", prefixes, prefixed, ""},
        {"65 local names of one chain, in namespaces of their own", metadata, "UTF-8", "", spread, CHAINED},
        {"the worst order: 64 names of one chain, the first repeated", metadata, "UTF-8", "",
         test::ChainTail(first, 64, 1, 40000), ""},
        {"the same with one name more", metadata, "UTF-8", "", test::ChainTail(first, 65, 1, 40000), CHAINED},
        {"the same in two namespaces", metadata, "UTF-8", "", test::ChainTail(first, 64, 2, 40000),
         "the document has elements that the XML parser looks up along more than 64 elements of their chains each, "
         "on average"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir schemas;
        c.kind.writeSchemas(schemas.Path());
        std::string document = c.kind.document(c.rootAttributes, c.body);
        document.replace(document.find("UTF-8"), 5, c.encoding);
        if (std::string(c.encoding) != "UTF-8")
            document = test::Latin1(document);
        const std::string path = test::WriteTextFile(m_Dir.File("names.xml"), document);
        const auto read = [&](bool chained, uint64_t& bytes) {
            FileProperties::GlobalFileProperties().Reset();
            XmlAnalyzer xml(nullptr, schemas.Path().c_str());
            if (!chained)
                xml.m_DocumentLimits.m_ChainedNames = 0;
            c.kind.validate(xml, path);
            bytes = xml.BytesParsed();
            return Findings(xml);
        };
        uint64_t bytes = 0;
        const std::vector<std::string> findings = read(true, bytes);
        if (!c.refusal.empty()) {
            ASSERT_FALSE(findings.empty());
            EXPECT_NE(findings.back().find("E XML .37@"), std::string::npos) << findings.back();
            EXPECT_NE(findings.back().find(c.refusal), std::string::npos) << findings.back();
            EXPECT_LT(bytes, document.size());
            continue;
        }
        uint64_t unboundedBytes = 0;
        EXPECT_EQ(findings, read(false, unboundedBytes));
        EXPECT_EQ(bytes, document.size());
        EXPECT_EQ(unboundedBytes, document.size());
    }
    FileProperties::GlobalFileProperties().Reset();
}

}  // namespace
