// Fuzz entry point over the container analysis of a container held in memory:
// the two parse passes, the file-level checks and the formatting of both box
// maps, with the maps written to a null sink and the other outputs (the
// metadata documents and the images they name) into a scratch directory. The
// documents are validated against the tests' small schemas, so that their
// content rules run and their images are extracted and read. Built as a
// libFuzzer target with clang (container_fuzzer) and, with any compiler, into
// the replay driver that runs it over a directory of inputs (container_replay).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "analysis/CFFAnalyzer.h"
#include "app/XmlLibraries.h"
#include "boxes/Box.h"
#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "support/MetadataSchemas.h"

namespace {

FILE* g_NullSink = nullptr;
// Where the checks write their outputs (the metadata documents); removed at exit.
std::string g_DataDirectory;
std::string g_SchemaDirectory;

void RemoveDataDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_DataDirectory, ignored);
    std::filesystem::remove_all(g_SchemaDirectory, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    // The analysis prints a progress line, flushed, for every top-level box;
    // nobody reads it here and it costs more than the parse of a small input.
    if (!std::freopen("/dev/null", "w", stdout))
        std::fprintf(stderr, "container fuzzer: cannot silence standard output\n");
    g_NullSink = std::fopen("/dev/null", "w");
    if (!g_NullSink)
        std::fprintf(stderr, "container fuzzer: cannot open a null sink; the box maps are not formatted\n");
    char pattern[] = "/tmp/nivora-container-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::fprintf(stderr, "container fuzzer: cannot create a data directory\n");
        std::abort();
    }
    g_DataDirectory = pattern;
    char schemas[] = "/tmp/nivora-container-fuzz-schemas-XXXXXX";
    if (!::mkdtemp(schemas)) {
        std::fprintf(stderr, "container fuzzer: cannot create a schema directory\n");
        std::abort();
    }
    g_SchemaDirectory = schemas;
    std::atexit(RemoveDataDirectory);
    test::WriteMetadataSchemas(g_SchemaDirectory);
    // Started once for the whole run and stopped at its exit, as the
    // program's entry point does: the code under test never starts them.
    static XmlLibraries libraries;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BitReader reader(data, size);
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.Reset();
    // The strictest kind: the checks that apply to uvu files only run too.
    registry.m_FileKind = FILE_KIND_UVU;
    // What the past-the-end message names must come from this input only.
    Box::ResetLastParsedBox();

    ConfigOptions options;
    options.m_ActiveBitReader = &reader;
    options.SetSchemaDirectory(g_SchemaDirectory.c_str());
    {
        CFFAnalyzer analyzer(options);
        analyzer.m_DataDirectoryPath = g_DataDirectory;
        // As the analysis itself does: the file-level checks only after both
        // passes held, the maps of whatever was kept in any case.
        // A long input's later boxes wait in the spool, read again from the
        // input for their second pass; their maps and findings end there.
        const bool parsed = analyzer.Parse() && analyzer.ParsePass2();
        analyzer.FinishSpooledBoxes();
        if (parsed)
            analyzer.RunFileLevelChecks();
        if (g_NullSink) {
            for (Parsable* child : analyzer.Children()) {
                if (Box* box = dynamic_cast<Box*>(child))
                    analyzer.MapBox(box, g_NullSink, 0);
                else if (SpooledBoxes* spooled = dynamic_cast<SpooledBoxes*>(child))
                    spooled->WriteTextMap(g_NullSink);
            }
            analyzer.XmlNode(g_NullSink, 0);
        }
        // The analyzer deletes the settings' active reader when it goes; this
        // one lives on the stack.
        options.m_ActiveBitReader = nullptr;
    }
    return 0;
}
