// The HEVC stream parser on streams built by the HEVC writer: the NAL walk
// and its delimiter findings, bad input (values out of range, lengths past
// the sample and the file, SEI past the unit), the reference picture set
// prediction, the limit table rows, the CPB times of a hand-built sequence,
// the process-wide report limits, the rooms of the CPB traces and of the
// model's steps, the decoding units of the picture timing and the frame
// rate of a track.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/DiskRoom.h"
#include "core/Error.h"
#include "core/FileProperties.h"
#include "core/HeldBytes.h"
#include "core/RunFailure.h"
#include "support/DiskRoomLowered.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"
#include "video/HevcFixture.h"
#include "video/HrdRoom.h"
#include "video/VideoFrameRateCalculator.h"

// Fractions in failure messages as "n/d".
void PrintTo(const Fraction& f, std::ostream* os)
{
    *os << f.ToString();
}

namespace {

namespace hevc = test::hevc;
using test::StopPast;
using test::Texts;
using Bytes = std::vector<uint8_t>;

// Access units of `sizes` bytes of slice data each: an IDR picture with a
// buffering period, then P pictures one clock tick apart, each with its
// picture timing (whose decoding units and output delay are those of
// `timing`) and after its delimiter.
std::vector<Bytes> Stream(const hevc::SpsFields& sps, const std::vector<size_t>& sizes,
                          const hevc::BufferingPeriodFields& bp = hevc::BufferingPeriodFields(),
                          const hevc::PicTimingFields& timing = hevc::PicTimingFields())
{
    std::vector<Bytes> samples;
    for (size_t i = 0; i < sizes.size(); ++i) {
        hevc::SliceFields slice;
        slice.nalUnitType = i == 0 ? hevc::IDR_W_RADL : hevc::TRAIL_R;
        slice.sliceType = i == 0 ? 2 : 1;
        slice.picOrderCntLsb = i;
        slice.data.assign(sizes[i], 0x5A);
        hevc::PicTimingFields pt = timing;
        pt.auCpbRemovalDelayMinus1 = i == 0 ? 0 : i - 1;
        test::SeiMessages messages;
        if (i == 0)
            messages.push_back({0, hevc::BufferingPeriodPayload(bp, sps.vui.hrd)});
        messages.push_back({1, hevc::PicTimingPayload(pt, sps.vui)});
        samples.push_back(test::Sample(
            {hevc::AudNalUnit(i == 0 ? 0 : 1), hevc::SeiNalUnit(messages), hevc::SliceNalUnit(slice, sps)}));
    }
    return samples;
}

// Access units enough that their time series, of several lines each, is
// the longest trace, past a size limit that the other traces stay within.
constexpr size_t TRACED_SAMPLES = 60;
constexpr uint64_t TRACE_SIZE_LIMIT = 4096;

bool HasCode(const Texts& codes, const std::string& code)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// An SPS whose HRD parameters have `count` SchedSelIdx, their bit rates
// growing as the level asks.
hevc::SpsFields Schedules(uint64_t count)
{
    hevc::SpsFields sps;
    sps.vui.hrd.cpbCntMinus1 = count - 1;
    sps.vui.hrd.bitRateValueMinus1.clear();
    for (uint64_t i = 0; i < count; ++i)
        sps.vui.hrd.bitRateValueMinus1.push_back(5000000 / 64 - 1 + 1000 * i);
    return sps;
}

// The same at level 1, far too low for its pictures: each access unit
// raises findings for each SchedSelIdx.
hevc::SpsFields SchedulesAtLevel1(uint64_t count)
{
    hevc::SpsFields sps = Schedules(count);
    sps.ptl.levelIdc = 30;
    return sps;
}

// The same with sub-picture HRD parameters whose picture timing messages
// list the decoding units, and a clock sub-tick of a quarter of the clock
// tick.
hevc::SpsFields DecodingUnitSchedules(uint64_t count)
{
    hevc::SpsFields sps = Schedules(count);
    sps.vui.hrd.subPic = true;
    sps.vui.hrd.subPicCpbParamsInPicTiming = true;
    sps.vui.hrd.tickDivisorMinus2 = 2;
    return sps;
}

std::vector<uint8_t> RecordOf(const hevc::SpsFields& sps)
{
    hevc::HvcCFields record = hevc::HvcCOf(sps);
    record.levelIdc = sps.ptl.levelIdc;
    return hevc::HvcCPayload(record);
}

// The lines of a text, each with its line end.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

// The trace files of a model's run as the access units wrote them: each
// file's text before the first line of each access unit, and the bytes of
// disk that each access unit's lines took in all of them, in the whole
// blocks of each file (the first also the scripts, the limits and the
// headers, which the files made whole are).
struct TracesByAccessUnit {
    std::map<std::string, std::vector<std::string>> m_Parts;  // by file name: [j] what AU j wrote
    std::vector<uint64_t> m_Bytes;

    TracesByAccessUnit(const std::string& dir, size_t units) : m_Bytes(units, 0)
    {
        for (const std::string& name : test::SortedNames(dir)) {
            std::vector<std::string>& parts = m_Parts[name];
            parts.assign(units, std::string());
            const std::vector<std::string> lines = LinesOf(test::TempDir::Read(dir + "/" + name));
            const bool decoding = name.rfind("cpb_decoding_series-", 0) == 0 && name.find(".csv") != std::string::npos;
            const bool time = name.rfind("cpb_time_series-", 0) == 0 && name.find(".csv") != std::string::npos;
            // A line of the decoding series starts with its access unit; the
            // lines of the time series that an access unit wrote end with
            // its final arrival, whose access unit is the fourth column.
            size_t unit = 0;
            for (size_t i = 0; i < lines.size(); ++i) {
                const std::string& line = lines[i];
                if (decoding && i > 0)
                    unit = std::stoul(line);
                parts[unit] += line;
                if (time && line.find(",AU Final Arrival") != std::string::npos)
                    ++unit;
            }
        }
        // Each file takes whole blocks on disk, from the access unit that
        // made it on.
        for (const auto& file : m_Parts) {
            uint64_t text = 0;
            for (size_t j = 0; j < units; ++j) {
                const uint64_t before = text;
                text += file.second[j].size();
                m_Bytes[j] += CopyRoom::InBlocks(text) - (j == 0 ? 0 : CopyRoom::InBlocks(before));
            }
        }
    }

    // The text of `name` through access unit `last`.
    std::string Through(const std::string& name, size_t last) const
    {
        std::string text;
        for (size_t j = 0; j <= last; ++j)
            text += m_Parts.at(name)[j];
        return text;
    }
};

TEST(HEVCParser, CleanStreamHasNoFindings)
{
    test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
    const hevc::SpsFields sps;
    test::HevcStream stream(hevc::HvcCPayload(hevc::HvcCOf(sps)));
    EXPECT_EQ(stream.Record().Findings(), Texts());
    stream.Feed(Stream(sps, {2000, 500, 500, 500}));
    EXPECT_EQ(stream.Findings(), Texts());
}

TEST(HEVCParser, EachSampleWithoutADelimiterOrASliceIsReported)
{
    test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
    const hevc::SpsFields sps;
    test::HevcStream stream(hevc::HvcCPayload(hevc::HvcCOf(sps)));
    std::vector<Bytes> samples = Stream(sps, {100, 100, 100});
    hevc::SliceFields p;
    p.nalUnitType = hevc::TRAIL_R;
    p.sliceType = 1;
    p.picOrderCntLsb = 1;
    samples[1] = test::Sample({hevc::SliceNalUnit(p, sps)});
    samples[2] = test::Sample({hevc::AudNalUnit(1)});
    stream.Feed(samples);
    const Texts found = stream.Findings();
    EXPECT_TRUE(std::count(found.begin(), found.end(),
                           "HEVC.15: Access Unit Delimiter NAL not found (current AU #1)") == 1)
        << testing::PrintToString(found);
    EXPECT_TRUE(std::count(found.begin(), found.end(), "HEVC.15: Slice Data not found (current AU #2)") == 1)
        << testing::PrintToString(found);
}

TEST(HEVCParser, LengthsPastTheSampleOrTheFileEndTheSampleWithAFinding)
{
    test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
    const hevc::SpsFields sps;
    const std::vector<Bytes> samples = Stream(sps, {100, 100});
    struct Case {
        const char* name;
        std::vector<Bytes> samples;
        size_t cut;  // bytes the track file lacks at its end
        std::string finding;
    };
    Bytes longLength = samples[1];
    longLength[1] = 0x7F;  // the delimiter's length, far past the sample
    const Case cases[] = {
        {"length past the sample", {samples[0], longLength}, 0, "NAL unit length 8323075 runs past the end of the sample (130 bytes left)"},
        {"sample cut by the file", samples, 40, "is cut by the end of the file"},
        {"length field cut", {samples[0], Bytes{0, 0, 0}}, 0, "NAL unit length field of 4 bytes runs past"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HevcStream stream(hevc::HvcCPayload(hevc::HvcCOf(sps)));
        std::vector<uint8_t> track;
        for (const Bytes& s : c.samples)
            track.insert(track.end(), s.begin(), s.end());
        track.resize(track.size() - c.cut);
        stream.FeedTrack(track, {c.samples});
        bool found = false;
        for (const std::string& f : stream.Findings())
            found = found || (f.rfind("HEVC.1: ", 0) == 0 && f.find(c.finding) != std::string::npos);
        EXPECT_TRUE(found) << testing::PrintToString(stream.Findings());
    }
}

// Values out of range in the record's parameter sets and in the samples:
// each is a finding, never a read past a table, a crash or an exit.
TEST(HEVCParser, ValuesOutOfRangeAreFindings)
{
    struct Case {
        const char* name;
        hevc::HvcCFields record;
        std::vector<Bytes> samples;
        std::string code;  // a finding the case raises
    };
    const hevc::SpsFields sps;
    std::vector<Case> cases;

    hevc::VpsFields manyHrds;
    manyHrds.timing = true;
    manyHrds.numHrdParameters = 1024;
    manyHrds.hrds = {{true, hevc::HrdFields()}};
    cases.push_back({"vps_num_hrd_parameters 1024", hevc::HvcCOf(sps, hevc::PpsFields(), manyHrds), {}, "HDCR.11"});
    hevc::SpsFields sevenSubLayers;
    sevenSubLayers.maxSubLayersMinus1 = 7;
    cases.push_back({"sps_max_sub_layers_minus1 7", hevc::HvcCOf(sevenSubLayers), {}, "HEVC.34"});
    hevc::SpsFields manySets;
    manySets.shortTermSets.assign(64, hevc::PreviousPicture());
    // Each set predicted from the one before with one picture more: the
    // last ones would hold more pictures than a set's tables.
    for (size_t i = 1; i < manySets.shortTermSets.size(); ++i) {
        manySets.shortTermSets[i].inter = true;
        manySets.shortTermSets[i].deltaRpsSign = true;
        manySets.shortTermSets[i].usedByCurrPic.assign(i + 1, true);
    }
    cases.push_back({"64 inter-predicted sets", hevc::HvcCOf(manySets), Stream(manySets, {50}), ""});
    hevc::SpsFields ctb;
    ctb.log2MinCbMinus3 = 40;
    ctb.log2DiffMaxMinCb = 40;
    cases.push_back({"CtbSizeY shifted past 31", hevc::HvcCOf(ctb), Stream(sps, {50}), "HEVC.34"});
    hevc::PpsFields tiles;
    tiles.tiles = true;
    tiles.numTileColumnsMinus1 = 5000;
    tiles.numTileRowsMinus1 = 2;
    cases.push_back({"tile columns past the arrays", hevc::HvcCOf(sps, tiles), {}, ""});
    hevc::SliceFields entryPoints;
    entryPoints.numEntryPointOffsets = 5000;
    entryPoints.offsetLenMinus1 = 31;
    cases.push_back({"5000 entry points", hevc::HvcCOf(sps), {test::Sample({hevc::AudNalUnit(), hevc::SliceNalUnit(entryPoints, sps)})}, ""});
    hevc::SliceFields refBelowZero;
    refBelowZero.nalUnitType = hevc::TRAIL_R;
    refBelowZero.sliceType = 1;
    refBelowZero.shortTermSetFromSps = false;
    refBelowZero.ownSet.inter = true;
    refBelowZero.ownSet.deltaIdxMinus1 = 20;
    refBelowZero.ownSet.usedByCurrPic = {true, true};
    cases.push_back({"RefRpsIdx below 0", hevc::HvcCOf(sps), {test::Sample({hevc::AudNalUnit(), hevc::SliceNalUnit(refBelowZero, sps)})}, ""});
    hevc::SliceFields ltPastList;
    ltPastList.nalUnitType = hevc::TRAIL_R;
    ltPastList.sliceType = 1;
    ltPastList.numLongTermSps = 1;
    ltPastList.longTermPics = {{40, 0, true, false, 0}};
    hevc::SpsFields withLongTerm;
    withLongTerm.longTermRefPicsPresent = true;
    withLongTerm.longTermPics = {{4, true}, {8, true}};
    cases.push_back({"lt_idx_sps past the list", hevc::HvcCOf(withLongTerm), {test::Sample({hevc::AudNalUnit(), hevc::SliceNalUnit(ltPastList, withLongTerm)})}, ""});
    // A slice's own set that claims more pictures than a set holds, in a
    // stream the HRD model runs on: the set is refused, and the model never
    // reads its tables by the claimed count.
    std::vector<Bytes> withOwnSet = Stream(sps, {50, 50});
    hevc::SliceFields ownSetTooLarge;
    ownSetTooLarge.nalUnitType = hevc::TRAIL_R;
    ownSetTooLarge.sliceType = 1;
    ownSetTooLarge.picOrderCntLsb = 2;
    ownSetTooLarge.shortTermSetFromSps = false;
    ownSetTooLarge.ownSet.numNegativePics = 100;
    withOwnSet.push_back(test::Sample({hevc::AudNalUnit(1), hevc::SliceNalUnit(ownSetTooLarge, sps)}));
    cases.push_back({"slice set past the tables", hevc::HvcCOf(sps), withOwnSet, "HEVC.1"});
    test::RbspWriter seiPastUnit;
    seiPastUnit.U(0xFF, 8).U(2, 8).U(0xFF, 8).U(200, 8).U(0, 16);
    cases.push_back({"SEI of type 257 past its unit", hevc::HvcCOf(sps),
                     {test::Sample({hevc::AudNalUnit(), hevc::Unit(hevc::PREFIX_SEI, seiPastUnit)})}, ""});
    hevc::HvcCFields overrun = hevc::HvcCOf(sps);
    overrun.arrays[1].numNalus = 40;
    cases.push_back({"array count past the box", overrun, {}, "HDCR.9"});
    hevc::HvcCFields unknownType = hevc::HvcCOf(sps);
    unknownType.arrays.push_back({true, false, 50, {Bytes{0x64, 0x01, 0x00}}, {}});
    cases.push_back({"array of an unknown type", unknownType, {}, ""});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
        test::HevcStream stream(hevc::HvcCPayload(c.record));
        stream.Feed(c.samples);
        if (!c.code.empty()) {
            Texts codes = stream.Record().Codes();
            const Texts more = stream.Codes();
            codes.insert(codes.end(), more.begin(), more.end());
            EXPECT_TRUE(HasCode(codes, c.code)) << testing::PrintToString(stream.Record().Findings())
                                                << testing::PrintToString(stream.Findings());
        }
    }
}

// A payloadType past 255 is its own message: type 257 is not a picture
// timing message and leaves the one of the access unit in force.
TEST(HEVCParser, SeiPayloadTypeKeepsItsFullValue)
{
    test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
    const hevc::SpsFields sps;
    test::OneHevcUnit unit(hevc::SeiNalUnit({{257, Bytes(4, 0xFF)}, {300, Bytes(300, 1)}}));
    std::vector<hevc_sei_message_data*> messages;
    EXPECT_TRUE(unit.ParseSei(&messages));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]->payloadType, 257u);
    EXPECT_EQ(messages[1]->payloadType, 300u);
    EXPECT_EQ(messages[1]->payloadSize, 300u);
    for (hevc_sei_message_data* m : messages)
        delete m;
}

// Set 1 predicted from set 0 {-1 | +1} with deltaRps -1, every picture
// used: DeltaPocS0 {-1, -2} and no positive picture.
TEST(HEVCParser, InterPredictedReferencePictureSet)
{
    test::HevcSettings settings;
    hevc::SpsFields fields;
    hevc::StRpsFields first;
    first.negativeDeltaMinus1 = {0};
    first.negativeUsed = {true};
    first.positiveDeltaMinus1 = {0};
    first.positiveUsed = {true};
    hevc::StRpsFields second;
    second.inter = true;
    second.deltaRpsSign = true;
    second.absDeltaRpsMinus1 = 0;
    second.usedByCurrPic = {true, true, true};
    fields.shortTermSets = {first, second};
    test::OneHevcUnit unit(hevc::SpsNalUnit(fields));
    std::unique_ptr<hevc_seq_parameter_set_data> sps(new hevc_seq_parameter_set_data());
    ASSERT_TRUE(unit.Parse(*sps, &HEVCParser::ParseSeqParameterSet)) << testing::PrintToString(unit.Findings());
    ASSERT_EQ(sps->st_ref_pic_set.size(), 2u);
    const hevc_short_term_ref_pic_set& s0 = sps->st_ref_pic_set[0];
    EXPECT_EQ(s0.NumNegativePics, 1u);
    EXPECT_EQ(s0.DeltaPocS0[0], -1);
    EXPECT_EQ(s0.NumPositivePics, 1u);
    EXPECT_EQ(s0.DeltaPocS1[0], 1);
    const hevc_short_term_ref_pic_set& s1 = sps->st_ref_pic_set[1];
    EXPECT_EQ(s1.NumNegativePics, 2u);
    EXPECT_EQ(s1.NumPositivePics, 0u);
    EXPECT_EQ(s1.DeltaPocS0[0], -1);
    EXPECT_EQ(s1.DeltaPocS0[1], -2);
    EXPECT_EQ(s1.NumDeltaPocs, 2u);
}

TEST(HEVCParser, LimitTableRows)
{
    struct Case {
        HEVCParser::HEVCLevel level;
        bool highTier;
        int row;
    };
    const Case cases[] = {
        {HEVCParser::LEVEL_1, false, 0},    {HEVCParser::LEVEL_1, true, 0},      {HEVCParser::LEVEL_3_1, true, 4},
        {HEVCParser::LEVEL_4, false, 5},    {HEVCParser::LEVEL_4, true, 6},      {HEVCParser::LEVEL_5, false, 9},
        {HEVCParser::LEVEL_5, true, 10},    {HEVCParser::LEVEL_6_2, true, 20},   {HEVCParser::LEVEL_UNDEFINED, false, -1},
        {HEVCParser::HEVCLevel(13), false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.level)) + (c.highTier ? " high" : " main"));
        EXPECT_EQ(HEVCParser::GetLimitsIndex(c.level, c.highTier), c.row);
    }
    // Row 9: level 5, Main tier.
    EXPECT_EQ(HEVCParser::GeneralLimits[9].m_MaxLumaPs, 8912896u);
    EXPECT_EQ(HEVCParser::ProfileLimits[9].m_MaxBR, 25000u);
    EXPECT_EQ(HEVCParser::ProfileLimits[10].m_MaxBR, 100000u);
}

// 5 Mbit/s into a 5 Mbit CPB, the first picture removed half a second after
// its arrival began, the next ones a clock tick (1001/24000 s) apart: each
// access unit arrives right after the one before, at the bit rate.
TEST(HEVCParser, CpbTimesOfAHandBuiltSequence)
{
    test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
    const hevc::SpsFields sps;
    test::HevcStream stream(hevc::HvcCPayload(hevc::HvcCOf(sps)));
    struct Times {
        Fraction initial, final, removal;
        uint64_t bits;
    };
    std::vector<Times> seen;
    stream.AfterEachSample([&](HEVCParser& parser, uint32_t) {
        const HEVCParser::HRDState& s = parser.m_HrdStates[0];
        seen.push_back({s.m_AuInitialArrivalTime, s.m_AuFinalArrivalTime, s.m_AuCpbRemovalTime, s.m_Size});
    });
    stream.Feed(Stream(sps, {4000, 1000, 1000}));
    EXPECT_EQ(stream.Findings(), Texts());
    ASSERT_EQ(seen.size(), 3u);
    const Fraction rate(5000000, 1);
    const Fraction tick(1001, 24000);
    const Fraction delay(1, 2);
    Fraction finalArrival(0, 1);
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        // Not before the removal time less the initial delay (the CPB is
        // not CBR), nor before the one before has arrived.
        const Fraction removal = delay + tick * Fraction(int64_t(i), int64_t(1));
        const Fraction earliest = removal - delay;
        const Fraction initial = finalArrival < earliest ? earliest : finalArrival;
        EXPECT_EQ(seen[i].initial, initial);
        finalArrival = initial + Fraction(int64_t(seen[i].bits), int64_t(1)) / rate;
        EXPECT_EQ(seen[i].final, finalArrival);
        EXPECT_EQ(seen[i].removal, removal);
    }
    EXPECT_GT(seen[0].bits, 4000u * 8);
}

// The once-only notices hold across the parsers (and files) of one process
// until the tests' hook resets them.
TEST(HEVCParser, ProcessWideReportsHoldUntilReset)
{
    test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
    hevc::SpsFields still;
    still.ptl.profileIdc = 3;
    hevc::HvcCFields record = hevc::HvcCOf(still);
    record.profileIdc = 3;
    auto stillPictureNotices = [&] {
        test::HevcStream stream(hevc::HvcCPayload(record));
        stream.Feed(Stream(still, {100, 100}));
        const Texts codes = stream.Codes();
        return std::count(codes.begin(), codes.end(), "HRDE.7");
    };
    EXPECT_EQ(stillPictureNotices(), 1);
    EXPECT_EQ(stillPictureNotices(), 0);
    HEVCParser::ResetProcessReports();
    EXPECT_EQ(stillPictureNotices(), 1);
}

// A CPB of about 1000 bits that every access unit overflows: the overflow
// is reported ten times in the process, whatever the tracks, until reset.
TEST(HEVCParser, ConformanceReportsStopAtTenInTheProcess)
{
    test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
    hevc::SpsFields sps;
    sps.vui.hrd.cpbSizeValueMinus1 = {62};
    auto overflows = [&] {
        test::HevcStream stream(hevc::HvcCPayload(hevc::HvcCOf(sps)));
        stream.Feed(Stream(sps, std::vector<size_t>(8, 500)));
        const Texts codes = stream.Codes();
        return std::count(codes.begin(), codes.end(), "HRDE.12");
    };
    EXPECT_EQ(overflows(), 8);
    EXPECT_EQ(overflows(), 2);
    EXPECT_EQ(overflows(), 0);
    HEVCParser::ResetProcessReports();
    EXPECT_EQ(overflows(), 8);
}

// A CPB trace file that cannot be made (here a directory stands at its
// name: a file of the scripts or the limits, made whole, or a series kept
// open for the track) ends the run as one that cannot be written does, with
// its one line, and no trace is left cut short; those made whole before it
// stay.
TEST(HEVCParserDeathTest, ATraceThatCannotBeMadeEndsTheRun)
{
    const struct {
        const char* name;
        std::vector<std::string> left;
    } cases[] = {
        {"cpb_time_series-0.plt", {}},
        {"cpb_rates-0.csv", {"cpb_decoding_series-0.plt", "cpb_time_series-0.plt"}},
        {"cpb_time_series-0.csv", {"cpb_decoding_series-0.plt", "cpb_rates-0.csv", "cpb_time_series-0.plt"}},
        {"cpb_decoding_series-0.csv", {"cpb_decoding_series-0.plt", "cpb_rates-0.csv", "cpb_time_series-0.plt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string blocked = dir.File(c.name);
        ASSERT_EQ(::mkdir(blocked.c_str(), 0777), 0);
        EXPECT_EXIT(
            {
                int status = 0;
                try {
                    test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
                    const hevc::SpsFields sps;
                    test::HevcStream stream(hevc::HvcCPayload(hevc::HvcCOf(sps)), dir.Path());
                    stream.Feed(Stream(sps, {4000, 1000, 1000}));
                    stream.Finish();
                } catch (const RunFailure& failure) {
                    status = failure.Status() == -1 ? 255 : 4;
                }
                std::_Exit(status);
            },
            testing::ExitedWithCode(255), "Failure to create output file " + blocked + ": Is a directory\n");
        ASSERT_EQ(::rmdir(blocked.c_str()), 0);
        EXPECT_EQ(test::SortedNames(dir.Path()), c.left);
    }
}

// The CPB traces of a run take at most the room of its traces, and the
// run's room on disk: those of a track stop before the first access unit
// whose lines (of all its SchedSelIdx) would pass either, with one finding
// that names it, and every trace file holds the lines of the access units
// before it, whole, as a run without those bounds writes them; the model
// and its tests go on to the end.
TEST(HEVCParser, TracesStopBeforeTheAccessUnitPastTheirRoom)
{
    const hevc::SpsFields sps = Schedules(4);
    const std::vector<Bytes> samples = Stream(sps, std::vector<size_t>(60, 100));
    test::TempDir whole;
    {
        test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
        test::HevcStream stream(RecordOf(sps), whole.Path());
        stream.Feed(samples);
        stream.Finish();
        ASSERT_EQ(stream.Findings(), Texts());
    }
    const TracesByAccessUnit traces(whole.Path(), samples.size());
    ASSERT_EQ(traces.m_Parts.size(), 4u * 5);
    // The access units whose lines take blocks more: the first, and those
    // whose lines pass the end of a file's last block.
    std::vector<size_t> adding;
    for (size_t j = 0; j < samples.size(); ++j)
        if (traces.m_Bytes[j] > 0)
            adding.push_back(j);
    ASSERT_GE(adding.size(), 3u);
    const size_t later = adding[1];
    const size_t last = adding.back();
    const struct {
        size_t stop;
        bool runs;  // in the run's room on disk, else in the room of the traces
    } cases[] = {{last, false}, {later, false}, {last, true}, {0, true}};
    for (const auto& c : cases) {
        const size_t stop = c.stop;
        const bool runs = c.runs;
        SCOPED_TRACE(std::to_string(stop) + (runs ? " in the run's room" : " in the traces' room"));
        uint64_t before = 0;
        for (size_t j = 0; j < stop; ++j)
            before += traces.m_Bytes[j];
        const uint64_t room = before + traces.m_Bytes[stop] - 1;

        test::TempDir dir;
        test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
        const test::DiskRoomLowered lowered(runs ? room : DiskRoom::ROOM);
        // The room of the traces grows by a block for each file made, at
        // the first access unit.
        if (!runs)
            settings.LowerHrdRoom(HrdRoom::STEPS, room - traces.m_Parts.size() * CopyRoom::BLOCK);
        test::HevcStream stream(RecordOf(sps), dir.Path());
        uint64_t taken = 0;
        stream.AfterEachSample([&](HEVCParser&, uint32_t number) {
            if (number + 1 == stop)
                taken = DiskRoom::Run().Taken();
        });
        stream.Feed(samples);
        EXPECT_EQ(stream.Parser().m_HrdStates[3].m_Index, samples.size() - 1) << "the model goes on";
        EXPECT_EQ(taken, before) << "the traces written are taken from the run's room";
        stream.Finish();
        const std::string past =
            runs ? "the CPB traces, the box maps, the findings listed and the subtitle samples of this run past the " +
                       std::to_string(room) + " bytes of disk that they may take together"
                 : "the trace files of this run past " + std::to_string(room) + " bytes (a fixed room, " +
                       std::to_string(HrdRoom::TRACE_BYTES_PER_STREAM_BYTE) +
                       " bytes for each byte of the video streams traced and a block of 4096 for each file, up to "
                       "half the run's room on disk)";
        EXPECT_EQ(stream.Findings(),
                  Texts{"HRDE.13: The CPB traces are not written from AU #" + std::to_string(stop) + " on: its " +
                        std::to_string(traces.m_Bytes[stop]) + " bytes would take " + past + ", of which they take " +
                        std::to_string(before) + "; the HRD model and its tests go on"});
        if (stop == 0) {
            EXPECT_TRUE(test::SortedNames(dir.Path()).empty());
            continue;
        }
        ASSERT_EQ(test::SortedNames(dir.Path()).size(), traces.m_Parts.size());
        for (const auto& file : traces.m_Parts)
            EXPECT_EQ(test::TempDir::Read(dir.File(file.first)), traces.Through(file.first, stop - 1)) << file.first;
    }
}

// A still picture's access units take a few tens of bytes, and its traces
// some hundreds for each (here 2,000 access units of 34 bytes, as an
// encoder's slate of a small picture takes): the traces of a stream take
// several times its size, and the room of the traces holds them whole
// even without its fixed part, which holds those of any stream of some
// hours.
TEST(HEVCParser, TheRoomOfTheTracesHoldsThoseOfAStillPicture)
{
    const hevc::SpsFields sps;
    const std::vector<Bytes> samples = Stream(sps, std::vector<size_t>(2000, 1));
    uint64_t bytes = 0;
    for (const Bytes& sample : samples)
        bytes += sample.size();
    test::TempDir dir;
    test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
    settings.LowerHrdRoom(HrdRoom::STEPS, 0);
    HrdRoom::Run().AddStream(bytes);
    test::HevcStream stream(RecordOf(sps), dir.Path());
    stream.Feed(samples);
    stream.Finish();
    EXPECT_FALSE(HasCode(stream.Codes(), "HRDE.13")) << testing::PrintToString(stream.Findings());
    EXPECT_GT(HrdRoom::Run().Traces().Taken(), 3 * bytes);
    const std::string series = test::TempDir::Read(dir.File("cpb_decoding_series-0.csv"));
    EXPECT_EQ(size_t(std::count(series.begin(), series.end(), '\n')), samples.size() + 1);
}

// The traces are counted as the disk holds them: each file in whole
// blocks, its last one too, however few bytes it holds (here 20 files of
// some 1,200 bytes each at the most, 4 schedules of 12 access units),
// in the room of the run's traces and the run's room on disk alike.
TEST(HEVCParser, TheTracesAreCountedInTheBlocksTheirFilesTake)
{
    const hevc::SpsFields sps = Schedules(4);
    test::TempDir dir;
    test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
    const test::DiskRoomLowered lowered(DiskRoom::ROOM);
    test::HevcStream stream(RecordOf(sps), dir.Path());
    stream.Feed(Stream(sps, std::vector<size_t>(12, 100)));
    stream.Finish();
    ASSERT_EQ(stream.Findings(), Texts());
    const std::vector<std::string> names = test::SortedNames(dir.Path());
    ASSERT_EQ(names.size(), 4u * 5);
    uint64_t text = 0;
    uint64_t blocks = 0;
    for (const std::string& name : names) {
        const uint64_t size = test::TempDir::Read(dir.File(name)).size();
        text += size;
        blocks += CopyRoom::InBlocks(size);
    }
    EXPECT_EQ(blocks, 4u * 5 * CopyRoom::BLOCK);
    EXPECT_LT(text, blocks / 2);
    EXPECT_EQ(HrdRoom::Run().Traces().Taken(), blocks);
    EXPECT_EQ(DiskRoom::Run().Taken(), blocks);
}

// The models of a run take a step of its room for each SchedSelIdx of each
// access unit that they simulate, and one for each finding that they raise,
// which costs as much: a level too low raises several for each.
TEST(HEVCParser, TheModelTakesAStepForEachSchedSelIdxAndEachFinding)
{
    const struct {
        const char* name;
        hevc::SpsFields sps;
        bool findings;
    } cases[] = {
        {"one SchedSelIdx", Schedules(1), false},
        {"32 SchedSelIdx", Schedules(32), false},
        {"32 SchedSelIdx at a level too low", SchedulesAtLevel1(32), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
        test::HevcStream stream(RecordOf(c.sps));
        stream.Feed(Stream(c.sps, std::vector<size_t>(10, 100)));
        const uint64_t findings = stream.Findings().size();
        EXPECT_EQ(findings >= 10 * 32, c.findings);
        EXPECT_EQ(HrdRoom::Run().Steps().Taken(), 10 * (c.sps.vui.hrd.cpbCntMinus1 + 1) + findings);
    }
}

// The removal delay increments of the decoding units that a picture timing
// message lists are added up once for its access unit, whatever the number
// of SchedSelIdx: an access unit of 100 decoding units costs the 99
// increments listed, not 99 for each of 32 SchedSelIdx.
TEST(HEVCParser, TheIncrementsOfTheDecodingUnitsAreAddedUpOnceForAnAccessUnit)
{
    for (uint64_t schedules : {1, 32}) {
        SCOPED_TRACE(schedules);
        test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
        const hevc::SpsFields sps = DecodingUnitSchedules(schedules);
        hevc::PicTimingFields pt;
        pt.numDecodingUnitsMinus1 = 99;
        pt.incrementsMinus1 = {0};
        test::HevcStream stream(RecordOf(sps));
        stream.Feed(Stream(sps, std::vector<size_t>(4, 100), hevc::BufferingPeriodFields(), pt));
        EXPECT_EQ(stream.Parser().m_HrdStates[schedules - 1].m_Index, 3u) << "every access unit is modelled";
        EXPECT_EQ(stream.Parser().m_DuIncrementsSummed, 4u * 99);
    }
}

// The increments of the decoding units, listed or one common to them all,
// add up to the clock sub-ticks between the removal of the access unit
// before and this one's, here four (one clock tick); the span of the first,
// its initial delay, is no whole number of sub-ticks.
TEST(HEVCParser, TheIncrementsOfTheDecodingUnitsSpanTheRemovalOfTheAccessUnit)
{
    const struct {
        const char* name;
        std::optional<uint64_t> commonMinus1;
        std::vector<uint64_t> listedMinus1;  // of the first two of three decoding units
        uint64_t sum;
    } cases[] = {
        {"listed, exact", std::nullopt, {1, 1}, 4},
        {"listed, one short", std::nullopt, {0, 1}, 3},
        {"common, exact", 1, {}, 4},
        {"common, two over", 2, {}, 6},
    };
    const std::string removals[] = {"[0] (0.50000) - DuNominalRemovalTime[0] (0.00000)",
                                    "[1] (0.54171) - DuNominalRemovalTime[0] (0.50000)",
                                    "[2] (0.58342) - DuNominalRemovalTime[0] (0.54171)"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
        const hevc::SpsFields sps = DecodingUnitSchedules(1);
        hevc::PicTimingFields pt;
        pt.numDecodingUnitsMinus1 = 2;
        pt.commonIncrementMinus1 = c.commonMinus1;
        pt.incrementsMinus1 = c.listedMinus1;
        test::HevcStream stream(RecordOf(sps));
        stream.Feed(Stream(sps, {100, 100, 100}, hevc::BufferingPeriodFields(), pt));
        Texts expected;
        for (size_t au = 0; au < 3; ++au)
            if (au == 0 || c.sum != 4)
                expected.push_back("HRDE.12: (10): Shall be true: ClockSubTick (0.01043) * tmpCpbRemovalDelaySum (" +
                                   std::to_string(c.sum) + ") == AuNominalRemovalTime" + removals[au]);
        EXPECT_EQ(stream.Findings(), expected);
    }
}

// Past the room of the run's models a model stops for good, before the
// first access unit whose steps would pass it, with one finding that says
// where; the access units before it are simulated and raise what they
// raise in a run without that bound.
TEST(HEVCParser, TheModelStopsBeforeTheAccessUnitPastTheRoomOfTheRunsModels)
{
    const struct {
        const char* name;
        hevc::SpsFields sps;
        size_t stop;
    } cases[] = {
        {"32 SchedSelIdx", Schedules(32), 5},
        {"32 SchedSelIdx at a level too low", SchedulesAtLevel1(32), 5},
        {"one SchedSelIdx, at the first access unit", Schedules(1), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Bytes> samples = Stream(c.sps, std::vector<size_t>(9, 100));
        const uint64_t count = c.sps.vui.hrd.cpbCntMinus1 + 1;
        test::ModelRun whole;
        {
            test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
            test::HevcStream stream(RecordOf(c.sps));
            whole = test::FeedNoting(stream, samples);
        }
        const uint64_t before = whole.TakenBefore(c.stop);
        const uint64_t room = before + count - 1;

        test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
        settings.LowerHrdRoom(room, HrdRoom::TRACE_BYTES);
        test::HevcStream stream(RecordOf(c.sps));
        stream.Feed(samples);
        Texts expected = whole.RaisedBefore(c.stop);
        expected.push_back("HRDE.14: The HRD model stops at AU #" + std::to_string(c.stop) + ": its " +
                           std::to_string(count) + " SchedSelIdx would take the HRD models of this run past " +
                           std::to_string(room) + " steps (a fixed room and one step for every 16 bytes of the "
                           "video streams modelled), of which they have taken " + std::to_string(before) +
                           "; the conformance tests of the HRD are not made from this access unit on");
        EXPECT_EQ(stream.Findings(), expected);
        EXPECT_EQ(HrdRoom::Run().Steps().Taken(), before + 1) << "the finding takes its step";
        if (c.stop > 0) {
            EXPECT_EQ(stream.Parser().m_HrdStates[count - 1].m_Index, c.stop - 1);
        }
    }
}

// What a model keeps of all the SchedSelIdx it has simulated, as the heap
// holds it.
uint64_t HeldBytes(const HEVCParser& parser)
{
    uint64_t bytes = 0;
    for (uint64_t i = 0; i < parser.m_HrdStatesUsed; ++i)
        bytes += parser.m_HrdStates[i].HeldBytes();
    return bytes;
}

// The finding of a model that stops there, keeping `bytes`.
std::string KeepsMore(size_t stop, uint64_t bytes, uint64_t room)
{
    return "HRDE.14: The HRD model stops at AU #" + std::to_string(stop) + ": its SchedSelIdx keep " +
           std::to_string(bytes) + " bytes of memory, in their CPBs or for their output, past the " +
           std::to_string(room) + " that a model keeps; the conformance tests of the HRD are not made from this "
           "access unit on";
}

// A model keeps at most so much memory, of all its SchedSelIdx, in their
// CPBs or for their output (a real CPB holds some seconds of pictures): one
// whose CPBs keep filling (here for the 240 access units of an initial
// delay of ten seconds) stops for good before the access unit that would
// find it keeping more, with one finding that says so, and the access
// units before it are simulated as without that bound.
TEST(HEVCParser, TheModelStopsWhereItWouldKeepMoreMemory)
{
    const hevc::SpsFields sps = Schedules(2);
    hevc::BufferingPeriodFields bp;
    bp.delays = {{10 * 90000, 0}};
    const std::vector<Bytes> samples = Stream(sps, std::vector<size_t>(200, 100), bp);
    // What the model keeps after each access unit without the bound.
    std::vector<uint64_t> held;
    {
        test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
        test::HevcStream stream(RecordOf(sps));
        stream.AfterEachSample([&](HEVCParser& parser, uint32_t) { held.push_back(HeldBytes(parser)); });
        stream.Feed(samples);
        ASSERT_EQ(stream.Findings(), Texts());
        EXPECT_EQ(stream.Parser().m_HrdStates[0].m_Cpb.size(), samples.size());
    }
    // Each access unit kept holds an entry of each schedule's CPB (within
    // the blocks they fill).
    ASSERT_GE(held[199] - held[99], 2 * 90 * sizeof(HEVCParser::HRDState::InCpb));
    const uint64_t room = held[99];
    const size_t stop = StopPast(held, 100, room);
    ASSERT_LT(stop, samples.size());

    test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
    settings.LowerHrdRoom(HrdRoom::STEPS, HrdRoom::TRACE_BYTES, room);
    test::HevcStream stream(RecordOf(sps));
    stream.Feed(samples);
    EXPECT_EQ(stream.Findings(), Texts{KeepsMore(stop, held[stop - 1], room)});
    EXPECT_EQ(stream.Parser().m_HrdStates[1].m_Index, stop - 1);
    EXPECT_EQ(HeldBytes(stream.Parser()), held[stop - 1]);
}

// A still picture at a low rate behind a buffer of minutes, as encoders
// make a slate for audio-led content: its CPB holds thousands of small
// access units at once (here 8,400 of 1001/24000 s in a delay of 360 s, as
// 9,000 of a 60 Hz slate with 150 s of buffer), and its model runs them to
// the last.
TEST(HEVCParser, TheModelRunsAStreamWhoseCpbHoldsThousandsOfAccessUnits)
{
    hevc::SpsFields sps;
    sps.vui.hrd.bitRateValueMinus1 = {16000 / 64 - 1};
    sps.vui.hrd.cpbSizeValueMinus1 = {8000000 / 16 - 1};
    sps.vui.hrd.initialCpbRemovalDelayLengthMinus1 = 31;
    hevc::BufferingPeriodFields bp;
    bp.delays = {{360 * 90000, 0}};
    const size_t units = 8400;
    test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
    test::HevcStream stream(RecordOf(sps));
    size_t held = 0;
    stream.AfterEachSample(
        [&](HEVCParser& parser, uint32_t) { held = std::max(held, parser.m_HrdStates[0].m_Cpb.size()); });
    stream.Feed(Stream(sps, std::vector<size_t>(units, 1), bp));
    EXPECT_EQ(held, units);
    EXPECT_EQ(stream.Parser().m_HrdStates[0].m_Index, units - 1);
    EXPECT_FALSE(HasCode(stream.Codes(), "HRDE.14")) << testing::PrintToString(stream.Findings());
    EXPECT_EQ(HrdRoom::Run().Steps().Taken(), units + stream.Findings().size());
}

// A still picture behind a buffer of minutes, whose CPB holds `held`
// access units of one byte of slice data, then one whose removal delay
// jumps past the buffer: its arrival passes the removal times of all of
// them, and its lines in the time series are those of all their removals.
hevc::SpsFields SlowStill()
{
    hevc::SpsFields sps;
    sps.vui.hrd.bitRateValueMinus1 = {16000 / 64 - 1};
    sps.vui.hrd.cpbSizeValueMinus1 = {8000000 / 16 - 1};
    sps.vui.hrd.initialCpbRemovalDelayLengthMinus1 = 31;
    return sps;
}

std::vector<Bytes> EmptiedAtOnce(const hevc::SpsFields& sps, size_t held, uint64_t delay)
{
    hevc::BufferingPeriodFields bp;
    bp.delays = {{360 * 90000, 0}};
    std::vector<Bytes> samples = Stream(sps, std::vector<size_t>(held + 1, 1), bp);
    // 9,000 clock ticks more: 375 s after the access unit before.
    hevc::SliceFields slice;
    slice.nalUnitType = hevc::TRAIL_R;
    slice.sliceType = 1;
    slice.picOrderCntLsb = held;
    slice.data.assign(1, 0x5A);
    hevc::PicTimingFields pt;
    pt.auCpbRemovalDelayMinus1 = delay;
    samples.back() = test::Sample({hevc::AudNalUnit(1), hevc::SeiNalUnit({{1, hevc::PicTimingPayload(pt, sps.vui)}}),
                                   hevc::SliceNalUnit(slice, sps)});
    return samples;
}

std::vector<Bytes> EmptiedAtOnce(const hevc::SpsFields& sps, size_t held)
{
    return EmptiedAtOnce(sps, held, held + 9000);
}

// The same whose last access unit's arrival, 360 s before its removal,
// passes the removal times of the first `removed` access units alone (a
// clock tick is 1001/24000 s, 360 s some 8,631 of them).
std::vector<Bytes> PartlyEmptiedAtOnce(const hevc::SpsFields& sps, size_t held, size_t removed)
{
    return EmptiedAtOnce(sps, held, removed + 8630);
}

// The lines of an access unit wait in memory until it is done, and what
// they held is given back once they are written: an access unit whose
// arrival empties a CPB of thousands of access units (here 3,000, some 250
// KB of lines) leaves no more than a bounded buffer to each file, and the
// traces hold every line.
TEST(HEVCParser, TheLinesOfAnAccessUnitAreGivenBackOnceWritten)
{
    const hevc::SpsFields sps = SlowStill();
    const size_t units = 3000;
    test::TempDir dir;
    test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
    test::HevcStream stream(RecordOf(sps), dir.Path());
    uint64_t most = 0;
    size_t emptied = 0;
    stream.AfterEachSample([&](HEVCParser& parser, uint32_t) {
        most = std::max(most, parser.HeldTraceBytes());
        emptied = parser.m_HrdStates[0].m_Cpb.size();
    });
    stream.Feed(EmptiedAtOnce(sps, units));
    EXPECT_EQ(emptied, 1u) << "the last access unit's arrival empties the CPB";
    EXPECT_LE(most, 2 * HEVCParser::TRACE_LINES_KEPT);
    stream.Finish();
    const std::string series = test::TempDir::Read(dir.File("cpb_time_series-0.csv"));
    // A header, two lines for each arrival and two for each removal.
    EXPECT_EQ(size_t(std::count(series.begin(), series.end(), '\n')), 1 + 2 * (units + 1) + 2 * units);
    EXPECT_GT(series.size(), 4 * HEVCParser::TRACE_LINES_KEPT);
}

// The lines that wait in memory are counted within what the model keeps:
// where the lines of an access unit that empties its CPB at once (here
// 3,000 access units, some 250 KB of lines) would take the model past its
// memory, the traces stop before that access unit, with their finding, and
// every file holds the lines of the access units before it, as the run
// that kept them all wrote them; the model itself goes on to its end.
TEST(HEVCParser, TheLinesOfAnAccessUnitAreCountedInTheModelsMemory)
{
    const hevc::SpsFields sps = SlowStill();
    const size_t units = 3000;
    const std::vector<Bytes> samples = EmptiedAtOnce(sps, units);
    test::TempDir whole;
    uint64_t held = 0;
    {
        test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
        test::HevcStream stream(RecordOf(sps), whole.Path());
        stream.AfterEachSample([&](HEVCParser& parser, uint32_t j) {
            if (j + 1 == units)
                held = HeldBytes(parser);
        });
        stream.Feed(samples);
        stream.Finish();
        ASSERT_FALSE(HasCode(stream.Codes(), "HRDE.13")) << testing::PrintToString(stream.Findings());
    }
    const TracesByAccessUnit traces(whole.Path(), samples.size());
    // The model's memory holds its CPB before the last access unit, and
    // 64 KiB besides: a few blocks of lines, far from those of the last.
    ASSERT_GT(held, 0u);
    const uint64_t room = held + (uint64_t(64) << 10);

    test::TempDir dir;
    test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
    settings.LowerHrdRoom(HrdRoom::STEPS, HrdRoom::TRACE_BYTES, room);
    test::HevcStream stream(RecordOf(sps), dir.Path());
    stream.Feed(samples);
    EXPECT_EQ(stream.Parser().m_HrdStates[0].m_Index, units);
    EXPECT_EQ(stream.Parser().HeldTraceBytes(), 0u);
    stream.Finish();
    const Texts findings = stream.Findings();
    ASSERT_EQ(findings.size(), 1u) << testing::PrintToString(findings);
    EXPECT_EQ(findings[0].rfind("HRDE.13: The CPB traces are not written from AU #" + std::to_string(units) + " on: ", 0),
              0u)
        << findings[0];
    EXPECT_NE(findings[0].find("would take the memory that the HRD model keeps past its " + std::to_string(room) +
                               " bytes"),
              std::string::npos)
        << findings[0];
    ASSERT_EQ(test::SortedNames(dir.Path()).size(), traces.m_Parts.size());
    for (const auto& file : traces.m_Parts)
        EXPECT_EQ(test::TempDir::Read(dir.File(file.first)), traces.Through(file.first, units - 1)) << file.first;
}

// The lines of an access unit take what the model's memory leaves beside
// its CPBs, not the whole of it: an access unit whose arrival empties a
// third of CPBs of 3,600 access units each (here of one schedule and of
// three), whose lines alone would fit in the model's memory but not beside
// what the CPBs hold, stops the traces before it, and the lines that every
// schedule held for it are given back.
TEST(HEVCParser, TheLinesOfAnAccessUnitTakeWhatTheCpbsLeave)
{
    for (const uint64_t schedules : {uint64_t(1), uint64_t(3)}) {
        SCOPED_TRACE(std::to_string(schedules) + " SchedSelIdx");
        hevc::SpsFields sps = SlowStill();
        sps.vui.hrd.cpbCntMinus1 = schedules - 1;
        for (uint64_t i = 1; i < schedules; ++i)
            sps.vui.hrd.bitRateValueMinus1.push_back(sps.vui.hrd.bitRateValueMinus1[0] + i);
        const size_t units = 3600;
        const size_t removed = 1200;
        const std::vector<Bytes> samples = PartlyEmptiedAtOnce(sps, units, removed);
        uint64_t held = 0;
        size_t left = 0;
        {
            test::TempDir whole;
            test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
            test::HevcStream stream(RecordOf(sps), whole.Path());
            stream.AfterEachSample([&](HEVCParser& parser, uint32_t j) {
                if (j + 1 == units)
                    held = HeldBytes(parser);
                left = parser.m_HrdStates[schedules - 1].m_Cpb.size();
            });
            stream.Feed(samples);
            stream.Finish();
            ASSERT_FALSE(HasCode(stream.Codes(), "HRDE.13")) << testing::PrintToString(stream.Findings());
            ASSERT_EQ(left, units + 1 - removed) << "the last access unit empties a third of each CPB";
        }
        // What the CPBs held before the last access unit, and 16 KiB more:
        // the lines of the last one, two for each of its removals, some 90
        // KB for each schedule, would fit in it, but not in what the CPBs
        // leave.
        const uint64_t room = held + (uint64_t(16) << 10);
        test::TempDir dir;
        test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
        settings.LowerHrdRoom(HrdRoom::STEPS, HrdRoom::TRACE_BYTES, room);
        test::HevcStream stream(RecordOf(sps), dir.Path());
        stream.Feed(samples);
        EXPECT_EQ(stream.Parser().m_HrdStates[0].m_Index, units) << "the model goes on";
        EXPECT_EQ(stream.Parser().HeldTraceBytes(), 0u) << "every schedule's lines are given back";
        stream.Finish();
        const Texts findings = stream.Findings();
        ASSERT_EQ(findings.size(), 1u) << testing::PrintToString(findings);
        EXPECT_EQ(findings[0].rfind("HRDE.13: The CPB traces are not written from AU #" + std::to_string(units) +
                                        " on: ",
                                    0),
                  0u)
            << findings[0];
        EXPECT_NE(findings[0].find("would take the memory that the HRD model keeps past its " +
                                   std::to_string(room) + " bytes, of which its SchedSelIdx keep " +
                                   std::to_string(held) + " in their CPBs or for their output"),
                  std::string::npos)
            << findings[0];
    }
}

// Each trace file made takes a block at the least, whatever the bytes of
// its stream, and the room of the traces grows by it: a run of many small
// streams (here 40 of two pictures, as a presentation cut into segments of
// two pictures of a small still picture holds) keeps the traces of every
// one, where their blocks alone would pass a room of a few streams.
TEST(HEVCParser, TheRoomOfTheTracesGrowsByEachFileMade)
{
    const hevc::SpsFields sps;
    const std::vector<Bytes> samples = Stream(sps, {30, 10});
    uint64_t bytes = 0;
    for (const Bytes& sample : samples)
        bytes += sample.size();
    test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
    settings.LowerHrdRoom(HrdRoom::STEPS, 4 * 5 * CopyRoom::BLOCK);
    const size_t streams = 40;
    for (size_t k = 0; k < streams; ++k) {
        SCOPED_TRACE(k);
        test::TempDir dir;
        HrdRoom::Run().AddStream(bytes);
        test::HevcStream stream(RecordOf(sps), dir.Path());
        stream.Feed(samples);
        stream.Finish();
        EXPECT_FALSE(HasCode(stream.Codes(), "HRDE.13")) << testing::PrintToString(stream.Findings());
        EXPECT_EQ(test::SortedNames(dir.Path()).size(), 5u);
    }
    EXPECT_EQ(HrdRoom::Run().Traces().Taken(), streams * 5 * CopyRoom::BLOCK);
    EXPECT_EQ(HrdRoom::Run().Traces().Allowed(),
              4 * 5 * CopyRoom::BLOCK + streams * (bytes * HrdRoom::TRACE_BYTES_PER_STREAM_BYTE + 5 * CopyRoom::BLOCK));
}

// The files made add their blocks to the room of the traces up to half the
// run's room on disk, and no further: a run of many small streams (here of
// two pictures each, whose five files take a block each) whose blocks alone
// would fill the run's room stops their traces at that half, with the
// finding of the room of the traces, and leaves the other half to the box
// maps and the findings listed, which are the run's output.
TEST(HEVCParser, TheFilesMadeGrowTheRoomOfTheTracesUpToHalfTheRunsRoomOnDisk)
{
    const hevc::SpsFields sps;
    const std::vector<Bytes> samples = Stream(sps, {30, 10});
    const uint64_t each = 5 * CopyRoom::BLOCK;
    const size_t traced = 12;
    const uint64_t half = traced * each;
    const test::DiskRoomLowered lowered(2 * half);
    test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
    settings.LowerHrdRoom(HrdRoom::STEPS, 0);
    for (size_t k = 0; k < traced + 3; ++k) {
        SCOPED_TRACE(k);
        test::TempDir dir;
        test::HevcStream stream(RecordOf(sps), dir.Path());
        stream.Feed(samples);
        stream.Finish();
        Texts stops;
        for (const std::string& finding : stream.Findings())
            if (finding.rfind("HRDE.13: ", 0) == 0)
                stops.push_back(finding);
        if (k < traced) {
            EXPECT_EQ(stops, Texts());
            EXPECT_EQ(test::SortedNames(dir.Path()).size(), 5u);
            continue;
        }
        EXPECT_EQ(stops, Texts{"HRDE.13: The CPB traces are not written from AU #0 on: its " + std::to_string(each) +
                               " bytes would take the trace files of this run past " + std::to_string(half) +
                               " bytes (a fixed room, " + std::to_string(HrdRoom::TRACE_BYTES_PER_STREAM_BYTE) +
                               " bytes for each byte of the video streams traced and a block of 4096 for each file, "
                               "up to half the run's room on disk), of which they take " +
                               std::to_string(half) + "; the HRD model and its tests go on"});
        EXPECT_TRUE(test::SortedNames(dir.Path()).empty());
    }
    EXPECT_EQ(HrdRoom::Run().Traces().Allowed(), half);
    EXPECT_EQ(HrdRoom::Run().Traces().Taken(), half) << "the other half is left to the maps and the findings";
}

// The pictures that await their output are kept by the model as its CPB's
// access units are: a stream whose pictures are output minutes after their
// removal (here 10,000 clock ticks, with a CPB of half a second) keeps
// hundreds of them, and stops where they would take it past its memory,
// though its CPB holds a few access units.
TEST(HEVCParser, ThePicturesAwaitingOutputAreCountedInTheModelsMemory)
{
    const hevc::SpsFields sps;
    hevc::PicTimingFields pt;
    pt.picDpbOutputDelay = 10000;
    const std::vector<Bytes> samples = Stream(sps, std::vector<size_t>(300, 100), hevc::BufferingPeriodFields(), pt);
    using Node = std::pair<const Fraction, int64_t>;
    {
        test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
        test::HevcStream stream(RecordOf(sps));
        stream.Feed(samples);
        EXPECT_FALSE(HasCode(stream.Codes(), "HRDE.14"));
        EXPECT_GE(stream.Parser().m_HrdStates[0].m_AwaitingOutput.size(), 250u);
        EXPECT_LE(stream.Parser().m_HrdStates[0].m_Cpb.size(), 20u);
    }
    const uint64_t room = 8192;
    test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
    settings.LowerHrdRoom(HrdRoom::STEPS, HrdRoom::TRACE_BYTES, room);
    test::HevcStream stream(RecordOf(sps));
    stream.Feed(samples);
    EXPECT_TRUE(HasCode(stream.Codes(), "HRDE.14")) << testing::PrintToString(stream.Findings());
    const HEVCParser::HRDState& state = stream.Parser().m_HrdStates[0];
    EXPECT_LE(held::TreeNodes<Node>(state.m_AwaitingOutput.size()), room);
    EXPECT_LT(state.m_Index, 150u);
}

// A model counts the memory of every SchedSelIdx it has simulated, not
// only those of the SPS in force: the CPBs of an SPS of four schedules
// (here filled for ten seconds) keep what they hold once an SPS of one
// takes over, and the model stops where they all, with the one that goes
// on, would take it past its memory.
TEST(HEVCParser, TheMemoryOfEverySchedSelIdxUsedIsCounted)
{
    hevc::SpsFields four = Schedules(4);
    hevc::BufferingPeriodFields bp;
    bp.delays = {{10 * 90000, 0}};
    const size_t first = 100;
    std::vector<Bytes> samples = Stream(four, std::vector<size_t>(first, 100), bp);
    // An SPS of one schedule, and a PPS over it, sent with the IDR picture
    // that starts its pictures.
    hevc::SpsFields one;
    one.id = 1;
    hevc::PpsFields pps;
    pps.id = 1;
    pps.spsId = 1;
    hevc::BufferingPeriodFields bpOne = bp;
    bpOne.spsId = 1;
    const size_t later = 60;
    for (size_t i = 0; i < later; ++i) {
        hevc::SliceFields slice;
        slice.nalUnitType = i == 0 ? hevc::IDR_W_RADL : hevc::TRAIL_R;
        slice.sliceType = i == 0 ? 2 : 1;
        slice.ppsId = 1;
        slice.picOrderCntLsb = i;
        slice.data.assign(100, 0x5A);
        // The IDR picture is removed a clock tick after the picture before.
        hevc::PicTimingFields pt;
        pt.auCpbRemovalDelayMinus1 = i == 0 ? first - 1 : i - 1;
        test::SeiMessages messages;
        if (i == 0)
            messages.push_back({0, hevc::BufferingPeriodPayload(bpOne, one.vui.hrd)});
        messages.push_back({1, hevc::PicTimingPayload(pt, one.vui)});
        std::vector<test::NalBytes> units = {hevc::AudNalUnit(i == 0 ? 0 : 1)};
        if (i == 0) {
            units.push_back(hevc::SpsNalUnit(one));
            units.push_back(hevc::PpsNalUnit(pps));
        }
        units.push_back(hevc::SeiNalUnit(messages));
        units.push_back(hevc::SliceNalUnit(slice, one, pps));
        samples.push_back(test::Sample(units));
    }
    std::vector<uint64_t> held;
    {
        test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
        test::HevcStream stream(RecordOf(four));
        stream.AfterEachSample([&](HEVCParser& parser, uint32_t) { held.push_back(HeldBytes(parser)); });
        stream.Feed(samples);
        ASSERT_FALSE(HasCode(stream.Codes(), "HRDE.14"));
        EXPECT_EQ(stream.Parser().m_HrdStates[0].m_Index, first + later - 1) << "the SPS of one is modelled";
        EXPECT_EQ(stream.Parser().m_HrdStates[3].m_Cpb.size(), first) << "its CPB keeps what it held";
    }
    // The schedules of the first SPS hold three quarters of it.
    const uint64_t room = held[first - 1];
    const size_t stop = StopPast(held, first, room);
    ASSERT_LT(stop, samples.size());

    test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
    settings.LowerHrdRoom(HrdRoom::STEPS, HrdRoom::TRACE_BYTES, room);
    test::HevcStream stream(RecordOf(four));
    stream.Feed(samples);
    EXPECT_EQ(stream.Findings(), Texts{KeepsMore(stop, held[stop - 1], room)});
}

// A trace that cannot be written (here the time series, under a limit on
// the size of files that the others pass, in a child process) ends the run
// as every output does, with its one line, and is not left cut short, under
// its name or any other; the files that were written whole stay.
TEST(HEVCParserDeathTest, ATraceThatCannotBeWrittenEndsTheRun)
{
    test::TempDir dir;
    EXPECT_EXIT(
        {
            test::LimitFileSizes(TRACE_SIZE_LIMIT);
            int status = 0;
            try {
                test::HevcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
                const hevc::SpsFields sps;
                test::HevcStream stream(hevc::HvcCPayload(hevc::HvcCOf(sps)), dir.Path());
                stream.Feed(Stream(sps, std::vector<size_t>(TRACED_SAMPLES, 100)));
                stream.Finish();
            } catch (const RunFailure& failure) {
                status = failure.Status() == -1 ? 255 : 4;
            }
            std::_Exit(status);
        },
        testing::ExitedWithCode(255),
        "Failure to write output file " + dir.File("cpb_time_series-0.csv") + ": File too large\n");
    EXPECT_EQ(test::SortedNames(dir.Path()),
              (std::vector<std::string>{"cpb_decoding_series-0.plt", "cpb_rates-0.csv", "cpb_time_series-0.plt"}));
}

TEST(VideoFrameRate, FromTheFirstSpsOfTheRecord)
{
    struct Case {
        const char* name;
        bool timing;
        uint32_t timeScale, numUnitsInTick;
        bool stored;
        uint64_t numerator, denominator;
    };
    // An HEVC clock tick is a picture: 24000/1001 stays as it is.
    const Case cases[] = {
        {"23.976", true, 24000, 1001, true, 24000, 1001},
        {"25", true, 25, 1, true, 25, 1},
        {"no timing", false, 0, 0, false, 0, 0},
        {"zero tick", true, 24000, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HevcSettings settings;
        hevc::SpsFields sps;
        sps.vui.timing = c.timing;
        sps.vui.hrdPresent = c.timing;
        sps.vui.timeScale = c.timeScale;
        sps.vui.numUnitsInTick = c.numUnitsInTick;
        test::HevcRecord record(hevc::HvcCPayload(hevc::HvcCOf(sps)));
        FileProperties& registry = FileProperties::GlobalFileProperties();
        registry.m_HevcConfigRecord = &record.Record();
        std::vector<Error> findings;
        EXPECT_EQ(VideoFrameRateCalculator::SetVideoFrameRate(findings, 7), c.stored);
        registry.m_HevcConfigRecord = nullptr;
        if (c.stored) {
            EXPECT_TRUE(findings.empty());
            EXPECT_EQ(registry.m_FrameRateNumerators.at(7), c.numerator);
            EXPECT_EQ(registry.m_FrameRateDenominators.at(7), c.denominator);
        } else {
            ASSERT_EQ(findings.size(), 1u);
            EXPECT_EQ(findings[0].Id(), 71u);
            EXPECT_TRUE(registry.m_FrameRateNumerators.empty());
        }
    }
    // No record, and a sample entry of no known coding.
    test::HevcSettings settings;
    std::vector<Error> findings;
    EXPECT_FALSE(VideoFrameRateCalculator::SetVideoFrameRate(findings, 1));
    FileProperties::GlobalFileProperties().m_VideoSampleEntryType = fourCC('n', 'o', 'n', 'e');
    EXPECT_FALSE(VideoFrameRateCalculator::SetVideoFrameRate(findings, 1));
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(test::MessageOf(findings[0]), "HEVCDecoderConfigurationRecord or SPS is missing");
    EXPECT_EQ(test::MessageOf(findings[1]), "Video encoding is unknown");
}

}  // namespace
