/*
 * Checks the optional metadata rules by running MetadataTail documents through test::MetadataCheck
 * and comparing the complete list of findings. Most documents start from a block holding the
 * recommended elements, so that a case shows just the rule it is about. Image references are a
 * second output, which the check leaves in the global registry. For that reason the fixture resets
 * the registry before and after a test.
 */
#include "xml/OptionalMetadataHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "support/MetadataSchemas.h"

namespace {

// Holds the six elements whose absence raises an XMLO.6 warning. Taking one out would add a
// warning to the cases built on this text.
const std::string RECOMMENDED =
    "<LocalizedInfo>\n"
    "  <TitleDisplayUnlimited>A title</TitleDisplayUnlimited>\n"
    "  <Summary4000>A summary</Summary4000>\n"
    "  <Genre>Drama</Genre>\n"
    "</LocalizedInfo>\n"
    "<PictureColorType>color</PictureColorType>\n"
    "<PictureFormat>2.35:1</PictureFormat>\n"
    "<AltIdentifier>x</AltIdentifier>\n";

std::string Tail(const std::string& body)
{
    return test::MetadataDocument("MetadataTail", body);
}

// Whole vectors are compared, so these must stay in the order in which the warnings are reported.
const std::vector<std::string> ALL_MISSING = {
    "W XMLO.6@0:LocalizedInfo.TitleDisplayUnlimited not found", "W XMLO.6@0:LocalizedInfo.Summary4000 not found",
    "W XMLO.6@0:LocalizedInfo.Genre not found",                 "W XMLO.6@0:PictureColorType not found",
    "W XMLO.6@0:PictureFormat not found",                       "W XMLO.6@0:AltIdentifier not found",
};

class OptionalMetadataHandlerTest : public testing::Test {
protected:
    void SetUp() override { FileProperties::GlobalFileProperties().Reset(); }
    void TearDown() override { FileProperties::GlobalFileProperties().Reset(); }

    test::MetadataCheck m_Check;
};

TEST_F(OptionalMetadataHandlerTest, Rules)
{
    // A wrong root does not end the checks: its error comes first and the six warnings follow.
    std::vector<std::string> rootAndMissing = {"E XMLO.1@0:Root element found: MetadataMovie"};
    rootAndMissing.insert(rootAndMissing.end(), ALL_MISSING.begin(), ALL_MISSING.end());
    // WorkType is compared with regard to case, after its pieces are joined: "Mo&#118;ie" reads as
    // "Movie". An empty SequenceInfo counts as missing. Genre outside LocalizedInfo does not
    // count, while the other recommended elements are found even below Parent or X.
    const struct {
        const char* name;
        std::string document;
        std::vector<std::string> findings;
    } cases[] = {
        {"valid", Tail(RECOMMENDED + "<WorkType>Movie</WorkType>"), {}},
        {"wrong root, nothing recommended", test::MetadataDocument("MetadataMovie", "<WorkType>Movie</WorkType>"),
         rootAndMissing},
        {"work type in lower case", Tail(RECOMMENDED + "<WorkType>movie</WorkType>"), {"E XMLO.3@0:WorkType = 'movie'"}},
        {"work type as entity pieces", Tail(RECOMMENDED + "<WorkType>Mo&#118;ie</WorkType>"), {}},
        {"episode without sequence info or parent", Tail(RECOMMENDED + "<WorkType>Episode</WorkType>\n<SequenceInfo/>"),
         {"E XMLO.4@0:WorkType = 'Episode'", "E XMLO.5@0:WorkType = 'Episode', but no Parent element"}},
        {"episode with both", Tail(RECOMMENDED + "<WorkType>Episode</WorkType>\n<SequenceInfo><Number>3</Number></SequenceInfo>\n"
                                                 "<Parent><WorkType>Season</WorkType></Parent>"),
         {}},
        {"promotion needs a parent", Tail(RECOMMENDED + "<WorkType>Promotion</WorkType>"),
         {"E XMLO.5@0:WorkType = 'Promotion', but no Parent element"}},
        {"work type only inside a parent", Tail(RECOMMENDED + "<Parent><WorkType>nonsense</WorkType></Parent>"), {}},
        {"sequence info inside a parent does not count",
         Tail(RECOMMENDED + "<WorkType>Season</WorkType>\n<Parent><SequenceInfo><Number>1</Number></SequenceInfo></Parent>"),
         {"E XMLO.4@0:WorkType = 'Season'"}},
        {"DECE first", Tail("<DECE/>\n<Other/>\n" + RECOMMENDED), {}},
        {"DECE second", Tail("<Other/>\n<DECE/>\n" + RECOMMENDED), {"E XMLO.7@0:DECE container not first in metadata."}},
        {"recommended elements elsewhere",
         Tail("<Genre>Drama</Genre>\n<Parent><LocalizedInfo><TitleDisplayUnlimited>t</TitleDisplayUnlimited>"
              "<Summary4000>s</Summary4000></LocalizedInfo><PictureFormat>p</PictureFormat></Parent>\n"
              "<X><PictureColorType>c</PictureColorType><AltIdentifier>a</AltIdentifier></X>"),
         {"W XMLO.6@0:LocalizedInfo.Genre not found"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_Check.Optional(c.document), c.findings) << c.name;
}

// Blanks around a reference are removed and "&amp;" becomes "&". A reference below Parent is
// recorded too, in document order.
TEST_F(OptionalMetadataHandlerTest, ArtReferencesAreRecorded)
{
    EXPECT_EQ(m_Check.Optional(Tail(RECOMMENDED + "<ArtReference>  urn:dece:container:metadataimageindex:2.png  </ArtReference>\n"
                                                  "<Parent><ArtReference>http://x/a&amp;b.jpg</ArtReference></Parent>")),
              std::vector<std::string>());
    // The at() call throws when nothing was recorded under this key, which fails the test.
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_MetadataImageReferences.at("ArtReference"),
              (std::vector<std::string>{"urn:dece:container:metadataimageindex:2.png", "http://x/a&b.jpg"}));
}

TEST_F(OptionalMetadataHandlerTest, EmptyDocument)
{
    const std::vector<std::string> findings = m_Check.Optional("");
    // One parser diagnostic, one root finding and six warnings make eight. The indexed reads below
    // need that length.
    ASSERT_EQ(findings.size(), 8u);
    // The rest of this message is the parser's own wording, so just severity, code and line are
    // compared.
    EXPECT_EQ(findings[0].substr(0, 10), "E XML .2@1");
    // The name after the colon is empty because no root element was read.
    EXPECT_EQ(findings[1], "E XMLO.1@0:Root element found: ");
    EXPECT_EQ(std::vector<std::string>(findings.begin() + 2, findings.end()), ALL_MISSING);
}

}  // namespace
