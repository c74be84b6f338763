#pragma once

// The tests' MPD documents validated as the MPD entry point validates them,
// against the small schemas of MpdDocument.h:
//
//   test::TempDir dir;
//   test::WriteMpdSchemas(dir.Path());
//   XmlAnalyzer xml(nullptr, dir.Path().c_str());
//   xml.ValidateMediaPresentationDescFile(mpd.c_str());

#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "package/MPDMetadata.h"
#include "support/MetadataSchemas.h"
#include "support/MpdDocument.h"
#include "support/TempDir.h"
#include "xml/XmlAnalyzer.h"

namespace test {

// Deletes the records an MPD left in FileProperties (nothing else does: they
// are meant to outlive every reset of a run).
inline void ClearMpdRecords()
{
    DeleteMPDRecords(FileProperties::GlobalFileProperties().m_MPDPeriods);
    FileProperties::GlobalFileProperties().m_AdaptationSetGroups.clear();
}

// Every media file record in document order.
inline std::vector<const MPDTrackMetadata*> MpdTracks()
{
    std::vector<const MPDTrackMetadata*> tracks;
    for (const MPDPeriodMetadata* period : FileProperties::GlobalFileProperties().m_MPDPeriods)
        for (const MPDAdaptationSetMetadata* set : period->m_AdaptationSets)
            for (const MPDTrackMetadata* track : set->m_Tracks)
                tracks.push_back(track);
    return tracks;
}

// Validates MPD documents against the test schemas as the MPD mode does,
// each in a fresh XML analyzer, with the records of the last one kept.
class MpdCheck {
public:
    MpdCheck()
    {
        WriteMpdSchemas(m_Directory.Path());
        ClearMpdRecords();
    }
    ~MpdCheck() { ClearMpdRecords(); }

    // The findings, or "fatal" first when the entry point returned false.
    std::vector<std::string> Run(const std::string& document)
    {
        ClearMpdRecords();
        WriteTextFile(DocumentPath(), document);
        XmlAnalyzer xml(nullptr, m_Directory.Path().c_str());
        const bool parsed = xml.ValidateMediaPresentationDescFile(DocumentPath().c_str());
        std::vector<std::string> findings = MarkedFindingTexts(xml.m_ErrorHandler.Errors());
        if (!parsed)
            findings.insert(findings.begin(), "fatal");
        return findings;
    }
    // The file names of the records of the last run.
    std::vector<std::string> FileNames() const
    {
        std::vector<std::string> names;
        for (const MPDTrackMetadata* track : MpdTracks())
            names.push_back(track->m_FileName);
        return names;
    }
    // Their initialization segment names.
    std::vector<std::string> InitSegmentNames() const
    {
        std::vector<std::string> names;
        for (const MPDTrackMetadata* track : MpdTracks())
            names.push_back(track->m_InitSegmentName);
        return names;
    }

    const std::string& SchemaDirectory() const { return m_Directory.Path(); }
    std::string DocumentPath() const { return m_Directory.File("manifest.mpd"); }

private:
    TempDir m_Directory;
};

}  // namespace test
