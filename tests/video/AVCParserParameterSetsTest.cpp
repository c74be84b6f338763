// The AVC parameter set parses: fields by profile, scaling lists, VUI and
// HRD parameters, PPS slice groups and optional tail, failures that leave
// the caller's record and the reader as they were, and values outside their
// ranges that must never be looped over or read past the unit.

#include "video/AVCParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/BitReader.h"
#include "support/AvcWriter.h"
#include "video/AvcFixture.h"

namespace {

using test::Texts;
using Bytes = std::vector<uint8_t>;

// A parser over one NAL unit at byte 2 of its data, with the default record
// (whose SPS 0 and PPS 0 the checks compare with).
class OneUnit {
public:
    explicit OneUnit(const Bytes& unit) : m_Record(test::AvcCPayload(test::AvcCFields()))
    {
        // Two lead bytes put the unit at byte 2, so a parse that counted from the start of the
        // data instead of from the reader's position would show.
        m_Data = {0xAA, 0xBB};
        m_Data.insert(m_Data.end(), unit.begin(), unit.end());
        m_Data.insert(m_Data.end(), {0x00, 0x00, 0x01, 0xFF});  // bytes the parse must not take
        // The size of the unit alone. It is the only thing that tells a parse where the unit ends,
        // since the reader below spans the four bytes after it too.
        m_Size = unit.size();
        // The reader takes a raw pointer, so it is made after the last insert: a vector that grows
        // may move its bytes.
        m_Reader.reset(new BitReader(m_Data.data(), m_Data.size()));
        m_Reader->SetBitPosition(16);
        m_Parser.reset(new AVCParser(m_Reader.get(), &m_Record.Record(), &m_Sink, 0));
    }
    bool Sps(avc_seq_parameter_set_data& sps) { return m_Parser->ParseAVCSeqParameterSet(m_Size, sps); }
    bool Pps(avc_pic_parameter_set_data& pps) { return m_Parser->ParseAVCPicParameterSet(m_Size, pps); }
    // The checks expect 2 here after a failed parse, the byte where the unit starts, and UnitEnd()
    // after a successful one.
    uint64_t ReaderByte() const { return m_Reader->BytePosition(); }
    uint64_t UnitEnd() const { return 2 + m_Size; }
    Texts Findings() const { return test::FindingTexts(m_Sink.Errors()); }

private:
    // The parser is given pointers to the record, the reader and the sink, and the reader one to
    // the data. Members are destroyed in reverse order, so the parser must stay declared last.
    test::AvcRecord m_Record;
    Bytes m_Data;
    uint64_t m_Size = 0;
    std::unique_ptr<BitReader> m_Reader;
    test::FindingSink m_Sink;
    std::unique_ptr<AVCParser> m_Parser;
};

TEST(AVCParserParameterSets, SpsFieldsAsWritten)
{
    // Not handed to anything below: settings reach the parser through shared state, so they are
    // set up before the parser is made.
    test::AvcSettings settings;
    test::SpsFields fields;
    fields.id = 3;
    fields.vui.nalHrd.cpbCntMinus1 = 2;
    fields.vui.nalHrd.bitRateValueMinus1 = {100, 200, 300};
    fields.vui.bitstreamRestriction = true;
    OneUnit unit(test::SpsNalUnit(fields));
    avc_seq_parameter_set_data sps = {};
    ASSERT_TRUE(unit.Sps(sps));
    EXPECT_EQ(unit.ReaderByte(), unit.UnitEnd());
    EXPECT_EQ(sps.profile_idc, 100u);
    EXPECT_EQ(sps.level_idc, 40u);
    EXPECT_EQ(sps.seq_parameter_set_id, 3u);
    EXPECT_EQ(sps.chroma_format_idc, 1u);
    EXPECT_EQ(sps.log2_max_pic_order_cnt_lsb_minus4, 2u);
    // 120 macroblocks of 16 samples make a width of 1920. With frame macroblocks only and 4:2:0,
    // the 68 map units are 1088 rows, and cropping 4 units of 2 rows leaves 1080.
    EXPECT_EQ(sps.pic_width_in_mbs_minus1, 119u);
    EXPECT_EQ(sps.pic_height_in_map_units_minus1, 67u);
    EXPECT_EQ(sps.frame_crop_bottom_offset, 4u);
    const avc_vui_parameters& vui = sps.vui_parameters;
    EXPECT_EQ(vui.aspect_ratio_idc, 1u);
    EXPECT_EQ(vui.num_units_in_tick, 1001u);
    EXPECT_EQ(vui.time_scale, 48000u);
    EXPECT_EQ(vui.fixed_frame_rate_flag, 1u);
    EXPECT_EQ(vui.nal_hrd_parameters.cpb_cnt_minus1, 2u);
    EXPECT_EQ(vui.nal_hrd_parameters.bit_rate_value_minus1[2], 300u);
    // cpb_cnt_minus1 of 2 means entries 0 to 2, so the one after them has to be zero still.
    EXPECT_EQ(vui.nal_hrd_parameters.bit_rate_value_minus1[3], 0u);
    // Stored minus one: the initial delays in a buffering period are 24 bits wide.
    EXPECT_EQ(vui.nal_hrd_parameters.initial_cpb_removal_delay_length_minus1, 23u);
    EXPECT_EQ(vui.pic_struct_present_flag, 1u);
    // The last field of the VUI syntax, present only with the bitstream restriction set above. An
    // earlier field read at a wrong width would most likely spoil it.
    EXPECT_EQ(vui.max_dec_frame_buffering, 4u);
}

TEST(AVCParserParameterSets, ChromaFormatFieldsAndScalingListsByProfile)
{
    test::AvcSettings settings;
    test::SpsFields main;
    main.profileIdc = 77;
    OneUnit mainUnit(test::SpsNalUnit(main));
    avc_seq_parameter_set_data sps = {};
    ASSERT_TRUE(mainUnit.Sps(sps));
    // The struct started at zero and Main carries no chroma_format_idc, so the 1 (4:2:0) has to be
    // filled in by the parse.
    EXPECT_EQ(sps.chroma_format_idc, 1u) << "inferred for Main";
    EXPECT_EQ(sps.seq_scaling_matrix_present_flag, 0u);

    // Twelve list flags for 4:4:4, eight otherwise: a wrong count would shift
    // every field after them.
    for (unsigned chroma : {1u, 3u}) {
        SCOPED_TRACE(chroma);
        test::SpsFields high;
        high.profileIdc = 244;
        high.chromaFormatIdc = chroma;
        high.scalingLists.assign(chroma == 3 ? 12 : 8, true);
        OneUnit unit(test::SpsNalUnit(high));
        // Cleared for each round: the Main parse left the same width and time scale, which would
        // otherwise pass the checks below without having been read.
        sps = {};
        ASSERT_TRUE(unit.Sps(sps));
        EXPECT_EQ(sps.chroma_format_idc, chroma);
        EXPECT_EQ(sps.seq_scaling_matrix_present_flag, 1u);
        EXPECT_EQ(sps.pic_width_in_mbs_minus1, 119u);
        EXPECT_EQ(sps.vui_parameters.time_scale, 48000u);
    }
}

TEST(AVCParserParameterSets, FailedParseLeavesRecordAndReaderAlone)
{
    test::AvcSettings settings;
    Bytes cut = test::SpsNalUnit(test::SpsFields());
    cut.resize(cut.size() - 6);  // ends inside the VUI
    struct Case {
        const char* name;
        Bytes unit;
        Texts findings;
    };
    // The low five bits of a header byte are the NAL unit type. 0x67 is type 7, an SPS, and 0xE7
    // is the same byte with the forbidden top bit set. A unit that merely ends too soon fails
    // without a finding.
    const Case cases[] = {
        {"ends inside the VUI", cut, {}},
        {"PPS header", test::PpsNalUnit(test::PpsFields()), {"AVCE.29: NAL unit type is 8! Expected 7"}},
        {"forbidden zero bit", {0xE7, 0x64}, {"AVCE.38: Forbidden zero bit detected."}},
        {"header only", {0x67}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneUnit unit(c.unit);
        avc_seq_parameter_set_data sps;
        // A pattern instead of zeros, so that a write by the failing parse can be told from a
        // field left alone.
        std::memset(&sps, 0x5A, sizeof sps);
        EXPECT_FALSE(unit.Sps(sps));
        EXPECT_EQ(unit.ReaderByte(), 2u);
        // profile_idc directly follows the header, so the unit cut inside the VUI fails long after
        // reading it. That it still holds the pattern shows that a parse fills the caller's record
        // only once it succeeds.
        EXPECT_EQ(sps.profile_idc, 0x5A);
        EXPECT_EQ(unit.Findings(), c.findings);
    }
}

// Values outside their ranges are kept as read, and nothing is sized or
// looped from them beyond what the unit holds.
TEST(AVCParserParameterSetsBadInput, OutOfRangeSpsValues)
{
    test::AvcSettings settings;
    struct Case {
        const char* name;
        std::function<void(test::SpsFields&)> change;
    };
    const Case cases[] = {
        {"seq_parameter_set_id 4000000", [](test::SpsFields& s) { s.id = 4000000; }},
        {"log2_max_frame_num_minus4 40", [](test::SpsFields& s) { s.log2MaxFrameNumMinus4 = 40; }},
        {"255 reference frames in the POC cycle",
         [](test::SpsFields& s) {
             // Only picture order count type 1 has a cycle in its syntax, so the type has to
             // change along with the count.
             s.picOrderCntType = 1;
             s.numRefFramesInPicOrderCntCycle = 255;
         }},
        {"cpb_cnt_minus1 40", [](test::SpsFields& s) { s.vui.nalHrd.cpbCntMinus1 = 40; }},
        {"crop offsets of 2^31", [](test::SpsFields& s) { s.cropLeft = s.cropBottom = uint64_t(1) << 31; }},
        {"time_scale 0", [](test::SpsFields& s) { s.vui.timeScale = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SpsFields fields;
        c.change(fields);
        OneUnit one(test::SpsNalUnit(fields));
        avc_seq_parameter_set_data sps = {};
        // A value out of range is no failure by itself: the parse succeeds and leaves the reader
        // at the unit's end, as for a valid SPS.
        EXPECT_TRUE(one.Sps(sps));
        EXPECT_EQ(one.ReaderByte(), one.UnitEnd());
    }

    // A cycle of 2^32 - 2 offsets in a unit that holds 64 of them: the reads
    // end at the unit's end.
    test::RbspWriter w;
    // Written by hand up to the cycle count: profile 77, constraint flags, level 40, SPS id, frame
    // number length, picture order count type 1, its flag and its two offsets. Profile 77 keeps
    // the chroma and scaling fields out.
    w.U(77, 8).U(0, 8).U(40, 8).UE(0).UE(0).UE(1).Flag(false).SE(0).SE(0).UE(0xFFFFFFFE);
    // A signed Exp-Golomb 1 takes three bits, so the 64 offsets fill just 24 bytes.
    for (int i = 0; i < 64; ++i)
        w.SE(1);
    OneUnit huge(test::NalUnit(test::NalHeader(7), w.Trailing().Data()));
    avc_seq_parameter_set_data sps = {};
    EXPECT_FALSE(huge.Sps(sps));
    EXPECT_EQ(huge.ReaderByte(), 2u);
}

TEST(AVCParserParameterSets, HrdParametersKeepAtMost32Entries)
{
    test::AvcSettings settings;
    test::SpsFields fields;
    fields.vui.nalHrd.cpbCntMinus1 = 40;
    fields.vui.nalHrd.bitRateValueMinus1.clear();
    // Entry i holds 1000 + i, so a value names the index it was written at: 1031 below is entry
    // 31, the last one kept.
    for (uint64_t i = 0; i <= 40; ++i)
        fields.vui.nalHrd.bitRateValueMinus1.push_back(1000 + i);
    OneUnit unit(test::SpsNalUnit(fields));
    avc_seq_parameter_set_data sps = {};
    ASSERT_TRUE(unit.Sps(sps));
    const avc_hrd_parameters& hrd = sps.vui_parameters.nal_hrd_parameters;
    // The count stays as read, so cpb_cnt_minus1 + 1 would be 41 here. Loops over the entries have
    // to go by CpbCount(), which stops at the 32 that the arrays hold.
    EXPECT_EQ(hrd.cpb_cnt_minus1, 40u);
    EXPECT_EQ(hrd.CpbCount(), 32u);
    EXPECT_EQ(hrd.bit_rate_value_minus1[31], 1031u);
}

TEST(AVCParserParameterSets, PpsSliceGroupsAndOptionalTail)
{
    test::AvcSettings settings;
    struct Case {
        const char* name;
        test::PpsFields fields;
        bool parses;
        Texts findings;
        uint8_t transform8x8;
    };
    test::PpsFields plain;
    test::PpsFields runLengths;
    runLengths.numSliceGroupsMinus1 = 2;
    test::PpsFields explicitMap;
    // Four slice groups need two bits for each map unit's group, so the 100 units take 200 bits.
    explicitMap.numSliceGroupsMinus1 = 3;
    explicitMap.sliceGroupMapType = 6;
    explicitMap.picSizeInMapUnitsMinus1 = 99;
    test::PpsFields tail;
    tail.transform8x8 = true;
    tail.scalingLists.assign(8, true);
    test::PpsFields tailUnknownSps = tail;
    // The number of scaling lists in the tail depends on the chroma format of the SPS that the PPS
    // names. The record has no SPS 9, so this tail cannot be read, while the same tail over SPS 0
    // parses.
    tailUnknownSps.spsId = 9;
    const Case cases[] = {
        {"no slice groups, no tail", plain, true, {}, 0},
        {"three run lengths", runLengths, true, {}, 0},
        {"explicit map of 100 units", explicitMap, true, {}, 0},
        {"tail with eight scaling lists", tail, true, {}, 1},
        {"tail naming an unknown SPS", tailUnknownSps, false,
         {"AVCE.37: Found unknown seq_parameter_set_id (9) reference.\n"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneUnit unit(test::PpsNalUnit(c.fields));
        avc_pic_parameter_set_data pps = {};
        EXPECT_EQ(unit.Pps(pps), c.parses);
        EXPECT_EQ(unit.Findings(), c.findings);
        // The PPS with the unknown SPS has the flag set in its unit, yet 0 is expected: the failed
        // parse must leave the zeroed struct alone.
        EXPECT_EQ(pps.transform_8x8_mode_flag, c.transform8x8);
        EXPECT_EQ(unit.ReaderByte(), c.parses ? unit.UnitEnd() : 2u);
    }

    // A map of 2^32 - 1 units in a unit of a few bytes ends at its end.
    test::RbspWriter w;
    // PPS 0 over SPS 0, four slice groups, map type 6. At two bits a unit, 0x1B supplies the
    // groups 0, 1, 2 and 3, and only the trailing bits follow.
    w.UE(0).UE(0).Flag(false).Flag(false).UE(3).UE(6).UE(0xFFFFFFFE).U(0x1B, 8);
    OneUnit huge(test::NalUnit(test::NalHeader(8), w.Trailing().Data()));
    avc_pic_parameter_set_data pps = {};
    EXPECT_FALSE(huge.Pps(pps));

    // A complete SPS, so its type is the only reason to refuse it.
    OneUnit wrongType(test::SpsNalUnit(test::SpsFields()));
    EXPECT_FALSE(wrongType.Pps(pps));
    EXPECT_EQ(wrongType.Findings(), (Texts{"AVCE.29: NAL unit type is 7! Expected 8"}));
}

}  // namespace
