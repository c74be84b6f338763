#pragma once

// What the fuzz targets over XML documents share: standard output silenced,
// the XML library started once for the whole run, a directory of the small
// test schemas written once, and a document file that each input rewrites.
// Both directories are removed when the run ends.

#include <xercesc/util/PlatformUtils.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

class DocumentFuzzInput {
public:
    // Called from LLVMFuzzerInitialize: `writeSchemas` fills the schema
    // directory; the document is `documentName` in a directory of its own.
    static void Initialize(const char* target, void (*writeSchemas)(const std::string&), const char* documentName)
    {
        if (!std::freopen("/dev/null", "w", stdout))
            std::fprintf(stderr, "%s fuzzer: cannot silence standard output\n", target);
        // Started once for the whole run: each analyzer then only counts a
        // start and a stop instead of setting the library up anew.
        xercesc::XMLPlatformUtils::Initialize("en_US");
        SchemaDirectory() = MakeDirectory(target);
        WorkDirectory() = MakeDirectory(target);
        if (SchemaDirectory().empty() || WorkDirectory().empty()) {
            std::fprintf(stderr, "%s fuzzer: cannot create its directories\n", target);
            std::abort();
        }
        std::atexit(RemoveDirectories);
        writeSchemas(SchemaDirectory());
        Document() = WorkDirectory() + "/" + documentName;
    }

    // The input's bytes as the document.
    static void Write(const uint8_t* data, size_t size)
    {
        FILE* file = std::fopen(Document().c_str(), "wb");
        if (!file || (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
            std::abort();
    }

    static std::string& SchemaDirectory()
    {
        static std::string directory;
        return directory;
    }
    static std::string& Document()
    {
        static std::string document;
        return document;
    }

private:
    static std::string& WorkDirectory()
    {
        static std::string directory;
        return directory;
    }
    static std::string MakeDirectory(const char* target)
    {
        std::string pattern = std::string("/tmp/nivora-") + target + "-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern.data());
        return made ? made : "";
    }
    static void RemoveDirectories()
    {
        std::error_code ignored;
        std::filesystem::remove_all(SchemaDirectory(), ignored);
        std::filesystem::remove_all(WorkDirectory(), ignored);
    }
};

}  // namespace fuzz
