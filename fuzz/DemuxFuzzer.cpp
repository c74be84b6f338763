// Fuzz entry point over the whole container road with demultiplexing on: the
// two parse passes and every file-level check, with each track copied to its
// track file (decrypted with the one configured key where the track is
// encrypted) and walked through the stream parsers. What the analysis writes
// goes to a scratch directory that is emptied after each input and removed
// when the process ends (see ScratchFiles.h).

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ScratchFiles.h"
#include "analysis/CFFAnalyzer.h"
#include "app/XmlLibraries.h"
#include "boxes/Box.h"
#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/DecryptionKey.h"
#include "core/FileProperties.h"
#include "video/HrdRoom.h"

namespace {

// The key of the seeds' encrypted tracks, under the KID 00 01 .. 0F.
const char* const KID = "000102030405060708090a0b0c0d0e0f";
const uint8_t KEY[16] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                         0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};

std::string g_Scratch;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    if (!std::freopen("/dev/null", "w", stdout))
        std::fprintf(stderr, "demux fuzzer: cannot silence standard output\n");
    // Memory-backed where the machine has it: the track files are written and
    // mapped again for every input.
    std::string base = "/dev/shm";
    struct stat info;
    if (::stat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || ::access(base.c_str(), W_OK) != 0)
        base = "/tmp";
    g_Scratch = fuzz::MakeScratchDirectory("demux", base);
    // The XML libraries, started once for the whole run and stopped at its
    // exit, as the program's entry point does.
    static XmlLibraries libraries;

    DecryptionKey key;
    std::memcpy(key.m_Bytes, KEY, sizeof KEY);
    ConfigOptions::GlobalConfigOptions().m_DecryptionKeys[KID] = key;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BitReader reader(data, size);
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.Reset();
    registry.m_FileKind = FILE_KIND_UVU;
    Box::ResetLastParsedBox();
    // Each input is a run of its own as far as the rooms of the HRD models go.
    HrdRoom::Run() = HrdRoom();

    ConfigOptions options;
    options.m_ActiveBitReader = &reader;
    options.m_Demux = true;
    options.m_DecryptionKeys = ConfigOptions::GlobalConfigOptions().m_DecryptionKeys;
    {
        CFFAnalyzer analyzer(options);
        analyzer.m_DataDirectoryPath = g_Scratch;
        if (analyzer.Parse() && analyzer.ParsePass2())
            analyzer.RunFileLevelChecks();
        options.m_ActiveBitReader = nullptr;
    }
    // What the analysis wrote, the folders of the metadata's images with it.
    fuzz::EmptyScratchDirectory(g_Scratch);
    return 0;
}
