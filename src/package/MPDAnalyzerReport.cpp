// The MPD report: the run's settings, the schemas, the MPD section, the list
// of media files, one section per media file and the section of the checks
// across them. Names, paths and texts from the user's files are escaped.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "core/BitReader.h"
#include "core/Console.h"
#include "core/FileProperties.h"
#include "core/RegularFile.h"
#include "core/RunFailure.h"
#include "core/Utilities.h"
#include "core/Version.h"
#include "core/XmlText.h"
#include "package/MPDAnalyzer.h"

namespace {

// Text content of an element: made safe, on one line.
std::string ElementText(const std::string& text)
{
    std::string out;
    AppendXmlSafeText(out, text, "", true);
    return out;
}

// The longest report path before its ".xml".
const size_t MAX_REPORT_PATH = 250;

}  // namespace

std::string MPDAnalyzer::ReportPath() const
{
    const std::string::size_type slash = m_MPDFileName.rfind('/');
    std::string base = slash == std::string::npos ? m_MPDFileName : m_MPDFileName.substr(slash + 1);
    // Only the base name's own extension gives way to "xml": a directory
    // whose name holds "mpd" must not move the report elsewhere.
    const std::string::size_type dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0)
        base.erase(dot);
    // Too long a path loses characters of the MPD's name, never of the data
    // directory the report must go into.
    return DataDirectoryFilePath(m_ReportName + "_", base, ".xml", MAX_REPORT_PATH);
}

void MPDAnalyzer::CreateResultsXmlHeader()
{
    m_ReportPath = ReportPath();
    const std::string& path = m_ReportPath;
    Console::Print("Creating %s...\n", PrintableName(path).c_str());
    Console::Flush();
    // A run that ends before the report is whole does not leave it behind.
    m_Report.Create(path);
    char date[64] = "";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (::gmtime_r(&now, &utc))
        ::asctime_r(&utc, date);
    m_ReportStream << "<?xml version=\"1.0\"?>\n";
    m_ReportStream << "<" << m_ReportName << " sourceFile=\"" << XmlAttributeValue(m_Options->Filename()) << "\"\n";
    m_ReportStream << "                date=\"" << date << "\">\n";
    m_ReportStream << "  <Verifier version=\"" VERIFIER_VERSION "\"/>\n";
    m_ReportStream << "  <Verifier build=\"" VERIFIER_BUILD "\"/>\n" << std::endl;
    m_ReportStream << "  <ConfigurationOptions>\n";
    m_ReportStream << "    <configurationFile>" << ElementText(m_Options->m_ConfigFile) << "</configurationFile>\n";
    m_ReportStream << "    <SourceDirectory>" << ElementText(m_Options->StreamDirectory()) << "</SourceDirectory>\n";
    m_ReportStream << "    <outputDirectory>" << ElementText(m_Options->OutputDirectory()) << "</outputDirectory>\n";
    m_ReportStream << "    <schemaDirectory>" << ElementText(m_Options->SchemaDirectory()) << "</schemaDirectory>\n";
    m_ReportStream << "  </ConfigurationOptions>\n" << std::endl;
    m_Report.Check();
}

void MPDAnalyzer::CreateResultsXmlSchema()
{
    if (!m_Report.IsOpen())
        return;
    m_ReportStream << "  <Schemas>\n";
    for (const auto& [name, digest] : FileProperties::GlobalFileProperties().m_SchemaSHA1s)
        m_ReportStream << "    <Schema SHA1=\"" << digest << "\">" << ElementText(name) << "</Schema>\n";
    m_ReportStream << "  </Schemas>" << std::endl;
    m_Report.Check();
}

MPDAnalyzer::MPDErrors* MPDAnalyzer::TakeSection(const MediaFileInfo& info, bool listed, bool shown)
{
    MPDErrors* section = TakeSection(std::string(), listed, shown);
    section->m_File = &info;
    return section;
}

std::string MPDAnalyzer::SectionName(const MPDErrors& section) const
{
    return section.m_File ? MediaPath(*section.m_File) : section.m_Name;
}

MPDAnalyzer::MPDErrors* MPDAnalyzer::TakeSection(const std::string& name, bool listed, bool shown)
{
    MPDErrors* section = new MPDErrors;
    section->m_Name = name;
    section->m_ListFindings = listed;
    if (listed && shown)
        SummarizeErrors(section->m_WarningSummary, section->m_ErrorSummary);
    else if (listed)
        OutputErrors(section->m_WarningSummary, section->m_ErrorSummary);
    FileProperties& registry = FileProperties::GlobalFileProperties();
    section->m_ErrorCount = registry.m_ErrorCount;
    section->m_WarningCount = registry.m_WarningCount;
    registry.ClearFindingCounts();
    m_ErrorTotal += section->m_ErrorCount;
    m_WarningTotal += section->m_WarningCount;
    // A section whose findings are not listed keeps their counts only: a
    // media file's findings are in its own container report, and a
    // presentation names thousands of files.
    if (listed)
        section->m_Errors.swap(m_Errors);
    m_Errors.clear();
    return section;
}

void MPDAnalyzer::CaptureMPDXmlErrors(std::vector<Error>& errors, const std::string& name)
{
    for (const Error& error : errors)
        AddError(error);
    delete m_MPDErrors;
    m_MPDErrors = TakeSection(name, true);
}

void MPDAnalyzer::CaptureMediaAllErrors()
{
    delete m_MediaAllErrors;
    m_MediaAllErrors = TakeSection("ALL", true);
}

void MPDAnalyzer::LoadSection(const MPDErrors& section)
{
    m_Errors = section.m_Errors;
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.m_ErrorCount = section.m_ErrorCount;
    registry.m_WarningCount = section.m_WarningCount;
}

void MPDAnalyzer::CreateResultsXmlMPDErrors()
{
    if (!m_MPDErrors)
        return;
    LoadSection(*m_MPDErrors);
    CreateResultsXmlErrors(m_MPDErrors->m_Name, "MPD", m_MPDErrors->m_WarningSummary, m_MPDErrors->m_ErrorSummary,
                           m_MPDErrors->m_ListFindings, 0);
}

void MPDAnalyzer::CreateResultsXmlMediaAllErrors()
{
    if (!m_MediaAllErrors)
        return;
    LoadSection(*m_MediaAllErrors);
    CreateResultsXmlErrors(m_MediaAllErrors->m_Name, "MediaAll", m_MediaAllErrors->m_WarningSummary,
                           m_MediaAllErrors->m_ErrorSummary, m_MediaAllErrors->m_ListFindings, 0);
}

void MPDAnalyzer::WriteMediaSection(MPDErrors* section)
{
    // Media sections show their counts only; their findings are in the
    // container report of each file. The section of a file that made none
    // lists them. Each is written as it is taken, right after the list of
    // the media files and those before it: a presentation of hundreds of
    // thousands of segments does not keep one for each to the end.
    const std::unique_ptr<MPDErrors> written(section);
    m_Errors.swap(section->m_Errors);
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.m_ErrorCount = section->m_ErrorCount;
    registry.m_WarningCount = section->m_WarningCount;
    CreateResultsXmlErrors(SectionName(*section), "Media", section->m_WarningSummary, section->m_ErrorSummary,
                           section->m_ListFindings, 0);
    // As TakeSection left them for the next file.
    registry.m_ErrorCount = 0;
    registry.m_WarningCount = 0;
    m_Errors.clear();
    ++m_MediaSectionsWritten;
}

void MPDAnalyzer::CreateResultsXmlMediaFileNames(int expected, int actual)
{
    if (!m_Report.IsOpen())
        return;
    m_ReportStream << "\n  <MediaFileList expectedCount=\"" << expected << "\" actualCount=\"" << actual << "\">";
    if (m_Errors.empty()) {
        m_ReportStream << std::endl;
    } else {
        // The search's findings are shown on the console and counted one by
        // one, as the counters hold them and the run's totals have them.
        ErrorCountMap errors;
        ErrorCountMap warnings;
        OutputErrors(warnings, errors);
        CreateResultsXmlErrors("none", "MediaFileError", warnings, errors, true, 2);
    }
    for (const MediaFileInfo* info : m_MediaFiles)
        m_ReportStream << "    <MediaFile>" << ElementText(MediaPath(*info)) << "</MediaFile>\n";
    m_ReportStream << "  </MediaFileList>\n" << std::endl;
    m_Report.Check();
}

void MPDAnalyzer::CreateResultsXmlErrors(std::string fileName, std::string elementName, ErrorCountMap& warnings,
                                         ErrorCountMap& errors, bool listFindings, unsigned indent)
{
    if (!m_Report.IsOpen())
        return;
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    if (fileName.empty() && registry.m_ErrorCount == 0 && registry.m_WarningCount == 0)
        return;
    const std::string prefix(indent, ' ');
    std::ostream& out = m_ReportStream;
    out << std::endl;
    out << prefix << "  <" << elementName << " file=\"" << XmlAttributeValue(fileName) << "\">\n";
    out << prefix << "    <ErrorCount>" << registry.m_ErrorCount << "</ErrorCount>\n";
    out << prefix << "    <WarningCount>" << registry.m_WarningCount << "</WarningCount>\n";
    const struct {
        ErrorCountMap& m_Summary;
        const char* m_Open;
        const char* m_Entry;
        const char* m_Close;
    } summaries[] = {
        {errors, "    <ErrorSummary>\n", "      <Error code=\"", "    </ErrorSummary>\n"},
        {warnings, "    <WarningSummary>\n", "      <Warning code=\"", "    </WarningSummary>\n"},
    };
    for (const auto& summary : summaries) {
        if (summary.m_Summary.empty())
            continue;
        out << std::endl << prefix << summary.m_Open;
        for (const auto& [error, count] : summary.m_Summary)
            out << prefix << summary.m_Entry << XmlAttributeValue(error.SourceToStr()) << "." << error.Id() << "\""
                << prefix << " count=\"" << count << "\"/>\n";
        out << prefix << summary.m_Close;
    }
    if (listFindings && (!errors.empty() || !warnings.empty())) {
        out << std::endl;
        PrintErrorXml(this, out, int(indent + 2) / 2);
    }
    out << prefix << "  </" << elementName << ">" << std::endl;
    m_Report.Check();
}

void MPDAnalyzer::CreateResultsXmlFooter()
{
    if (!m_Report.IsOpen())
        return;
    m_ReportStream << "</" << m_ReportName << ">\n";
    m_Report.Close();
    // A report of files that changed under the analysis describes none of them.
    BitReader::CheckInputs();
    if (m_MPDDigest) {
        // An edited copy renamed over the MPD (as an editor, sed -i or a
        // packager's update of a live MPD leaves it) is another document,
        // whatever the file parsed still holds.
        if (!NameLeadsTo(m_MPDFileName, m_MPDDigest->Descriptor()))
            BitReader::InputChangedFailure(m_MPDFileName);
        m_MPDDigest->CheckUnchanged();
    }
    m_Report.Commit();
    OutputFile::KeepCommitted();
}
