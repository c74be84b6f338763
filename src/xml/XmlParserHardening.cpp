/*
 * Applies the same restrictions to SAX2 and DOM parsers, handing each a pointer to this object's
 * one limit manager and one resolver.
 */
#include "xml/XmlParserHardening.h"

#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/util/XMLUni.hpp>

using namespace xercesc;

XmlParserHardening::XmlParserHardening(const std::string& schemaDirectory) : m_Resolver(schemaDirectory)
{
    m_Limits.setEntityExpansionLimit(ENTITY_EXPANSION_LIMIT);
}

bool XmlParserHardening::Apply(SAX2XMLReader& reader)
{
    reader.setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    // An entity the resolver declines then stays unresolved instead of being opened by its path or
    // URL.
    reader.setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    reader.setProperty(XMLUni::fgXercesSecurityManager, &m_Limits);
    SAX2XMLReaderImpl* implementation = dynamic_cast<SAX2XMLReaderImpl*>(&reader);
    // On false the three settings above are in force, but no resolver is installed.
    if (!implementation)
        return false;
    implementation->setXMLEntityResolver(&m_Resolver);
    return true;
}

void XmlParserHardening::Apply(XercesDOMParser& parser)
{
    parser.setLoadExternalDTD(false);
    parser.setDisableDefaultEntityResolution(true);
    parser.setSecurityManager(&m_Limits);
    parser.setXMLEntityResolver(&m_Resolver);
}
