// Fuzz entry point over the container analysis: the two parse passes of a
// container held in memory, with nothing written to disk. Built as a libFuzzer
// target with clang (container_fuzzer) and, with any compiler, into the replay
// driver that runs it over a directory of inputs (container_replay).

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "analysis/CFFAnalyzer.h"
#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "boxes/Box.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    // The analysis prints a progress line, flushed, for every top-level box;
    // nobody reads it here and it costs more than the parse of a small input.
    if (!std::freopen("/dev/null", "w", stdout))
        std::fprintf(stderr, "container fuzzer: cannot silence standard output\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BitReader reader(data, size);
    FileProperties::GlobalFileProperties().Reset();
    // What the past-the-end message names must come from this input only.
    Box::ResetLastParsedBox();

    ConfigOptions options;
    options.m_ActiveBitReader = &reader;
    {
        CFFAnalyzer analyzer(options);
        if (analyzer.Parse())
            analyzer.ParsePass2();
        // The analyzer deletes the settings' active reader when it goes; this
        // one lives on the stack.
        options.m_ActiveBitReader = nullptr;
    }
    return 0;
}
