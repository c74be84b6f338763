#pragma once

// What the fuzz targets over XML documents share: standard output silenced,
// the XML libraries started once for the whole run, a directory of the small
// test schemas written once, and a document file that each input rewrites.
// Both directories are removed when the run ends.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ScratchFiles.h"
#include "app/XmlLibraries.h"

namespace fuzz {

class DocumentFuzzInput {
public:
    // Called from LLVMFuzzerInitialize: `writeSchemas` fills the schema
    // directory; the document is `documentName` in a directory of its own.
    static void Initialize(const char* target, void (*writeSchemas)(const std::string&), const char* documentName)
    {
        if (!std::freopen("/dev/null", "w", stdout))
            std::fprintf(stderr, "%s fuzzer: cannot silence standard output\n", target);
        // The XML libraries, started once for the whole run and stopped at
        // its exit, as the program's entry point does.
        static XmlLibraries libraries;
        SchemaDirectory() = MakeScratchDirectory(target);
        writeSchemas(SchemaDirectory());
        Document() = MakeScratchDirectory(target) + "/" + documentName;
    }

    // The input's bytes as the document.
    static void Write(const uint8_t* data, size_t size) { WriteInput(Document(), data, size); }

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
};

}  // namespace fuzz
