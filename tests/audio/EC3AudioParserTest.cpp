/*
 * Checks the findings the E-AC-3 parser reports for samples built in memory. Helpers describe
 * syncframes, Sample joins them into one sample and can cut or pad it, and ParseTrack hands a list
 * of samples in order to the parser as track 7, against a 'dec3' box the fixture fills by hand.
 * What the parser remembers between samples sits in the global FileProperties under the track id,
 * so tests that loop over cases call ValidateContexts before each one. Offsets in expected texts
 * count from the start of the first sample, not of the current one.
 */
#include "audio/EC3AudioParser.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioParserFixture.h"
#include "audio/EC3ParserContext.h"
#include "audio/MLPParserContext.h"
#include "sampledesc/EC3SpecificBox.h"
#include "support/AudioFrameWriter.h"

namespace {

using Strings = std::vector<std::string>;
using test::Ec3Frame;

// The defaults of Ec3Frame agree with the fixture's box, so such a frame gives no finding and a
// test changes just the field it is about.
Ec3Frame Independent(size_t size = 768)
{
    Ec3Frame f;
    f.size = size;
    return f;
}

Ec3Frame Dependent(size_t size = 512)
{
    Ec3Frame f;
    f.strmtyp = 1;
    f.acmod = 2;
    f.lfeon = 0;
    // chanmap is present only with chanmape set; acmod 2 without LFE gives two channels, as many
    // as the two bits name.
    f.chanmape = true;
    f.chanmap = 0x2000 | 0x1000;  // the Ls and Rs bits of chanmap, which chan_loc does not carry
    f.size = size;
    return f;
}

class EC3AudioParserTest : public test::AudioParserTest {
protected:
    // A 'dec3' at byte 0x30 of the input file for one independent substream
    // of 3/2 with LFE at 48 kHz.
    EC3AudioParserTest() : m_Input(m_InputBytes.data(), m_InputBytes.size())
    {
        // Set before the box is built, because the box takes its offset from where the reader
        // stands; the findings print it as 0x30.
        m_Input.SetBitPosition(0x30 * 8);
        m_Dec3.reset(new EC3SpecificBox(&m_Input, "dec3", nullptr));
        EC3SubstreamInfoType substream;
        substream.bsid = 16;
        substream.acmod = 7;
        substream.lfeon = 1;
        m_Dec3->m_Substreams = {substream};
    }

    // Parses each sample as the next one of track 7; the findings of each.
    std::vector<std::list<Error>> ParseTrack(const std::vector<test::Frame>& samples)
    {
        // The parser is made anew for each sample, so whatever a sample is compared with from
        // earlier ones has to come from the context stored for track 7.
        return test::ParseEach(samples, [&](BitReader* reader, int32_t size, size_t, std::list<Error>* errors) {
            return EC3AudioParser(reader).ParseEC3AudioData(size, m_Dec3.get(), 7, errors);
        });
    }
    Strings CodesOf(const std::vector<test::Frame>& samples) { return test::AllCodes(ParseTrack(samples)); }
    static test::Frame Sample(const std::vector<Ec3Frame>& frames, size_t size = 0)
    {
        std::vector<test::Frame> parts;
        for (const Ec3Frame& f : frames)
            parts.push_back(test::WriteEc3Frame(f));
        test::Frame sample = test::Concat(parts);
        // A size below the joined length cuts the last syncframe, one above it adds zero bytes,
        // which hold no sync word. 0 means "as it is", so an empty sample cannot be asked for
        // here.
        if (size)
            sample.resize(size, 0);
        return sample;
    }

    // Has to stay declared ahead of m_Input, which is constructed from its data pointer and size.
    std::vector<uint8_t> m_InputBytes = std::vector<uint8_t>(0x100);
    BitReader m_Input;
    std::unique_ptr<EC3SpecificBox> m_Dec3;
};

TEST_F(EC3AudioParserTest, SyncframesOfOneSample)
{
    // numblkscod 2 means 3 blocks, so two of these make up the 6 blocks a sample needs and one
    // alone gives EC3E.16.
    Ec3Frame half = Independent(384);
    half.numblkscod = 2;
    Ec3Frame halfWithoutConvsync = half;
    halfWithoutConvsync.convsync = 0;
    Ec3Frame atThirtyTwo = Independent();
    atThirtyTwo.fscod = 3;  // fscod2 then; 6 blocks
    Ec3Frame streamType2 = Independent();
    streamType2.strmtyp = 2;
    Ec3Frame mixing = Independent();
    mixing.mixdef3 = true;
    mixing.mixdeflen = 10;  // the mixing data runs on past its fields
    mixing.infomdate = true;
    mixing.addbsil = 3;
    Ec3Frame otherBsmod = Independent();
    otherBsmod.infomdate = true;
    otherBsmod.bsmod = 2;
    // Six blocks are 1536 sample periods, 32 ms at 48 kHz, so the rate in kbps is the sample's
    // bytes divided by 4: 12096 bytes are 3024 and pass, 12100 are 3025 and give EC3E.11. A
    // syncframe is a whole number of 16-bit words, so the odd 127 is made of a 126-byte frame and
    // one zero byte.
    const struct {
        const char* name;
        test::Frame sample;
        Strings findings;
    } cases[] = {
        {"one 6-block syncframe filling 1536 bytes", Sample({Independent(1536)}), {}},
        {"the same syncframe in a 1000-byte sample", Sample({Independent(1536)}, 1000), {"EC3E.16"}},
        {"a dependent syncframe running past the sample", Sample({Independent(), Dependent(768)}, 768 + 700),
         {"EC3E.17"}},
        {"two 3-block syncframes, convsync 1", Sample({half, half}), {}},
        {"two 3-block syncframes, convsync 0", Sample({halfWithoutConvsync, halfWithoutConvsync}), {"EC3E.15"}},
        {"one 3-block syncframe", Sample({half}), {"EC3E.16"}},
        {"fscod 3 counts 6 blocks", Sample({atThirtyTwo}), {"EC3E.3", "EC3E.9"}},
        {"stream type 2 first", Sample({streamType2}), {"EC3E.2", "EC3E.13", "EC3E.16"}},
        {"mixing data of mixdeflen, then bsmod", Sample({mixing}), {}},
        {"bsmod other than the box's", Sample({otherBsmod}), {"EC3E.5"}},
        {"independent and dependent of 6 blocks", Sample({Independent(), Dependent()}), {}},
        {"127 bytes", Sample({Independent(126)}, 127), {"EC3E.11"}},
        {"12096 bytes", Sample({Independent(2048)}, 12096), {}},
        {"12100 bytes", Sample({Independent(2048)}, 12100), {"EC3E.11"}},
        {"sync word with its bytes swapped", Sample({[] {
                                                     Ec3Frame f = Independent();
                                                     f.syncword = 0x770B;
                                                     return f;
                                                 }()}),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With the context of the case before still in place, the 127-byte case, which has no
        // dependent syncframe, would be compared with one that has and give EC3E.20 as well.
        test::ValidateContexts();
        FileProperties::GlobalFileProperties().Reset();
        EXPECT_EQ(CodesOf({c.sample}), c.findings);
        EXPECT_FALSE(test::IsAborted(7));
    }
}

TEST_F(EC3AudioParserTest, DetailsNameTheSyncframeTheBoxAndWhereTheWalkEnded)
{
    Ec3Frame half = Independent(384);
    half.numblkscod = 2;
    half.convsync = 0;
    // The second sample starts at byte 1000. Only one byte follows its 126-byte syncframe, so the
    // walk ends back at 1000 and the finding names 999. 127 x 8 bits in 32 ms are 31.75 kbps,
    // printed without the fraction.
    const auto all = ParseTrack({Sample({half, half}, 1000), Sample({Independent(126)}, 127)});
    // No sync word follows the second syncframe, so the walk ends back at its
    // start (384); the findings name the byte before.
    EXPECT_EQ(test::Texts(all[0]), Strings{"EC3E.15@383: syncframe at index 0x1 has 0x3 blocks, 1st syncFrame "
                                           "convsync = 0x0 for [dec3] at offset 0x30"});
    EXPECT_EQ(test::Texts(all[1]), Strings{"EC3E.11@999: bitrate computed as 31 kbps based on sample size of 127 for "
                                           "[dec3] at offset 0x30"});
}

TEST_F(EC3AudioParserTest, SyncframeCutByTheSampleIsNamedWithWhereItWouldEnd)
{
    // A syncframe that is too long shows once its bsi is read: 54 bits are 6 whole bytes, and the
    // byte before is 5. In the second sample, which starts at 1000, the dependent syncframe begins
    // at 1768 (0x6e8) and the data ends at 1774 (0x6ee), inside the header, so the finding names
    // 1773.
    const auto all = ParseTrack({Sample({Independent(1536)}, 1000), Sample({Independent(), Dependent()}, 768 + 6)});
    EXPECT_EQ(test::Texts(all[0]), Strings{"EC3E.16@5: syncframe at offset 0x0 ends at offset 0x600, past the end "
                                           "of the sample at offset 0x3e8 for [dec3] at offset 0x30"});
    EXPECT_EQ(test::Texts(all[1]), Strings{"EC3E.17@1773: syncframe at offset 0x6e8 is cut inside its header by the "
                                           "end of the sample at offset 0x6ee for [dec3] at offset 0x30"});
}

TEST_F(EC3AudioParserTest, ChanmapAgainstChanLoc)
{
    Ec3Frame withLcRc = Dependent();
    withLcRc.chanmap |= 1u << 10;  // Lc/Rc
    // In chan_loc, 1 is the Lc/Rc bit and 0x100 the LFE2 bit. The comparison works both ways: a
    // speaker found only in the stream or only in the box gives EC3E.10.
    const struct {
        const char* name;
        Ec3Frame dependent;
        unsigned chanLoc;
        Strings findings;
    } cases[] = {
        {"speakers chan_loc does not carry", Dependent(), 0, {}},
        {"Lc/Rc in the stream only", withLcRc, 0, {"EC3E.10"}},
        {"Lc/Rc in both", withLcRc, 1, {}},
        {"LFE2 in the box only", Dependent(), 0x100, {"EC3E.10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ValidateContexts();
        m_Dec3->m_ChanLoc = uint16_t(c.chanLoc);
        EXPECT_EQ(CodesOf({Sample({Independent(), c.dependent})}), c.findings);
    }
}

TEST_F(EC3AudioParserTest, TrackValuesStayThoseOfTheFirstSample)
{
    // acmod 6 differs from the box and from the track's first sample, hence two findings for one
    // field, EC3E.6 and EC3E.18.
    Ec3Frame otherMode = Independent();
    otherMode.acmod = 6;
    Ec3Frame otherDependent = Dependent();
    otherDependent.lfeon = 1;
    // The samples take 1280, 1280, 768 and 1280 bytes, so the third starts at 2560 and the
    // dependent syncframe of the fourth at 3328 + 768 = 4096. Whole bytes read, less one, give the
    // offsets: 2560 + 6 - 1 = 2565 and 4096 + 8 - 1 = 4103.
    const auto all = ParseTrack({Sample({Independent(), Dependent()}), Sample({Independent(), Dependent()}),
                                 Sample({Independent()}), Sample({otherMode, otherDependent})});
    EXPECT_EQ(test::Codes(all[0]), Strings());
    EXPECT_EQ(test::Codes(all[1]), Strings());
    // A syncframe that reaches the sample's end leaves the cursor after its
    // bsi: 54 bits into the sample at 2560.
    ASSERT_EQ(test::Texts(all[2]).size(), 1u);
    EXPECT_EQ(test::Texts(all[2])[0], "EC3E.20@2565: track id:7, number of dependent substreams found=0, previously "
                                      "found 1 for [dec3] at offset 0x30");
    // Here after the dependent syncframe's bsi (71 bits) at 4096.
    EXPECT_EQ(test::Texts(all[3]),
              (Strings{"EC3E.6@4103: stream acmod:0x6, [dec3].acmod:0x7 for [dec3] at offset 0x30",
                       "EC3E.18@4103: track id:7, acmod=6, previously found 7 for [dec3] at offset 0x30",
                       "EC3E.19@4103: track id:7, lfeond=1, previously found 0 for [dec3] at offset 0x30"}));
}

TEST_F(EC3AudioParserTest, MixingDataTakesTheLengthItsHeaderGives)
{
    // bsmod comes after the mixing data: read from the right place only when
    // the walk lands where mixdeflen says.
    m_Dec3->m_Substreams[0].bsmod = 5;
    // 31 is the most the 5-bit mixdeflen can hold. With bsmod 5 instead of 0, zero bits read from
    // a wrong place cannot match the box.
    for (unsigned length : {4u, 10u, 31u}) {
        SCOPED_TRACE(length);
        test::ValidateContexts();
        Ec3Frame f = Independent();
        f.mixdef3 = true;
        f.mixdeflen = length;
        f.infomdate = true;
        f.bsmod = 5;
        EXPECT_EQ(CodesOf({Sample({f})}), Strings());
    }
}

TEST_F(EC3AudioParserTest, BsmodThatDisagreesWithTheBoxCountsAsZeroForTheTrack)
{
    Ec3Frame otherBsmod = Independent();
    otherBsmod.infomdate = true;
    otherBsmod.bsmod = 2;
    // The third sample carries no bsmod, which counts as 0. It gives no finding because the track
    // did not keep the 2 of the first sample.
    EXPECT_EQ(CodesOf({Sample({otherBsmod}), Sample({otherBsmod}), Sample({Independent()})}),
              (Strings{"EC3E.5", "EC3E.5"}));
}

TEST_F(EC3AudioParserTest, WrongFirstSyncWordAbortsTheTrack)
{
    Ec3Frame lost = Independent();
    lost.syncword = 0x1234;
    const auto all = ParseTrack({Sample({lost})});
    EXPECT_EQ(test::Texts(all[0]), Strings{"EC3E.1@1: Track 7: expected 0x0B77 or 0x770B as syncword, stream "
                                           "syncword:0x1234.  Parsing of elementary stream aborted."});
    // An abort does more than add a finding: the track is marked and its context removed, so
    // nothing is left to compare later samples with.
    EXPECT_TRUE(test::IsAborted(7));
    EXPECT_TRUE(FileProperties::GlobalFileProperties().m_ParserContexts.empty());
}

TEST_F(EC3AudioParserTest, SampleThatEndsInsideASyncframeHeader)
{
    // The last sample of the track file: nothing behind it may be read. The
    // syncframe cut short is not counted; the sample lacks its blocks.
    const test::Frame whole = Sample({Independent()});
    const struct {
        const char* name;
        test::Frame sample;
        Strings findings;
    } cases[] = {
        {"empty", {}, {"EC3E.11", "EC3E.16"}},
        {"one byte", {0x0B}, {"EC3E.11", "EC3E.16"}},
        {"inside the first bsi", test::Frame(whole.begin(), whole.begin() + 6), {"EC3E.11", "EC3E.16"}},
        // Cut before its stream type: which substream it is cannot be told.
        {"a second syncframe of its sync word alone", Sample({Independent(), Dependent()}, 768 + 2), {"EC3E.16"}},
        {"a second syncframe cut in its bsi", Sample({Independent(), Dependent()}, 768 + 6), {"EC3E.17"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ValidateContexts();
        // The whole sample in front gives the track its context, and only the findings of the cut
        // one are looked at. Samples of 6 bytes or fewer are also below the lowest bitrate, hence
        // EC3E.11 beside EC3E.16.
        const auto all = ParseTrack({whole, c.sample});
        EXPECT_EQ(test::Codes(all[1]), c.findings);
        EXPECT_FALSE(test::IsAborted(7));
    }
}

TEST_F(EC3AudioParserTest, ConfigurationBoxWithoutSubstreamRecordsComparesWithZeros)
{
    m_Dec3->m_Substreams.clear();
    // The stream's bsid 16, acmod 7 and lfeon 1 each differ from 0; bsmod gives nothing, being 0
    // on both sides.
    EXPECT_EQ(CodesOf({Sample({Independent()})}), (Strings{"EC3E.4", "EC3E.6", "EC3E.7"}));
}

TEST_F(EC3AudioParserTest, ContextOfAnotherCodecIsLeftAlone)
{
    auto* foreign = new MLPParserContext();
    FileProperties::GlobalFileProperties().m_ParserContexts[7] = foreign;
    // The second sample lacks the dependent syncframe of the first, which would give EC3E.20 if
    // the parser had a context of its own to compare with.
    EXPECT_EQ(CodesOf({Sample({Independent(), Dependent()}), Sample({Independent()})}), Strings());
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_ParserContexts[7], foreign);
}

TEST_F(EC3AudioParserTest, MissingReaderIsAFindingWithoutOffset)
{
    std::list<Error> errors;
    // Without a reader there is no position to report, so the text has no "@" part.
    EXPECT_FALSE(EC3AudioParser(nullptr).ParseEC3AudioData(100, m_Dec3.get(), 7, &errors));
    EXPECT_EQ(test::Texts(errors), Strings{"EC3E.21: Missing bitreader"});
}

}  // namespace
