/*
 * Checks the findings the MLP parser reports for access units built in memory, one to a sample.
 * Unit describes an access unit of a given length, ParseTrack passes the written samples in order
 * to the parser as track 7, with a 'dmlp' box and an 'mlpa' sample entry set up by the fixture,
 * and CodesOf reduces the result to codes. Stream parameters and the highest data rate are kept
 * between samples in the global FileProperties. The data rate is judged only when ValidateContexts
 * closes the track, and tests that loop over cases also call it first, so that no case sees values
 * of the one before.
 */
#include "audio/MLPAudioParser.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioParserFixture.h"
#include "audio/EC3ParserContext.h"
#include "sampledesc/AudioSampleEntryBox.h"
#include "sampledesc/MLPSpecificBox.h"
#include "support/AudioFrameWriter.h"

namespace {

using Strings = std::vector<std::string>;
using test::MlpAccessUnit;
using test::MlpSubstream;

// An access unit at `timing` of `words` 16-bit words with a major sync (or
// without one), one substream.
MlpAccessUnit Unit(unsigned timing, unsigned words = 25, bool majorSync = true)
{
    // words has to be at least 17 with a major sync and 3 without, or the unsigned subtraction
    // below wraps. The default 25 leaves 25 - 2 - 14 - 1 = 8 words for the substream, or 22
    // without major sync; both make 50 bytes.
    MlpAccessUnit au;
    au.inputTiming = timing;
    if (!majorSync)
        au.majorSync.reset();
    // 2 words of minor sync header, 14 of major sync, 1 of directory.
    au.substreams[0].words = words - 2 - (majorSync ? 14 : 0) - 1;
    return au;
}

class MLPAudioParserTest : public test::AudioParserTest {
protected:
    MLPAudioParserTest()
    {
        m_Dmlp.reset(new MLPSpecificBox(nullptr, "dmlp", nullptr));
        // These values agree with what a default access unit carries: format_info 0, whose top
        // four bits mean 48 kHz, and peak data rate 0x1234. A test that changes one side has to
        // change the other or expect a finding.
        m_Dmlp->m_FormatInfo = 0;
        m_Dmlp->m_PeakDataRate = 0x1234;
        m_Entry.reset(new AudioSampleEntryBox(nullptr, "mlpa", nullptr));
        m_Entry->m_SampleRate = 48000;
    }

    // Each sample with its index in its movie fragment (0 by default).
    std::vector<std::list<Error>> ParseTrack(const std::vector<test::Frame>& samples,
                                             const std::vector<uint32_t>& indices = {})
    {
        return test::ParseEach(samples, [&](BitReader* reader, int32_t size, size_t n, std::list<Error>* errors) {
            // A sample with no entry in indices counts as the first of its fragment, and so needs
            // a major sync.
            const uint32_t index = n < indices.size() ? indices[n] : 0;
            return MLPAudioParser(reader).ParseMLPAudioData(size, m_Dmlp.get(), m_Entry.get(), 7, errors, index);
        });
    }
    Strings CodesOf(const std::vector<MlpAccessUnit>& units, const std::vector<uint32_t>& indices = {})
    {
        std::vector<test::Frame> samples;
        for (const MlpAccessUnit& au : units)
            samples.push_back(test::WriteMlpAccessUnit(au));
        return test::AllCodes(ParseTrack(samples, indices));
    }

    std::unique_ptr<MLPSpecificBox> m_Dmlp;
    std::unique_ptr<AudioSampleEntryBox> m_Entry;
};

TEST_F(MLPAudioParserTest, AccessUnitAgainstTheBoxAndTheSampleEntry)
{
    // Applies one change to a fresh Unit(0), so a row differs from the matching unit in that field
    // alone.
    auto with = [](auto change) {
        MlpAccessUnit au = Unit(0);
        change(au);
        return au;
    };
    const struct {
        const char* name;
        MlpAccessUnit unit;
        // The rate code is the top four bits of format_info: 0 is 48 kHz, 1 is 96 kHz, 8 is 44.1
        // kHz, and the reserved 3 yields rate 0. So code 3 also fails the checks on the rate
        // itself, MLPE.5, and against the entry, MLPE.10, while 44.1 kHz with a matching entry
        // fails only MLPE.5. The entry's rate is taken in plain Hz, which is why 48000 << 16 does
        // not match.
        uint32_t entryRate;
        uint32_t formatInfo;
        Strings findings;
    } cases[] = {
        {"FBA at 48 kHz matching its boxes", Unit(0), 48000, 0, {}},
        {"FBB", with([](auto& au) { au.majorSync->formatSync = 0xF8726FBB; }), 48000, 0, {"MLPE.3"}},
        {"not variable rate", with([](auto& au) { au.majorSync->variableRate = 0; }), 48000, 0, {"MLPE.14"}},
        {"signature", with([](auto& au) { au.majorSync->signature = 0xB753; }), 48000, 0, {"MLPE.6"}},
        {"format_info of another stream", with([](auto& au) { au.majorSync->formatInfo = 0x00000101; }), 48000, 0,
         {"MLPE.2"}},
        {"peak_data_rate", with([](auto& au) { au.majorSync->peakDataRate = 0x1235; }), 48000, 0, {"MLPE.2"}},
        {"reserved rate code", with([](auto& au) { au.majorSync->formatInfo = 0x30000000; }), 48000, 0x30000000,
         {"MLPE.4", "MLPE.5", "MLPE.10"}},
        {"96 kHz", with([](auto& au) { au.majorSync->formatInfo = 0x10000000; }), 96000, 0x10000000, {}},
        {"44.1 kHz", with([](auto& au) { au.majorSync->formatInfo = 0x80000000; }), 44100, 0x80000000, {"MLPE.5"}},
        {"entry rate as 16.16", Unit(0), 48000u << 16, 0, {"MLPE.10"}},
        {"restart sync word of the B kind", with([](auto& au) { au.substreams[0].restartSyncWord = 0x31EB; }), 48000,
         0, {}},
        {"restart sync word", with([](auto& au) { au.substreams[0].restartSyncWord = 0x31EC; }), 48000, 0,
         {"MLPE.13"}},
        {"check nibble", with([](auto& au) { au.checkNibble = 0; }), 48000, 0, {"MLPE.1"}},
        {"directory extra word in the check", with([](auto& au) { au.substreams[0].extraWord = true; }), 48000, 0,
         {}},
        {"first sample of a fragment without major sync",
         [] {
             MlpAccessUnit au = Unit(0, 10, false);
             au.substreams.clear();  // no major sync has told the track's substreams
             return au;
         }(),
         48000, 0, {"MLPE.12"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the 96 kHz case would be compared with the rate kept from an earlier case
        // and give MLPE.9 too.
        test::ValidateContexts();
        m_Entry->m_SampleRate = c.entryRate;
        m_Dmlp->m_FormatInfo = c.formatInfo;
        EXPECT_EQ(CodesOf({c.unit}), c.findings);
        EXPECT_FALSE(test::IsAborted(7));
    }
}

TEST_F(MLPAudioParserTest, DetailTexts)
{
    // Timing 40 differs from the 0 of the first unit; the same timing twice would add MLPE.8.
    MlpAccessUnit au = Unit(40);
    au.majorSync->formatSync = 0xF8726FBB;
    au.majorSync->formatInfo = 0x30000001;
    au.majorSync->signature = 0x1234;
    au.substreams[0].restartSyncWord = 0x31EC;
    // A check nibble 1 away from the right one leaves 0xE.
    const unsigned right = test::WriteMlpAccessUnit(au)[0] >> 4;
    // Left unset, the nibble is filled in by the writer, and the line above reads it back from the
    // top of byte 0. The nibbles of a right header combine by exclusive or to 0xF, so one flipped
    // bit gives 0xF ^ 1 = 0xE.
    au.checkNibble = right ^ 1;
    const test::Frame first = test::WriteMlpAccessUnit(Unit(0));
    // The first unit gives the track its 48000, without which MLPE.9 could not appear. MLPE.1
    // comes after the findings on the rate because the check also covers the directory, which lies
    // behind the major sync.
    const auto all = ParseTrack({first, test::WriteMlpAccessUnit(au)});
    const std::string at = "@" + std::to_string(first.size()) + ": ";
    EXPECT_EQ(test::Texts(all[1]),
              (Strings{"MLPE.4" + at + "stream value:3",
                       "MLPE.9" + at + "audio_sampling_frequency changed from 48000 to 0",
                       "MLPE.1" + at + "minor sync header check:0xe, expected 0xf",
                       "MLPE.3" + at + "format_sync:0xf8726fbb",
                       "MLPE.6" + at + "expected:0xb752 found:0x1234",
                       "MLPE.2" + at + "[dmlp].format_info:0x00000000 stream:0x30000001",
                       "MLPE.5" + at + "stream sampling rate:0",
                       "MLPE.10" + at + "[mlpa].samplingFrequncy:48000 stream:0",
                       "MLPE.13" + at + "expecting 0x31ea or 0x31eb, found 0x31ec"}));
}

TEST_F(MLPAudioParserTest, SampleThatIsNotOneAccessUnitAbortsTheTrack)
{
    test::Frame longer = test::WriteMlpAccessUnit(Unit(0));
    // The unit's own length still says 25 words, 50 bytes, while the sample is now 52.
    longer.insert(longer.end(), {0, 0});
    const auto all = ParseTrack({longer});
    EXPECT_EQ(test::Texts(all[0]), Strings{"MLPE.1@0: expected sample size to be 50, but found 52.  Parsing of "
                                           "elementary stream aborted."});
    EXPECT_TRUE(test::IsAborted(7));
    EXPECT_TRUE(FileProperties::GlobalFileProperties().m_ParserContexts.empty());
}

TEST_F(MLPAudioParserTest, OnlyTheFirstSampleOfAFragmentNeedsAMajorSync)
{
    // The second unit, index 1, may go without a major sync; the third has index 0 again, the
    // start of another fragment, and is reported.
    EXPECT_EQ(CodesOf({Unit(0), Unit(40, 25, false), Unit(80, 25, false)}, {0, 1, 0}), Strings{"MLPE.12"});
}

TEST_F(MLPAudioParserTest, PeakDataRateAfterTheTrack)
{
    // A unit's rate is its bits divided by the time up to the next unit's input timing, so each
    // case ends with a short unit that closes the last interval. 750 words over 32 periods are 750
    // x 16 x 48000 / 32 = 18000000, which is still accepted.
    const struct {
        const char* name;
        std::vector<MlpAccessUnit> units;
        Strings findings;
    } cases[] = {
        // 48000 x 1000 words x 16 / 40 sample periods.
        {"above the limit", {Unit(0, 1000), Unit(40, 25, false)}, {"MLPE.7: stream max bitrate:19200000"}},
        {"at the limit", {Unit(0, 750), Unit(32, 25, false)}, {}},
        // 10 - 65530 modulo 2^16 is 16 sample periods: 48000 x 400.
        {"timing that wraps", {Unit(65530, 400), Unit(10, 25, false)}, {"MLPE.7: stream max bitrate:19200000"}},
        // The rate from the track's first major sync on.
        {"a first unit without major sync counts 0",
         {Unit(0, 1000, false), Unit(40, 1000), Unit(80, 25, false)},
         {"MLPE.7: stream max bitrate:19200000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ValidateContexts();
        // All units of a case form one fragment, so only the first is expected to have a major
        // sync.
        std::vector<uint32_t> indices(c.units.size(), 1);
        indices[0] = 0;
        std::vector<MlpAccessUnit> units = c.units;
        if (!units[0].majorSync)
            units[0].substreams.clear();
        // The codes of the walk are dropped on purpose: the rate finding comes from closing the
        // track, and the case that starts without a major sync gives MLPE.12 on the way.
        CodesOf(units, indices);
        EXPECT_EQ(test::Texts(test::ValidateContexts()), c.findings);
    }
}

TEST_F(MLPAudioParserTest, SameInputTimingTwice)
{
    const auto all =
        ParseTrack({test::WriteMlpAccessUnit(Unit(100, 1000)), test::WriteMlpAccessUnit(Unit(100, 25, false))}, {0, 1});
    EXPECT_EQ(test::Texts(all[1]), Strings{"MLPE.8@2000: this would cause a divide by zero in the data rate equation"});
    // The interval of zero is left out of the maximum, so closing the track reports no rate
    // although the first unit has 1000 words.
    EXPECT_EQ(test::Texts(test::ValidateContexts()), Strings());
}

TEST_F(MLPAudioParserTest, ParametersOfTheFirstMajorSyncStay)
{
    MlpAccessUnit two = Unit(0, 30);
    // The count in the major sync and the list of substreams have to be changed together, since
    // the count tells how many directory entries are read.
    two.majorSync->substreams = 2;
    two.substreams.push_back(MlpSubstream());
    MlpAccessUnit three = two;
    three.inputTiming = 40;
    three.majorSync->substreams = 3;
    three.substreams.push_back(MlpSubstream());
    three.substreams[0].minChan = 1;
    MlpAccessUnit formats = Unit(80);
    formats.majorSync->substreams = 3;
    formats.majorSync->sixChSourceFormat = 4;
    formats.majorSync->eightChSourceFormat = 5;
    formats.majorSync->substreamInfo = 0x33;
    // This unit repeats the 3 substreams and the min_chan[0] of 1 from the unit before. The texts
    // expected for it name neither, so a change is reported once, at the sample where it occurs.
    formats.substreams = three.substreams;
    std::vector<test::Frame> samples;
    for (const MlpAccessUnit& au : {two, three, formats})
        samples.push_back(test::WriteMlpAccessUnit(au));
    const auto all = ParseTrack(samples, {0, 1, 2});
    // Three directory entries are read from the change on: the check holds.
    EXPECT_EQ(test::Texts(all[1]),
              (Strings{"MLPE.9@" + std::to_string(samples[0].size()) + ": substreams changed from 2 to 3",
                       "MLPE.9@" + std::to_string(samples[0].size()) + ": min_chan[0] changed from 0 to 1"}));
    const std::string at = "MLPE.9@" + std::to_string(samples[0].size() + samples[1].size()) + ": ";
    EXPECT_EQ(test::Texts(all[2]), (Strings{at + "6ch_source_format changed from 0 to 4",
                                            at + "8ch_source_format changed from 0 to 5",
                                            at + "substream_info changed from 0x22 to 0x33"}));
}

TEST_F(MLPAudioParserTest, AccessUnitShorterThanItsHeaders)
{
    // The header's 2 words and the 14 of major sync make 32 bytes, and the unit ends there
    // although 3 directory entries are announced.
    MlpAccessUnit noDirectory = Unit(0);
    noDirectory.majorSync->substreams = 3;
    noDirectory.substreams.clear();
    MlpAccessUnit emptySecond = Unit(0, 30);
    emptySecond.majorSync->substreams = 2;
    emptySecond.substreams.push_back(MlpSubstream());
    // Moving the words over keeps the unit at 2 + 14 + 2 + 21 = 39 words, 78 bytes, and puts the
    // start of the second substream exactly at its end.
    emptySecond.substreams[0].words += emptySecond.substreams[1].words;
    emptySecond.substreams[1].words = 0;
    MlpAccessUnit cutMajorSync = Unit(0);
    // Length field and sample are both brought to 20 bytes, so the size check passes and the
    // parser gets as far as the major sync, of which 16 of 28 bytes are left.
    cutMajorSync.lengthWords = 10;
    test::Frame cut = test::WriteMlpAccessUnit(cutMajorSync);
    cut.resize(20);
    const struct {
        const char* name;
        test::Frame sample;
        Strings findings;
        // A sample too short for the 4-byte minor sync header aborts the track, even when its
        // length field agrees with its size, as in the 2-byte case. A cut further on gives a
        // finding and the track goes on.
        bool aborted;
    } cases[] = {
        {"empty", {}, {"MLPE.1: sample of 0 bytes ends inside the minor sync header.  Parsing of elementary stream "
                       "aborted."}, true},
        {"one byte", {0x10}, {"MLPE.1: sample of 1 bytes ends inside the minor sync header.  Parsing of elementary "
                              "stream aborted."}, true},
        {"length of 1 word in 2 bytes", {0x00, 0x01}, {"MLPE.1: sample of 2 bytes ends inside the minor sync header.  "
                                                       "Parsing of elementary stream aborted."}, true},
        {"major sync cut", cut, {"MLPE.1: access unit of 20 bytes ends inside its major sync"}, false},
        {"directory cut", test::WriteMlpAccessUnit(noDirectory),
         {"MLPE.1: access unit of 32 bytes ends inside its substream directory"}, false},
        {"a substream that starts at the end", test::WriteMlpAccessUnit(emptySecond),
         {"MLPE.1: substream 1: the access unit of 78 bytes ends before its block header"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ValidateContexts();
        // The first three cases abort track 7; left in the list, it would still count as aborted
        // in the cases that expect otherwise.
        FileProperties::GlobalFileProperties().m_AbortedAudioTrackIds.clear();
        // The last sample of the track file: nothing behind it may be read.
        const auto all = ParseTrack({c.sample});
        Strings texts;
        for (const Error& e : all[0])
            texts.push_back(test::Code(e) + ": " + e.AdditionalInfo());
        EXPECT_EQ(texts, c.findings);
        EXPECT_EQ(test::IsAborted(7), c.aborted);
    }
}

TEST_F(MLPAudioParserTest, ContextOfAnotherCodecIsLeftAlone)
{
    auto* foreign = new EC3ParserContext();
    FileProperties::GlobalFileProperties().m_ParserContexts[7] = foreign;
    // Both units have input timing 0, which would give MLPE.8 if the parser had a context of its
    // own. With another codec's context under the track id, nothing is compared between samples
    // and the stored pointer stays as it is.
    EXPECT_EQ(CodesOf({Unit(0), Unit(0)}), Strings());
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_ParserContexts[7], foreign);
}

}  // namespace
