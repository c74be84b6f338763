/*
 * Feeds AC-3 frames built by a writer to AC3AudioParser and compares the findings, in order, with
 * the expected ones. The fixture keeps a 'dac3' box that agrees with the default frame; a test
 * then changes the frame, the box or the sample size, so that a finding can be traced to that
 * change. Parse places the track file's reader on a sample and runs a new parser there. Whether a
 * track was aborted is looked up in the global registry, which the base fixture resets around the
 * tests.
 */
#include "audio/AC3AudioParser.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "audio/AudioParserFixture.h"
#include "sampledesc/AC3SpecificBox.h"
#include "support/AudioFrameWriter.h"

namespace {

using Strings = std::vector<std::string>;

class AC3AudioParserTest : public test::AudioParserTest {
protected:
    // A 'dac3' at byte 0x40 of the input file, agreeing with the default frame.
    AC3AudioParserTest() : m_Input(m_InputBytes.data(), m_InputBytes.size())
    {
        // The box takes its offset from the reader when it is constructed, so the position comes
        // first; findings print it as 0x40.
        m_Input.SetBitPosition(0x40 * 8);
        m_Dac3.reset(new AC3SpecificBox(&m_Input, "dac3", nullptr));
        m_Dac3->m_AC3Info.fscod = 0;
        m_Dac3->m_AC3Info.bsid = 8;
        m_Dac3->m_AC3Info.bsmod = 0;
        m_Dac3->m_AC3Info.acmod = 7;
        m_Dac3->m_AC3Info.lfeon = 1;
        m_Dac3->m_AC3Info.bit_rate_code = 4;
    }

    // Parses sample n of the track file; the findings.
    std::list<Error> Parse(test::TrackFile& file, size_t n, uint32_t trackId = 7)
    {
        std::list<Error> errors;
        // True means that the sample was examined, not that it was correct: findings come back
        // through the list alone.
        EXPECT_TRUE(AC3AudioParser(file.At(n)).ParseAC3AudioData(file.Size(n), m_Dac3.get(), trackId, &errors));
        return errors;
    }
    std::list<Error> ParseOne(const test::Frame& sample)
    {
        test::TrackFile file({sample});
        return Parse(file, 0);
    }

    // Declared before m_Input because members are initialised in this order and the reader is
    // given a pointer into these bytes.
    std::vector<uint8_t> m_InputBytes = std::vector<uint8_t>(0x100);
    BitReader m_Input;
    std::unique_ptr<AC3SpecificBox> m_Dac3;
};

TEST_F(AC3AudioParserTest, StreamValuesAgainstTheBoxAndTheLimits)
{
    struct Case {
        const char* name;
        test::Ac3Frame frame;
        size_t size;
        AC3InfoType dac3;
        Strings findings;
    };
    auto frame = [](auto change) {
        test::Ac3Frame f;
        change(f);
        return f;
    };
    auto dac3 = [](auto change) {
        AC3InfoType d;
        d.bsid = 8;
        d.acmod = 7;
        d.lfeon = 1;
        d.bit_rate_code = 4;
        change(d);
        return d;
    };
    auto same = [](auto&) {};
    // bit_rate_code is compared with frmsizecod / 2, so 8 and 9 both match 4, and 40 matches 20,
    // which leaves just the range and size findings. A value that the box repeats can still break
    // a limit: 44.1 kHz gives AC3E.9 without the mismatch AC3E.3. A 2/0 frame carries dsurmod in
    // place of the two mix levels of 3/2, so lfeon sits at another bit and has to be found there.
    const Case cases[] = {
        {"64 kbit/s at 48 kHz in 256 bytes: nothing", frame(same), 256, dac3(same), {}},
        {"one byte too many: the size alone", frame(same), 257, dac3(same), {"AC3E.1"}},
        {"44.1 kHz that the box also says: the rate alone", frame([](auto& f) { f.fscod = 1; }), 278,
         dac3([](auto& d) { d.fscod = 1; }), {"AC3E.9"}},
        {"44.1 kHz at 32 kbit/s: rate, frmsizecod and bit rate",
         frame([](auto& f) {
             f.fscod = 1;
             f.frmsizecod = 1;
         }),
         140, dac3([](auto& d) {
             d.fscod = 1;
             d.bit_rate_code = 0;
         }),
         {"AC3E.9", "AC3E.11", "AC3E.15"}},
        {"frmsizecod 9 is bit_rate_code 4", frame([](auto& f) { f.frmsizecod = 9; }), 256, dac3(same), {}},
        {"bit_rate_code of another rate", frame(same), 256, dac3([](auto& d) { d.bit_rate_code = 5; }), {"AC3E.8"}},
        {"dual mono that the box also says", frame([](auto& f) { f.acmod = 0; }), 256,
         dac3([](auto& d) { d.acmod = 0; }), {"AC3E.12"}},
        {"2/0 with dsurmod, box says 3/2", frame([](auto& f) { f.acmod = 2; }), 256, dac3(same), {"AC3E.6"}},
        {"fscod 3: no size from the table", frame([](auto& f) { f.fscod = 3; }), 256, dac3(same),
         {"AC3E.3", "AC3E.9", "AC3E.2"}},
        {"frmsizecod past the table", frame([](auto& f) { f.frmsizecod = 40; }), 256,
         dac3([](auto& d) { d.bit_rate_code = 20; }), {"AC3E.11", "AC3E.2"}},
        {"bsid 10", frame([](auto& f) { f.bsid = 10; }), 256, dac3(same), {"AC3E.4", "AC3E.13"}},
        {"bsid 6 that the box also says", frame([](auto& f) { f.bsid = 6; }), 256, dac3([](auto& d) { d.bsid = 6; }),
         {}},
        {"bsmod and lfeon", frame([](auto& f) {
             f.bsmod = 2;
             f.lfeon = 0;
         }),
         256, dac3(same), {"AC3E.5", "AC3E.7"}},
        {"sync word with its bytes swapped", frame([](auto& f) { f.syncword = 0x770B; }), 256, dac3(same), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole info is replaced, so no change of an earlier case stays in the box.
        m_Dac3->m_AC3Info = c.dac3;
        EXPECT_EQ(test::Codes(ParseOne(test::WriteAc3Frame(c.frame, c.size))), c.findings);
        EXPECT_FALSE(test::IsAborted(7));
    }
}

TEST_F(AC3AudioParserTest, FindingsNameTheTrackFileByteBeforeTheCursorAndTheBox)
{
    test::Ac3Frame f;
    f.fscod = 1;
    m_Dac3->m_AC3Info.fscod = 1;
    // The first frame puts the second sample at byte 256; cursor byte 7 less 1 gives 256 + 6 =
    // 262. At 44.1 kHz the frame is 278 bytes, 22 fewer than the sample.
    test::TrackFile file({test::WriteAc3Frame(test::Ac3Frame(), 256), test::WriteAc3Frame(f, 300)});
    // After lfeon of a 3/2 frame the cursor is in the sample's byte 7.
    EXPECT_EQ(test::Texts(Parse(file, 1)),
              (Strings{"AC3E.9@262: stream fscod:0x1, for [dac3] at offset 0x40",
                       "AC3E.1@262: sampleSize: 300    AC-3 frame size: 278"}));
}

TEST_F(AC3AudioParserTest, WrongSyncWordAbortsTheTrack)
{
    test::Ac3Frame f;
    // Neither 0x0B77 nor its swapped form 0x770B. Reading the two bytes leaves the cursor at 2,
    // hence the offset 1.
    f.syncword = 0x0B78;
    test::TrackFile file({test::WriteAc3Frame(f, 256)});
    EXPECT_EQ(test::Texts(Parse(file, 0, 12)),
              Strings{"AC3E.10@1: Track 12: stream syncword:0xb78, for [dac3] at offset 0x40.  Parsing of elementary "
                      "stream for track 12 aborted."});
    EXPECT_TRUE(test::IsAborted(12));
}

TEST_F(AC3AudioParserTest, BitRateBoundsAreInside)
{
    // 64 and 640 kbit/s exactly are accepted.
    test::Ac3Frame top;
    // 37 / 2 is code 18, and 640000 * 1536 / 48000 / 8 is 2560 bytes, just as 64 kbit/s gives the
    // 256 of the default frame.
    top.frmsizecod = 37;
    m_Dac3->m_AC3Info.bit_rate_code = 18;
    EXPECT_EQ(test::Codes(ParseOne(test::WriteAc3Frame(top, 2560))), Strings());
}

TEST_F(AC3AudioParserTest, SampleShorterThanTheHeaderIsOneSizeFindingAndNoReadPastIt)
{
    // The last sample of the track file: nothing lies behind it, so a read
    // past its end would leave the file's buffer.
    const test::Frame whole = test::WriteAc3Frame(test::Ac3Frame(), 256);
    // syncinfo takes 5 bytes and bsi up to lfeon 2 more in a 3/2 frame, so 6 is the longest sample
    // that is still too short.
    for (size_t size : {0, 1, 2, 5, 6}) {
        SCOPED_TRACE(size);
        test::TrackFile file({whole, test::Frame(whole.begin(), whole.begin() + size)});
        const std::list<Error> errors = Parse(file, 1);
        ASSERT_EQ(test::Codes(errors), Strings{"AC3E.1"});
        EXPECT_EQ(errors.front().AdditionalInfo(),
                  "sampleSize: " + std::to_string(size) + "    the sample ends inside the AC-3 syncinfo and bsi");
        EXPECT_FALSE(test::IsAborted(7));
    }
}

TEST_F(AC3AudioParserTest, SampleCutByTheEndOfTheTrackFileIsReadAsFarAsItGoes)
{
    // A sample size larger than what the file holds: the bytes that are
    // there are the sample.
    const test::Frame frame = test::WriteAc3Frame(test::Ac3Frame(), 256);
    // Four bytes exist while the call below claims 256, so the end of the header check has to come
    // from the file, not from the size passed in.
    test::TrackFile file({test::Frame(frame.begin(), frame.begin() + 4)});
    std::list<Error> errors;
    AC3AudioParser(file.At(0)).ParseAC3AudioData(256, m_Dac3.get(), 7, &errors);
    EXPECT_EQ(test::Codes(errors), Strings{"AC3E.1"});
}

}  // namespace
