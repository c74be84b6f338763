// The container report: what was verified, with which settings, what the file
// declares, and every finding; signed in place once written.

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <sstream>

#include "analysis/CFFAnalyzer.h"
#include "analysis/XMLSignature.h"
#include "boxes/Box.h"
#include "boxes/TrackBox.h"
#include "boxes/TrackHeaderBox.h"
#include "core/ConfigOptions.h"
#include "core/Console.h"
#include "core/FileProperties.h"
#include "core/OutputFile.h"
#include "core/RunFailure.h"
#include "core/Utilities.h"
#include "core/Version.h"
#include "core/XmlText.h"
#include "sampledesc/VisualSampleEntryBox.h"

namespace {

// Values come from the file and the command line: written so that they can
// never break the document.
std::string Text(const std::string& value)
{
    return XmlAttributeValue(value);
}

const char* YesNo(bool value)
{
    return value ? "YES" : "NO";
}

std::string FinalPathComponent(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string UtcDate()
{
    const time_t now = std::time(nullptr);
    struct tm parts;
    char text[64] = "";
    if (gmtime_r(&now, &parts) && asctime_r(&parts, text)) {
        const size_t length = std::strlen(text);
        if (length && text[length - 1] == '\n')
            text[length - 1] = '\0';
    }
    return text;
}

// The bytes of the report written so far: the stream hands each of them to
// the file's stdio stream as it is written.
uint64_t WrittenSoFar(OutputFile& report)
{
    const off_t at = ::ftello(report.File());
    if (at < 0) {
        const int error = errno;
        report.Fail(error);
    }
    return uint64_t(at);
}

void WriteSummary(std::ostream& out, const char* element, const char* entry, const ErrorCountMap& counts)
{
    if (counts.empty())
        return;
    out << "\n  <" << element << ">\n";
    for (const auto& item : counts) {
        out << "    <" << entry << " code=\"" << Text(item.first.SourceToStr()) << "." << item.first.Id()
            << "\" count=\"" << item.second << "\"/>\n";
    }
    out << "  </" << element << ">\n";
}

}  // namespace

bool CFFAnalyzer::CreateResultsXml(ErrorCountMap& warnings, ErrorCountMap& errors, const std::string& extension)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    ConfigOptions& options = *m_Options;

    std::string path = m_DataDirectoryPath + "/VerifierReport.xml";
    if (!options.m_AnalyzeMPFile && !options.m_AnalyzeMPDFileSet) {
        std::string base = FinalPathComponent(options.Filename());
        const std::string ending = "." + extension;
        if (base.size() >= ending.size() && base.compare(base.size() - ending.size(), ending.size(), ending) == 0)
            base.resize(base.size() - ending.size());
        path = DataDirectoryFilePath("VerifierReport_", base, ".xml");
    }

    Console::Print("Creating %s...\n", PrintableName(path).c_str());
    Console::Flush();
    // Written and signed under a name of its own, and given the report's
    // name only then: a file of that name is always a whole, signed report.
    OutputFile report;
    report.Create(path);
    std::ostream& out = report.Stream();

    std::string digest;
    CalcSourceSHA1(digest);
    // The report names the digest of the bytes its findings were read from:
    // it is made only when the input still holds them.
    CheckInputsUnchanged();
    const std::string date = UtcDate();

    out << "<?xml version=\"1.0\"?>\n";
    out << "<ZOVAzovezuvReport sourceFile=\"" << Text(options.Filename()) << "\"\n";
    out << "                   sourceSHA1=\"" << digest << "\"\n";
    out << "                   date=\"" << Text(date) << "\">\n";
    out << "  <Verifier version=\"" VERIFIER_VERSION "\"/>\n";
    out << "  <Verifier build=\"" VERIFIER_BUILD "\"/>\n";
    out << "  <Compliant>" << YesNo(registry.m_ErrorCount == 0) << "</Compliant>\n\n";

    out << "  <ConfigurationOptions>\n";
    out << "    <configurationFile>" << Text(options.m_ConfigFile) << "</configurationFile>\n";
    out << "    <streamDirectory>" << Text(options.StreamDirectory()) << "</streamDirectory>\n";
    out << "    <outputDirectory>" << Text(options.OutputDirectory()) << "</outputDirectory>\n";
    out << "    <schemaDirectory>" << Text(options.SchemaDirectory()) << "</schemaDirectory>\n";
    out << "    <XMLSchemaNames>" << Text(options.SchemaMdName()) << "," << Text(options.SchemaMddeceName())
        << "</XMLSchemaNames>\n";
    out << "    <defaultMessageLevel>" << ConfigOptions::MessageLevelToString(options.DefaultMessageLevel())
        << "</defaultMessageLevel>\n";
    out << "    <debugEnabled>" << YesNo(options.m_Debug) << "</debugEnabled>\n";
    out << "    <demultiplexTracks>" << YesNo(options.m_Demux) << "</demultiplexTracks>\n";
    out << "    <subtitleParsing>" << YesNo(options.m_AnalyzeSubtitles) << "</subtitleParsing>\n";
    out << "    <videoDTSBitrateValidation>" << YesNo(options.m_ValidateDTSBitrates)
        << "</videoDTSBitrateValidation>\n";
    out << "    <DCCState>" << (options.m_DCCState.empty() ? std::string("unknown") : Text(options.m_DCCState))
        << "</DCCState>\n";
    if (options.m_InitialCpbRemovalDelay != HRD_VALUE_NOT_SET)
        out << "    <initialCPBRemovalDelay>" << options.m_InitialCpbRemovalDelay << "</initialCPBRemovalDelay>\n";
    if (options.m_InitialCpbRemovalDelayOffset != HRD_VALUE_NOT_SET)
        out << "    <initialCPBRemovalDelayOffset>" << options.m_InitialCpbRemovalDelayOffset
            << "</initialCPBRemovalDelayOffset>\n";
    out << "    <cbrMode>" << YesNo(options.m_CbrMode) << "</cbrMode>\n";
    if (!options.m_DecryptionKeys.empty()) {
        out << "    <outputKeys>" << YesNo(options.m_PrintKeys) << "</outputKeys>\n";
        const char* block = options.m_PrintKeys ? "decryptionKeys" : "decryptionKeyIDs";
        out << "    <" << block << ">\n";
        std::string value;
        for (const auto& key : options.m_DecryptionKeys) {
            if (options.m_PrintKeys)
                key.second.FormatString(value);
            else
                value = "**redacted**";
            out << "      <key KID=\"" << Text(key.first) << "\" value=\"" << value << "\"/>\n";
        }
        out << "    </" << block << ">\n";
    }
    out << "  </ConfigurationOptions>\n\n";

    out << "  <APID>" << Text(registry.m_APID) << "</APID>\n\n";
    out << "  <Profile>" << Text(registry.ProfileToString()) << "</Profile>\n\n";
    out << "  <MetadataContentID>" << Text(registry.m_ContentId) << "</MetadataContentID>\n\n";
    out << "  <BaseLocation>" << Text(registry.m_BaseLocation) << "</BaseLocation>\n\n";

    out << "  <Tracks>\n";
    WriteTracks(out);
    out << "  </Tracks>\n\n";

    out << "  <Schemas>\n";
    for (const auto& schema : registry.m_SchemaSHA1s)
        out << "    <Schema SHA1=\"" << Text(schema.second) << "\">" << Text(schema.first) << "</Schema>\n";
    out << "  </Schemas>\n\n";

    out << "  <ErrorCount>" << registry.m_ErrorCount << "</ErrorCount>\n";
    out << "  <WarningCount>" << registry.m_WarningCount << "</WarningCount>\n";
    WriteSummary(out, "WarningSummary", "Warning", warnings);
    WriteSummary(out, "ErrorSummary", "Error", errors);
    // The findings are signed as they are written, not read back: their
    // text is most of a long report, and reading it back through the XML
    // parser cost several times what writing it did.
    out << "\n  <Messages>";
    XMLSignature::WrittenContent messages;
    messages.m_Begin = WrittenSoFar(report);
    out << "\n";
    PrintErrorXml(this, out, 2);
    out << "  ";
    messages.m_End = WrittenSoFar(report);
    out << "</Messages>\n";
    out << "</ZOVAzovezuvReport>\n";
    report.Close();
    messages.m_Canonical = [this](const std::function<void(const char*, size_t)>& sink) {
        sink("\n", 1);
        CanonicalErrorXml(this, sink, 2);
        sink("  ", 2);
    };

    Console::Print("Signing file...\n");
    Console::Flush();
    // An unsigned report, or one cut short while the signed text replaced it,
    // cannot stand as the verifier's report: the run fails without it. The
    // signing has said why in its one line: a signature that could not be
    // written is a failed write of the report, and a read of the report
    // that failed has ended the run as one of an output. The report is
    // signed where it was written, through the directory the run holds: a
    // data directory renamed away, and a link put in its place, would have
    // it sign a file of the report's name in the folder linked to.
    if (!XMLSignature::Sign(report.ReadBack(O_RDWR), path.c_str(), messages))
        report.FailReported();
    // A report of an input that changed under the analysis describes no file.
    CheckInputs();
    report.Commit();
    m_ReportMade = true;
    // The run's outputs were all made of the bytes the report names.
    OutputFile::KeepCommitted();
    return true;
}

void CFFAnalyzer::WriteTracks(std::ostream& report)
{
    std::vector<Box*> tracks;
    FileProperties::GlobalFileProperties().GetTracks(tracks);
    std::stable_sort(tracks.begin(), tracks.end(), FileProperties::CompareTrakBoxesByTrackId);
    for (Box* track : tracks) {
        // A track box without a header has no ID to report it under.
        const TrackHeaderBox* header = dynamic_cast<const TrackHeaderBox*>(track->FirstChildOfType(fourCC('t', 'k', 'h', 'd')));
        if (header)
            PrintTrackInfo(header->m_TrackId, track, report);
    }
}

void CFFAnalyzer::PrintTrackInfo(uint32_t trackId, Box* track, std::ostream& report)
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    report << "    <Track id=\"" << trackId << "\"";
    const auto handler = registry.m_HandlerTypes.find(trackId);
    if (handler != registry.m_HandlerTypes.end()) {
        report << " type=\"" << Text(Box::BoxTypeToString(handler->second)) << "\"";
        if (handler->second == fourCC('s', 'o', 'u', 'n')) {
            const auto format = registry.m_AudioFormats.find(trackId);
            if (format != registry.m_AudioFormats.end())
                report << " format=\"" << Text(Box::BoxTypeToString(format->second)) << "\"";
            const auto channels = registry.m_MetadataAudioChannels.find(trackId);
            if (channels != registry.m_MetadataAudioChannels.end()) {
                std::ostringstream value;
                value.precision(1);
                value << channels->second;
                report << " channels=\"" << value.str() << "\"";
            }
        } else if (handler->second == fourCC('s', 'u', 'b', 't')) {
            const auto format = registry.m_MetadataSubtitleFormats.find(trackId);
            if (format != registry.m_MetadataSubtitleFormats.end())
                report << " format=\"" << Text(format->second) << "\"";
        } else if (handler->second == fourCC('v', 'i', 'd', 'e')) {
            WriteVideoSize(trackId, report);
        }
    }
    const TrackBox* trak = dynamic_cast<const TrackBox*>(track);
    report << " encrypted=\"" << (trak && trak->m_IsEncrypted ? "yes" : "no") << "\"/>\n";
}

void CFFAnalyzer::WriteVideoSize(uint32_t trackId, std::ostream& report)
{
    // The size comes from the track's visual sample entry; a video track
    // whose entry is missing or of another kind has none to report.
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    const auto entry = registry.m_SampleEntries.find(trackId);
    if (entry == registry.m_SampleEntries.end())
        return;
    const VisualSampleEntryBox* visual = dynamic_cast<const VisualSampleEntryBox*>(entry->second);
    if (!visual)
        return;
    report << " width=\"" << visual->m_Width << "\" height=\"" << visual->m_Height << "\"";
}
