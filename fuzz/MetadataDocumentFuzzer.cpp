// Fuzz entry point over the validation of a container's metadata documents:
// the bytes are the document, validated as the required and then as the
// optional metadata, one XML analyzer for both as the container analysis
// does, against small schemas of the md and mddece names. Built as a
// libFuzzer target with clang (metadata_fuzzer) and, with any compiler, into
// the replay driver (metadata_replay).

#include <cstddef>
#include <cstdint>

#include "DocumentFuzzInput.h"
#include "core/FileProperties.h"
#include "support/MetadataSchemas.h"
#include "xml/XmlAnalyzer.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    fuzz::DocumentFuzzInput::Initialize("metadata", test::WriteMetadataSchemas, "document.xml");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::DocumentFuzzInput::Write(data, size);
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.Reset();
    registry.m_FileKind = FILE_KIND_UVU;
    const char* document = fuzz::DocumentFuzzInput::Document().c_str();
    XmlAnalyzer xml(nullptr, fuzz::DocumentFuzzInput::SchemaDirectory().c_str());
    xml.ValidateRequiredMetadataFile(document, test::MD_SCHEMA, test::MDDECE_SCHEMA);
    xml.ValidateOptionalMetadataFile(document, test::MD_SCHEMA, test::MDDECE_SCHEMA);
    return 0;
}
