// Fuzz entry point over the MPD document handler: the bytes are a DASH
// presentation description, validated as the MPD mode does against small
// schemas of the names the mode loads, its records of media files built and
// then dropped. Built as a libFuzzer target with clang (mpd_fuzzer) and, with
// any compiler, into the replay driver (mpd_replay).

#include <xercesc/util/PlatformUtils.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/FileProperties.h"
#include "support/MpdSchemas.h"
#include "xml/XmlAnalyzer.h"

namespace {

std::string g_SchemaDirectory;
std::string g_WorkDirectory;
std::string g_Document;

void RemoveDirectories()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_SchemaDirectory, ignored);
    std::filesystem::remove_all(g_WorkDirectory, ignored);
}

std::string MakeDirectory()
{
    char pattern[] = "/tmp/nivora-mpd-fuzz-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return made ? made : "";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    if (!std::freopen("/dev/null", "w", stdout))
        std::fprintf(stderr, "mpd fuzzer: cannot silence standard output\n");
    xercesc::XMLPlatformUtils::Initialize("en_US");
    g_SchemaDirectory = MakeDirectory();
    g_WorkDirectory = MakeDirectory();
    if (g_SchemaDirectory.empty() || g_WorkDirectory.empty()) {
        std::fprintf(stderr, "mpd fuzzer: cannot create its directories\n");
        std::abort();
    }
    std::atexit(RemoveDirectories);
    test::WriteMpdSchemas(g_SchemaDirectory);
    g_Document = g_WorkDirectory + "/manifest.mpd";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(g_Document.c_str(), "wb");
    if (!file || (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
        std::abort();
    FileProperties::GlobalFileProperties().Reset();
    {
        XmlAnalyzer xml(nullptr, g_SchemaDirectory.c_str());
        xml.ValidateMediaPresentationDescFile(g_Document.c_str());
    }
    test::ClearMpdRecords();
    return 0;
}
