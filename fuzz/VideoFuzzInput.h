#pragma once

// What the AVC and HEVC fuzz targets share: a finding sink, the boxes of a
// small video track around the decoder configuration record (which the
// picture size checks look up), and a cursor over the input bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "boxes/Box.h"
#include "boxes/TrackHeaderBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/Parsable.h"
#include "sampledesc/VisualSampleEntryBox.h"

namespace fuzz {

struct FindingSink : Parsable {
    FindingSink() : Parsable(nullptr, "findings", nullptr) {}
    bool Parse() override { return true; }
};

// A 'trak' with a 1920x1080 'tkhd' and a visual sample entry of `entryType`
// holding the configuration box of `configType`. Made once from their
// headers and kept for the process.
struct VideoTrack {
    std::vector<uint8_t> m_Headers;
    BitReader* m_Reader = nullptr;
    Box* m_Trak = nullptr;
    TrackHeaderBox* m_Tkhd = nullptr;
    VisualSampleEntryBox* m_Entry = nullptr;
    Box* m_Config = nullptr;

    VideoTrack(const char* entryType, const char* configType)
    {
        for (const char* type : {"trak", "tkhd", entryType, configType}) {
            const uint8_t header[8] = {0, 0, 0, 8, uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]),
                                       uint8_t(type[3])};
            m_Headers.insert(m_Headers.end(), header, header + 8);
        }
        m_Reader = new BitReader(m_Headers.data(), m_Headers.size());
        m_Trak = Box::Create(m_Reader, nullptr).release();
        m_Reader->SetBitPosition(8 * 8);
        m_Tkhd = dynamic_cast<TrackHeaderBox*>(Box::Create(m_Reader, m_Trak).release());
        m_Reader->SetBitPosition(16 * 8);
        m_Entry = dynamic_cast<VisualSampleEntryBox*>(Box::Create(m_Reader, m_Trak).release());
        m_Reader->SetBitPosition(24 * 8);
        m_Config = Box::Create(m_Reader, m_Entry).release();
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

    // The registry as a file with this track has it.
    void Register(uint32_t mediaProfile, uint32_t entryType) const
    {
        FileProperties& registry = FileProperties::GlobalFileProperties();
        registry.Reset();
        registry.m_MediaProfile = mediaProfile;
        registry.m_VideoSampleEntryType = entryType;
        if (m_Entry)
            registry.m_SampleEntries[1] = m_Entry;
    }
};

// Big-endian values from the input; zeros past its end.
class InputCursor {
public:
    InputCursor(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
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
    // The next `size` bytes (as many as there are) in a copy of their own,
    // so that nothing after them can be read through it.
    std::vector<uint8_t> Take(size_t size)
    {
        const size_t n = size < Left() ? size : Left();
        std::vector<uint8_t> bytes(Here(), Here() + n);
        Skip(n);
        return bytes;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Position = 0;
};

// The samples' part of the input: u8 count K, K u16 sample sizes, then the
// track file (the rest), which the sizes may run past. Each sample is handed
// to the stream parser as the demultiplexing does: the reader on its first
// byte, a fragment begun before the first (`fragmentPerSample`: before each,
// every sample the first of its fragment), and never one that starts past
// the track file's end.
template <class Parser, class MakeParser>
void WalkSamples(InputCursor& input, MakeParser makeParser, bool forgetFirstPicture, bool fragmentPerSample)
{
    const unsigned samples = unsigned(input.Read(1));
    std::vector<uint32_t> sizes;
    for (unsigned i = 0; i < samples; ++i)
        sizes.push_back(uint32_t(input.Read(2)));
    const std::vector<uint8_t> track(input.Here(), input.Here() + input.Left());
    BitReader trackReader(track.data(), track.size());
    FindingSink findings;
    Parser* parser = makeParser(&trackReader, &findings);
    uint64_t position = 0;
    for (uint32_t i = 0; i < sizes.size() && position <= track.size(); ++i) {
        if (i == 0 || fragmentPerSample)
            parser->Reset(forgetFirstPicture);
        trackReader.SetBitPosition(position * 8);
        parser->ParseFragmentData(sizes[i], nullptr, fragmentPerSample ? 0 : i);
        position += sizes[i];
    }
    delete parser;
}

constexpr uint32_t VIDEO_PROFILES[4] = {MediaProfiles::UNK_MEDIA_PROFILE, MediaProfiles::PD_MEDIA_PROFILE,
                                        MediaProfiles::SD_MEDIA_PROFILE, MediaProfiles::HD_MEDIA_PROFILE};

}  // namespace fuzz
