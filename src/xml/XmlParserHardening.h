#pragma once

#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XercesDefs.hpp>

#include <string>

#include "xml/SchemaDirectoryResolver.h"

XERCES_CPP_NAMESPACE_BEGIN
class SAX2XMLReader;
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

// The settings every XML parser of the system runs with, so that no document
// or schema a user hands in can reach the network, read other local files or
// exhaust memory: no external DTD, no default entity resolution (only the
// schema directory's files are reachable, through SchemaDirectoryResolver),
// and a bound on entity expansion. Internal DTD subsets with internal
// entities keep working. The object must outlive every parse of the parsers
// it was applied to.
class XmlParserHardening {
public:
    // `schemaDirectory` empty: no resource beyond the document is reachable.
    explicit XmlParserHardening(const std::string& schemaDirectory = std::string());
    XmlParserHardening(const XmlParserHardening&) = delete;
    XmlParserHardening& operator=(const XmlParserHardening&) = delete;

    // False when the reader is not the library's own implementation, whose
    // resolver interface is the one that sees schema imports.
    bool Apply(xercesc::SAX2XMLReader& reader);
    void Apply(xercesc::XercesDOMParser& parser);

    const SchemaDirectoryResolver& Resolver() const { return m_Resolver; }

    // Entity expansions a document may make in all (the predefined entities
    // and character references do not count). The documents verified here use
    // few or none; an expansion bomb is stopped at once with a finding.
    static constexpr XMLSize_t ENTITY_EXPANSION_LIMIT = 1000;

private:
    SchemaDirectoryResolver m_Resolver;
    xercesc::SecurityManager m_Limits;
};
