// Fuzz entry point over the validation of a media package's documents: the
// bytes are one document, validated in turn as the table of contents, as a
// presentation document and as a presentation's movie metadata, with one XML
// analyzer for all three as the package analyzer does, against small schemas
// of the names the package mode loads. The table of contents looks for its
// parts in a scratch output directory.

#include <xercesc/util/PlatformUtils.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ScratchFiles.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "support/PackageSchemas.h"
#include "xml/MovieMetadataHandler.h"
#include "xml/TableOfContentsHandler.h"
#include "xml/XmlAnalyzer.h"

namespace {

std::string g_SchemaDirectory;
std::string g_Document;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    if (!std::freopen("/dev/null", "w", stdout))
        std::fprintf(stderr, "package document fuzzer: cannot silence standard output\n");
    xercesc::XMLPlatformUtils::Initialize("en_US");
    g_SchemaDirectory = fuzz::MakeScratchDirectory("package-document");
    test::WritePackageSchemas(g_SchemaDirectory);
    const std::string work = fuzz::MakeScratchDirectory("package-document");
    g_Document = work + "/document.xml";
    ConfigOptions::GlobalConfigOptions().m_OutputDirectory = work;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteInput(g_Document, data, size);
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.Reset();
    {
        XmlAnalyzer xml(nullptr, g_SchemaDirectory.c_str());
        TableOfContentsInfo info;
        xml.ValidateTableOfContentsFile(g_Document.c_str(), &info);
        xml.ValidatePresentationFile(g_Document.c_str());
        std::vector<TrackIdentifier*> identifiers;
        xml.ValidateMovieMetadataFile(g_Document.c_str(), test::MD_SCHEMA, test::MDDECE_SCHEMA, &identifiers,
                                      "urn:dece:pid:eidr-s:1234-5678-9ABC-DEF0-1234-X",
                                      "urn:dece:cmpid:eidr-s:1234-5678-9ABC-DEF0-1234-X");
        for (TrackIdentifier* identifier : identifiers)
            delete identifier;
    }
    // The subtitle descriptions outlive a package; here they go with each input.
    for (SubtitleAnalyzerTrackMetadata* description : registry.m_PackageSubtitleDescriptions)
        delete description;
    registry.m_PackageSubtitleDescriptions.clear();
    return 0;
}
