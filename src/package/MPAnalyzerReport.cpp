// The package report: the run's settings, the archive's members, the schemas
// used, the sections of the archive structure and of every presentation's
// XML documents, and one block per analysed media file. Plain text through an
// output stream, not signed; every value from the package, the command line
// or the file system is written so that it cannot break the document.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/Console.h"
#include "core/FileProperties.h"
#include "core/RunFailure.h"
#include "core/Utilities.h"
#include "core/Version.h"
#include "core/XmlText.h"
#include "package/MPAnalyzer.h"

namespace {

// The time as asctime writes it, its line feed included.
std::string AsciiUtcTime()
{
    const time_t now = std::time(nullptr);
    struct tm parts;
    char text[64] = "";
    if (!gmtime_r(&now, &parts) || !asctime_r(&parts, text))
        return std::string();
    return text;
}

// A line end: a line feed, and what was written goes to the file.
std::ostream& LineEnd(std::ostream& out)
{
    return out << "\n" << std::flush;
}

void WriteSummary(std::ostream& out, const std::string& prefix, const char* element, const char* entry,
                  const ErrorCountMap& counts)
{
    if (counts.empty())
        return;
    LineEnd(out);
    out << prefix << "    <" << element << ">\n";
    for (const auto& [error, count] : counts) {
        out << prefix << "      <" << entry << " code=\"" << XmlAttributeValue(error.SourceToStr()) << "." << error.Id()
            << "\"" << prefix << " count=\"" << count << "\"/>\n";
    }
    out << prefix << "    </" << element << ">\n";
}

}  // namespace

std::string MPAnalyzer::ReportPath() const
{
    // The package's own name: the options name each extracted member in turn.
    std::string base = m_PackageFileName;
    const size_t slash = base.rfind('/');
    if (slash != std::string::npos)
        base.erase(0, slash + 1);
    // The extension matched without regard to case; cut it where it stands.
    if (!m_PackageExtension.empty() && base.size() > m_PackageExtension.size())
        base.resize(base.size() - m_PackageExtension.size());
    // The dot before the extension comes back with the report's own.
    if (!base.empty() && base.back() == '.')
        base.pop_back();
    // Too long a path loses characters of the package's name, never of the
    // directory it goes into; the extension stays.
    return DataDirectoryFilePath(m_ReportName + "_", base, ".xml", MAX_REPORT_PATH);
}

void MPAnalyzer::CreateResultsXmlHeader()
{
    m_ReportPath = ReportPath();
    const std::string& path = m_ReportPath;
    Console::Print("Creating %s...\n", PrintableName(path).c_str());
    Console::Flush();
    // A run that ends before the report is whole does not leave it behind.
    m_ReportFile.Create(path);
    std::ostream& out = m_Report;
    out << "<?xml version=\"1.0\"?>\n";
    out << "<" << m_ReportName << " sourceFile=\"" << XmlAttributeValue(m_Options->Filename()) << "\"\n";
    out << "                date=\"" << XmlAttributeValue(AsciiUtcTime()) << "\">\n";
    out << "  <Verifier version=\"" VERIFIER_VERSION "\"/>\n";
    out << "  <Verifier build=\"" VERIFIER_BUILD "\"/>\n";
    out << "\n";
    out << "  <ConfigurationOptions>\n";
    out << "    <configurationFile>" << XmlAttributeValue(m_Options->m_ConfigFile) << "</configurationFile>\n";
    out << "    <SourceDirectory>" << XmlAttributeValue(m_Options->StreamDirectory()) << "</SourceDirectory>\n";
    out << "    <outputDirectory>" << XmlAttributeValue(m_Options->OutputDirectory()) << "</outputDirectory>\n";
    out << "    <schemaDirectory>" << XmlAttributeValue(m_Options->SchemaDirectory()) << "</schemaDirectory>\n";
    out << "  </ConfigurationOptions>\n";
    out << "\n";
    m_ReportFile.Check();
}

void MPAnalyzer::CreateResultsXmlSchema()
{
    if (!m_ReportFile.IsOpen())
        return;
    m_Report << "  <Schemas>\n";
    for (const auto& [name, digest] : FileProperties::GlobalFileProperties().m_SchemaSHA1s)
        m_Report << "    <Schema SHA1=\"" << XmlAttributeValue(digest) << "\">" << XmlAttributeValue(name) << "</Schema>\n";
    m_Report << "  </Schemas>";
    LineEnd(m_Report);
    m_ReportFile.Check();
}

void MPAnalyzer::WriteSectionBlock(MPErrors& section, bool listFindings, unsigned indent)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.m_ErrorCount = section.m_ErrorCount;
    registry.m_WarningCount = section.m_WarningCount;
    m_Errors = section.m_Errors;
    CreateResultsXmlErrors(section.m_Name, section.m_WarningSummary, section.m_ErrorSummary, listFindings, indent);
    m_Errors.clear();
    registry.m_ErrorCount = 0;
    registry.m_WarningCount = 0;
}

void MPAnalyzer::CreateResultsXmlPackageSection()
{
    if (!m_ReportFile.IsOpen())
        return;
    // The member list went before.
    m_ReportFile.Check();
    // The archive structure's findings belong to no document: their section
    // stands on its own, before the presentations.
    if (!m_PackageSection || m_PackageSection->m_Errors.empty())
        return;
    WriteSectionBlock(*m_PackageSection, true, 0);
}

void MPAnalyzer::CreateResultsXmlPackageErrors()
{
    if (!m_ReportFile.IsOpen())
        return;
    for (auto& [tag, sections] : m_PresentationSections) {
        bool opened = false;
        for (MPErrors* section : sections) {
            if (section->m_Errors.empty())
                continue;
            if (!opened) {
                LineEnd(m_Report);
                m_Report << "  <Presentation tag=\"" << XmlAttributeValue(tag) << "\">";
                LineEnd(m_Report);
                opened = true;
            }
            WriteSectionBlock(*section, true, 2);
        }
        if (opened) {
            m_Report << "  </Presentation>";
            LineEnd(m_Report);
        }
    }
    m_Errors.clear();
}

void MPAnalyzer::CreateResultsXmlMediaErrors()
{
    if (!m_ReportFile.IsOpen())
        return;
    for (MPErrors* section : m_MediaSections)
        WriteSectionBlock(*section, section->m_ListFindings, 0);
}

void MPAnalyzer::CreateResultsXmlErrors(std::string name, ErrorCountMap& warnings, ErrorCountMap& errors,
                                        bool listFindings, unsigned indent)
{
    if (!m_ReportFile.IsOpen())
        return;
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    if (name.empty() && registry.m_ErrorCount == 0 && registry.m_WarningCount == 0)
        return;
    const std::string prefix(indent, ' ');
    std::ostream& out = m_Report;
    LineEnd(out);
    out << prefix << "  <Media File=\"" << XmlAttributeValue(name) << "\">\n";
    out << prefix << "    <ErrorCount>" << registry.m_ErrorCount << "</ErrorCount>\n";
    out << prefix << "    <WarningCount>" << registry.m_WarningCount << "</WarningCount>\n";
    WriteSummary(out, prefix, "ErrorSummary", "Error", errors);
    WriteSummary(out, prefix, "WarningSummary", "Warning", warnings);
    if (listFindings) {
        LineEnd(out);
        PrintErrorXml(this, out, int(indent + 2) / 2);
    }
    out << prefix << "  </Media>";
    LineEnd(out);
    m_ReportFile.Check();
}

void MPAnalyzer::CreateResultsXmlFooter()
{
    if (!m_ReportFile.IsOpen())
        return;
    m_Report << "</" << m_ReportName << ">\n";
    m_ReportFile.Close();
    // A report of files that changed under the analysis describes none of them.
    BitReader::CheckInputs();
    CheckCopiedMembers();
    m_ReportFile.Commit();
    OutputFile::KeepCommitted();
}
