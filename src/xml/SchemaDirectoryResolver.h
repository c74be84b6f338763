#pragma once

#include <xercesc/util/XMLEntityResolver.hpp>

#include <string>

// The only way an XML parser of the system reaches a resource beyond the
// document it was handed: a schema import, include or redefine is read from
// the file of the same name in the schema directory, whatever location the
// schema gives (published schemas import each other by their web addresses),
// and an import of the XML namespace without a location from "xml.xsd" there.
// Everything else (DTDs, external entities, schema locations whose file the
// directory does not hold) is refused: nothing is fetched from the network and
// no other local file is read. The parser reports a refused resource as a
// diagnostic of the document or schema that named it.
class SchemaDirectoryResolver : public xercesc::XMLEntityResolver {
public:
    // An empty directory refuses every resource.
    explicit SchemaDirectoryResolver(const std::string& schemaDirectory);

    xercesc::InputSource* resolveEntity(xercesc::XMLResourceIdentifier* resource) override;

    // The path of the schema directory's file for a schema location (and the
    // namespace of an import), or empty when the directory holds none.
    std::string SchemaFile(const std::string& location, const std::string& ns) const;

    static constexpr const char* XML_NAMESPACE = "http://www.w3.org/XML/1998/namespace";
    static constexpr const char* XML_NAMESPACE_SCHEMA = "xml.xsd";

private:
    std::string m_SchemaDirectory;
};
