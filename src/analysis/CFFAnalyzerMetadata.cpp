// The container's metadata documents: the required and the optional metadata
// written out of their 'xml ' boxes and validated, and the subtitle-metadata
// files of the package mode.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/CFFAnalyzer.h"
#include "boxes/XmlBox.h"
#include "core/ConfigOptions.h"
#include "core/Console.h"
#include "core/FileProperties.h"
#include "core/OutputFile.h"
#include "core/RunFailure.h"
#include "core/SubtitleAnalyzerTrackMetadata.h"
#include "core/Utilities.h"
#include "video/VideoFrameRateCalculator.h"
#include "xml/RequiredMetadataRecord.h"
#include "xml/XmlAnalyzer.h"

namespace {

const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');

}  // namespace

void CFFAnalyzer::AddXmlFindings(XmlAnalyzer& xml)
{
    for (const Error& error : xml.m_ErrorHandler.Errors())
        AddError(error);
}

XmlBox* CFFAnalyzer::MetadataDocumentBox(bool required) const
{
    const uint32_t top = required ? fourCC('m', 'o', 'o', 'v') : fourCC('m', 'e', 't', 'a');
    for (Parsable* child : m_Children) {
        Box* box = BoxOf(child);
        if (box && box->IsBoxOfType(top))
            return dynamic_cast<XmlBox*>(box->FirstBoxInPath(required ? "meta.xml " : "xml "));
    }
    return nullptr;
}

bool CFFAnalyzer::ValidateXmlData()
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const std::string md = m_Options->SchemaMdName();
    const std::string mddece = m_Options->SchemaMddeceName();
    XmlAnalyzer xml(m_BitReader, m_Options->SchemaDirectory().c_str());
    // The documents validated are those written into the data directory,
    // this file's or the package's.
    xml.ReadWrittenDocuments(true);

    // A media file of a package: its required metadata is a document of the package.
    if (!m_RequiredMetadataFile.empty() && !(registry.m_FileKind & FILE_KIND_UVU)) {
        if (!m_SharedMetadata) {
            xml.ValidateRequiredMetadataFile(m_RequiredMetadataFile.c_str(), md.c_str(), mddece.c_str());
            AddXmlFindings(xml);
            return true;
        }
        if (!m_SharedMetadata->IsRead())
            xml.ReadRequiredMetadataFile(m_RequiredMetadataFile.c_str(), md.c_str(), mddece.c_str(), *m_SharedMetadata);
        for (const Error& error : m_SharedMetadata->ApplyToFile())
            AddError(error);
        return true;
    }

    for (const bool required : {true, false}) {
        const char* kind = required ? "Required" : "Optional";
        XmlBox* box = MetadataDocumentBox(required);
        if (!box) {
            if (required && (registry.m_FileKind & FILE_KIND_UVU))
                AddError(Error(FILE_SOURCE, 23, SEVERITY_ERROR, 0, nullptr));
            return false;
        }
        Console::Print("Validating %s metadata...\n\n", kind);
        const std::string path = m_DataDirectoryPath + "/" + kind + "Metadata.xml";
        OutputFile document;
        document.Create(path);
        box->ExtractXMLToFile(document);
        // The seek hands the written text to the system, so a full disk shows here.
        if (std::fseek(document.File(), 0, SEEK_SET) != 0)
            document.Fail(errno);
        if (!document.TryClose())
            document.Fail(document.WriteError());
        document.CommitCopy();
        if (required)
            xml.ValidateRequiredMetadataFile(path.c_str(), md.c_str(), mddece.c_str());
        else
            xml.ValidateOptionalMetadataFile(path.c_str(), md.c_str(), mddece.c_str());
        AddXmlFindings(xml);
    }
    return true;
}

void CFFAnalyzer::CreateSubtitleMetatdataXmlFile()
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    if (registry.m_FileKind & FILE_KIND_UVU)
        return;

    // The video track's decode time and that of every track after it, in the
    // video's timescale: a package media file holds one track, so this is the
    // video's duration. The sum is made wide and kept at the largest 32-bit
    // value rather than wrapped.
    uint64_t duration = 0;
    const auto video = registry.m_TrackDecodeTimes.find(registry.m_VideoTrackId);
    for (auto track = video; track != registry.m_TrackDecodeTimes.end(); ++track)
        duration = track->second > UINT64_MAX - duration ? UINT64_MAX : duration + track->second;
    const uint32_t documentDuration = duration > UINT32_MAX ? UINT32_MAX : uint32_t(duration);

    // The subtitle documents are checked against the video's frame rate as
    // the container mode takes it, from the timing of the first sequence
    // parameter set. Where the stream gives none, the rate that the movie
    // metadata declares stays.
    std::vector<Error> unknownRate;
    const uint32_t videoId = registry.m_VideoTrackId;
    const bool rateKnown = videoId != 0 && VideoFrameRateCalculator::SetVideoFrameRate(unknownRate, videoId);
    const uint64_t rateNumerator = rateKnown ? registry.m_FrameRateNumerators[videoId] : 0;
    const uint64_t rateDenominator = rateKnown ? registry.m_FrameRateDenominators[videoId] : 0;

    for (SubtitleAnalyzerTrackMetadata* record : registry.m_PackageSubtitleDescriptions) {
        if (!record)
            continue;
        OutputFile document;
        document.Create(record->m_FileName);
        std::ostream& out = document.Stream();
        record->m_TickRate = registry.m_MovieTimescale;
        if (rateKnown) {
            record->m_VideoTimescale = uint32_t(rateNumerator);
            record->m_VideoNumUnitsInTick = uint32_t(rateDenominator);
        }
        if (documentDuration != 0)
            record->m_DocumentDuration = documentDuration;

        out << "<?xml version =\"1.0\" encoding=\"utf-8\"?>\n"
            << "<MetadataSubtitleAnalyzer xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
            << "  <MediaProfile>ANY</MediaProfile>\n"
            << "  <TrackMetadata>\n"
            << "    <Track>\n"
            << "      <Format>" << (record->m_IsText ? "Text" : "Image") << "</Format>\n"
            << "      <TickRate>" << record->m_TickRate << "</TickRate>\n"
            << "      <VideoTimescale>" << record->m_VideoTimescale << "</VideoTimescale>\n"
            << "      <VideoNumUnitsInTick>" << record->m_VideoNumUnitsInTick << "</VideoNumUnitsInTick>\n"
            << "      <DocumentDuration>" << record->m_DocumentDuration << "</DocumentDuration>\n"
            << "    </Track>\n"
            << "  </TrackMetadata>\n"
            << "</MetadataSubtitleAnalyzer>\n";
        if (!document.TryClose())
            document.Fail(document.WriteError());
        document.Commit();
    }
}
