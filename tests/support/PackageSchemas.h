#pragma once

// Small schemas written for the tests of a media package's documents, under
// the file names the system loads: the table of contents, the presentation
// document and the manifest schema of the movie metadata (which also loads
// the metadata test schemas of MetadataSchemas.h). Each knows its root and
// takes any content below it laxly, and types a few attributes, so that a
// valid document passes and one that breaks them fails:
//
//   test::TempDir dir;
//   test::WritePackageSchemas(dir.Path());
//   XmlAnalyzer xml(nullptr, dir.Path().c_str());
//   xml.ValidatePresentationFile(doc.c_str());

#include <string>

#include "support/MetadataSchemas.h"

namespace test {

constexpr const char* TOC_SCHEMA = "ST-2053a-Media-Package-TableOfContents.xsd";
constexpr const char* PRESENTATION_SCHEMA = "ST-2053c-Media-Package-PresentationRef.xsd";
constexpr const char* MANIFEST_SCHEMA = "manifest-v1.0.xsd";
constexpr const char* PACKAGE_NAMESPACE = "urn:nivora:test:package";

inline std::string OpenRootSchema(const std::string& targetNamespace, const std::string& roots)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace=")" +
           targetNamespace + R"(" xmlns=")" + targetNamespace + R"(" elementFormDefault="qualified">
  <xs:complexType name="Open" mixed="true">
    <xs:sequence>
      <xs:any namespace="##any" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
    </xs:sequence>
    <xs:anyAttribute processContents="lax"/>
  </xs:complexType>
)" + roots + "</xs:schema>\n";
}

inline void WritePackageSchemas(const std::string& directory)
{
    WriteMetadataSchemas(directory);
    WriteTextFile(directory + "/" + TOC_SCHEMA,
                  OpenRootSchema(PACKAGE_NAMESPACE, R"(  <xs:element name="TableOfContents" type="Open"/>
  <xs:element name="PresentationRef" type="Open"/>
  <xs:element name="Presentation" type="Open"/>
)"));
    WriteTextFile(directory + "/" + PRESENTATION_SCHEMA,
                  OpenRootSchema(PACKAGE_NAMESPACE, R"(  <xs:element name="Presentation" type="Open"/>
  <xs:element name="PresentationRef" type="Open"/>
  <xs:element name="TableOfContents" type="Open"/>
)"));
    WriteTextFile(directory + "/" + MANIFEST_SCHEMA,
                  OpenRootSchema("urn:nivora:test:manifest", "  <xs:element name=\"Manifest\" type=\"Open\"/>\n"));
}

// A package document: the XML declaration and the root in the package test
// namespace, with the attributes and body as given.
inline std::string PackageDocument(const std::string& root, const std::string& attributes, const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " xmlns=\"" + PACKAGE_NAMESPACE + "\"" +
           (attributes.empty() ? "" : " " + attributes) + ">\n" + body + "</" + root + ">\n";
}

}  // namespace test
