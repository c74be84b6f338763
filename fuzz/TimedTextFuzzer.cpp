// Fuzz entry point over the whole road of a timed-text document: the bytes
// after the first are a subtitle description (-w, -f) or a timed-text
// document, validated as the system validates them. A document goes through
// the XML analyzer's subtitle entry point: the schema parse, the subtitle
// document handler with its attribute rules, the checks after the parse and
// the render and timing model, with the video's timing from a description
// record. The first byte picks what the bytes are, the profile, the image
// files the document comes with (headers of ordinary and of absurd sizes)
// and the record's rates and size (zeros among them), and whether the
// document goes through the same model a second time, read as a container's
// subtitle sample is: its bytes and its images' held in memory.


#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/XmlLibraries.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/MediaProfiles.h"
#include "core/SubtitleAnalyzerTrackMetadata.h"
#include "subtitles/SampleFile.h"
#include "subtitles/TimingModel.h"
#include "subtitles/ImageFileWriter.h"
#include "support/TimedTextSchemas.h"
#include "xml/XmlAnalyzer.h"

namespace {

struct Setting {
    uint32_t m_TickRate;
    uint32_t m_VideoTimescale;
    uint32_t m_VideoNumUnitsInTick;
    uint32_t m_VideoWidth;
    uint32_t m_VideoHeight;
};

// clang-format off
constexpr Setting SETTINGS[] = {
    {1000,        24000,       1001,        1920,  1080},
    {90000,       25,          1,           1280,  720},
    {0,           30000,       1001,        0,     0},
    {4294967295u, 4294967295u, 1,           65535, 65535},
};
// clang-format on

std::string g_Directory;
std::string g_Document;
std::vector<std::string> g_Images;
std::vector<std::vector<uint8_t>> g_ImageBytes;

void RemoveDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_Directory, ignored);
}

void Write(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    if (!std::freopen("/dev/null", "w", stdout))
        std::fprintf(stderr, "timedtext fuzzer: cannot silence standard output\n");
    // The XML libraries, started once for the whole run and stopped at its
    // exit, as the program's entry point does.
    static XmlLibraries libraries;
    char pattern[] = "/tmp/nivora-timedtext-fuzz-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) {
        std::fprintf(stderr, "timedtext fuzzer: cannot create its directory\n");
        std::abort();
    }
    g_Directory = made;
    std::atexit(RemoveDirectory);
    test::WriteTimedTextSchemas(g_Directory);
    // The description schemas take any content, so that every description
    // reaches the handler's own rules.
    const std::string open = "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element "
                             "name=\"MetadataSubtitleAnalyzer\"><xs:complexType><xs:sequence><xs:any minOccurs=\"0\" "
                             "maxOccurs=\"unbounded\" processContents=\"skip\"/></xs:sequence></xs:complexType>"
                             "</xs:element></xs:schema>\n";
    for (const char* schema : {"subtitle-analyzer-schema.xsd", "video-details-schema.xsd"})
        std::ofstream(g_Directory + "/" + schema, std::ios::binary) << open;
    g_Document = g_Directory + "/document.ttml";
    const uint32_t sizes[][2] = {{1920, 1080}, {65536, 32768}, {0, 0}};
    for (const auto& size : sizes) {
        const std::string path = g_Directory + "/image" + std::to_string(g_Images.size() + 1) + ".png";
        const std::vector<uint8_t> png = test::PngFile(size[0], size[1]);
        Write(path, png.data(), png.size());
        g_Images.push_back(path);
        g_ImageBytes.push_back(png);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.Reset();
    registry.m_FileKind = FILE_KIND_OTHER;
    registry.m_SubtitleDescriptionDirectory = g_Directory;
    Write(g_Document, data + 1, size - 1);

    XmlAnalyzer xml(nullptr, g_Directory.c_str());
    if ((selector & 3) == 3) {
        if (selector & 4)
            xml.ValidateVideoProfileFile(g_Document.c_str());
        else
            xml.ValidateSubtitleAnalyzerInputFile(g_Document.c_str());
        registry.Reset();
        return 0;
    }

    const Setting& setting = SETTINGS[(selector >> 2) % (sizeof SETTINGS / sizeof SETTINGS[0])];
    SubtitleAnalyzerTrackMetadata record;
    record.m_IsText = (selector & 3) == 0;
    record.m_TickRate = setting.m_TickRate;
    record.m_VideoTimescale = setting.m_VideoTimescale;
    record.m_VideoNumUnitsInTick = setting.m_VideoNumUnitsInTick;
    record.m_VideoWidth = setting.m_VideoWidth;
    record.m_VideoHeight = setting.m_VideoHeight;
    registry.m_MediaProfile = (selector & 0x10) ? MediaProfiles::SD_MEDIA_PROFILE : MediaProfiles::HD_MEDIA_PROFILE;
    registry.m_HaveSubtitleDescriptions = true;
    registry.m_CurrentSubtitleDescription = &record;

    // Images: none, the ordinary one, or every header at once.
    std::vector<std::string> images;
    if ((selector & 3) != 0) {
        images.push_back(g_Images[0]);
        if (selector & 0x20)
            images.insert(images.end(), g_Images.begin() + 1, g_Images.end());
    }
    std::vector<Error> modelFindings;
    TimingModel model(ConfigOptions::GlobalConfigOptions(), modelFindings);
    model.m_IsLastDocument = (selector & 0x40) != 0;
    model.m_DocumentDuration = 10000;
    xml.ValidateSubtitleFile(g_Document.c_str(), nullptr, images, model, record.m_IsText);
    // A second document through the same model, as the samples of a track go.
    if (selector & 0x80) {
        const SampleFile document{g_Document, data + 1, size - 1};
        std::vector<SampleFile> held;
        // The images are the first of g_Images, as their files are.
        for (size_t i = 0; i < images.size(); ++i)
            held.push_back({images[i], g_ImageBytes[i].data(), g_ImageBytes[i].size()});
        xml.ValidateSubtitleSample(document, nullptr, held, model, record.m_IsText);
    }
    registry.m_CurrentSubtitleDescription = nullptr;
    registry.Reset();
    return 0;
}
