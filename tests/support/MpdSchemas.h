#pragma once

// Small schemas written for the tests of DASH presentation descriptions,
// under the names the MPD entry point loads ("xml.xsd", "xlink.xsd",
// "cenc.xsd", "DASH-MPD.xsd"). The MPD element takes any content laxly; its
// type attribute is typed, so that a document can break the schema:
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
#include "support/TempDir.h"
#include "xml/XmlAnalyzer.h"

namespace test {

constexpr const char* MPD_NAMESPACE = "urn:mpeg:dash:schema:mpd:2011";

inline void WriteMpdSchemas(const std::string& directory)
{
    WriteTextFile(directory + "/xml.xsd", R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="http://www.w3.org/XML/1998/namespace">
  <xs:attribute name="lang" type="xs:language"/>
</xs:schema>
)");
    WriteTextFile(directory + "/xlink.xsd", R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="http://www.w3.org/1999/xlink">
  <xs:attribute name="href" type="xs:anyURI"/>
</xs:schema>
)");
    WriteTextFile(directory + "/cenc.xsd", R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:mpeg:cenc:2013">
  <xs:attribute name="default_KID" type="xs:string"/>
  <xs:element name="pssh" type="xs:base64Binary"/>
</xs:schema>
)");
    WriteTextFile(directory + "/DASH-MPD.xsd", R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:mpeg:dash:schema:mpd:2011"
           xmlns="urn:mpeg:dash:schema:mpd:2011" elementFormDefault="qualified">
  <xs:simpleType name="PresentationType">
    <xs:restriction base="xs:string">
      <xs:enumeration value="static"/>
      <xs:enumeration value="dynamic"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:complexType name="MPDtype">
    <xs:sequence>
      <xs:any namespace="##any" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
    </xs:sequence>
    <xs:attribute name="type" type="PresentationType"/>
    <xs:anyAttribute processContents="lax"/>
  </xs:complexType>
  <xs:element name="MPD" type="MPDtype"/>
</xs:schema>
)");
}

// An MPD document: the declaration and an MPD element in the DASH namespace
// with the attributes and the body as given.
inline std::string MpdDocument(const std::string& attributes, const std::string& body)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MPD xmlns=\"") + MPD_NAMESPACE +
           "\" xmlns:cenc=\"urn:mpeg:cenc:2013\" " + attributes + ">\n" + body + "\n</MPD>\n";
}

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
