// Fuzz entry point over the AVC checks: one avcC record payload parsed as
// the record of a small video track, then a few samples walked by the stream
// parser over a track file held in memory. The input is laid out as
//
//   u8  settings: bits 0-1 media profile (unknown, PD, SD, HD), bit 2 'avc1'
//       (else 'avc3'), bit 3 option -e given, bit 4 CBR, bit 5 each
//       fragment forgets its first picture, bit 6 a fragment per sample
//   u16 record size N, then N record bytes (cut to what the input holds)
//   u8  sample count K, then K u16 sample sizes
//   the rest: the track file, which the sizes may run past
//
// Built as a libFuzzer target with clang (avc_fuzzer) and, with any compiler,
// into the replay driver that runs it over a directory of inputs (avc_replay).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "VideoFuzzInput.h"
#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "video/AVCDecoderConfigurationRecord.h"
#include "video/AVCParser.h"
#include "video/HrdRoom.h"

namespace {

fuzz::VideoTrack* g_Track = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    g_Track = new fuzz::VideoTrack("avc1", "avcC");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InputCursor input(data, size);
    const unsigned settings = unsigned(input.Read(1));
    g_Track->Register(fuzz::VIDEO_PROFILES[settings & 3],
                      (settings & 4) ? fourCC('a', 'v', 'c', '1') : fourCC('a', 'v', 'c', '3'));
    ConfigOptions& options = ConfigOptions::GlobalConfigOptions();
    options.m_InitialCpbRemovalDelay = (settings & 8) ? 90000 : HRD_VALUE_NOT_SET;
    options.m_InitialCpbRemovalDelayOffset = (settings & 8) ? 0 : HRD_VALUE_NOT_SET;
    options.m_CbrMode = (settings & 16) != 0;
    // Each input is a run of its own as far as the rooms of the HRD models go.
    HrdRoom::Run() = HrdRoom();

    // The record, read from its own copy of the bytes: nothing after them
    // belongs to it.
    const size_t recordSize = size_t(input.Read(2));
    const std::vector<uint8_t> recordData = input.Take(recordSize);
    BitReader recordReader(recordData.data(), recordData.size());
    AVCDecoderConfigurationRecord record(&recordReader, recordSize, g_Track->m_Config);
    record.Parse();
    record.ParsePass2();

    fuzz::WalkSamples<AVCParser>(
        input,
        [&](BitReader* reader, Parsable* findings) { return new AVCParser(reader, &record, findings, 0); },
        (settings & 32) != 0, (settings & 64) != 0);
    FileProperties::GlobalFileProperties().Reset();
    return 0;
}
