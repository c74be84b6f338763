#pragma once

// Small schemas for DASH presentation descriptions, under the names the MPD
// entry point loads ("xml.xsd", "xlink.xsd", "cenc.xsd", "DASH-MPD.xsd"),
// and MPD documents in the DASH namespace. The MPD element takes any content
// laxly; its type attribute is typed, so that a document can break the
// schema. Needs nothing of the system: the tools write presentations with it.

#include <string>

#include "support/TempDir.h"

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

}  // namespace test
