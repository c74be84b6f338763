#pragma once

// Runs the HEVC code on bytes built by the HEVC writer, away from any
// container: an hvcC record parsed from its payload alone, and a stream
// parser fed samples laid end to end as a track file in memory.
//
//   test::HevcSettings settings;
//   test::HevcStream stream(test::hevc::HvcCPayload(test::hevc::HvcCFields()));
//   stream.Feed({test::Sample({test::hevc::AudNalUnit(), test::hevc::SliceNalUnit({}, sps)})});
//   EXPECT_EQ(stream.Findings(), (test::Texts{"HEVC.15: ..."}));

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/BitReader.h"
#include "core/Utilities.h"
#include "support/HevcWriter.h"
#include "video/VideoFixture.h"
#include "video/hevc/HEVCDecoderConfigurationRecord.h"
#include "video/hevc/HEVCParser.h"

namespace test {

// The registry and settings of an HEVC test, with the process-wide report
// limits of the HEVC checks as a new process has them.
class HevcSettings : public VideoSettings {
public:
    explicit HevcSettings(uint32_t mediaProfile = MediaProfiles::UNK_MEDIA_PROFILE)
        : VideoSettings(mediaProfile, fourCC('h', 'e', 'v', '1'))
    {
        HEVCParser::ResetProcessReports();
    }
    ~HevcSettings() { HEVCParser::ResetProcessReports(); }
};

// An hvcC record parsed from its payload, which starts `offset` bytes into
// the data; `after` is what follows the payload in the file (the bytes of
// the next box, which the record must never read).
class HevcRecord {
public:
    explicit HevcRecord(const std::vector<uint8_t>& payload, const std::vector<uint8_t>& after = {},
                        uint64_t offset = 0, Box* ownerBox = nullptr)
        : m_Bytes(offset, 0)
    {
        m_Bytes.insert(m_Bytes.end(), payload.begin(), payload.end());
        m_Bytes.insert(m_Bytes.end(), after.begin(), after.end());
        m_Reader.reset(new BitReader(m_Bytes.data(), m_Bytes.size()));
        m_Reader->SetBitPosition(offset * 8);
        m_Record.reset(new HEVCDecoderConfigurationRecord(m_Reader.get(), payload.size(), ownerBox));
        m_Parsed = m_Record->Parse();
        m_End = m_Reader->BytePosition();
    }

    HEVCDecoderConfigurationRecord& Record() { return *m_Record; }
    bool Parsed() const { return m_Parsed; }
    Texts Findings() const { return FindingTexts(m_Record->Errors()); }
    Texts Codes() const { return FindingCodes(m_Record->Errors()); }
    // Where the reader stood when the parse ended.
    uint64_t End() const { return m_End; }

private:
    std::vector<uint8_t> m_Bytes;
    std::unique_ptr<BitReader> m_Reader;
    std::unique_ptr<HEVCDecoderConfigurationRecord> m_Record;
    bool m_Parsed = false;
    uint64_t m_End = 0;
};

// The default record of the writer with one array's units replaced.
inline std::vector<uint8_t> HvcCWith(unsigned type, const std::vector<NalBytes>& units,
                                     hevc::HvcCFields fields = hevc::HvcCFields())
{
    for (hevc::HvcCArray& array : fields.arrays)
        if (array.type == type)
            array.units = units;
    return hevc::HvcCPayload(fields);
}

// A stream parser over samples laid end to end, one fragment after another.
class HevcStream {
public:
    explicit HevcStream(const std::vector<uint8_t>& hvcC, std::string outputDirectory = std::string())
        : m_Record(hvcC), m_OutputDirectory(std::move(outputDirectory))
    {
    }

    // Makes the parser without a record.
    void WithoutRecord() { m_NoRecord = true; }
    // Called after each sample with its number in the track.
    void AfterEachSample(std::function<void(HEVCParser&, uint32_t)> hook) { m_AfterSample = std::move(hook); }

    void Feed(const std::vector<std::vector<uint8_t>>& samples) { FeedFragments({samples}); }
    void FeedFragments(const std::vector<std::vector<std::vector<uint8_t>>>& fragments)
    {
        std::vector<uint8_t> track;
        for (const auto& fragment : fragments)
            for (const auto& sample : fragment)
                track.insert(track.end(), sample.begin(), sample.end());
        FeedTrack(track, fragments);
    }
    // The samples' sizes as the run gives them, over `track` (which may be
    // cut short of them).
    void FeedTrack(const std::vector<uint8_t>& track, const std::vector<std::vector<std::vector<uint8_t>>>& fragments)
    {
        m_Track = track;
        m_Reader.reset(new BitReader(m_Track.data(), m_Track.size()));
        m_Parser.reset(new HEVCParser(m_Reader.get(), m_NoRecord ? nullptr : &m_Record.Record(), &m_Sink, 0,
                                      m_OutputDirectory));
        uint64_t position = 0;
        uint32_t number = 0;
        for (const auto& fragment : fragments) {
            m_Parser->Reset(true);
            for (uint32_t i = 0; i < fragment.size(); ++i) {
                m_Reader->SetBitPosition(position * 8);
                m_Parser->ParseFragmentData(uint32_t(fragment[i].size()), nullptr, i);
                position += fragment[i].size();
                if (m_AfterSample)
                    m_AfterSample(*m_Parser, number);
                ++number;
            }
        }
    }
    // The stream ends: the parser's trace files are made whole, and the
    // parser's life ends.
    void Finish()
    {
        m_Parser->Finish();
        m_Parser.reset();
    }

    HEVCParser& Parser() { return *m_Parser; }
    HevcRecord& Record() { return m_Record; }
    Texts Findings() const { return FindingTexts(m_Sink.Errors()); }
    Texts Codes() const { return FindingCodes(m_Sink.Errors()); }
    const std::vector<Error>& Errors() const { return m_Sink.Errors(); }

private:
    HevcRecord m_Record;
    std::string m_OutputDirectory;
    bool m_NoRecord = false;
    std::function<void(HEVCParser&, uint32_t)> m_AfterSample;
    std::vector<uint8_t> m_Track;
    std::unique_ptr<BitReader> m_Reader;
    FindingSink m_Sink;
    std::unique_ptr<HEVCParser> m_Parser;
};

// One NAL unit parsed on its own by a parser with a record, as the stream
// parser and the hvcC record call the parameter-set and SEI parsers: the
// reader on the unit's header, the unit's length given.
class OneHevcUnit {
public:
    explicit OneHevcUnit(const NalBytes& unit, const std::vector<uint8_t>& hvcC = hevc::HvcCPayload(hevc::HvcCFields()))
        : m_Record(hvcC), m_Unit(unit), m_Reader(m_Unit.data(), m_Unit.size()),
          m_Parser(new HEVCParser(&m_Reader, &m_Record.Record(), &m_Sink, 0, std::string()))
    {
    }

    template <class Set, class Method>
    bool Parse(Set& set, Method parse)
    {
        m_Reader.SetBitPosition(0);
        return ((*m_Parser).*parse)(set, uint8_t((m_Unit.size() > 0 ? m_Unit[0] : 0) >> 1), m_Unit.size());
    }
    bool ParseSei(std::vector<hevc_sei_message_data*>* messages)
    {
        m_Reader.SetBitPosition(0);
        return m_Parser->ParseSeiMessages(messages, uint8_t(m_Unit[0] >> 1), m_Unit.size());
    }

    HEVCParser& Parser() { return *m_Parser; }
    BitReader& Reader() { return m_Reader; }
    HevcRecord& Record() { return m_Record; }
    Texts Findings() const { return FindingTexts(m_Sink.Errors()); }
    Texts Codes() const { return FindingCodes(m_Sink.Errors()); }

private:
    HevcRecord m_Record;
    NalBytes m_Unit;
    BitReader m_Reader;
    FindingSink m_Sink;
    std::unique_ptr<HEVCParser> m_Parser;
};

}  // namespace test
