/*
 * The AacRun constructor does all the work: it fills the global FileProperties registry, joins the
 * samples into one buffer, parses each from its own start and turns the errors into text. The
 * parser contexts left in the registry are then validated, deleted and cleared, so track findings
 * come only after the last sample. The accessors just read the stored results. Because the
 * registry is global, two runs must not be constructed at the same time.
 */
#pragma once

// Runs the AAC stream checks over samples built in memory the way the
// demultiplexing does: the samples one after the other in one track file,
// one parser per sample with the track's 'esds' and sample entry, then the
// end-of-track validation of the context.
//
//   test::AacRun run(test::AacTrack(), {sample0, sample1});
//   EXPECT_EQ(run.SampleFindings(1), (std::vector<std::string>{"AACE.3@..."}));

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "audio/AACAudioParser.h"
#include "audio/ParserContext.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "sampledesc/AudioSampleEntryBox.h"
#include "sampledesc/ESDBox.h"

namespace test {

struct AacTrack {
    uint16_t channelCount = 2;
    uint32_t sampleRate = 48000;  // Hz; the entry stores it as 16.16
    uint8_t channelConfiguration = 2;
    bool sbr = false;
    // Index 3 means 48000 Hz in MPEG-4 audio, matching sampleRate; change the two together.
    uint8_t frequencyIndex = 3;
    uint32_t mediaProfile = 0;
    uint32_t trackId = 2;
};

inline AacTrack HeAacTrack(uint8_t channelConfiguration = 1)
{
    AacTrack t;
    // Configurations 1 to 6 equal their channel count; 7 stands for eight channels, so set
    // channelCount separately there.
    t.channelCount = channelConfiguration;
    t.channelConfiguration = channelConfiguration;
    t.sbr = true;
    // Index 6 means 24000 Hz, the core's rate: half the 48000 Hz that sampleRate keeps.
    t.frequencyIndex = 6;
    return t;
}

// "AACE.id@offset:detail", the offset in the track file ("-" for none).
inline std::string FindingText(const Error& e)
{
    const std::string at = e.FileOffset() == NO_OFFSET ? "-" : std::to_string(e.FileOffset());
    return e.SourceToStr() + "." + std::to_string(e.Id()) + "@" + at + ":" + e.AdditionalInfo();
}

// The same without the offsets: "AACE.id:detail".
inline std::vector<std::string> WithoutOffsets(const std::vector<std::string>& findings)
{
    std::vector<std::string> out;
    for (const std::string& f : findings) {
        const size_t at = f.find('@');
        // The colon is searched for from the '@' on, so "AACE.3@120:a:b" gives "AACE.3:a:b". Text
        // lacking either mark makes substr throw std::out_of_range.
        out.push_back(f.substr(0, at) + f.substr(f.find(':', at)));
    }
    return out;
}

// Only "AACE.id".
inline std::vector<std::string> FindingCodes(const std::vector<std::string>& findings)
{
    std::vector<std::string> codes;
    for (const std::string& f : findings)
        codes.push_back(f.substr(0, f.find('@')));
    return codes;
}

class AacRun {
public:
    AacRun(const AacTrack& track, const std::vector<std::vector<uint8_t>>& samples)
    {
        FileProperties& registry = FileProperties::GlobalFileProperties();
        // The profile is set after the reset, so that the reset cannot undo it.
        registry.Reset();
        registry.m_MediaProfile = track.mediaProfile;
        AudioSampleEntryBox entry(nullptr, "mp4a", nullptr);
        entry.m_ChannelCount = track.channelCount;
        // Only rates below 65536 fit the upper 16 bits: 96000 would leave 30464.
        entry.m_SampleRate = track.sampleRate << 16;
        ESDBox esds(nullptr, "esds", &entry);
        esds.m_ChannelConfiguration = track.channelConfiguration;
        esds.m_HasSbr = track.sbr;
        esds.m_SamplingFrequencyIndex = track.frequencyIndex;

        for (const auto& sample : samples) {
            // Taken before the append: samples of 10 and 7 bytes start at 0 and 10.
            m_Starts.push_back(m_File.size());
            m_File.insert(m_File.end(), sample.begin(), sample.end());
        }
        // Created once the buffer is complete, since a growing vector may move its data.
        BitReader reader(m_File.data(), m_File.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            // Set for every sample, so it doesn't matter where the previous parser stopped.
            reader.SetBitPosition(m_Starts[i] * 8);
            std::list<Error> errors;
            AACAudioParser parser(&reader);
            m_Examined.push_back(parser.ParseAACAudioData(uint32_t(samples[i].size()), &esds, track.trackId, &errors));
            // Added even when there are no errors, to keep indexes in step with the samples.
            m_Findings.emplace_back();
            for (const Error& e : errors)
                m_Findings.back().push_back(FindingText(e));
        }
        std::list<Error> end;
        for (auto& context : registry.m_ParserContexts) {
            if (context.second)
                context.second->Validate(end);
            // Null entries skip validation, and deleting them does nothing.
            delete context.second;
        }
        // The pointers dangle after the deletes, so none may stay in the registry.
        registry.m_ParserContexts.clear();
        for (const Error& e : end)
            m_TrackFindings.push_back(FindingText(e));
    }

    // An index past the last sample throws std::out_of_range.
    const std::vector<std::string>& SampleFindings(size_t i) const { return m_Findings.at(i); }
    // Every sample's findings, in order.
    std::vector<std::string> AllSampleFindings() const
    {
        std::vector<std::string> all;
        for (const auto& f : m_Findings)
            all.insert(all.end(), f.begin(), f.end());
        return all;
    }
    const std::vector<std::string>& TrackFindings() const { return m_TrackFindings; }
    bool Examined(size_t i) const { return m_Examined.at(i); }
    uint64_t Start(size_t i) const { return m_Starts.at(i); }

private:
    std::vector<uint8_t> m_File;
    std::vector<uint64_t> m_Starts;
    std::vector<bool> m_Examined;
    std::vector<std::vector<std::string>> m_Findings;
    std::vector<std::string> m_TrackFindings;
};

}  // namespace test
