// The HRD model of the AVC parser: removal delays counted from buffering
// periods, the CPB in exact arithmetic at its limits, SchedSelIdx kept
// apart, the default model of option -e, the level limits, and the room of
// the model's steps.

#include "video/AVCParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/Fraction.h"
#include "support/AvcWriter.h"
#include "video/AvcFixture.h"
#include "video/HrdRoom.h"

namespace {

using test::StopPast;
using test::Texts;
using Bytes = std::vector<uint8_t>;

const test::SpsFields SPS;
const char* const NO_HRD_DATA = "AVCE.30: Buffering Period SEI message not found and no HRD parameters were specified "
                                "on the command line or in the config file.";

// A buffering period of `entries` SchedSelIdx, each with the initial delay.
test::NalBytes Sei(uint32_t delay, uint64_t spsId = 0, unsigned entries = 1)
{
    return test::SeiNalUnit(
        {{0, test::BufferingPeriodPayload(spsId, std::vector<std::pair<uint32_t, uint32_t>>(entries, {delay, 0}))}});
}

struct Unit {
    bool idr = false;
    bool bufferingPeriod = false;
    size_t data = 6;  // bytes of slice data
    uint32_t delay = 90000;
    unsigned entries = 1;
};

Bytes AccessUnit(const Unit& u, const test::SpsFields& sps = SPS)
{
    test::SliceFields slice;
    slice.data.assign(u.data, 0x5A);
    if (!u.idr) {
        slice.nalUnitType = 1;
        slice.sliceType = 5;
        slice.frameNum = 1;
    }
    std::vector<test::NalBytes> units = {test::AudNalUnit()};
    if (u.bufferingPeriod)
        units.push_back(Sei(u.delay, sps.id, u.entries));
    units.push_back(test::SliceNalUnit(slice, sps));
    return test::Sample(units);
}

Bytes Idr(size_t data = 6)
{
    Unit u;
    u.idr = true;
    u.bufferingPeriod = true;
    u.data = data;
    return AccessUnit(u);
}

Bytes Picture(bool bufferingPeriod = false, size_t data = 6)
{
    Unit u;
    u.bufferingPeriod = bufferingPeriod;
    u.data = data;
    return AccessUnit(u);
}

// The record of one SPS.
Bytes RecordOf(const test::SpsFields& sps)
{
    test::AvcCFields fields;
    fields.sps = {test::SpsNalUnit(sps)};
    return test::AvcCPayload(fields);
}

size_t Count(const Texts& codes, const std::string& code)
{
    return size_t(std::count(codes.begin(), codes.end(), code));
}

TEST(AVCParserHRD, RemovalDelaysCountFromTheLatestBufferingPeriod)
{
    struct Case {
        const char* name;
        std::vector<bool> bufferingPeriods;  // of the access units after the first, which has one
        std::vector<uint32_t> delays;        // m_CpbRemovalDelayTicks after each access unit
    };
    const Case cases[] = {
        {"every 4 access units", {false, false, false, true, false, false, false, true, false},
         {0, 2, 4, 6, 8, 2, 4, 6, 8, 2}},
        // Each access unit's own buffering period must not hide that the one
        // before had one too.
        {"every access unit", {true, true, true, true}, {0, 2, 2, 2, 2}},
        {"only the first", {false, false, false}, {0, 2, 4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::AvcSettings settings;
        std::vector<Bytes> samples = {Idr()};
        for (bool bp : c.bufferingPeriods)
            samples.push_back(Picture(bp));
        std::vector<uint32_t> delays;
        test::AvcStream stream(RecordOf(SPS));
        stream.AfterEachSample([&](AVCParser& p, uint32_t) { delays.push_back(p.m_CpbRemovalDelayTicks); });
        stream.Feed(samples);
        EXPECT_EQ(delays, c.delays);
        EXPECT_EQ(stream.Findings(), Texts{});
    }
}

TEST(AVCParserHRD, TimesAreExact)
{
    test::AvcSettings settings;
    test::AvcStream stream(RecordOf(SPS));
    stream.Feed({Idr(), Picture(), Picture(), Picture()});
    // The initial delay of 90000 ticks, then three frames of 2 x 1001/48000.
    const AVCParser::hrd_state& state = stream.Parser().m_NalHrdStates[0];
    EXPECT_EQ(state.m_PrevRemovalTime, Fraction(1) + Fraction(uint64_t(6 * 1001), uint64_t(48000)));
    EXPECT_EQ(state.m_AnchorRemovalTime, Fraction(1));
    EXPECT_EQ(state.m_PendingRemovals.size(), 4u) << "no access unit is removed before the last arrives";
}

// One CPB step, the parser's access unit index set by the test.
class Step {
public:
    Step() : m_Stream(RecordOf(SPS))
    {
        m_Stream.Feed({});
        m_Sps.level_idc = 40;
        m_Sps.profile_idc = 100;
        m_Sps.frame_mbs_only_flag = 1;
        m_Sps.vui_parameters.time_scale = 20;  // clock tick 1/20 s
        m_Sps.vui_parameters.num_units_in_tick = 1;
    }
    // An access unit of `bytes` bytes (start code prefixes included) at
    // `bitRate`, removed `ticks` after the anchor (at `delay` for the first).
    void Run(uint64_t n, uint32_t ticks, uint64_t bytes, uint64_t bitRate, uint64_t cpbSize, uint32_t delay,
             bool cbr = false)
    {
        AVCParser& parser = m_Stream.Parser();
        parser.m_AccessUnitIndex = n;
        parser.m_BufferingPeriodIndex = 0;
        parser.SimulateHRD(ticks, bitRate, cpbSize, cbr, m_State, delay, 0, bytes, bytes, &m_Sps);
    }
    Texts Findings() const { return m_Stream.Findings(); }
    AVCParser::hrd_state& State() { return m_State; }

private:
    test::AvcSettings m_Settings;
    test::AvcStream m_Stream;
    avc_seq_parameter_set_data m_Sps = {};
    AVCParser::hrd_state m_State;
};

TEST(AVCParserHRD, CpbFilledExactlyToItsSizeDoesNotOverflow)
{
    // 100 bytes of 800 bits arrive in 0.1 s at 8000 bit/s.
    Step full;
    full.Run(0, 0, 100, 8000, 800, 9000);
    EXPECT_EQ(full.Findings(), Texts{});
    EXPECT_EQ(full.State().m_CpbFullness, Fraction(800));

    Step oneBitMore;
    oneBitMore.Run(0, 0, 100, 8000, 799, 9000);
    EXPECT_EQ(oneBitMore.Findings(),
              (Texts{"AVCE.32: The CPB shall never overflow: at time 0.100, there were 800 bits in the CPB of "
                     "size 799"}));

    // The first access unit is removed at 0.15 s, halfway through the
    // arrival of the second (CBR, from 0.1 to 0.2 s): 800 + 400 bits then.
    Step during;
    during.Run(0, 0, 100, 8000, 1199, 13500, true);
    during.Run(1, 2, 100, 8000, 1199, 13500, true);
    EXPECT_EQ(during.Findings(),
              (Texts{"AVCE.32: The CPB shall never overflow: at time 0.150, there were 1200.000 bits in the CPB of "
                     "size 1199"}));
    EXPECT_EQ(during.State().m_CpbFullness, Fraction(800));
}

TEST(AVCParserHRD, RemovalAtTheFinalArrivalIsNoUnderflow)
{
    // 1000 bytes at 720000 bit/s arrive in 1/90 s: a delay of 1000 ticks.
    Step exact;
    exact.Run(0, 0, 1000, 720000, 1000000, 1000);
    EXPECT_EQ(exact.Findings(), Texts{});

    Step early;
    early.Run(0, 0, 1000, 720000, 1000000, 999);
    EXPECT_EQ(early.Findings(),
              (Texts{"AVCE.33: The CPB shall never underflow: t sub r,n(n) is less than t sub af(n)"}));
}

TEST(AVCParserHRD, EachSchedSelIdxHasItsOwnBuffer)
{
    // Access units of 2000 bytes every 1/24 s: at 100 kbit/s they fall
    // behind and underflow; at 100 Mbit/s they never do.
    const auto underflows = [](const std::vector<uint64_t>& bitRateValuesMinus1) {
        test::AvcSettings settings;
        test::SpsFields sps;
        sps.vui.nalHrd.cpbCntMinus1 = unsigned(bitRateValuesMinus1.size() - 1);
        sps.vui.nalHrd.bitRateValueMinus1 = bitRateValuesMinus1;
        sps.vui.nalHrd.cpbSizeValueMinus1 = {1000000};
        Unit first;
        first.idr = first.bufferingPeriod = true;
        first.data = 2000;
        first.entries = unsigned(bitRateValuesMinus1.size());
        std::vector<Bytes> samples = {AccessUnit(first, sps)};
        Unit next;
        next.data = 2000;
        for (int i = 0; i < 15; ++i)
            samples.push_back(AccessUnit(next, sps));
        test::AvcStream stream(RecordOf(sps));
        stream.Feed(samples);
        return Count(stream.Codes(), "AVCE.33");
    };
    const uint64_t slow = 100000 / 64 - 1;
    const uint64_t fast = 100000000 / 64 - 1;
    const size_t slowAlone = underflows({slow});
    EXPECT_GT(slowAlone, 0u);
    EXPECT_EQ(underflows({fast}), 0u);
    EXPECT_EQ(underflows({fast, slow}), slowAlone);
    EXPECT_EQ(underflows({slow, fast}), slowAlone);
}

TEST(AVCParserHRD, DefaultModelRunsWithTheValuesOfOptionE)
{
    // No HRD parameters: 25 Mb/s for HD, 10 Mb/s for SD. An IDR of 200000
    // bytes takes 0.064 s at 25 Mb/s and 0.16 s at 10 Mb/s; the -e delay
    // of 9000 ticks removes it at 0.1 s.
    test::SpsFields sps;
    sps.vui.nalHrdPresent = false;
    struct Case {
        const char* name;
        uint32_t profile;
        bool fallback;
        Texts findings;
        uint64_t simulated;
    };
    const Case cases[] = {
        {"HD", MediaProfiles::HD_MEDIA_PROFILE, true, {}, 2},
        {"SD", MediaProfiles::SD_MEDIA_PROFILE, true,
         {"AVCE.33: The CPB shall never underflow: t sub r,n(n) is less than t sub af(n)",
          "AVCE.33: The CPB shall never underflow: t sub r,n(n) is less than t sub af(n)"},
         2},
        {"PD: no model", MediaProfiles::PD_MEDIA_PROFILE, true, {}, 0},
        {"HD without -e", MediaProfiles::HD_MEDIA_PROFILE, false, {NO_HRD_DATA}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::AvcSettings settings(c.profile);
        if (c.fallback)
            settings.SetHrdFallback(9000, 0);
        test::SliceFields idr;
        idr.data.assign(200000, 0x5A);
        test::AvcStream stream(RecordOf(sps));
        stream.Feed({test::Sample({test::AudNalUnit(), test::SliceNalUnit(idr, sps)}),
                     test::Sample({test::AudNalUnit(), test::SliceNalUnit(idr, sps)})});
        EXPECT_EQ(stream.Findings(), c.findings);
        EXPECT_EQ(stream.Parser().m_AccessUnitIndex, c.simulated);
    }
}

TEST(AVCParserHRD, UnknownLevelLeavesTheBufferModelSound)
{
    test::AvcSettings settings;
    test::SpsFields sps;
    sps.levelIdc = 99;
    std::vector<Bytes> samples;
    Unit first;
    first.idr = first.bufferingPeriod = true;
    samples.push_back(AccessUnit(first, sps));
    for (int i = 0; i < 9; ++i)
        samples.push_back(AccessUnit(Unit(), sps));
    test::AvcStream stream(RecordOf(sps));
    stream.Feed(samples);
    // Reported for the SPS once, not at each of the access units.
    EXPECT_EQ(stream.Codes(), Texts(1, "AVCE.35"));
    EXPECT_EQ(stream.Findings()[0], "AVCE.35: Unknown level_idc: 99");
    EXPECT_EQ(stream.Parser().m_AccessUnitIndex, 10u);
    EXPECT_LE(stream.Parser().m_NalHrdStates[0].m_PendingRemovals.size(), 10u);
}

// An unknown level_idc belongs to its SPS: one finding for each SPS, however
// many access units use it, whether the set comes in the record or again
// with every IDR picture.
TEST(AVCParserHRD, UnknownLevelIsReportedOncePerParameterSet)
{
    struct Case {
        const char* name;
        uint32_t profile;
        bool hrdParameters;  // else the default model of option -e
        bool inBand;         // the sets with every IDR picture, none in the record
    };
    const Case cases[] = {
        {"HRD parameters", MediaProfiles::UNK_MEDIA_PROFILE, true, false},
        {"default model", MediaProfiles::HD_MEDIA_PROFILE, false, false},
        {"sets sent in band", MediaProfiles::UNK_MEDIA_PROFILE, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::AvcSettings settings(c.profile);
        settings.SetHrdFallback(90000, 0);
        // SPS n at level 99 - n, PPS n over SPS n.
        test::SpsFields sps[2] = {SPS, SPS};
        std::vector<test::NalBytes> parameterSets;
        for (uint64_t id = 0; id < 2; ++id) {
            sps[id].id = id;
            sps[id].levelIdc = unsigned(99 - id);
            sps[id].vui.nalHrdPresent = c.hrdParameters;
            test::PpsFields pps;
            pps.id = pps.spsId = id;
            parameterSets.push_back(test::SpsNalUnit(sps[id]));
            parameterSets.push_back(test::PpsNalUnit(pps));
        }
        test::AvcCFields fields;
        fields.sps = {};
        fields.pps = {};
        if (!c.inBand) {
            fields.sps = {parameterSets[0], parameterSets[2]};
            fields.pps = {parameterSets[1], parameterSets[3]};
        }
        auto picture = [&](bool idr, uint64_t id) {
            test::SliceFields slice;
            slice.ppsId = id;
            if (!idr) {
                slice.nalUnitType = 1;
                slice.sliceType = 5;
                slice.frameNum = 1;
            }
            std::vector<test::NalBytes> units = {test::AudNalUnit()};
            if (idr && c.inBand)
                units.insert(units.end(), parameterSets.begin(), parameterSets.end());
            if (idr)
                units.push_back(Sei(90000, id));
            units.push_back(test::SliceNalUnit(slice, sps[id]));
            return test::Sample(units);
        };
        test::AvcStream stream(test::AvcCPayload(fields));
        stream.Feed({picture(true, 0), picture(false, 0), picture(false, 0), picture(true, 1), picture(false, 1),
                     picture(false, 1), picture(true, 0), picture(false, 0)});
        Texts levels;
        for (const std::string& f : stream.Findings())
            if (f.rfind("AVCE.35:", 0) == 0)
                levels.push_back(f);
        EXPECT_EQ(levels, (Texts{"AVCE.35: Unknown level_idc: 99", "AVCE.35: Unknown level_idc: 98"}));
    }
}

TEST(AVCParserHRD, LevelLimits)
{
    // 176x144 (99 macroblocks) at 30 frames a second: the removal interval
    // of 1/30 s is below 99 / 1485 s of level 1b, above 99 / 3000 s of 1.1.
    test::SpsFields qcif;
    qcif.widthInMbsMinus1 = 10;
    qcif.heightInMapUnitsMinus1 = 8;
    qcif.cropBottom = 0;
    qcif.vui.timeScale = 60;
    qcif.vui.numUnitsInTick = 1;
    struct Case {
        const char* name;
        unsigned level;
        bool constraintSet3;
        size_t intervalFindings;
    };
    const Case cases[] = {
        {"level 1b", 11, true, 3},
        {"level 1.1", 11, false, 0},
        {"level 5.2", 52, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::AvcSettings settings;
        test::SpsFields sps = qcif;
        sps.levelIdc = c.level;
        sps.constraintSet[3] = c.constraintSet3;
        Unit first;
        first.idr = first.bufferingPeriod = true;
        test::AvcStream stream(RecordOf(sps));
        const Bytes next = AccessUnit(Unit(), sps);
        stream.Feed({AccessUnit(first, sps), next, next, next});
        EXPECT_EQ(Count(stream.Codes(), "AVCE.34"), c.intervalFindings);
        EXPECT_EQ(Count(stream.Codes(), "AVCE.35"), 0u);
        for (const std::string& f : stream.Findings())
            EXPECT_EQ(f, "AVCE.34: t sub r,n(n) - t sub r(n-1) >= Max(PicSizeInMbs / MaxMBPS, fR)");
    }
}

// An SPS whose NAL and VCL HRD parameters have `count` SchedSelIdx each, their
// bit rates growing, at `level`.
test::SpsFields Schedules(unsigned count, unsigned level = 40)
{
    test::SpsFields sps;
    sps.levelIdc = level;
    test::HrdFields hrd = sps.vui.nalHrd;
    hrd.cpbCntMinus1 = count - 1;
    hrd.bitRateValueMinus1.clear();
    for (unsigned i = 0; i < count; ++i)
        hrd.bitRateValueMinus1.push_back(4000000 / 64 - 1 + 1000 * i);
    sps.vui.nalHrd = hrd;
    sps.vui.vclHrdPresent = true;
    sps.vui.vclHrd = hrd;
    return sps;
}

// An IDR access unit with a buffering period of one second for each CPB,
// then `pictures` P access units.
std::vector<Bytes> SchedulesStream(const test::SpsFields& sps, size_t pictures)
{
    const test::Delays delays(sps.vui.nalHrd.cpbCntMinus1 + 1, {90000, 0});
    test::SliceFields idr;
    idr.data.assign(6, 0x5A);
    std::vector<Bytes> samples = {test::Sample(
        {test::AudNalUnit(), test::SeiNalUnit({{0, test::BufferingPeriodPayload(sps.id, delays, delays)}}),
         test::SliceNalUnit(idr, sps)})};
    for (size_t i = 0; i < pictures; ++i)
        samples.push_back(AccessUnit(Unit(), sps));
    return samples;
}

// The models of a run take a step of its room for each CPB (NAL and VCL, of
// each SchedSelIdx) of each access unit that they simulate, and one for each
// finding that they raise, which costs as much: a level too low raises one
// for each CPB.
TEST(AVCParserHRD, TheModelTakesAStepForEachCpbAndEachFinding)
{
    const struct {
        const char* name;
        test::SpsFields sps;
        bool findings;
    } cases[] = {
        {"one SchedSelIdx", Schedules(1), false},
        {"32 SchedSelIdx", Schedules(32), false},
        {"32 SchedSelIdx at a level too low", Schedules(32, 10), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::AvcSettings settings;
        test::AvcStream stream(RecordOf(c.sps));
        stream.Feed(SchedulesStream(c.sps, 9));
        const uint64_t findings = stream.Findings().size();
        EXPECT_EQ(findings >= 9 * 64, c.findings);
        EXPECT_EQ(HrdRoom::Run().Steps().Taken(), 10 * 2 * (c.sps.vui.nalHrd.cpbCntMinus1 + 1) + findings);
    }
}

// Past the room of the run's models a model stops for good, before the
// first access unit whose steps would pass it, with one finding that says
// where; the access units before it are simulated and raise what they
// raise in a run without that bound.
TEST(AVCParserHRD, TheModelStopsBeforeTheAccessUnitPastTheRoomOfTheRunsModels)
{
    const struct {
        const char* name;
        test::SpsFields sps;
        size_t stop;
    } cases[] = {
        {"32 SchedSelIdx", Schedules(32), 5},
        {"32 SchedSelIdx at a level too low", Schedules(32, 10), 5},
        {"one SchedSelIdx, at the first access unit", Schedules(1), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Bytes> samples = SchedulesStream(c.sps, 8);
        const uint64_t cpbs = 2 * (c.sps.vui.nalHrd.cpbCntMinus1 + 1);
        test::ModelRun whole;
        {
            test::AvcSettings settings;
            test::AvcStream stream(RecordOf(c.sps));
            whole = test::FeedNoting(stream, samples);
        }
        const uint64_t before = whole.TakenBefore(c.stop);
        const uint64_t room = before + cpbs - 1;

        test::AvcSettings settings;
        settings.LowerHrdRoom(room, HrdRoom::TRACE_BYTES);
        test::AvcStream stream(RecordOf(c.sps));
        stream.Feed(samples);
        Texts expected = whole.RaisedBefore(c.stop);
        expected.push_back("AVCE.39: The HRD model stops at access unit " + std::to_string(c.stop) + ": its " +
                           std::to_string(cpbs) + " CPBs would take the HRD models of this run past " +
                           std::to_string(room) + " steps (a fixed room and one step for every 16 bytes of the "
                           "video streams modelled), of which they have taken " + std::to_string(before) +
                           "; the conformance conditions and level limits are not tested from this access unit on");
        EXPECT_EQ(stream.Findings(), expected);
        EXPECT_EQ(stream.Parser().m_AccessUnitIndex, c.stop);
    }
}

// A still picture at a low rate behind a buffer of minutes, as encoders
// make a slate for audio-led content: its CPB holds thousands of small
// access units at once (here 8,400 of 1001/24000 s in a delay of 360 s, as
// 9,000 of a 60 Hz slate with 150 s of buffer), and its model runs them to
// the last.
TEST(AVCParserHRD, TheModelRunsAStreamWhoseCpbHoldsThousandsOfAccessUnits)
{
    test::SpsFields sps;
    sps.vui.nalHrd.bitRateValueMinus1 = {16000 / 64 - 1};
    sps.vui.nalHrd.initialCpbRemovalDelayLengthMinus1 = 31;
    const size_t units = 8400;
    test::SliceFields idr;
    idr.data = {0x5A};
    const test::Delays delays = {{360 * 90000, 0}};
    std::vector<Bytes> samples = {
        test::Sample({test::AudNalUnit(), test::SeiNalUnit({{0, test::BufferingPeriodPayload(sps.id, delays, {}, 32)}}),
                      test::SliceNalUnit(idr, sps)})};
    Unit next;
    next.data = 1;
    samples.resize(units, AccessUnit(next, sps));
    test::AvcSettings settings;
    test::AvcStream stream(RecordOf(sps));
    size_t held = 0;
    stream.AfterEachSample([&](AVCParser& parser, uint32_t) {
        held = std::max(held, parser.m_NalHrdStates[0].m_PendingRemovals.size());
    });
    stream.Feed(samples);
    EXPECT_EQ(held, units);
    EXPECT_EQ(stream.Parser().m_AccessUnitIndex, units);
    EXPECT_EQ(Count(stream.Codes(), "AVCE.39"), 0u) << testing::PrintToString(stream.Findings());
    EXPECT_EQ(HrdRoom::Run().Steps().Taken(), units + stream.Findings().size());
}

// What a model keeps of all the CPBs it has simulated, as the heap holds it.
uint64_t HeldBytes(const AVCParser& parser)
{
    uint64_t bytes = 0;
    for (unsigned i = 0; i < parser.m_HrdStatesUsed; ++i)
        bytes += parser.m_NalHrdStates[i].HeldBytes() + parser.m_VclHrdStates[i].HeldBytes();
    return bytes;
}

// The finding of a model that stops there, keeping `bytes`.
std::string KeepsMore(size_t stop, uint64_t bytes, uint64_t room)
{
    return "AVCE.39: The HRD model stops at access unit " + std::to_string(stop) + ": its CPBs keep " +
           std::to_string(bytes) + " bytes of memory, past the " + std::to_string(room) +
           " that a model keeps; the conformance conditions and level limits are not tested from this access unit "
           "on";
}

// A model keeps at most so much memory, of all its CPBs, for the access
// units that await their removal (a real CPB holds some seconds of
// pictures): one whose CPBs keep filling (here for the 240 access units of
// an initial delay of ten seconds) stops for good before the access unit
// that would find it keeping more, with one finding that says so, and the
// access units before it are simulated as without that bound.
TEST(AVCParserHRD, TheModelStopsWhereItWouldKeepMoreMemory)
{
    const test::SpsFields sps = Schedules(2);
    std::vector<Bytes> samples = SchedulesStream(sps, 199);
    const test::Delays delays(2, {10 * 90000, 0});
    test::SliceFields idr;
    idr.data.assign(6, 0x5A);
    samples[0] = test::Sample(
        {test::AudNalUnit(), test::SeiNalUnit({{0, test::BufferingPeriodPayload(sps.id, delays, delays)}}),
         test::SliceNalUnit(idr, sps)});
    std::vector<uint64_t> held;
    {
        test::AvcSettings settings;
        test::AvcStream stream(RecordOf(sps));
        stream.AfterEachSample([&](AVCParser& parser, uint32_t) { held.push_back(HeldBytes(parser)); });
        stream.Feed(samples);
        ASSERT_EQ(stream.Findings(), Texts());
        EXPECT_EQ(stream.Parser().m_VclHrdStates[1].m_PendingRemovals.size(), samples.size());
    }
    // Each access unit kept holds an entry of each of the four CPBs (within
    // the blocks they fill).
    ASSERT_GE(held[199] - held[99], 4 * 90 * sizeof(std::pair<Fraction, uint64_t>));
    const uint64_t room = held[99];
    const size_t stop = StopPast(held, 100, room);
    ASSERT_LT(stop, samples.size());

    test::AvcSettings settings;
    settings.LowerHrdRoom(HrdRoom::STEPS, HrdRoom::TRACE_BYTES, room);
    test::AvcStream stream(RecordOf(sps));
    stream.Feed(samples);
    EXPECT_EQ(stream.Findings(), Texts{KeepsMore(stop, held[stop - 1], room)});
    EXPECT_EQ(stream.Parser().m_AccessUnitIndex, stop);
    EXPECT_EQ(HeldBytes(stream.Parser()), held[stop - 1]);
}

// A model counts the memory of every CPB it has simulated, not only those
// of the SPS in force: the CPBs of an SPS of four schedules (here filled
// for ten seconds) keep what they hold once an SPS of one takes over, and
// the model stops where they all, with the one that goes on, would take it
// past its memory.
TEST(AVCParserHRD, TheMemoryOfEveryCpbUsedIsCounted)
{
    test::SpsFields sps[2] = {Schedules(4), Schedules(1)};
    sps[1].id = 1;
    test::AvcCFields fields;
    fields.sps = {};
    fields.pps = {};
    for (uint64_t id = 0; id < 2; ++id) {
        test::PpsFields pps;
        pps.id = pps.spsId = id;
        fields.sps.push_back(test::SpsNalUnit(sps[id]));
        fields.pps.push_back(test::PpsNalUnit(pps));
    }
    auto picture = [&](bool idr, uint64_t id) {
        test::SliceFields slice;
        slice.ppsId = id;
        slice.data.assign(6, 0x5A);
        if (!idr) {
            slice.nalUnitType = 1;
            slice.sliceType = 5;
            slice.frameNum = 1;
        }
        std::vector<test::NalBytes> units = {test::AudNalUnit()};
        if (idr) {
            const test::Delays delays(sps[id].vui.nalHrd.cpbCntMinus1 + 1, {10 * 90000, 0});
            units.push_back(test::SeiNalUnit({{0, test::BufferingPeriodPayload(id, delays, delays)}}));
        }
        units.push_back(test::SliceNalUnit(slice, sps[id]));
        return test::Sample(units);
    };
    const size_t first = 150;
    const size_t later = 60;
    std::vector<Bytes> samples;
    for (size_t i = 0; i < first; ++i)
        samples.push_back(picture(i == 0, 0));
    for (size_t i = 0; i < later; ++i)
        samples.push_back(picture(i == 0, 1));
    std::vector<uint64_t> held;
    {
        test::AvcSettings settings;
        test::AvcStream stream(test::AvcCPayload(fields));
        stream.AfterEachSample([&](AVCParser& parser, uint32_t) { held.push_back(HeldBytes(parser)); });
        stream.Feed(samples);
        ASSERT_EQ(Count(stream.Codes(), "AVCE.39"), 0u);
        EXPECT_EQ(stream.Parser().m_VclHrdStates[3].m_PendingRemovals.size(), first) << "its CPB keeps what it held";
        EXPECT_EQ(stream.Parser().m_NalHrdStates[0].m_PendingRemovals.size(), first + later)
            << "the SPS of one is modelled";
    }
    // The CPBs of the first SPS hold three quarters of it.
    const uint64_t room = held[first - 1];
    const size_t stop = StopPast(held, first, room);
    ASSERT_LT(stop, samples.size());

    test::AvcSettings settings;
    settings.LowerHrdRoom(HrdRoom::STEPS, HrdRoom::TRACE_BYTES, room);
    test::AvcStream stream(test::AvcCPayload(fields));
    stream.Feed(samples);
    EXPECT_EQ(stream.Findings(), Texts{KeepsMore(stop, held[stop - 1], room)});
}

}  // namespace
