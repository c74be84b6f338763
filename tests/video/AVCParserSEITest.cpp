// The SEI message loop of the AVC parser and the buffering period and
// picture timing messages it reads.

#include "video/AVCParser.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/AvcWriter.h"
#include "video/AvcFixture.h"

namespace {

using test::Texts;
using Bytes = std::vector<uint8_t>;
using Messages = std::vector<std::pair<unsigned, Bytes>>;

const test::SpsFields SPS;

// A picture timing payload for the default SPS: removal and output delays
// of 24 bits, pic_struct 0 with one clock timestamp.
Bytes PicTiming()
{
    test::RbspWriter w;
    w.U(2, 24).U(4, 24).U(0, 4);
    w.Flag(true).U(0, 2).Flag(false).U(0, 5).Flag(true).Flag(false).Flag(false).U(0, 8);
    w.U(1, 6).U(2, 6).U(3, 5).U(0, 24);  // full timestamp and time_offset
    return test::SeiPayload(w);
}

Bytes BufferingPeriod(uint32_t delay, uint64_t spsId = 0)
{
    return test::BufferingPeriodPayload(spsId, {{delay, 0}});
}

// The parser after one IDR sample whose SEI NAL unit holds `messages`.
class OneSei {
public:
    explicit OneSei(const Messages& messages, const test::AvcCFields& record = test::AvcCFields())
        : m_Stream(test::AvcCPayload(record))
    {
        m_Stream.Feed({test::Sample({test::AudNalUnit(), test::SeiNalUnit(messages),
                                     test::SliceNalUnit(test::SliceFields(), SPS)})});
    }
    explicit OneSei(const test::NalBytes& sei) : m_Stream(test::AvcCPayload(test::AvcCFields()))
    {
        m_Stream.Feed({test::Sample({test::AudNalUnit(), sei, test::SliceNalUnit(test::SliceFields(), SPS)})});
    }
    AVCParser& Parser() { return m_Stream.Parser(); }
    Texts Findings() const { return m_Stream.Findings(); }

private:
    test::AvcSettings m_Settings;
    test::AvcStream m_Stream;
};

TEST(AVCParserSEI, MessagesAreFoundByTheirSizes)
{
    struct Case {
        const char* name;
        Messages messages;
        bool bufferingPeriod;
        uint32_t delay;
    };
    Bytes padded = BufferingPeriod(1000);
    padded.insert(padded.end(), {0x11, 0x22, 0x33});
    const Case cases[] = {
        {"buffering period alone", {{0, BufferingPeriod(1000)}}, true, 1000},
        {"payload type 256 skipped", {{256, Bytes(300, 0x55)}, {0, BufferingPeriod(2000)}}, true, 2000},
        {"picture timing first", {{1, PicTiming()}, {0, BufferingPeriod(3000)}}, true, 3000},
        {"handler reads fewer bytes than the size", {{0, padded}, {0, BufferingPeriod(4000)}}, true, 4000},
        {"user data only", {{5, Bytes(20, 0)}}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneSei sei(c.messages);
        AVCParser& parser = sei.Parser();
        // The model counts the access unit as one with a buffering period
        // either way (an IDR picture): what the message gave is the delay.
        if (c.bufferingPeriod) {
            EXPECT_EQ(parser.m_NalInitialCpbRemovalDelay[0], c.delay);
        }
        const Texts noHrdData = {"AVCE.30: Buffering Period SEI message not found and no HRD parameters were "
                                 "specified on the command line or in the config file."};
        EXPECT_EQ(sei.Findings(), c.bufferingPeriod ? Texts{} : noHrdData);
    }
}

TEST(AVCParserSEI, AMessageThatCannotBeReadEndsTheUnit)
{
    // The record's only SPS is 3: picture timing, before any slice, looks
    // for SPS 0 and fails, so the buffering period after it is not read.
    test::AvcCFields record;
    test::SpsFields sps3;
    sps3.id = 3;
    test::PpsFields pps;
    pps.spsId = 3;
    record.sps = {test::SpsNalUnit(sps3)};
    record.pps = {test::PpsNalUnit(pps)};
    test::AvcSettings settings;
    {
        OneSei sei({{1, PicTiming()}, {0, BufferingPeriod(5000, 3)}}, record);
        EXPECT_EQ(sei.Parser().m_BufferingPeriodIndex, ~uint64_t(0));
        EXPECT_NE(sei.Parser().m_NalInitialCpbRemovalDelay[0], 5000u);
        const Texts findings = sei.Findings();
        ASSERT_FALSE(findings.empty());
        EXPECT_EQ(findings[0], "AVCE.37: Found unknown seq_parameter_set_id (0) reference.\n");
    }
    // A buffering period of an SPS without VUI fails and marks nothing.
    test::SpsFields noVui;
    noVui.id = 2;
    noVui.vuiPresent = false;
    record.sps = {test::SpsNalUnit(noVui), test::SpsNalUnit(sps3)};
    {
        OneSei sei({{0, BufferingPeriod(6000, 2)}, {0, BufferingPeriod(7000, 3)}}, record);
        EXPECT_NE(sei.Parser().m_NalInitialCpbRemovalDelay[0], 6000u);
        EXPECT_NE(sei.Parser().m_NalInitialCpbRemovalDelay[0], 7000u);
    }
}

TEST(AVCParserSEI, PayloadPastTheUnitKeepsWhatWasRead)
{
    // A buffering period whose size says 200 bytes in a unit of a dozen:
    // the message is read, the skip of its payload fails at the unit's end.
    test::RbspWriter w;
    w.U(0, 8).U(200, 8).Bytes(BufferingPeriod(8000));
    OneSei sei(test::NalUnit(test::NalHeader(6, 0), w.Trailing().Data()));
    EXPECT_EQ(sei.Parser().m_NalInitialCpbRemovalDelay[0], 8000u);
    EXPECT_EQ(sei.Findings(), Texts{});

    // Payload type bytes that run to the unit's end.
    OneSei types(test::NalUnit(test::NalHeader(6, 0), {0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(types.Findings(), (Texts{"AVCE.30: Buffering Period SEI message not found and no HRD parameters were "
                                       "specified on the command line or in the config file."}));
}

TEST(AVCParserSEI, EntriesAboveTheCurrentCountKeepOlderValues)
{
    test::AvcSettings settings;
    test::AvcCFields record;
    test::SpsFields five;
    five.vui.nalHrd.cpbCntMinus1 = 4;
    test::SpsFields three;
    three.id = 1;
    three.vui.nalHrd.cpbCntMinus1 = 2;
    record.sps = {test::SpsNalUnit(five), test::SpsNalUnit(three)};
    test::AvcStream stream(test::AvcCPayload(record));
    const auto sei = [](uint64_t spsId, uint32_t base, unsigned count) {
        std::vector<std::pair<uint32_t, uint32_t>> delays;
        for (unsigned i = 0; i < count; ++i)
            delays.push_back({base + i, 0});
        return test::SeiNalUnit({{0, test::BufferingPeriodPayload(spsId, delays)}});
    };
    stream.Feed({test::Sample({test::AudNalUnit(), sei(0, 100, 5), sei(1, 200, 3),
                               test::SliceNalUnit(test::SliceFields(), SPS)})});
    const uint32_t* delays = stream.Parser().m_NalInitialCpbRemovalDelay;
    EXPECT_EQ(std::vector<uint32_t>(delays, delays + 5), (std::vector<uint32_t>{200, 201, 202, 103, 104}));
}

TEST(AVCParserSEIBadInput, CpbCountAbove32WritesNoMoreThan32Entries)
{
    test::AvcSettings settings;
    test::AvcCFields record;
    test::SpsFields many;
    many.vui.nalHrd.cpbCntMinus1 = 40;
    record.sps = {test::SpsNalUnit(many)};
    test::AvcStream stream(test::AvcCPayload(record));
    std::vector<std::pair<uint32_t, uint32_t>> delays(41, {90000, 0});
    stream.Feed({test::Sample({test::AudNalUnit(), test::SeiNalUnit({{0, test::BufferingPeriodPayload(0, delays)}}),
                               test::SliceNalUnit(test::SliceFields(), SPS)})});
    EXPECT_EQ(stream.Parser().m_NalInitialCpbRemovalDelay[31], 90000u);
    EXPECT_EQ(stream.Parser().m_VclInitialCpbRemovalDelay[0], 0u);
}

}  // namespace
