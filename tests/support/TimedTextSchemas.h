#pragma once

// Small schemas written for the tests under the file names the timed-text
// documents are validated with: the document schema of each profile takes a
// tt element of the TTML namespace with any content and attributes, and every
// other schema of the list loads without declaring anything a test document
// uses. What the subtitle checks find is then the handler's, not the schema
// diagnostics of the published schemas.

#include <string>

#include "support/MetadataSchemas.h"
#include "xml/XmlAnalyzer.h"

namespace test {

inline std::string OpenSchema(const std::string& targetNamespace, const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"" +
           targetNamespace + "\" elementFormDefault=\"qualified\">\n" + body + "</xs:schema>\n";
}

// The TTML document element, open to everything inside it.
inline std::string TimedTextDocumentSchema()
{
    return OpenSchema("http://www.w3.org/ns/ttml",
                      "  <xs:element name=\"tt\">\n    <xs:complexType>\n"
                      "      <xs:sequence><xs:any minOccurs=\"0\" maxOccurs=\"unbounded\" processContents=\"skip\"/>"
                      "</xs:sequence>\n      <xs:anyAttribute processContents=\"skip\"/>\n"
                      "    </xs:complexType>\n  </xs:element>\n");
}

// Writes every schema of both profiles' lists into the directory.
inline void WriteTimedTextSchemas(const std::string& directory)
{
    const std::string version = std::string(XmlAnalyzer::SCHEMA_VERSION) + ".xsd";
    int n = 0;
    for (const char* const* list : {XmlAnalyzer::SUBTITLE_TEXT_SCHEMA_STEMS, XmlAnalyzer::SUBTITLE_IMAGE_SCHEMA_STEMS}) {
        for (const char* const* stem = list; *stem; ++stem) {
            const std::string name = std::string(*stem) + version;
            const bool document = name == "cff-tt-text-ttaf1-dfxp-" + version || name == "cff-tt-image-ttaf1-dfxp-" + version;
            WriteTextFile(directory + "/" + name,
                          document ? TimedTextDocumentSchema() : OpenSchema("urn:nivora:test:" + std::to_string(n++), ""));
        }
    }
    WriteTextFile(directory + "/ttaf1-dfxp-core-attribs.xsd", OpenSchema("urn:nivora:test:core", ""));
    WriteTextFile(directory + "/xml.xsd",
                  OpenSchema("http://www.w3.org/XML/1998/namespace",
                             "  <xs:attribute name=\"lang\" type=\"xs:string\"/>\n"
                             "  <xs:attribute name=\"id\" type=\"xs:ID\"/>\n"
                             "  <xs:attribute name=\"space\" type=\"xs:NCName\"/>\n"));
}

}  // namespace test
