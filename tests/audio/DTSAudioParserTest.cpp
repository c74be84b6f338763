/*
 * Builds DTS samples from core frames and extension substreams, parses them as one track and
 * compares the findings with a 'ddts' box and a sample entry that fit the default core frame. A
 * new parser is made for each sample, so what links samples, such as the previous RATE and the bit
 * rate totals, lives in a context kept in the global registry under track 7. Tests that run
 * several tracks therefore validate and delete the contexts between them. The bit rate findings
 * appear at that validation, not while parsing.
 */
#include "audio/DTSAudioParser.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioParserFixture.h"
#include "audio/DTSParserContext.h"
#include "audio/EC3ParserContext.h"
#include "sampledesc/AudioSampleEntryBox.h"
#include "sampledesc/DTSSpecificBox.h"
#include "support/AudioFrameWriter.h"

namespace {

using Strings = std::vector<std::string>;
using test::DtsAsset;
using test::DtsCore;
using test::DtsExtSubstream;

test::Frame Core(const DtsCore& core = DtsCore())
{
    return test::WriteDtsCore(core);
}

test::Frame Ext(const DtsExtSubstream& ext = DtsExtSubstream())
{
    return test::WriteDtsExtSubstream(ext);
}

// Mode and mask together select the coding: mode 0 takes the components from the mask, 0x100 for
// LBR and 0x040 for XXCH, while mode 1 is used here without a mask for a lossless stream.
DtsExtSubstream WithCodingMode(unsigned mode, unsigned mask = 0)
{
    DtsExtSubstream s;
    s.assets[0].codingMode = mode;
    s.assets[0].extensionMask = mask;
    return s;
}

class DTSAudioParserTest : public test::AudioParserTest {
protected:
    // A 'ddts' at byte 0x50 of the input file for the default core frame: 48
    // kHz, 512 samples, core only, layout 9 without LFE, 1024 bytes.
    DTSAudioParserTest() : m_Input(m_InputBytes.data(), m_InputBytes.size())
    {
        ResetDdts();
        m_Entry.reset(new AudioSampleEntryBox(nullptr, "dtsc", nullptr));
        // The rate is 16.16 fixed point. The unsigned literal matters: 48000 << 16 is 3145728000,
        // which does not fit a signed 32-bit int.
        m_Entry->m_SampleRate = 48000u << 16;
    }
    // Gives a new box with the default values, so that what a case changed is gone. The reader is
    // put back to 0x50 first because the box takes its offset from there.
    void ResetDdts()
    {
        m_Input.SetBitPosition(0x50 * 8);
        m_Ddts.reset(new DTSSpecificBox(&m_Input, "ddts", nullptr));
        m_Ddts->m_DTSSamplingFrequency = 48000;
        // One frame of 1024 bytes lasts 512 samples: 1024 * 8 * 48000 / 512 is 768000, the same
        // for average and maximum.
        m_Ddts->m_MaxBitrate = 768000;
        m_Ddts->m_AvgBitrate = 768000;
        m_Ddts->m_FrameDuration = 0;
        m_Ddts->m_StreamConstruction = 1;
        m_Ddts->m_CoreLFEPresent = 0;
        m_Ddts->m_CoreLayout = 9;
        m_Ddts->m_CoreSize = 1024;
        m_Ddts->m_ChannelLayout = 0x000F;
    }

    // Places the samples back to back in one track file, so offsets in findings count from the
    // first sample. ParseEach also expects true from the parser for each sample, even one with
    // findings.
    std::vector<std::list<Error>> ParseTrack(const std::vector<test::Frame>& samples)
    {
        return test::ParseEach(samples, [&](BitReader* reader, int32_t size, size_t, std::list<Error>* errors) {
            return DTSAudioParser(reader).ParseDTSAudioData(size, m_Ddts.get(), m_Entry.get(), 7, errors);
        });
    }
    Strings CodesOf(const std::vector<test::Frame>& samples) { return test::AllCodes(ParseTrack(samples)); }

    // Has to stay ahead of m_Input, which is initialised from this vector's data pointer.
    std::vector<uint8_t> m_InputBytes = std::vector<uint8_t>(0x100);
    BitReader m_Input;
    std::unique_ptr<DTSSpecificBox> m_Ddts;
    std::unique_ptr<AudioSampleEntryBox> m_Entry;
};

TEST_F(DTSAudioParserTest, FramesAgainstTheBoxAndTheSampleEntry)
{
    DtsCore coreWithLfe;
    coreWithLfe.lff = 1;
    DtsCore undefinedLfe;
    undefinedLfe.lff = 3;
    DtsCore reservedExtension;
    reservedExtension.extAudio = 1;
    reservedExtension.extAudioId = 1;
    DtsCore withXch;
    withXch.extAudio = 1;
    DtsCore badRate;
    badRate.sfreq = 4;
    DtsCore otherMode;
    otherMode.amode = 2;
    DtsCore eightBlocks;
    // The field holds the number of blocks less one: 7 means 8 blocks of 32 samples, 256 in all,
    // where the box's duration code 0 stands for 512.
    eightBlocks.nblks = 7;
    DtsExtSubstream lbr = WithCodingMode(0, 0x100);
    DtsExtSubstream twoAssets;
    twoAssets.assets.push_back(DtsAsset());
    DtsExtSubstream stereo;
    stereo.assets[0].embeddedStereo = true;
    DtsExtSubstream otherSpeakers;
    otherSpeakers.assets[0].spkrMask = 0x0007;
    DtsExtSubstream represented;
    represented.assets[0].one2one = false;
    represented.assets[0].representationType = 2;
    DtsExtSubstream mixing;
    // Turns on several optional fields that lie ahead of the coding mode. If one were read with a
    // wrong length, the mode would come from shifted bits and the construction would no longer be
    // 14.
    mixing.mixMetadata = true;
    mixing.mixOutConfigs = 2;
    mixing.assets[0].mixMetadata = true;
    mixing.assets[0].embeddedStereo = true;
    mixing.assets[0].drc = true;
    DtsExtSubstream at44 = WithCodingMode(1);
    at44.refClockCode = 1;
    DtsExtSubstream longer = WithCodingMode(1);
    longer.frameDurationCode = 1;

    // A case gives the sample, the change to the default box and the codes in the order reported.
    // Most cases with an extension substream set the construction to 14 so that DTSE.15 does not
    // join the finding under test. LFF 3 gives two findings because it is out of range and also
    // does not count as an LFE for the box's flag. X96 raises DTSE.8 and DTSE.10 but not DTSE.6:
    // the sample entry is compared with the plain SFREQ, the box with the extended rate.
    const struct {
        const char* name;
        test::Frame sample;
        std::function<void(DTSSpecificBox&)> box;
        Strings findings;
    } cases[] = {
        {"one core frame matching the box", Core(), {}, {}},
        {"core with XLL in an extension substream", test::Concat({Core(), Ext()}), {}, {"DTSE.15"}},
        {"the same when the box says 14", test::Concat({Core(), Ext()}),
         [](DTSSpecificBox& b) { b.m_StreamConstruction = 14; }, {}},
        {"an extension substream of LBR alone", Ext(lbr),
         [](DTSSpecificBox& b) {
             b.m_StreamConstruction = 18;
             b.m_CoreSize = 0;
         },
         {}},
        {"LBR alone, CoreSize not 0", Ext(lbr),
         [](DTSSpecificBox& b) { b.m_StreamConstruction = 18; }, {"DTSE.20"}},
        {"LFE that the box does not say", Core(coreWithLfe), {}, {"DTSE.13"}},
        {"LFF 3 with CoreLFEPresent", Core(undefinedLfe), [](DTSSpecificBox& b) { b.m_CoreLFEPresent = 1; },
         {"DTSE.12", "DTSE.13"}},
        {"reserved EXT_AUDIO_ID: core only", Core(reservedExtension), {}, {"DTSE.25"}},
        {"XCH in the core", Core(withXch), [](DTSSpecificBox& b) { b.m_StreamConstruction = 2; }, {}},
        {"invalid SFREQ", Core(badRate), {}, {"DTSE.5", "DTSE.6", "DTSE.8"}},
        {"box rate of another rate", Core(), [](DTSSpecificBox& b) { b.m_DTSSamplingFrequency = 44100; },
         {"DTSE.8"}},
        {"256 samples in a frame", Core(eightBlocks), {}, {"DTSE.10"}},
        {"AMODE against CoreLayout", Core(otherMode), {}, {"DTSE.11"}},
        {"StereoDownmix of a core of 5 channels", Core(), [](DTSSpecificBox& b) { b.m_StereoDownmix = 1; },
         {"DTSE.18"}},
        {"CoreSize of another frame", Core(), [](DTSSpecificBox& b) { b.m_CoreSize = 2013; }, {"DTSE.19"}},
        {"two assets", test::Concat({Core(), Ext(twoAssets)}), [](DTSSpecificBox& b) { b.m_StreamConstruction = 14; },
         {"DTSE.4"}},
        {"two extension substreams", test::Concat({Core(), Ext(), Ext()}),
         [](DTSSpecificBox& b) { b.m_StreamConstruction = 14; }, {"DTSE.3"}},
        {"embedded stereo that the box does not say", test::Concat({Core(), Ext(stereo)}),
         [](DTSSpecificBox& b) { b.m_StreamConstruction = 14; }, {"DTSE.18"}},
        {"speaker mask against ChannelLayout", test::Concat({Core(), Ext(otherSpeakers)}),
         [](DTSSpecificBox& b) { b.m_StreamConstruction = 14; }, {"DTSE.16"}},
        {"representation type", test::Concat({Core(), Ext(represented)}),
         [](DTSSpecificBox& b) { b.m_StreamConstruction = 14; }, {"DTSE.21"}},
        {"mixing metadata read past to the coding mode", test::Concat({Core(), Ext(mixing)}),
         [](DTSSpecificBox& b) {
             b.m_StreamConstruction = 14;
             b.m_StereoDownmix = 1;
         },
         {}},
        {"extension clock of 44.1 kHz", Ext(at44),
         [](DTSSpecificBox& b) {
             b.m_StreamConstruction = 17;
             b.m_CoreSize = 0;
         },
         {"DTSE.6", "DTSE.8"}},
        {"extension frames of 1024 samples", Ext(longer),
         [](DTSSpecificBox& b) {
             b.m_StreamConstruction = 17;
             b.m_CoreSize = 0;
         },
         {"DTSE.10"}},
        {"X96 in the core at 48 kHz",
         Core([] {
             DtsCore c;
             c.extAudio = 1;
             c.extAudioId = 2;
             return c;
         }()),
         [](DTSSpecificBox& b) { b.m_StreamConstruction = 4; }, {"DTSE.8", "DTSE.10"}},
        {"XXCH in both: no construction", test::Concat({Core([] {
                                                             DtsCore c;
                                                             c.extAudio = 1;
                                                             c.extAudioId = 6;
                                                             return c;
                                                         }()),
                                                         Ext(WithCodingMode(0, 0x040))}),
         {}, {"DTSE.14", "DTSE.15"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Deletes the context of the previous case; otherwise this sample would be treated as the
        // next one of the same track.
        test::ValidateContexts();
        ResetDdts();
        // Cases with {} hold an empty std::function, and calling that would throw.
        if (c.box)
            c.box(*m_Ddts);
        EXPECT_EQ(CodesOf({c.sample}), c.findings);
        EXPECT_FALSE(test::IsAborted(7));
    }
}

TEST_F(DTSAudioParserTest, DetailsAndOffsets)
{
    DtsCore core;
    core.sfreq = 8;  // 44.1 kHz
    core.amode = 2;
    // LBR beside a core is not a known construction, so the derived value is 0, and clock code 3
    // yields a rate of 0. The maximum of 44100 and 0 is what DTSE.8 compares with the box.
    DtsExtSubstream ext = WithCodingMode(0, 0x100);
    ext.refClockCode = 3;
    m_Ddts->m_CoreSize = 1000;
    // The first sample differs from the box just in CoreSize, which shows that the rest of the
    // second sample's findings come from its own fields. DTSE.11 is placed at 2303, inside the
    // extension substream, although AMODE lies in the core at 1024: the comparison runs after the
    // units have been walked.
    const auto all = ParseTrack({Core(), test::Concat({Core(core), Ext(ext)})});
    EXPECT_EQ(test::Texts(all[0]), Strings{"DTSE.19@0: [ddts].CoreSize:1000, stream FSIZE+1:1024"});
    // The second sample starts at 1024, its extension substream at 2048.
    EXPECT_EQ(test::Texts(all[1]),
              (Strings{
                  "DTSE.7@2056: value is 3",
                  "DTSE.6@1024: Expected 48000, but found SFREQ corresponding to 44100",
                  "DTSE.6@2048: Expected 48000, but found nuRefClockCode corresponding to 0",
                  "DTSE.8@1024: [ddts].DTSSampleFrequency:48000, max of rates in core and ext substreams:44100",
                  "DTSE.11@2303: stream AMODE:0x2, [ddts].CoreLayout:0x9 for [ddts] at offset 0x50",
                  "DTSE.14@1024: Core: Core(1), XCH(0), X96(0), XXCH(0), Ext: XXCH(0), X96(0), XBR(0), XLL(0), LBR(1)",
                  "DTSE.15@1024: [ddts].StreamConstruction:1, value derived from stream:0",
                  "DTSE.19@1024: [ddts].CoreSize:1000, stream FSIZE+1:1024",
              }));
}

TEST_F(DTSAudioParserTest, UnexpectedSyncWordAbortsTheTrack)
{
    // A sample may start with a core or an extension substream, but after a core just the
    // extension sync word is accepted. The second core's sync word is read at 1024 to 1027, so
    // both findings carry 1028, and the walk ends there, 1020 bytes before the sample does.
    const auto all = ParseTrack({test::Concat({Core(), Core()})});
    EXPECT_EQ(test::Texts(all[0]),
              (Strings{"DTSE.2@1028: Expected 0x64582025, found 0x7ffe8001.  Parsing of elementary stream aborted.",
                       "DTSE.1@1028: End of audio frame does not align to sample size."}));
    EXPECT_TRUE(test::IsAborted(7));
    // Once aborted, the framework calls no parser for the track; no context
    // was made by the aborted sample.
    EXPECT_TRUE(FileProperties::GlobalFileProperties().m_ParserContexts.empty());

    test::ValidateContexts();
    // Clears the abort of track 7, so the second half starts as a new track. Its first unit is
    // wrong already, and the text therefore names both sync words.
    FileProperties::GlobalFileProperties().Reset();
    test::Frame garbage = Core();
    garbage[0] = 0x12;
    EXPECT_EQ(test::Texts(ParseTrack({garbage})[0]),
              (Strings{"DTSE.2@4: Expected 0x7ffe8001 or 0x64582025, found 0x12fe8001.  Parsing of elementary stream "
                       "aborted.",
                       "DTSE.1@4: End of audio frame does not align to sample size."}));
}

TEST_F(DTSAudioParserTest, FrameSizeOtherThanTheSample)
{
    DtsCore big;
    big.size = 2000;
    const test::Frame frame = Core();
    // DTSE.2 needs four bytes to read as a sync word; DTSE.1 needs an end of the walk that differs
    // from the sample's end. Four extra bytes give the first alone, two the second alone, and five
    // give both. An empty sample ends where it starts, so DTSE.1 is absent, but without a core the
    // box's CoreSize of 1024 is wrong.
    const struct {
        const char* name;
        test::Frame sample;
        Strings findings;
    } cases[] = {
        // The unit after the frame is no unit; the walk stops after the four
        // bytes read, which is the sample's end.
        {"four bytes after the frame", test::Concat({Core(), test::Frame(4, 0)}), {"DTSE.2"}},
        {"five bytes after the frame", test::Concat({Core(), test::Frame(5, 0)}), {"DTSE.2", "DTSE.1"}},
        {"two bytes after the frame: no sync word", test::Concat({Core(), test::Frame(2, 0)}), {"DTSE.1"}},
        {"a frame size past the sample", test::Frame(frame.begin(), frame.begin() + 600), {"DTSE.1"}},
        {"an extension size past the sample", test::Concat({Core(), Ext()}), {}},
        {"a header cut by the sample's end", test::Frame(frame.begin(), frame.begin() + 9), {"DTSE.1"}},
        {"a sync word cut", test::Frame(frame.begin(), frame.begin() + 3), {"DTSE.1"}},
        // Nothing to walk: no unit, so no construction and a CoreSize for none.
        {"empty", {}, {"DTSE.14", "DTSE.15", "DTSE.20"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ValidateContexts();
        // The cases with a bad sync word abort track 7, and that must not carry over to the next
        // case.
        FileProperties::GlobalFileProperties().m_AbortedAudioTrackIds.clear();
        test::Frame sample = c.sample;
        if (std::string(c.name) == "an extension size past the sample") {
            // Cuts 100 bytes off the extension substream while its header still states the full
            // size. The box needs 14 for this sample and gets 1 back afterwards, because this loop
            // does not rebuild it.
            sample.resize(sample.size() - 100);
            m_Ddts->m_StreamConstruction = 14;
            EXPECT_EQ(CodesOf({sample}), Strings{"DTSE.1"});
            m_Ddts->m_StreamConstruction = 1;
            continue;
        }
        // The last sample of the track file: nothing behind it may be read.
        EXPECT_EQ(CodesOf({frame, sample}), c.findings);
    }
}

TEST_F(DTSAudioParserTest, CoreRateChangeIsReportedOnceAtTheChange)
{
    DtsCore faster;
    faster.rate = 16;
    // The third sample starts at 2 * 1024 = 2048. The fourth is compared with the third, not with
    // the first, so the remembered RATE has to move on with the change.
    const auto all = ParseTrack({Core(), Core(), Core(faster), Core(faster)});
    EXPECT_EQ(test::Texts(all[2]), Strings{"DTSE.22@2048: previous RATE:0xf this RATE:0x10"});
    EXPECT_EQ(test::Codes(all[3]), Strings());
}

TEST_F(DTSAudioParserTest, BitRatesAfterTheTrackOnlyWithTheOption)
{
    // Three frames of 1024 bytes and one of 2048 at 48 kHz, 512 samples each.
    DtsCore big;
    big.size = 2048;
    // Runs one whole track and returns what its validation reports. The parse results are dropped,
    // and the contexts are deleted before and after, so the totals of one run do not reach the
    // next.
    auto run = [&](bool option, uint32_t average, uint32_t maximum) {
        test::ValidateContexts();
        FileProperties::GlobalFileProperties().m_CheckDtsBitrates = option;
        m_Ddts->m_AvgBitrate = average;
        m_Ddts->m_MaxBitrate = maximum;
        m_Ddts->m_CoreSize = 0;  // each frame's own size is not what is looked at here
        ParseTrack({Core(), Core(), Core(), Core(big)});
        return test::Texts(test::ValidateContexts());
    };
    // With the option off, even box values of 1 are accepted. With it on, the average is 5120 * 8
    // bits over 2048 samples at 48 kHz, 960000, and the maximum is the largest frame's, 2048 * 8 *
    // 48000 / 512 = 1536000. The last call is 1 higher in both, which shows that the comparison
    // has no tolerance.
    EXPECT_EQ(run(false, 1, 1), Strings());
    EXPECT_EQ(run(true, 960000, 1536000), Strings());
    EXPECT_EQ(run(true, 960001, 1536001),
              (Strings{"DTSE.23: [ddts].avgBitrate:960001, calculated:960000",
                       "DTSE.24: [ddts].maxBitrate:1536001, calculated:1536000"}));
}

TEST_F(DTSAudioParserTest, MissingSampleEntryIsAFindingWithoutOffset)
{
    std::list<Error> errors;
    test::TrackFile file({Core()});
    // Shares its id with a missing 'ddts'; the text alone tells them apart. The result is false
    // because the sample was not examined.
    EXPECT_FALSE(DTSAudioParser(file.At(0)).ParseDTSAudioData(1024, m_Ddts.get(), nullptr, 7, &errors));
    EXPECT_EQ(test::Texts(errors), Strings{"DTSE.26: Missing DTSSampleEntry"});
}

TEST_F(DTSAudioParserTest, ContextOfAnotherCodecIsLeftAlone)
{
    // The registry owns this pointer once it is stored: the fixture's TearDown deletes it through
    // the map, so a delete here would free it twice.
    auto* foreign = new EC3ParserContext();
    FileProperties::GlobalFileProperties().m_ParserContexts[7] = foreign;
    DtsCore faster;
    faster.rate = 16;
    // The change from RATE 15 to 16 would give DTSE.22 with a DTS context. The slot of track 7 is
    // taken by another type, so there is nowhere to keep the previous RATE and the change goes
    // unreported.
    EXPECT_EQ(CodesOf({Core(), Core(faster)}), Strings());
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_ParserContexts[7], foreign);
}

}  // namespace
