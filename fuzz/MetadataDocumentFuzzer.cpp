// Fuzz entry point over the validation of a container's metadata documents:
// the bytes are the document, validated as the required and then as the
// optional metadata, one XML analyzer for both as the container analysis
// does, against small schemas of the md and mddece names. Built as a
// libFuzzer target with clang (metadata_fuzzer) and, with any compiler, into
// the replay driver (metadata_replay).

#include <xercesc/util/PlatformUtils.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ScratchFiles.h"
#include "core/FileProperties.h"
#include "support/MetadataSchemas.h"
#include "xml/XmlAnalyzer.h"

namespace {

std::string g_SchemaDirectory;
std::string g_Document;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    if (!std::freopen("/dev/null", "w", stdout))
        std::fprintf(stderr, "metadata fuzzer: cannot silence standard output\n");
    // Started once for the whole run: each analyzer then only counts a start
    // and a stop instead of setting the library up anew.
    xercesc::XMLPlatformUtils::Initialize("en_US");
    g_SchemaDirectory = fuzz::MakeScratchDirectory("metadata");
    test::WriteMetadataSchemas(g_SchemaDirectory);
    g_Document = fuzz::MakeScratchDirectory("metadata") + "/document.xml";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteInput(g_Document, data, size);
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.Reset();
    registry.m_FileKind = FILE_KIND_UVU;
    XmlAnalyzer xml(nullptr, g_SchemaDirectory.c_str());
    xml.ValidateRequiredMetadataFile(g_Document.c_str(), test::MD_SCHEMA, test::MDDECE_SCHEMA);
    xml.ValidateOptionalMetadataFile(g_Document.c_str(), test::MD_SCHEMA, test::MDDECE_SCHEMA);
    return 0;
}
