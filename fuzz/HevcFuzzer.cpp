// Fuzz entry point over the HEVC checks: one hvcC record payload parsed as
// the record of a small video track, then a few samples walked by the stream
// parser over a track file held in memory. The input is laid out as
//
//   u8  settings: bits 0-1 media profile (unknown, PD, SD, HD), bit 2 CPB
//       trace files written, bit 3 option -e given, bit 4 CBR, bit 5 each
//       fragment forgets its first picture, bit 6 a fragment per sample
//   u16 record size N, then N record bytes (cut to what the input holds)
//   u8  sample count K, then K u16 sample sizes
//   the rest: the track file, which the sizes may run past
//
// Built as a libFuzzer target with clang (hevc_fuzzer) and, with any
// compiler, into the replay driver that runs it over a directory of inputs
// (hevc_replay).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "VideoFuzzInput.h"
#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "video/HrdRoom.h"
#include "video/hevc/HEVCDecoderConfigurationRecord.h"
#include "video/hevc/HEVCParser.h"

namespace {

fuzz::VideoTrack* g_Track = nullptr;
// Where the trace files go when an input asks for them: one directory for
// the process, each input's files replacing the last one's.
std::string g_TraceDirectory;

void RemoveTraceDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_TraceDirectory, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    g_Track = new fuzz::VideoTrack("hev1", "hvcC");
    char pattern[] = "/tmp/hevc-fuzz-traces-XXXXXX";
    if (const char* made = ::mkdtemp(pattern)) {
        g_TraceDirectory = made;
        std::atexit(RemoveTraceDirectory);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InputCursor input(data, size);
    const unsigned settings = unsigned(input.Read(1));
    g_Track->Register(fuzz::VIDEO_PROFILES[settings & 3], fourCC('h', 'e', 'v', '1'));
    ConfigOptions& options = ConfigOptions::GlobalConfigOptions();
    options.m_InitialCpbRemovalDelay = (settings & 8) ? 90000 : HRD_VALUE_NOT_SET;
    options.m_InitialCpbRemovalDelayOffset = (settings & 8) ? 0 : HRD_VALUE_NOT_SET;
    options.m_CbrMode = (settings & 16) != 0;
    // Each input is a process of its own as far as the once-only reports and
    // the rooms of the HRD models go.
    HEVCParser::ResetProcessReports();
    HrdRoom::Run() = HrdRoom();

    const size_t recordSize = size_t(input.Read(2));
    const std::vector<uint8_t> recordData = input.Take(recordSize);
    BitReader recordReader(recordData.data(), recordData.size());
    HEVCDecoderConfigurationRecord record(&recordReader, recordSize, g_Track->m_Config);
    record.Parse();
    record.ParsePass2();

    const std::string traces = (settings & 4) ? g_TraceDirectory : std::string();
    fuzz::WalkSamples<HEVCParser>(
        input,
        [&](BitReader* reader, Parsable* findings) {
            return new HEVCParser(reader, &record, findings, 0, traces);
        },
        (settings & 32) != 0, (settings & 64) != 0);
    FileProperties::GlobalFileProperties().Reset();
    return 0;
}
