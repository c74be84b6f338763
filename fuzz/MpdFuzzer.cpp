// Fuzz entry point over the MPD document handler: the bytes are a DASH
// presentation description, validated as the MPD mode does against small
// schemas of the names the mode loads, its records of media files built and
// then dropped. Built as a libFuzzer target with clang (mpd_fuzzer) and, with
// any compiler, into the replay driver (mpd_replay).

#include <cstddef>
#include <cstdint>

#include "DocumentFuzzInput.h"
#include "core/FileProperties.h"
#include "support/MpdSchemas.h"
#include "xml/XmlAnalyzer.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    fuzz::DocumentFuzzInput::Initialize("mpd", test::WriteMpdSchemas, "manifest.mpd");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::DocumentFuzzInput::Write(data, size);
    FileProperties::GlobalFileProperties().Reset();
    {
        XmlAnalyzer xml(nullptr, fuzz::DocumentFuzzInput::SchemaDirectory().c_str());
        xml.ValidateMediaPresentationDescFile(fuzz::DocumentFuzzInput::Document().c_str());
    }
    test::ClearMpdRecords();
    return 0;
}
