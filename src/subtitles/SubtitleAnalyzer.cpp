/*
 * Checks the subtitle documents that an XML description lists and writes one XML report of the
 * findings. Analyze validates the description, gives the track records a media profile, runs
 * ValidateSubtitles once or twice, and only then writes the report, whose header needs the totals.
 * The global FileProperties registry carries the records, the current profile and the finding
 * counts between these steps. CloseSection ends each stage by moving its findings and counts into
 * a section, and Analyze later loads the sections back one at a time for printing.
 */
#include "subtitles/SubtitleAnalyzer.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "core/ConfigOptions.h"
#include "core/ConfinedDirectory.h"
#include "core/Console.h"
#include "core/FileProperties.h"
#include "core/MediaProfiles.h"
#include "core/BitReader.h"
#include "core/RegularFile.h"
#include "core/RunFailure.h"
#include "core/Utilities.h"
#include "core/Version.h"
#include "core/XmlText.h"
#include "subtitles/FreeTypeWrapper.h"
#include "subtitles/SubtitleError.h"
#include "subtitles/TimingModel.h"
#include "xml/XmlAnalyzer.h"

namespace {

const uint32_t CMPF_SOURCE = fourCC('C', 'M', 'P', 'F');
const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');
const uint32_t SUBA_SOURCE = fourCC('S', 'U', 'B', 'A');

// A frame size and the profile it stands for. Analyze looks for an exact match of both sides, so
// 1280 by 720 is HD while 1280 by 718 matches no row.
struct ImageSize {
    uint32_t m_Width;
    uint32_t m_Height;
    MediaProfiles::MEDIA_PROFILE m_Profile;
};

// clang-format off
constexpr ImageSize IMAGE_SIZES[] = {
    {640,  480,  MediaProfiles::SD_MEDIA_PROFILE},
    {854,  480,  MediaProfiles::SD_MEDIA_PROFILE},
    {1280, 720,  MediaProfiles::HD_MEDIA_PROFILE},
    {1920, 1080, MediaProfiles::HD_MEDIA_PROFILE},
};
// clang-format on

std::string Text(const std::string& value)
{
    return XmlAttributeValue(value);
}

// A path without a slash is returned whole, and one that ends in a slash gives an empty name.
std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes nothing when there are no counts. The section name is put before the element name, so SD
// and ErrorSummary make SDErrorSummary.
void WriteSummary(std::ostream& out, const std::string& name, const char* element, const char* entry,
                  const ErrorCountMap& counts)
{
    if (counts.empty())
        return;
    out << "\n" << std::flush;
    out << "    <" << name << element << ">\n";
    for (const auto& item : counts) {
        out << "      <" << entry << " code=\"" << Text(item.first.SourceToStr()) << "." << item.first.Id()
            << "\" count=\"" << item.second << "\"/>\n";
    }
    out << "    </" << name << element << ">\n";
}

}  // namespace

SubtitleAnalyzer::SubtitleAnalyzer(ConfigOptions& options) : Analyzer(options, "subtitleAnalyzer", nullptr) {}

SubtitleAnalyzer::~SubtitleAnalyzer() = default;

// Findings collected by helper objects go through AddError one by one, like the analyzer's own, so
// call this before the helper that holds them is destroyed.
void SubtitleAnalyzer::TakeFindings(const std::vector<Error>& findings)
{
    for (const Error& error : findings)
        AddError(error);
}

// Returns -1 only when the data directory cannot be created, in which case no report is written.
// Findings do not change the result: a run that ends with errors in its report still returns 0.
int SubtitleAnalyzer::Analyze()
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    ConfigOptions& options = *m_Options;
    if (!CreateDataDirectory("xml")) {
        PrintErrors(this, Console::Out(), true);
        return -1;
    }
    // A wrong extension is only a finding; the description is still read.
    if (!VerifyFileExtension("xml"))
        AddError(Error(FILE_SOURCE, 1, SEVERITY_ERROR, NO_OFFSET, nullptr));

    {
        // This validator serves the description alone and ends with the block, so its findings are
        // taken out before the closing brace.
        XmlAnalyzer xml(nullptr, options.SchemaDirectory().c_str());
        const std::string path = CreateFullFilePath(options.Filename(), options.StreamDirectory());
        registry.m_SubtitleDescriptionDirectory = options.StreamDirectory();
        xml.ValidateSubtitleAnalyzerInputFile(path.c_str());
        TakeFindings(xml.m_ErrorHandler.m_Errors);
    }

    // A reference, not a copy: the profiles assigned below are what ValidateSubtitles reads from
    // the same records.
    std::vector<SubtitleAnalyzerTrackMetadata*>& records = registry.m_SubtitleTrackDescriptions;
    // Without a given profile the documents are checked in two passes, first SD and then HD. Each
    // record needs a profile of its own, because a pass validates only the records whose profile
    // equals the registry's.
    if (registry.m_MediaProfile == MediaProfiles::UNK_MEDIA_PROFILE) {
        m_CheckBothProfiles = true;
        registry.m_MediaProfile = MediaProfiles::SD_MEDIA_PROFILE;
        for (SubtitleAnalyzerTrackMetadata* record : records) {
            if (record->m_IsText) {
                // A text track that states no size at all is given 1920 by 1080 and starts in the
                // SD pass.
                if (record->m_VideoWidth == 0 && record->m_VideoHeight == 0) {
                    record->m_MediaProfile = MediaProfiles::SD_MEDIA_PROFILE;
                    record->m_VideoWidth = 1920;
                    record->m_VideoHeight = 1080;
                }
                continue;
            }
            // An image track belongs to the one profile that its size matches, so it is validated
            // in a single pass.
            bool sized = false;
            for (const ImageSize& size : IMAGE_SIZES) {
                if (record->m_VideoWidth != 0 && record->m_VideoHeight != 0 && record->m_VideoWidth == size.m_Width &&
                    record->m_VideoHeight == size.m_Height) {
                    record->m_MediaProfile = size.m_Profile;
                    sized = true;
                    break;
                }
            }
            if (!sized) {
                AddError(Error(SUBA_SOURCE, 1, SEVERITY_ERROR, 0, "track: %s, track ID: %u, width:%u, height:%u",
                               record->m_FileName.c_str(), unsigned(record->m_TrackReference),
                               unsigned(record->m_VideoWidth), unsigned(record->m_VideoHeight)));
            }
        }
        // Puts the findings made so far in a section of their own, so that the SD section holds
        // only those of the first pass.
        CloseSection("File");
    } else {
        // With a known profile every record takes it, and one pass covers them all. The findings
        // on the description stay in m_Errors and end up in the same unnamed section as those on
        // the documents.
        for (SubtitleAnalyzerTrackMetadata* record : records)
            record->m_MediaProfile = registry.m_MediaProfile;
    }

    registry.m_HaveSubtitleDescriptions = true;
    ValidateSubtitles();
    CloseSection(m_CheckBothProfiles ? "SD" : "");
    if (m_CheckBothProfiles) {
        // Text tracks are checked again under HD. Image tracks keep the profile found from their
        // size, so the second pass does not validate the SD ones again.
        for (SubtitleAnalyzerTrackMetadata* record : records) {
            if (record->m_IsText)
                record->m_MediaProfile = MediaProfiles::HD_MEDIA_PROFILE;
        }
        // This must come before the second pass, which picks its records by this value.
        registry.m_MediaProfile = MediaProfiles::HD_MEDIA_PROFILE;
        ValidateSubtitles();
        CloseSection("HD");
    }

    // All passes must be closed by now, as the header states the totals and the compliance
    // verdict.
    CreateResultsXmlHeader();
    // Each section's findings are written once: they are moved, not copied.
    for (const std::unique_ptr<SubtitleErrorList>& section : m_Sections) {
        // CreateResultsXmlErrors takes the counts from the registry, and the findings are printed
        // from this analyzer, so each section is put back in both places before the call.
        m_Errors = std::move(section->m_Errors);
        registry.m_ErrorCount = section->m_ErrorCount;
        registry.m_WarningCount = section->m_WarningCount;
        CreateResultsXmlErrors(section->m_Name, section->m_WarningSummary, section->m_ErrorSummary);
    }
    CreateResultsXmlFooter();

    Console::Print("\nAnalysis complete. Found %u errors and %u warnings.\n\n", m_TotalErrors, m_TotalWarnings);
    return 0;
}

// The order matters: the summaries are made while m_Errors still holds the findings, and the
// counts are saved before the registry is cleared. The next stage then starts from zero, and the
// totals add up over all sections.
void SubtitleAnalyzer::CloseSection(const std::string& name)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    m_Sections.emplace_back(new SubtitleErrorList());
    SubtitleErrorList& section = *m_Sections.back();
    section.m_Name = name;
    OutputErrors(section.m_WarningSummary, section.m_ErrorSummary);
    section.m_Errors.swap(m_Errors);
    section.m_ErrorCount = registry.m_ErrorCount;
    section.m_WarningCount = registry.m_WarningCount;
    registry.ClearFindingCounts();
    m_TotalErrors += section.m_ErrorCount;
    m_TotalWarnings += section.m_WarningCount;
    m_Errors.clear();
}

// Makes one pass for the registry's current profile. Failures become findings and the loop goes on
// to the next record, so one bad document does not keep the rest from being checked.
bool SubtitleAnalyzer::ValidateSubtitles()
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    ConfigOptions& options = *m_Options;
    for (SubtitleAnalyzerTrackMetadata* record : registry.m_SubtitleTrackDescriptions) {
        // The registry points at the record being worked on during the pass and is reset to null
        // after the loop.
        registry.m_CurrentSubtitleDescription = record;
        // A record that names no document (its name was refused, empty or
        // missing) has its finding from the description; the directory
        // itself is no document to look up in its place.
        if (record->m_FileName.empty())
            continue;
        const std::string path = CreateFullFilePath(record->m_FileName, options.StreamDirectory());
        // A document is read only inside the description's directory, and
        // both of its parses read the file opened and checked here.
        std::string reason;
        bool outside = false;
        uint64_t size = 0;
        // Once the document is open, each continue below and the end of the loop body must close
        // it, or a long list of tracks would use up the descriptors.
        const int document = OpenConfinedFile(options.StreamDirectory(), path, reason, outside, &size);
        if (outside) {
            // The profile test keeps an image track's finding out of the other profile's section,
            // since both passes reach this point.
            if (record->m_MediaProfile == registry.m_MediaProfile)
                AddError(Error(CMPF_SOURCE, 11, SEVERITY_ERROR, 0,
                               "subtitle document leads outside the description's directory: %s",
                               record->m_FileName.c_str()));
            continue;
        }
        if (document < 0) {
            // No descriptor left is a want of the run's, not a fault of the document.
            BitReader::CheckOpenFailure(path, reason);
            Console::Print("Unable to open subtitle document %s!!  No validation done\n", PrintableName(path).c_str());
            // A document that cannot be read is not verified: the report must not call it compliant.
            if (record->m_MediaProfile == registry.m_MediaProfile)
                AddError(Error(FILE_SOURCE, 1, SEVERITY_ERROR, 0, "subtitle document cannot be read: %s",
                               PathFailure(path, reason).c_str()));
            continue;
        }
        // A record of another profile is left to the pass for that profile, if there is one.
        if (record->m_MediaProfile != registry.m_MediaProfile) {
            ::close(document);
            continue;
        }
        if (size > MAX_DOCUMENT_SIZE) {
            ::close(document);
            AddError(DocumentTooLarge(path, size));
            continue;
        }

        // The model's own findings (the fonts it loads) are counted like
        // those of the document.
        if (!m_Fonts)
            m_Fonts.reset(new FreeTypeWrapper(options, m_FontFindings));
        // A new list for each document, so that no finding is taken twice. It is declared before
        // the model that is given it and therefore outlives it.
        std::vector<Error> modelFindings;
        TimingModel model(modelFindings, *m_Fonts);
        model.m_IsLastDocument = true;
        model.m_DocumentDuration = record->m_DocumentDuration;
        XmlAnalyzer xml(nullptr, options.SchemaDirectory().c_str());
        // The validator is new for each document, but m_Grammars is a member, so the same one is
        // handed on across documents and passes.
        xml.ShareGrammars(&m_Grammars);
        // The descriptor must be handed over before ValidateSubtitleFile and stay open until that
        // call returns.
        xml.ReadDocumentsFrom(document);
        Console::Print("Analyzing subtitle file %s\n", PrintableName(record->m_FileName).c_str());
        Console::Flush();
        xml.ValidateSubtitleFile(path.c_str(), nullptr, record->m_ImageFiles, model, record->m_IsText);
        ::close(document);
        // The model's findings are added ahead of those from the XML validation.
        TakeFindings(modelFindings);
        TakeFindings(xml.m_ErrorHandler.m_Errors);
    }
    registry.m_CurrentSubtitleDescription = nullptr;
    return true;
}

// The name is cut at its last .xml together with whatever follows: in/movie.xml gives movie, and
// movie.xml.bak gives movie too. A name without .xml is used whole.
std::string SubtitleAnalyzer::ReportPath() const
{
    // Only the report's own name is shortened: the data directory is where
    // it must go, whatever its length.
    std::string name = BaseName(m_Options->Filename());
    const size_t extension = name.rfind(".xml");
    if (extension != std::string::npos)
        name.resize(extension);
    return DataDirectoryFilePath("SubtitleReport_", name, ".xml");
}

void SubtitleAnalyzer::CreateResultsXmlHeader()
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    ConfigOptions& options = *m_Options;
    m_ReportPath = ReportPath();
    const std::string& path = m_ReportPath;
    Console::Print("Creating %s...\n", PrintableName(path).c_str());
    Console::Flush();
    // A run that ends before the report is whole does not leave it behind.
    m_Report.Create(path);
    const time_t now = std::time(nullptr);
    struct tm parts;
    // asctime_r ends its text with a newline, and the starting value is that newline alone, which
    // remains if the time cannot be converted. The time is in UTC.
    char date[64] = "\n";
    if (gmtime_r(&now, &parts))
        asctime_r(&parts, date);

    std::ostream& out = m_ReportStream;
    out << "<?xml version=\"1.0\"?>\n";
    out << "<SubtitleReport sourceFile=\"" << Text(options.Filename()) << "\"\n";
    out << "                date=\"" << date << "\">\n";
    out << "  <Verifier version=\"" VERIFIER_VERSION "\"/>\n";
    out << "  <Verifier build=\"" VERIFIER_BUILD "\"/>\n";
    // Warnings do not affect the verdict; a single error in any section makes it NO.
    out << "  <Compliant>" << (m_TotalErrors == 0 ? "YES" : "NO") << "</Compliant>\n" << std::endl;
    // The totals are written only when there are several sections; a single section already shows
    // the same counts.
    if (m_CheckBothProfiles) {
        out << "  <ErrorCountTotals>\n";
        out << "    <ErrorCount>" << m_TotalErrors << "</ErrorCount>\n";
        out << "    <WarningCount>" << m_TotalWarnings << "</WarningCount>\n";
        out << "  </ErrorCountTotals>\n";
    }
    out << "  <ConfigurationOptions>\n";
    out << "    <configurationFile>" << Text(options.m_ConfigFile) << "</configurationFile>\n";
    out << "    <SourceDirectory>" << Text(options.StreamDirectory()) << "</SourceDirectory>\n";
    out << "    <outputDirectory>" << Text(options.OutputDirectory()) << "</outputDirectory>\n";
    out << "    <schemaDirectory>" << Text(options.SchemaDirectory()) << "</schemaDirectory>\n";
    out << "  </ConfigurationOptions>\n" << std::endl;
    out << "  <Schemas>\n";
    for (const auto& schema : registry.m_SchemaSHA1s)
        out << "    <Schema SHA1=\"" << Text(schema.second) << "\">" << Text(schema.first) << "</Schema>\n";
    out << "  </Schemas>\n" << std::endl;
    m_Report.Check();
}

// The name becomes a prefix of the element names: SD gives SDMessages and SDErrorCount, while an
// empty name gives plain Messages. The counts come from the registry, so the caller must load the
// section's counts there first.
void SubtitleAnalyzer::CreateResultsXmlErrors(const std::string& name, const ErrorCountMap& warnings,
                                              const ErrorCountMap& errors)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    if (!m_Report.IsOpen())
        return;
    // An unnamed section without findings is left out, whereas the File, SD and HD sections appear
    // even with zero counts.
    if (name.empty() && registry.m_WarningCount == 0 && registry.m_ErrorCount == 0)
        return;
    std::ostream& out = m_ReportStream;
    out << std::endl;
    out << "  <" << name << "Messages>\n";
    out << "    <" << name << "WarningCount>" << registry.m_WarningCount << "</" << name << "WarningCount>\n";
    out << "    <" << name << "ErrorCount>" << registry.m_ErrorCount << "</" << name << "ErrorCount>\n";
    WriteSummary(out, name, "WarningSummary", "Warning", warnings);
    WriteSummary(out, name, "ErrorSummary", "Error", errors);
    PrintErrorXml(this, out, 2);
    out << "  </" << name << "Messages>\n";
    m_Report.Check();
}

// Closes the root element that the header opened, so it must come after the last section. Finish
// follows the closing tag because the report is whole only then.
bool SubtitleAnalyzer::CreateResultsXmlFooter()
{
    if (!m_Report.IsOpen())
        return false;
    m_ReportStream << "</SubtitleReport>\n";
    m_Report.Finish();
    return true;
}
