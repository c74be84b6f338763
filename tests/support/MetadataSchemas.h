#pragma once

// Small schemas written for the tests of the metadata documents, under the
// file names the system loads by default ("md-v2.3.xsd" and
// "Mddece-2.1-draft-20150209.xsd"). They know the two roots, take any
// content below them laxly, and type a few elements, so that a valid document
// passes and a document that breaks them fails:
//
//   test::TempDir dir;
//   test::WriteMetadataSchemas(dir.Path());
//   XmlAnalyzer xml(nullptr, dir.Path().c_str());
//   xml.ValidateRequiredMetadataFile(doc.c_str(), test::MD_SCHEMA, test::MDDECE_SCHEMA);

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Error.h"
#include "support/TempDir.h"
#include "xml/XmlAnalyzer.h"

namespace test {

constexpr const char* MD_SCHEMA = "md-v2.3.xsd";
constexpr const char* MDDECE_SCHEMA = "Mddece-2.1-draft-20150209.xsd";
constexpr const char* METADATA_NAMESPACE = "urn:nivora:test:mddece";

inline const std::string& MdSchemaText()
{
    static const std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:nivora:test:md"
           xmlns:md="urn:nivora:test:md" elementFormDefault="qualified">
  <xs:simpleType name="ContentID-type">
    <xs:restriction base="xs:anyURI">
      <xs:minLength value="1"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="Channels-type">
    <xs:restriction base="xs:decimal"/>
  </xs:simpleType>
</xs:schema>
)";
    return text;
}

// Imports the md namespace by a web address, as published schemas do: the
// system must find the file of that name in the schema directory instead.
inline const std::string& MddeceSchemaText()
{
    static const std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:nivora:test:mddece"
           xmlns="urn:nivora:test:mddece" xmlns:md="urn:nivora:test:md" elementFormDefault="qualified">
  <xs:import namespace="urn:nivora:test:md" schemaLocation="http://www.movielabs.com/md/md/v2.3/md-v2.3.xsd"/>
  <xs:complexType name="Open" mixed="true">
    <xs:sequence>
      <xs:any namespace="##any" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
    </xs:sequence>
    <xs:anyAttribute processContents="lax"/>
  </xs:complexType>
  <xs:element name="MetadataMovie" type="Open"/>
  <xs:element name="MetadataTail" type="Open"/>
  <xs:element name="ContentID" type="md:ContentID-type"/>
  <xs:element name="Channels" type="md:Channels-type"/>
</xs:schema>
)";
    return text;
}

inline void WriteMetadataSchemas(const std::string& directory)
{
    WriteTextFile(directory + "/" + MD_SCHEMA, MdSchemaText());
    WriteTextFile(directory + "/" + MDDECE_SCHEMA, MddeceSchemaText());
}

// A metadata document: the XML declaration, the root in the test namespace
// and the body lines as they are, one per line, each indented by two blanks.
inline std::string MetadataDocument(const std::string& root, const std::string& body)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " xmlns=\"" + METADATA_NAMESPACE + "\">\n";
    size_t start = 0;
    while (start < body.size()) {
        const size_t end = body.find('\n', start);
        text += "  " + body.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
        start = end == std::string::npos ? body.size() : end + 1;
    }
    return text + "</" + root + ">\n";
}

// A finding as "E src.id@offset:detail" ("W" for a warning, "I" for an info);
// an offset of none reads "@-".
inline std::string MarkedFindingText(const Error& e)
{
    const char* mark = e.GetSeverity() == SEVERITY_ERROR ? "E " : e.GetSeverity() == SEVERITY_WARNING ? "W " : "I ";
    const std::string offset = e.FileOffset() == NO_OFFSET ? "-" : std::to_string(e.FileOffset());
    return mark + e.SourceToStr() + "." + std::to_string(e.Id()) + "@" + offset + ":" + e.AdditionalInfo();
}

inline std::vector<std::string> MarkedFindingTexts(const std::vector<Error>& errors)
{
    std::vector<std::string> texts;
    for (const Error& e : errors)
        texts.push_back(MarkedFindingText(e));
    return texts;
}

// Validates metadata documents against the test schemas the way the container
// analysis does, each in a fresh XML analyzer, and gives its findings.
class MetadataCheck {
public:
    MetadataCheck() { WriteMetadataSchemas(m_Directory.Path()); }

    std::vector<std::string> Required(const std::string& document) { return Run(document, true); }
    std::vector<std::string> Optional(const std::string& document) { return Run(document, false); }

    const std::string& SchemaDirectory() const { return m_Directory.Path(); }
    std::string DocumentPath() const { return m_Directory.File("document.xml"); }

private:
    std::vector<std::string> Run(const std::string& document, bool required)
    {
        WriteTextFile(DocumentPath(), document);
        XmlAnalyzer xml(nullptr, m_Directory.Path().c_str());
        const bool loaded = required ? xml.ValidateRequiredMetadataFile(DocumentPath().c_str(), MD_SCHEMA, MDDECE_SCHEMA)
                                     : xml.ValidateOptionalMetadataFile(DocumentPath().c_str(), MD_SCHEMA, MDDECE_SCHEMA);
        if (!loaded)
            return {"schemas not loaded"};
        return MarkedFindingTexts(xml.m_ErrorHandler.Errors());
    }

    TempDir m_Directory;
};

// Validates a document against one schema file alone, with no content rules.
class SchemaOnlyCheck : public XmlAnalyzer {
public:
    explicit SchemaOnlyCheck(const std::string& schemaDirectory) : XmlAnalyzer(nullptr, schemaDirectory.c_str()) {}

    std::vector<std::string> Check(const char* schema, const std::string& documentPath)
    {
        ResetParser();
        if (!LoadSchema(schema))
            return {"schema not loaded"};
        ParseDocument(documentPath.c_str(), nullptr);
        return MarkedFindingTexts(m_ErrorHandler.Errors());
    }
};

}  // namespace test
