// The audio samples of demultiplexed tracks reach the parser of their codec:
// a track whose stream is lost is abandoned with a console line and no later
// finding while the other tracks go on, the per-track rules run after all
// tracks in ascending track ID order, and tracks that cannot be parsed say so.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/MLPParserContext.h"
#include "core/FileProperties.h"
#include "support/AudioEntryWriter.h"
#include "support/AudioFrameWriter.h"
#include "support/AudioStreamFile.h"
#include "support/DemuxRun.h"
#include "support/DescriptorWriter.h"

namespace {

using Strings = std::vector<std::string>;
using Frames = std::vector<test::Frame>;

test::AudioStreamTrack Ac3Track(uint32_t trackId)
{
    return {trackId, [](test::ByteWriter& w) {
                test::Dac3Fields dac3;
                dac3.bitRateCode = 4;
                test::WriteAudioEntry(w, "ac-3", test::AudioEntryFields(), [&] { test::WriteDac3(w, dac3); });
            }};
}

// A DTS track of 1024-byte core frames whose 'ddts' names `averageBitRate`.
test::AudioStreamTrack DtsTrack(uint32_t trackId, uint32_t averageBitRate)
{
    return {trackId, [averageBitRate](test::ByteWriter& w) {
                test::DdtsFields ddts;
                ddts.avgBitrate = averageBitRate;
                ddts.maxBitrate = 768000;
                ddts.frameDuration = 0;
                ddts.coreLFEPresent = 0;
                ddts.coreSize = 1024;
                test::WriteAudioEntry(w, "dtsc", test::AudioEntryFields(), [&] { test::WriteDdts(w, ddts); });
            }};
}

// An 'mp4a' track whose decoder configuration names `objectType`, as ffmpeg
// writes DTS into MP4.
test::AudioStreamTrack Mp4aTrack(uint32_t trackId, uint8_t objectType)
{
    return {trackId, [objectType](test::ByteWriter& w) {
                test::WriteAudioEntry(w, "mp4a", test::AudioEntryFields(), [&] {
                    test::WriteEsds(w, [&] { test::AacConfig(w, 2, 3, 2); }, 0, objectType);
                });
            }};
}

TEST(AudioStreamDemux, OnlyAacObjectTypesOfAnMp4aEntryGoToTheAacChecks)
{
    // DTS core frames in every track: read as AAC they would break at once.
    const test::Frame frame = test::WriteDtsCore(test::DtsCore());
    const struct {
        uint8_t objectType;
        const char* unchecked;  // null: the samples go to the AAC checks
    } cases[] = {
        {0x40, nullptr},
        {0x67, nullptr},
        {0xA9, "Track ID: 100: [mp4a] objectTypeIndication 0xA9 (DTS) is not AAC; its stream is not parsed"},
        {0xA5, "Track ID: 100: [mp4a] objectTypeIndication 0xA5 (AC-3) is not AAC; its stream is not parsed"},
        {0x6B, "Track ID: 100: [mp4a] objectTypeIndication 0x6B (MPEG-1 Audio) is not AAC; its stream is not "
               "parsed"},
        {0x20, "Track ID: 100: [mp4a] objectTypeIndication 0x20 is not AAC; its stream is not parsed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.objectType));
        test::DemuxRun run(test::BuildAudioStreamFile({Mp4aTrack(100, c.objectType)},
                                                      {{100, {frame, frame}}, {100, {frame}}}));
        if (!c.unchecked) {
            ASSERT_FALSE(run.Codes().empty());
            for (const std::string& code : run.Codes())
                EXPECT_EQ(code.substr(0, 5), "AACE.");
            continue;
        }
        // One finding for the track, at its 'esds', whatever its samples.
        ASSERT_EQ(run.Findings(), Strings{std::string("ASEB.9: ") + c.unchecked});
        const Box* esds = test::TrackAt(run.File(), 0)->FirstBoxInPath("mdia.minf.stbl.stsd.mp4a.esds");
        ASSERT_NE(esds, nullptr);
        EXPECT_EQ(run.File().Analyzer().Errors().at(0).FileOffset(), esds->ByteOffset());
        EXPECT_EQ(run.File().Analyzer().Errors().at(0).GetSeverity(), SEVERITY_WARNING);
    }
}

TEST(AudioStreamDemux, LostSyncAbandonsItsTrackOnly)
{
    const test::Frame good = test::WriteAc3Frame(test::Ac3Frame(), 256);
    test::Ac3Frame damaged;
    damaged.syncword = 0x0B78;
    const test::Frame lost = test::WriteAc3Frame(damaged, 256);
    // One byte too many: a finding whenever a sample is parsed.
    const test::Frame oversized = test::WriteAc3Frame(test::Ac3Frame(), 257);
    test::DemuxRun run(test::BuildAudioStreamFile({Ac3Track(100), Ac3Track(200)},
                                                  {{100, {good, good, lost, oversized}},
                                                   {200, {oversized, good}},
                                                   {100, {oversized}},
                                                   {200, {oversized}}}));
    EXPECT_EQ(run.Codes(), (Strings{"AC3E.10", "AC3E.1", "AC3E.1"}));
    EXPECT_NE(run.Findings()[0].find("Track 100: stream syncword:0xb78"), std::string::npos) << run.Findings()[0];
    EXPECT_NE(run.Stdout().find("Parsing elementary stream for track 100...fatal error encountered, parsing "
                                "aborted\n\n"),
              std::string::npos)
        << run.Stdout();
    EXPECT_NE(run.Stdout().find("Parsing elementary stream for track 200...\n\n"), std::string::npos);
}

TEST(AudioStreamDemux, TrackRulesRunAfterAllTracksInTrackIdOrder)
{
    // The movie lists track 300 before track 200; each track's 'ddts' names
    // an average bit rate of its own, which the finding repeats.
    const test::Frame frame = test::WriteDtsCore(test::DtsCore());
    test::DemuxRun run(
        test::BuildAudioStreamFile({DtsTrack(300, 3), DtsTrack(200, 2)}, {{300, {frame, frame}}, {200, {frame}}}),
        FILE_KIND_UVU, test::KeyMap(), false, std::nullopt,
        [] { FileProperties::GlobalFileProperties().m_CheckDtsBitrates = true; });
    EXPECT_EQ(run.Findings(), (Strings{"DTSE.23: [ddts].avgBitrate:2, calculated:768000",
                                       "DTSE.23: [ddts].avgBitrate:3, calculated:768000"}));
    EXPECT_TRUE(FileProperties::GlobalFileProperties().m_ParserContexts.empty());
}

TEST(AudioStreamDemux, ContextOfAnotherCodecUnderTheTrackIdIsValidatedAndDeleted)
{
    // Left by a parser of another codec: the DTS samples neither read nor
    // replace it, and it is validated like any other.
    const test::Frame frame = test::WriteDtsCore(test::DtsCore());
    test::DemuxRun run(test::BuildAudioStreamFile({DtsTrack(200, 768000)}, {{200, {frame, frame}}}), FILE_KIND_UVU,
                       test::KeyMap(), false, std::nullopt, [] {
                           auto* foreign = new MLPParserContext();
                           foreign->m_MaxDataRate = 20000000;
                           FileProperties::GlobalFileProperties().m_ParserContexts[200] = foreign;
                       });
    EXPECT_EQ(run.Findings(), Strings{"MLPE.7: stream max bitrate:20000000"});
    EXPECT_TRUE(FileProperties::GlobalFileProperties().m_ParserContexts.empty());
}

TEST(AudioStreamDemux, EncryptedSamplesThatWereNotDecryptedAreNotParsedAndTheConsoleSaysSo)
{
    // The first entry is no protected one, so the track is copied as it is;
    // its audio entry is 'enca'.
    const test::AudioStreamTrack track = {100,
                                          [](test::ByteWriter& w) {
                                              w.Box("xxxx", [&] { w.Zeros(8); });
                                              test::WriteAudioEntry(w, "enca", test::AudioEntryFields(), [&] {
                                                  test::WriteDac3(w, test::Dac3Fields());
                                                  test::WriteSinf(w, "ac-3");
                                              });
                                          },
                                          2};
    const test::Frame oversized = test::WriteAc3Frame(test::Ac3Frame(), 257);
    test::DemuxRun run(test::BuildAudioStreamFile({track}, {{100, {oversized, oversized}}}));
    EXPECT_EQ(run.Codes(), Strings());
    EXPECT_NE(run.Stdout().find("Parsing elementary stream for track 100...encrypted samples not decrypted, not "
                                "parsed\n\n"),
              std::string::npos)
        << run.Stdout();
}

}  // namespace
