// Fuzz entry point over the package's ZIP reader: the bytes are the archive,
// held in memory; the whole structure is read, then every member is looked up
// by position and by name, the names of the folders are sought in those of
// the members with data, and the member list is formatted, as the package
// analyzer does.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "package/FolderDocumentMatcher.h"
#include "package/ZipContainer.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FileProperties::GlobalFileProperties().Reset();
    BitReader reader(data, size);
    ZipContainer zip(&reader);
    if (zip.Parse()) {
        std::vector<std::string> names(zip.GetFileCount());
        std::vector<std::string_view> documents;
        std::vector<std::string_view> folders;
        for (size_t i = 0; i < zip.GetFileCount(); ++i) {
            std::string& name = names[i];
            uint64_t offset = 0;
            uint64_t length = 0;
            uint32_t crc = 0;
            zip.GetFileInfo(i, name, offset, length, crc);
            zip.GetFileInfo(name, offset, length, crc);
            (length != 0 ? documents : folders).push_back(name);
        }
        FolderDocumentMatcher::Match(documents, folders);
        std::ostringstream report;
        zip.PrintFileInfo(report);
    }
    return 0;
}
