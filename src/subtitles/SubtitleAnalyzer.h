#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/Analyzer.h"
#include "core/Error.h"
#include "core/OutputFile.h"
#include "xml/SchemaGrammars.h"

class FreeTypeWrapper;

// One section of the standalone subtitle report: the description's findings
// ("File"), a profile's pass ("SD", "HD"), or both together (no name).
struct SubtitleErrorList {
    std::string m_Name;
    std::vector<Error> m_Errors;
    ErrorCountMap m_ErrorSummary;
    ErrorCountMap m_WarningSummary;
    uint32_t m_ErrorCount = 0;
    uint32_t m_WarningCount = 0;
};

// The standalone subtitle mode (-w): the input is a description of timed-text
// documents (root MetadataSubtitleAnalyzer); each document of the profile
// under test is verified with a render model of its own, and one report,
// SubtitleReport_<description>.xml, is written into the data directory. A
// description that names neither SD nor HD is verified once as SD and once
// as HD.
class SubtitleAnalyzer : public Analyzer {
public:
    explicit SubtitleAnalyzer(ConfigOptions& options);
    ~SubtitleAnalyzer() override;

    int Analyze() override;
    bool Parse() override { return true; }
    void XmlNode(FILE*, int) override {}

    // One pass over the description's records; always true.
    bool ValidateSubtitles();

    void CreateResultsXmlHeader();
    void CreateResultsXmlErrors(const std::string& name, const ErrorCountMap& warnings, const ErrorCountMap& errors);
    // False when the report is not open.
    bool CreateResultsXmlFooter();

    // The report's path in the data directory.
    std::string ReportPath() const;

    // The report, written under a name of its own until it is whole, and
    // its stream.
    OutputFile m_Report;
    std::ostream& m_ReportStream = m_Report.Stream();
    // The report's path, taken when it is opened.
    std::string m_ReportPath;
    uint32_t m_TotalErrors = 0;
    uint32_t m_TotalWarnings = 0;
    bool m_CheckBothProfiles = false;

private:
    void CloseSection(const std::string& name);
    // Counts findings and takes them over.
    void TakeFindings(const std::vector<Error>& findings);

    std::vector<std::unique_ptr<SubtitleErrorList>> m_Sections;
    // What every document is verified with, loaded for the first and kept
    // for the run: the schemas' grammars, and the fonts with the findings
    // of their loading.
    SchemaGrammars m_Grammars;
    std::vector<Error> m_FontFindings;
    std::unique_ptr<FreeTypeWrapper> m_Fonts;
};
