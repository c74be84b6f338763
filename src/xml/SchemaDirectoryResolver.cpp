#include "xml/SchemaDirectoryResolver.h"

#include <sys/stat.h>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/util/XMLString.hpp>

#include "xml/DescriptorInputSource.h"
#include "xml/Utf8Text.h"

using namespace xercesc;

namespace {

// The last path component of a location, without query or fragment.
std::string FileNameOf(const std::string& location)
{
    std::string name = location.substr(0, location.find_first_of("?#"));
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    return name;
}

bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

SchemaDirectoryResolver::SchemaDirectoryResolver(const std::string& schemaDirectory)
    : m_SchemaDirectory(schemaDirectory)
{
}

std::string SchemaDirectoryResolver::SchemaFile(const std::string& location, const std::string& ns) const
{
    if (m_SchemaDirectory.empty())
        return std::string();
    std::string name = FileNameOf(location);
    if (name.empty() && ns == XML_NAMESPACE)
        name = XML_NAMESPACE_SCHEMA;
    if (name.empty() || name == "." || name == "..")
        return std::string();
    const std::string path = m_SchemaDirectory + "/" + name;
    return IsRegularFile(path) ? path : std::string();
}

InputSource* SchemaDirectoryResolver::resolveEntity(XMLResourceIdentifier* resource)
{
    if (!resource)
        return nullptr;
    switch (resource->getResourceIdentifierType()) {
    case XMLResourceIdentifier::SchemaGrammar:
    case XMLResourceIdentifier::SchemaImport:
    case XMLResourceIdentifier::SchemaInclude:
    case XMLResourceIdentifier::SchemaRedefine:
        break;
    default:
        // DTDs and external entities: never read.
        return nullptr;
    }
    const std::string path = SchemaFile(Utf8(resource->getSystemId()), Utf8(resource->getNameSpace()));
    if (path.empty())
        return nullptr;
    XMLCh* localPath = XMLString::transcode(path.c_str());
    if (!localPath)
        return nullptr;
    InputSource* source = nullptr;
    try {
        // Read by the path's own bytes: a schema directory whose name is not
        // UTF-8 names no file once converted to the parser's text.
        source = new DescriptorInputSource(localPath, path);
    } catch (...) {
        // Nothing may leave a callback of the library; a source that cannot
        // be made is a resource refused.
        source = nullptr;
    }
    XMLString::release(&localPath);
    return source;
}
