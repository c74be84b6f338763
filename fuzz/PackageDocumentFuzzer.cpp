// Fuzz entry point over the validation of a media package's documents: the
// bytes are one document, validated in turn as the table of contents, as a
// presentation document and as a presentation's movie metadata, with one XML
// analyzer for all three as the package analyzer does, against small schemas
// of the names the package mode loads. The table of contents looks for its
// parts in a scratch output directory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DocumentFuzzInput.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "support/PackageSchemas.h"
#include "xml/MovieMetadataHandler.h"
#include "xml/TableOfContentsHandler.h"
#include "xml/XmlAnalyzer.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    fuzz::DocumentFuzzInput::Initialize("package-document", test::WritePackageSchemas, "document.xml");
    // The table of contents looks for its parts beside the document.
    const std::string& document = fuzz::DocumentFuzzInput::Document();
    ConfigOptions::GlobalConfigOptions().m_OutputDirectory = document.substr(0, document.rfind('/'));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::DocumentFuzzInput::Write(data, size);
    const std::string& document = fuzz::DocumentFuzzInput::Document();
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.Reset();
    {
        XmlAnalyzer xml(nullptr, fuzz::DocumentFuzzInput::SchemaDirectory().c_str());
        TableOfContentsInfo info;
        xml.ValidateTableOfContentsFile(document.c_str(), &info);
        xml.ValidatePresentationFile(document.c_str());
        std::vector<TrackIdentifier*> identifiers;
        xml.ValidateMovieMetadataFile(document.c_str(), test::MD_SCHEMA, test::MDDECE_SCHEMA, &identifiers,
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
