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

#include "boxes/Box.h"
#include "boxes/TrackHeaderBox.h"
#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/Parsable.h"
#include "core/Utilities.h"
#include "sampledesc/VisualSampleEntryBox.h"
#include "video/AVCDecoderConfigurationRecord.h"
#include "video/AVCParser.h"

namespace {

struct FindingSink : Parsable {
    FindingSink() : Parsable(nullptr, "findings", nullptr) {}
    bool Parse() override { return true; }
};

// The boxes around the record, which the picture size check looks up: a
// 'trak' with a 1920x1080 'tkhd' and an 'avc1' entry holding the 'avcC'.
// Made once from their headers and kept for the process.
struct Track {
    std::vector<uint8_t> m_Headers;
    BitReader* m_Reader = nullptr;
    Box* m_Trak = nullptr;
    TrackHeaderBox* m_Tkhd = nullptr;
    VisualSampleEntryBox* m_Entry = nullptr;
    Box* m_AvcC = nullptr;

    Track()
    {
        for (const char* type : {"trak", "tkhd", "avc1", "avcC"}) {
            const uint8_t header[8] = {0, 0, 0, 8, uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]),
                                       uint8_t(type[3])};
            m_Headers.insert(m_Headers.end(), header, header + 8);
        }
        m_Reader = new BitReader(m_Headers.data(), m_Headers.size());
        m_Trak = Box::Create(m_Reader, nullptr);
        m_Reader->SetBitPosition(8 * 8);
        m_Tkhd = dynamic_cast<TrackHeaderBox*>(Box::Create(m_Reader, m_Trak));
        m_Reader->SetBitPosition(16 * 8);
        m_Entry = dynamic_cast<VisualSampleEntryBox*>(Box::Create(m_Reader, m_Trak));
        m_Reader->SetBitPosition(24 * 8);
        m_AvcC = Box::Create(m_Reader, m_Entry);
        if (m_Trak && m_Tkhd) {
            m_Trak->Children().push_back(m_Tkhd);
            m_Tkhd->m_TrackId = 1;
            m_Tkhd->m_Width = 1920u << 16;
            m_Tkhd->m_Height = 1080u << 16;
        }
        if (m_Entry) {
            m_Entry->m_Width = 1920;
            m_Entry->m_Height = 1080;
        }
    }
};

Track* g_Track = nullptr;

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    uint64_t Read(unsigned bytes)
    {
        uint64_t value = 0;
        for (unsigned i = 0; i < bytes; ++i)
            value = (value << 8) | (m_Position < m_Size ? m_Data[m_Position++] : 0);
        return value;
    }
    const uint8_t* Here() const { return m_Data + m_Position; }
    size_t Left() const { return m_Size - m_Position; }
    void Skip(size_t n) { m_Position += n < Left() ? n : Left(); }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Position = 0;
};

constexpr uint32_t PROFILES[4] = {MediaProfiles::UNK_MEDIA_PROFILE, MediaProfiles::PD_MEDIA_PROFILE,
                                  MediaProfiles::SD_MEDIA_PROFILE, MediaProfiles::HD_MEDIA_PROFILE};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    g_Track = new Track();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    const unsigned settings = unsigned(input.Read(1));
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.Reset();
    registry.m_MediaProfile = PROFILES[settings & 3];
    registry.m_VideoSampleEntryType = (settings & 4) ? fourCC('a', 'v', 'c', '1') : fourCC('a', 'v', 'c', '3');
    if (g_Track->m_Entry)
        registry.m_SampleEntries[1] = g_Track->m_Entry;
    ConfigOptions& options = ConfigOptions::GlobalConfigOptions();
    options.m_InitialCpbRemovalDelay = (settings & 8) ? 90000 : HRD_VALUE_NOT_SET;
    options.m_InitialCpbRemovalDelayOffset = (settings & 8) ? 0 : HRD_VALUE_NOT_SET;
    options.m_CbrMode = (settings & 16) != 0;

    // The record, read from its own copy of the bytes: nothing after them
    // belongs to it.
    const size_t recordSize = size_t(input.Read(2));
    const size_t recordBytes = recordSize < input.Left() ? recordSize : input.Left();
    const std::vector<uint8_t> recordData(input.Here(), input.Here() + recordBytes);
    input.Skip(recordBytes);
    BitReader recordReader(recordData.data(), recordData.size());
    AVCDecoderConfigurationRecord record(&recordReader, recordSize, g_Track->m_AvcC);
    record.Parse();
    record.ParsePass2();

    const unsigned samples = unsigned(input.Read(1));
    std::vector<uint32_t> sizes;
    for (unsigned i = 0; i < samples; ++i)
        sizes.push_back(uint32_t(input.Read(2)));
    const std::vector<uint8_t> track(input.Here(), input.Here() + input.Left());
    BitReader trackReader(track.data(), track.size());
    FindingSink findings;
    AVCParser parser(&trackReader, &record, &findings, 0);
    uint64_t position = 0;
    for (uint32_t i = 0; i < sizes.size(); ++i) {
        if (i == 0 || (settings & 64))
            parser.Reset((settings & 32) != 0);
        // The demultiplexing never hands over a sample that starts past the
        // track file's end.
        if (position > track.size())
            break;
        trackReader.SetBitPosition(position * 8);
        parser.ParseFragmentData(sizes[i], nullptr, (settings & 64) ? 0 : i);
        position += sizes[i];
    }
    registry.Reset();
    return 0;
}
