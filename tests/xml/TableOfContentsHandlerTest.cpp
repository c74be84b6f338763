/*
 * Feeds generated tables of contents to XmlAnalyzer::ValidateTableOfContentsFile and compares the
 * findings, the returned result and the references handed over. Documents are built from the
 * inside out: Reference makes one PresentationRef and Toc wraps it in the root element. The
 * fixture keeps two directories, one for the schemas and the document and one that the global
 * output directory points to, where the package's parts are looked up. A test that expects those
 * parts to be found has to call ExtractParts before Run.
 */
#include "xml/TableOfContentsHandler.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "support/PackageSchemas.h"
#include "xml/XmlAnalyzer.h"

namespace {

const std::string PID = "urn:dece:pid:eidr-s:1234-5678-9ABC-DEF0-1234-X";
// The PID with each colon percent-encoded as %3A. It must stay in step with PID, because the rules
// compare the identifier in a path with the ContentId.
const std::string FOLDER = "urn%3Adece%3Apid%3Aeidr-s%3A1234-5678-9ABC-DEF0-1234-X";
const std::string CMPID = "urn:dece:cmpid:eidr-s:1234-5678-9ABC-DEF0-1234-X";

std::string Reference(const std::string& attributes, const std::string& body)
{
    return "  <PresentationRef " + attributes + ">\n" + body + "  </PresentationRef>\n";
}

// Satisfies every rule checked here, provided ExtractParts has created the two files it names.
std::string GoodReference()
{
    return Reference("VersionRequired=\"1.0\" ContentId=\"" + PID + "\" LocalSource=\"/" + FOLDER + "/Presentation.xml\"",
                     "    <Title>A title</Title>\n    <DescriptiveMetadata>/" + FOLDER +
                         "/MovieMetadata.xml</DescriptiveMetadata>\n");
}

// The root parameter exists for the wrong-root case; the Source attribute is the same in every
// document.
std::string Toc(const std::string& body, const std::string& root = "TableOfContents")
{
    return test::PackageDocument(root, "Source=\"" + CMPID + "\"", body);
}

// Validates tables of contents with the package's parts extracted (or not)
// into an output directory of their own.
class TableOfContentsHandlerTest : public testing::Test {
protected:
    void SetUp() override
    {
        FileProperties::GlobalFileProperties().Reset();
        test::WritePackageSchemas(m_Schemas.Path());
        // The output directory is a process-wide option, so its value is saved before being
        // replaced and TearDown can put it back.
        m_SavedOutput = ConfigOptions::GlobalConfigOptions().m_OutputDirectory;
        ConfigOptions::GlobalConfigOptions().m_OutputDirectory = m_Output.Path();
    }
    void TearDown() override
    {
        ConfigOptions::GlobalConfigOptions().m_OutputDirectory = m_SavedOutput;
        FileProperties::GlobalFileProperties().Reset();
    }

    void ExtractParts()
    {
        ::mkdir(m_Output.File(FOLDER).c_str(), 0777);
        // A single "x" is enough as content: validating the table only needs the parts to exist,
        // and the tests expect no finding about what is in them.
        m_Output.Write(FOLDER + "/Presentation.xml", "x");
        m_Output.Write(FOLDER + "/MovieMetadata.xml", "x");
    }

    // Returns the findings as strings because the analyzer that owns the error list ends with this
    // call. The result and the references go out through the parameters, so a caller can check all
    // three.
    std::vector<std::string> Run(const std::string& document, bool& result, TableOfContentsInfo& info)
    {
        // The document lies beside the schemas, apart from the output directory, so it cannot be
        // taken for an extracted part.
        const std::string path = m_Schemas.Write("TableOfContents.xml", document);
        XmlAnalyzer xml(nullptr, m_Schemas.Path().c_str());
        result = xml.ValidateTableOfContentsFile(path.c_str(), &info);
        return test::MarkedFindingTexts(xml.m_ErrorHandler.Errors());
    }

    test::TempDir m_Schemas;
    test::TempDir m_Output;
    std::string m_SavedOutput;
};

TEST_F(TableOfContentsHandlerTest, ValidReferencesAreHandedOver)
{
    ExtractParts();
    TableOfContentsInfo info;
    bool result = false;
    EXPECT_EQ(Run(Toc(GoodReference()), result, info), std::vector<std::string>{});
    EXPECT_TRUE(result);
    EXPECT_EQ(info.m_Source, CMPID);
    EXPECT_EQ(info.m_Line, 2u);
    ASSERT_EQ(info.m_PresentationReferences.size(), 1u);
    const PresentationReference& r = *info.m_PresentationReferences[0];
    EXPECT_EQ(r.m_ContentId, PID);
    EXPECT_EQ(r.m_VersionRequired, "1.0");
    // Both paths are handed over as written, with the leading slash and the percent-encoding kept
    // and no output directory in front.
    EXPECT_EQ(r.m_LocalSource, "/" + FOLDER + "/Presentation.xml");
    EXPECT_EQ(r.m_DescriptiveMetadata, "/" + FOLDER + "/MovieMetadata.xml");
    EXPECT_EQ(r.m_Title, "A title");
    EXPECT_EQ(r.m_Line, 3u);
}

TEST_F(TableOfContentsHandlerTest, Rules)
{
    // With the parts in place, no missing-part finding can mix with the one a case is about.
    ExtractParts();
    // Correct attributes, for the cases whose fault lies in the body; the metadata string below
    // serves those whose fault lies in the attributes.
    const std::string source = "VersionRequired=\"1.0\" ContentId=\"" + PID + "\" LocalSource=\"/" + FOLDER + "/Presentation.xml\"";
    const std::string metadata = "    <DescriptiveMetadata>/" + FOLDER + "/MovieMetadata.xml</DescriptiveMetadata>\n";
    // The result is listed apart from the findings because one does not follow from the other: the
    // reference with two attributes is reported, yet the call still returns true. Its LocalSource
    // of "/x" draws no further finding.
    const struct {
        const char* name;
        std::string document;
        bool result;
        std::vector<std::string> findings;
    } cases[] = {
        {"no references", Toc(""), true, {}},
        {"two attributes", Toc(Reference("ContentId=\"" + PID + "\" LocalSource=\"/x\"", metadata)), true,
         {"E CMPF.12@0:'PresentationRef' attributes missing; expected at least 3 but only found 2"}},
        {"local source without its slash",
         Toc(Reference("VersionRequired=\"1.0\" ContentId=\"" + PID + "\" LocalSource=\"" + FOLDER + "/Presentation.xml\"",
                       metadata)),
         false, {"E CMPF.12@3:'LocalSource' attribute of the 'PresentationRef' tag shall start with a '/'"}},
        {"movie metadata path without its slash",
         Toc(Reference(source, "    <DescriptiveMetadata>" + FOLDER + "/MovieMetadata.xml</DescriptiveMetadata>\n")),
         false, {"E CMPF.12@4:'DescriptiveMetadata' tag contents shall start with a '/'"}},
        {"content id not in the local source",
         Toc(Reference("VersionRequired=\"1.0\" ContentId=\"" + PID + "\" LocalSource=\"/urn%3Adece%3Apid%3Aeidr-s%3A"
                       "1234-5678-9ABC-DEF0-9999-X/Presentation.xml\"",
                       metadata)),
         false, {"E CMPF.28@3:'LocalSource' PID does not match 'ContentId' PID"}},
        {"movie metadata in another presentation",
         Toc(Reference(source, "    <DescriptiveMetadata>/urn%3Adece%3Apid%3Aeidr-s%3A1234-5678-9ABC-DEF0-9999-X/"
                               "MovieMetadata.xml</DescriptiveMetadata>\n")),
         false, {"E CMPF.28@4:'DescriptiveMetadata' PID does not match 'ContentId' PID"}},
        {"wrong root", Toc(GoodReference(), "Presentation"), false,
         {"E CMPF.13@0:Expected root element 'TableOfContents'; found: Presentation"}},
        {"title in pieces keeps all of them",
         Toc(Reference(source, "    <Title>A &amp; B</Title>\n" + metadata)), true, {}},
    };
    for (const auto& c : cases) {
        TableOfContentsInfo info;
        // Starts as the opposite of what is expected, so a value that was never set could not
        // pass.
        bool result = !c.result;
        EXPECT_EQ(Run(c.document, result, info), c.findings) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        if (!c.result) {
            EXPECT_TRUE(info.m_PresentationReferences.empty()) << c.name << ": a failed table hands nothing over";
        }
        // The entity can make the parser deliver the title in pieces, such as "A ", "&" and " B";
        // keeping only the last one would lose the start.
        if (std::string(c.name) == "title in pieces keeps all of them") {
            ASSERT_EQ(info.m_PresentationReferences.size(), 1u);
            EXPECT_EQ(info.m_PresentationReferences[0]->m_Title, "A & B");
        }
    }
}

TEST_F(TableOfContentsHandlerTest, MissingPartsAreNamedWithTheirPath)
{
    // ExtractParts is left out on purpose, so neither file exists. Both are reported in one run,
    // under different numbers: 13 for the presentation and 14 for its metadata.
    TableOfContentsInfo info;
    bool result = true;
    const std::vector<std::string> findings = Run(Toc(GoodReference()), result, info);
    EXPECT_FALSE(result);
    EXPECT_EQ(findings, (std::vector<std::string>{
                            "E CMPF.13@0:'LocalSource' part missing: " + m_Output.Path() + "/" + FOLDER + "/Presentation.xml",
                            "E CMPF.14@0:'DescriptiveMetadata' part missing: " + m_Output.Path() + "/" + FOLDER +
                                "/MovieMetadata.xml"}));
}

TEST_F(TableOfContentsHandlerTest, PathsOutOfTheDataDirectoryAreNeverLookedAt)
{
    // A file outside the output directory that the path names: it exists,
    // but the path leads out of the package, so the part counts as missing.
    ExtractParts();
    // The path begins with the right folder, so its PID matches the ContentId and the only finding
    // left to expect is the missing part.
    const std::string escape = "/" + FOLDER + "/../../" + FOLDER + "-outside.xml";
    m_Schemas.Write(FOLDER + "-outside.xml", "x");
    const std::string document =
        Toc(Reference("VersionRequired=\"1.0\" ContentId=\"" + PID + "\" LocalSource=\"" + escape + "\"",
                      "    <DescriptiveMetadata>/" + FOLDER + "/MovieMetadata.xml</DescriptiveMetadata>\n"));
    TableOfContentsInfo info;
    bool result = true;
    const std::vector<std::string> findings = Run(document, result, info);
    EXPECT_FALSE(result);
    ASSERT_EQ(findings.size(), 1u);
    // The path is reported as joined, with its ".." steps unresolved.
    EXPECT_EQ(findings[0], "E CMPF.13@0:'LocalSource' part missing: " + m_Output.Path() + escape);
}

TEST_F(TableOfContentsHandlerTest, SchemaThatCannotBeLoadedStopsTheCall)
{
    // Run cannot be used here, since it validates against the directory that SetUp filled with
    // schemas.
    test::TempDir empty;
    const std::string path = empty.Write("TableOfContents.xml", Toc(""));
    XmlAnalyzer xml(nullptr, empty.Path().c_str());
    TableOfContentsInfo info;
    EXPECT_FALSE(xml.ValidateTableOfContentsFile(path.c_str(), &info));
    // Exactly one finding means the document itself was not judged: the call ends at the schema it
    // could not open.
    ASSERT_EQ(xml.m_ErrorHandler.Errors().size(), 1u);
    EXPECT_EQ(test::MarkedFindingText(xml.m_ErrorHandler.Errors()[0]),
              "E XML .1@0:Schema file: " + empty.Path() + "/ST-2053a-Media-Package-TableOfContents.xsd");
}

}  // namespace
