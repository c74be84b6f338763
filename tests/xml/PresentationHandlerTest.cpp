/*
 * Writes small documents to a temporary directory and checks both the result and the findings of
 * XmlAnalyzer::ValidatePresentationFile. The two are independent: a wrong root raises a finding,
 * yet the result is still true when a Presentation with a version is found inside it.
 */
#include "xml/PresentationHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "support/PackageSchemas.h"
#include "xml/XmlAnalyzer.h"

namespace {

TEST(PresentationHandler, Rules)
{
    // The registry is global, so values from tests that ran earlier are dropped first.
    FileProperties::GlobalFileProperties().Reset();
    test::TempDir dir;
    test::WritePackageSchemas(dir.Path());
    // The version may have blanks around it, as " 1.0 " passes. Once one Presentation has a
    // version, a later one without it changes neither the result nor the findings.
    const struct {
        const char* name;
        std::string document;
        bool result;
        std::vector<std::string> findings;
    } cases[] = {
        {"root with a version", test::PackageDocument("Presentation", "Version=\" 1.0 \"", ""), true, {}},
        {"root without attributes", test::PackageDocument("Presentation", "", ""), false,
         {"E CMPF.17@0:'Version' attribute not found"}},
        {"another root without a presentation", test::PackageDocument("PresentationRef", "", ""), false,
         {"E CMPF.18@0:Root element found: PresentationRef"}},
        {"another root holding a presentation with a version",
         test::PackageDocument("PresentationRef", "", "<Presentation Version=\"1\"/>\n"), true,
         {"E CMPF.18@0:Root element found: PresentationRef"}},
        {"a second presentation without a version raises nothing",
         test::PackageDocument("Presentation", "Version=\"1\"", "<Presentation/>\n"), true, {}},
        {"not well-formed", "<Presenta", false, {}},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Write("Presentation.xml", c.document);
        // The file is overwritten for each case, and a new analyzer starts with its own error
        // handler.
        XmlAnalyzer xml(nullptr, dir.Path().c_str());
        EXPECT_EQ(xml.ValidatePresentationFile(path.c_str()), c.result) << c.name;
        std::vector<std::string> findings = test::MarkedFindingTexts(xml.m_ErrorHandler.Errors());
        if (std::string(c.name) == "not well-formed") {
            // The parser's own diagnostic, then the rules on what was read.
            ASSERT_FALSE(findings.empty());
            EXPECT_EQ(findings[0].substr(0, 8), "E XML .2");
            EXPECT_EQ(findings.back(), "E CMPF.18@0:Root element found: ");
            continue;
        }
        EXPECT_EQ(findings, c.findings) << c.name;
    }
}

}  // namespace
