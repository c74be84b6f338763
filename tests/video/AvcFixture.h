#pragma once

// Runs the AVC code on bytes built by the AVC writer, away from any
// container: an avcC record parsed from its payload alone, and a stream
// parser fed samples laid end to end as a track file in memory.
//
//   test::AvcStream stream(test::AvcCPayload(test::AvcCFields()));
//   stream.Feed({test::Sample({test::AudNalUnit(), test::SliceNalUnit(...)})});
//   EXPECT_EQ(stream.Findings(), (test::Texts{"AVCE.30: ..."}));

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boxes/TrackFragmentBox.h"
#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/Parsable.h"
#include "core/Utilities.h"
#include "support/AvcWriter.h"
#include "video/VideoFixture.h"
#include "video/AVCDecoderConfigurationRecord.h"
#include "video/AVCParser.h"

namespace test {

// The registry and settings the AVC code reads, put back when the test ends.
class AvcSettings : public VideoSettings {
public:
    explicit AvcSettings(uint32_t mediaProfile = MediaProfiles::UNK_MEDIA_PROFILE,
                         uint32_t entryType = fourCC('a', 'v', 'c', '3'))
        : VideoSettings(mediaProfile, entryType)
    {
    }
};

// An avcC record parsed from its payload, which starts `offset` bytes into
// the data; `after` is what follows the payload in the file (the bytes of
// the next box, which the record must never read).
class AvcRecord {
public:
    explicit AvcRecord(const std::vector<uint8_t>& payload, const std::vector<uint8_t>& after = {},
                       uint64_t offset = 0)
        : m_Bytes(offset, 0)
    {
        m_Bytes.insert(m_Bytes.end(), payload.begin(), payload.end());
        m_Bytes.insert(m_Bytes.end(), after.begin(), after.end());
        m_Reader.reset(new BitReader(m_Bytes.data(), m_Bytes.size()));
        m_Reader->SetBitPosition(offset * 8);
        m_Record.reset(new AVCDecoderConfigurationRecord(m_Reader.get(), payload.size(), nullptr));
        m_Record->Parse();
        m_End = m_Reader->BytePosition();
    }

    AVCDecoderConfigurationRecord& Record() { return *m_Record; }
    AVCDecoderConfigurationRecord* Release() { return m_Record.release(); }
    Texts Findings() const { return FindingTexts(m_Record->Errors()); }
    // Where the reader stood when the parse ended.
    uint64_t End() const { return m_End; }

private:
    std::vector<uint8_t> m_Bytes;
    std::unique_ptr<BitReader> m_Reader;
    std::unique_ptr<AVCDecoderConfigurationRecord> m_Record;
    uint64_t m_End = 0;
};

// A stream parser over samples laid end to end; a sample list per movie
// fragment, each fragment after a forgetting reset.
class AvcStream {
public:
    explicit AvcStream(const std::vector<uint8_t>& avcC) : m_Record(avcC) {}

    // Makes the parser without a record.
    void WithoutRecord() { m_NoRecord = true; }
    // The track fragment handed over with every sample (none by default).
    void SetTrackFragment(TrackFragmentBox* traf) { m_Traf = traf; }
    // Called after each sample with its number in the track.
    void AfterEachSample(std::function<void(AVCParser&, uint32_t)> hook) { m_AfterSample = std::move(hook); }

    void Feed(const std::vector<std::vector<uint8_t>>& fragment) { FeedFragments({fragment}); }
    void FeedFragments(const std::vector<std::vector<std::vector<uint8_t>>>& fragments, bool forget = true)
    {
        std::vector<uint8_t> track;
        for (const auto& fragment : fragments)
            for (const auto& sample : fragment)
                track.insert(track.end(), sample.begin(), sample.end());
        FeedTrack(track, fragments, forget);
    }
    // The samples' sizes as the run gives them, over `track` (which may be
    // cut short of them).
    void FeedTrack(const std::vector<uint8_t>& track, const std::vector<std::vector<std::vector<uint8_t>>>& fragments,
                   bool forget = true)
    {
        m_Track = track;
        m_Reader.reset(new BitReader(m_Track.data(), m_Track.size()));
        m_Parser.reset(new AVCParser(m_Reader.get(), m_NoRecord ? nullptr : &m_Record.Record(), &m_Sink, 0));
        uint64_t position = 0;
        uint32_t number = 0;
        for (const auto& fragment : fragments) {
            m_Parser->Reset(forget);
            for (uint32_t i = 0; i < fragment.size(); ++i) {
                m_Reader->SetBitPosition(position * 8);
                m_Parser->ParseFragmentData(uint32_t(fragment[i].size()), m_Traf, i);
                position += fragment[i].size();
                if (m_AfterSample)
                    m_AfterSample(*m_Parser, number);
                ++number;
            }
        }
    }

    AVCParser& Parser() { return *m_Parser; }
    AvcRecord& Record() { return m_Record; }
    Texts Findings() const { return FindingTexts(m_Sink.Errors()); }
    Texts Codes() const { return FindingCodes(m_Sink.Errors()); }
    const std::vector<Error>& Errors() const { return m_Sink.Errors(); }

private:
    AvcRecord m_Record;
    bool m_NoRecord = false;
    TrackFragmentBox* m_Traf = nullptr;
    std::function<void(AVCParser&, uint32_t)> m_AfterSample;
    std::vector<uint8_t> m_Track;
    std::unique_ptr<BitReader> m_Reader;
    FindingSink m_Sink;
    std::unique_ptr<AVCParser> m_Parser;
};

}  // namespace test
