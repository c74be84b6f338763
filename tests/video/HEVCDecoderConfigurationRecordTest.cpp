// The hvcC record: its fields and reserved values, the NAL unit arrays with
// the parameter sets and SEI messages parsed from them, and records that
// end early or carry what they should not.

#include "video/hevc/HEVCDecoderConfigurationRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/BoxFindings.h"
#include "support/HevcWriter.h"
#include "video/HevcFixture.h"

namespace {

using test::Texts;
using Bytes = std::vector<uint8_t>;
namespace hevc = test::hevc;

// Parses hvcC payloads built in memory and compares the parse result, the findings, the recorded
// properties, the parameter sets kept and the place where the reader stopped. Tests either change
// the writer's fields before a payload is built, or copy this clean payload and patch single
// bytes. Patching and the expected numbers rest on the layout: 23 fixed bytes, then for each array
// a 3-byte header and its units, each behind a 2-byte length. The settings object is created
// before the record because parsing happens under those settings.
const Bytes RECORD = hevc::HvcCPayload(hevc::HvcCFields());

TEST(HEVCDecoderConfigurationRecord, CleanRecordParsesItsArraysAndRecordsItsFields)
{
    test::HevcSettings settings;
    // The two bytes after the payload stand for whatever follows the box. The parse has to stop in
    // front of them, which the check of End() below confirms.
    test::HevcRecord record(RECORD, {0xFF, 0xFF});
    EXPECT_TRUE(record.Parsed());
    EXPECT_EQ(record.Findings(), Texts{});
    EXPECT_EQ(record.End(), RECORD.size());
    HEVCDecoderConfigurationRecord& r = record.Record();
    EXPECT_EQ(r.m_VidParamSets.size(), 1u);
    EXPECT_EQ(r.m_SeqParamSets.size(), 1u);
    EXPECT_EQ(r.m_PicParamSets.size(), 1u);
    // The field holds the size less one, so 3 means NAL unit lengths of 4 bytes in the samples.
    EXPECT_EQ(r.m_LengthSizeMinusOne, 3);
    // HEVC stores 30 times the level, so 120 is level 4.
    EXPECT_EQ(r.general_level_idc, 120);
    // The field has 48 bits and its top four are 1001: the progressive source and frame-only flags
    // are set, the interlaced and non-packed flags are not.
    EXPECT_EQ(r.general_constraint_indicator_flags, 0x900000000000u);
    // Counts the bytes of the units alone. Off the total go the 23 fixed bytes and, for each of
    // the three arrays, 3 bytes of header and 2 of length for its one unit.
    EXPECT_EQ(r.m_NalUnitBytes, RECORD.size() - 23 - 3 * 5);

    const Texts properties = test::PropertyTexts(r);
    // Properties 0 to 22 are the fixed fields, ending with the number of arrays; the last one
    // holds all arrays as a single text.
    ASSERT_EQ(properties.size(), 24u);
    EXPECT_EQ(properties[0], "configurationVersion=1");
    // 1610612736 is 0x60000000. Flag 0 is the top bit, so flags 1 and 2 are set, the Main and Main
    // 10 profiles.
    EXPECT_EQ(properties[4], "general_profile_compatibility_flags=1610612736");
    EXPECT_EQ(properties[8], "min_spacial_segmentation_idc=0");
    EXPECT_EQ(properties[22], "numArrays=3");
    const std::string arrays = properties[23];
    // A match at position 0 with rfind means "starts with". The prefix stops before the unit's
    // length, which depends on what the writer produced. Types 32, 33 and 34 are VPS, SPS and PPS.
    EXPECT_EQ(arrays.rfind("NAL_unit_arrays=[NAL_array[0]=[array_completeness_flag=1,NAL_unit_type=32,numNalUnits=1,"
                           "NAL_unit[0]=[length=",
                           0),
              0u)
        << arrays;
    EXPECT_NE(arrays.find("NAL_array[2]=[array_completeness_flag=1,NAL_unit_type=34"), std::string::npos);
}

TEST(HEVCDecoderConfigurationRecord, FixedFieldsAndReservedValues)
{
    struct Case {
        const char* name;
        Bytes payload;
        bool parsed;
        Texts findings;
        size_t properties;
    };
    // The arrays are removed so that the findings come from the fixed fields alone. Each reserved
    // field has its own code, and a wrong value is reported without failing the parse.
    hevc::HvcCFields reserved;
    reserved.reserved1 = reserved.reserved2 = reserved.reserved3 = reserved.reserved4 = reserved.reserved5 = 0;
    reserved.arrays.clear();
    hevc::HvcCFields empty;
    empty.arrays.clear();
    hevc::HvcCFields version0 = empty;
    version0.version = 0;
    Bytes moreArrays = RECORD;
    // Byte 22 is the last fixed byte, the number of arrays. Raising it from 3 to 4 makes the
    // parser look for another 3-byte array header where the payload has ended.
    moreArrays[22] = 4;
    // The property count shows how far a parse got. With 22 bytes nothing is recorded, a bad
    // version stops after the version itself, and a failure among the arrays still leaves all 24,
    // the array text included.
    const Case cases[] = {
        {"22 bytes", Bytes(22, 0xFF), false, {"HDCR.1: end of box occurred at 22 bytes"}, 0},
        {"23 bytes, no arrays", hevc::HvcCPayload(empty), true, {}, 24},
        {"version 0", hevc::HvcCPayload(version0), false, {"HDCR.2: "}, 1},
        {"reserved fields zero", hevc::HvcCPayload(reserved), true,
         {"HDCR.3: ", "HDCR.4: ", "HDCR.5: ", "HDCR.6: ", "HDCR.7: "}, 24},
        {"more arrays claimed than written", moreArrays, false,
         {"HDCR.9: end of box expected after " + std::to_string(RECORD.size()) + " bytes, attempting to read 3 bytes"},
         24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HevcSettings settings;
        test::HevcRecord record(c.payload);
        EXPECT_EQ(record.Parsed(), c.parsed);
        EXPECT_EQ(record.Findings(), c.findings);
        EXPECT_EQ(test::PropertyTexts(record.Record()).size(), c.properties);
    }
}

TEST(HEVCDecoderConfigurationRecord, ArraysThatCarryWhatTheyShouldNot)
{
    hevc::SpsFields sps2;
    sps2.id = 2;
    struct Case {
        const char* name;
        hevc::HvcCFields fields;
        bool parsed;
        Texts findings;
        size_t vps, sps, pps;
    };
    // Starts from fresh default fields each time, so one case's change cannot leak into another.
    auto with = [](std::function<void(hevc::HvcCFields&)> change) {
        hevc::HvcCFields f;
        change(f);
        return f;
    };
    // The findings follow the order of the bytes. An array of an unhandled type is reported once,
    // not once for each unit, and does not fail the parse. An array cut by the end of the box does
    // fail it, but sets read before that point are kept. In the last case the array header adds 3
    // bytes to the payload, hence the 3 in the expected size.
    const Case cases[] = {
        // The SPS in the VPS array fails its header; the VPS after it is
        // still read from its own start.
        {"SPS in the VPS array",
         with([](hevc::HvcCFields& f) {
             // The wrong unit comes first on purpose. The VPS count of 1 proves that the parser
             // went on to the second unit, although the record as a whole is reported as failed.
             f.arrays[0].units = {hevc::SpsNalUnit(hevc::SpsFields()), hevc::VpsNalUnit(hevc::VpsFields())};
         }),
         false,
         {"HEVC.3: NAL unit type incorrect. Expected 32, found 33", "HDCR.11: Parsing error of Video Parameter Set"},
         1, 1, 1},
        {"array of access unit delimiters passed over",
         with([](hevc::HvcCFields& f) { f.arrays.insert(f.arrays.begin() + 1, {true, false, 35, {hevc::AudNalUnit(), hevc::AudNalUnit()}, {}}); }),
         true,
         {"HDCR.10: found NAL unit: 35"},
         1, 1, 1},
        {"two SPSs", with([&](hevc::HvcCFields& f) { f.arrays[1].units.push_back(hevc::SpsNalUnit(sps2)); }), true, {}, 1, 2, 1},
        {"reserved bit of an array", with([](hevc::HvcCFields& f) { f.arrays[2].reservedBit = true; }), true, {"HDCR.8: "}, 1, 1, 1},
        // More units claimed than the box holds: the count runs into the end.
        {"count past the box", with([](hevc::HvcCFields& f) { f.arrays[2].numNalus = 60000; }), false,
         {"HDCR.9: end of box expected after " + std::to_string(RECORD.size()) + " bytes, attempting to read 2 bytes"},
         1, 1, 1},
        {"unknown type past the box", with([](hevc::HvcCFields& f) { f.arrays.push_back({true, false, 50, {}, 3}); }), false,
         {"HDCR.10: found NAL unit: 50",
          "HDCR.9: end of box expected after " + std::to_string(RECORD.size() + 3) + " bytes, attempting to read 2 bytes"},
         1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HevcSettings settings;
        const Bytes payload = hevc::HvcCPayload(c.fields);
        test::HevcRecord record(payload);
        EXPECT_EQ(record.Parsed(), c.parsed);
        EXPECT_EQ(record.Findings(), c.findings);
        EXPECT_EQ(record.Record().m_VidParamSets.size(), c.vps);
        EXPECT_EQ(record.Record().m_SeqParamSets.size(), c.sps);
        EXPECT_EQ(record.Record().m_PicParamSets.size(), c.pps);
        // Parsed or failed, the reader ends at the end of the payload.
        EXPECT_EQ(record.End(), payload.size());
    }
}

TEST(HEVCDecoderConfigurationRecord, UnitLengthPastThePayloadStopsTheArraysAtTheEnd)
{
    test::HevcSettings settings;
    Bytes payload = RECORD;
    // The first unit of the SPS array: its length field after the VPS array.
    const size_t vpsArray = 23;
    // The array header takes 3 bytes, so the big-endian length of its only unit is in bytes 3 and
    // 4 of the array.
    const size_t vpsLength = (size_t(payload[vpsArray + 3]) << 8) | payload[vpsArray + 4];
    // Skips the VPS array, which is 5 bytes plus its unit, and then the 3-byte header of the SPS
    // array.
    const size_t spsLengthField = vpsArray + 5 + vpsLength + 3;
    // Only the high byte changes. The claimed length becomes at least 0x7F00, or 32512, and the
    // untouched low byte is added to it in the expected text.
    payload[spsLengthField] = 0x7F;
    // The four zero bytes after the payload are there to be left alone: the length is measured
    // against the end of the box, not the end of the data.
    test::HevcRecord record(payload, {0, 0, 0, 0});
    EXPECT_FALSE(record.Parsed());
    EXPECT_EQ(record.Findings(), (Texts{"HDCR.9: end of box expected after " + std::to_string(payload.size()) +
                                        " bytes, attempting to read " + std::to_string(0x7F00 | payload[spsLengthField + 1]) +
                                        " bytes"}));
    EXPECT_EQ(record.End(), payload.size());
    // Both are empty because the SPS unit is never read and the PPS array after it is never
    // reached.
    EXPECT_EQ(record.Record().m_SeqParamSets.size(), 0u);
    EXPECT_EQ(record.Record().m_PicParamSets.size(), 0u);
    // NAL_array[1] holds its counts but no unit.
    const std::string arrays = test::PropertyTexts(record.Record()).back();
    EXPECT_NE(arrays.find("NAL_array[1]=[array_completeness_flag=1,NAL_unit_type=33,numNalUnits=1]"), std::string::npos)
        << arrays;
}

TEST(HEVCDecoderConfigurationRecord, UnitsPastTheBoundAreNotRead)
{
    // Its counts allow 16 million units of two bytes, each parsed and kept:
    // past the bound the rest of the record is not read, with one finding,
    // and the record ends where its box does.
    test::HevcSettings settings;
    hevc::HvcCFields fields;
    // Taken before the crowded array is added, so the last check can show that this array is still
    // listed although some of its units were left out.
    const size_t before = fields.arrays.size();
    hevc::HvcCArray crowded;
    crowded.type = 48;
    // Each unit is a bare 2-byte header. The type sits in bits 1 to 6 of the first byte, so 0x60
    // gives 48, matching the array's type, and 0x01 means layer 0 and the lowest temporal layer.
    crowded.units.assign(HEVCDecoderConfigurationRecord::MAX_NAL_UNITS + 10, test::NalBytes{0x60, 0x01});
    fields.arrays.push_back(crowded);
    const Bytes payload = hevc::HvcCPayload(fields);
    test::HevcRecord record(payload);
    // Reaching the bound is not a parse failure: the record stays usable and the reader still
    // moves to the end of the box.
    EXPECT_TRUE(record.Parsed());
    EXPECT_EQ(record.End(), payload.size());
    size_t units = 0;
    for (const auto& array : record.Record().m_NalArrays)
        units += array.m_NalUnits.size();
    // The bound covers the whole record and not a single array. The VPS, SPS and PPS units use up
    // three places, so the crowded array keeps MAX_NAL_UNITS - 3 units and its last 13 are
    // dropped.
    EXPECT_EQ(units, HEVCDecoderConfigurationRecord::MAX_NAL_UNITS);
    EXPECT_EQ(record.Record().m_SeqParamSets.size(), 1u);
    const Texts findings = record.Findings();
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0], "HDCR.10: found NAL unit: 48");
    EXPECT_EQ(findings[1], "FILE.5: [hvcC] box holds more than " +
                               std::to_string(HEVCDecoderConfigurationRecord::MAX_NAL_UNITS) +
                               " NAL units; the rest are not read");
    EXPECT_EQ(before + 1, record.Record().m_NalArrays.size());
}

TEST(HEVCDecoderConfigurationRecord, TwoSpsUnitsEachRecordTheirOwnLengthAndOffset)
{
    test::HevcSettings settings;
    hevc::SpsFields second;
    second.id = 1;
    // A width other than the default 1920 tells the two sets apart in the lookups at the end.
    second.width = 1280;
    const test::NalBytes first = hevc::SpsNalUnit(hevc::SpsFields());
    const Bytes payload = test::HvcCWith(hevc::SPS, {first, hevc::SpsNalUnit(second)});
    // The payload starts 100 bytes into the data. Recorded offsets count from the start of the
    // data, so a parser that counted from the start of the box would fail here.
    test::HevcRecord record(payload, {}, 100);
    ASSERT_TRUE(record.Parsed());
    const std::string arrays = test::PropertyTexts(record.Record()).back();
    // This is where the first SPS's length field starts: the offset, the fixed bytes, the whole
    // VPS array and the SPS array's header. Each unit begins 2 bytes after its length field, so
    // the second one is first.size() + 2 bytes after the first.
    const size_t spsStart = 100 + 23 + 5 + hevc::VpsNalUnit(hevc::VpsFields()).size() + 3;
    const std::string expected =
        "NAL_array[1]=[array_completeness_flag=1,NAL_unit_type=33,numNalUnits=2,NAL_unit[0]=[length=" +
        std::to_string(first.size()) + ",offset=" + std::to_string(spsStart + 2) + "],NAL_unit[1]=[length=" +
        std::to_string(hevc::SpsNalUnit(second).size()) + ",offset=" + std::to_string(spsStart + 2 + first.size() + 2) +
        "]]";
    EXPECT_NE(arrays.find(expected), std::string::npos) << arrays;
    EXPECT_EQ(record.Record().FindSeqParamSet(1)->pic_width_in_luma_samples, 1280u);
    EXPECT_EQ(record.Record().FindSeqParamSet(-1)->pic_width_in_luma_samples, 1920u);
}

TEST(HEVCDecoderConfigurationRecord, LookUpsByIdAndTheFirstForMinusOne)
{
    test::HevcSettings settings;
    hevc::HvcCFields noSps;
    // Index 1 is the SPS array. With no SPS at all, asking for the first one gives null just as
    // asking for an id does, while the VPS lookup still works.
    noSps.arrays.erase(noSps.arrays.begin() + 1);
    test::HevcRecord without(hevc::HvcCPayload(noSps));
    EXPECT_EQ(without.Record().FindSeqParamSet(-1), nullptr);
    EXPECT_EQ(without.Record().FindSeqParamSet(0), nullptr);
    EXPECT_NE(without.Record().FindVidParamSet(-1), nullptr);

    // Two SPSs of one id: the first is the one.
    hevc::SpsFields wide;
    wide.width = 3840;
    test::HevcRecord twice(test::HvcCWith(hevc::SPS, {hevc::SpsNalUnit(hevc::SpsFields()), hevc::SpsNalUnit(wide)}));
    // A repeated id does not replace the earlier set: both stay in the list, and the lookup takes
    // the first, so the width is 1920 and not 3840.
    EXPECT_EQ(twice.Record().m_SeqParamSets.size(), 2u);
    EXPECT_EQ(twice.Record().FindSeqParamSet(0)->pic_width_in_luma_samples, 1920u);
    // The only PPS has id 0, so both calls must return the same object; an id that is not there
    // gives null.
    EXPECT_EQ(twice.Record().FindPicParamSet(0), twice.Record().FindPicParamSet(-1));
    EXPECT_EQ(twice.Record().FindPicParamSet(5), nullptr);
}

TEST(HEVCDecoderConfigurationRecord, SeiArrayMessagesAreKept)
{
    test::HevcSettings settings;
    hevc::HvcCFields fields;
    const hevc::SpsFields sps;
    // A buffering period names the SPS, so the picture timing after it in
    // the same unit is read against it.
    const test::NalBytes sei = hevc::SeiNalUnit(
        {{0, hevc::BufferingPeriodPayload({}, sps.vui.hrd)}, {1, hevc::PicTimingPayload({}, sps.vui)}, {5, Bytes(20, 7)}});
    fields.arrays.push_back({true, false, hevc::PREFIX_SEI, {sei}, {}});
    test::HevcRecord record(hevc::HvcCPayload(fields));
    EXPECT_TRUE(record.Parsed());
    EXPECT_EQ(record.Findings(), Texts{});
    // One NAL unit carried three messages, and each is kept as its own entry in the order written,
    // so -1 finds the buffering period, type 0.
    ASSERT_EQ(record.Record().m_SeiMessages.size(), 3u);
    EXPECT_EQ(record.Record().FindSeiMessage(5)->payloadSize, 20u);
    EXPECT_EQ(record.Record().FindSeiMessage(-1)->payloadType, 0u);

    // A picture timing message alone has no SPS in force in the record's
    // parser of the unit.
    hevc::HvcCFields alone;
    alone.arrays.push_back({true, false, hevc::SUFFIX_SEI, {hevc::SeiNalUnit({{1, hevc::PicTimingPayload({}, sps.vui)}}, hevc::SUFFIX_SEI)}, {}});
    test::HevcRecord failed(hevc::HvcCPayload(alone));
    EXPECT_FALSE(failed.Parsed());
    // The message reports why it could not be read, then the record reports which kind of unit
    // failed. The failed message is not kept.
    EXPECT_EQ(failed.Findings(), (Texts{"HRDE.4: sps_seq_parameter_set_id not signaled in time for Pic Timing SEI message",
                                        "HDCR.11: Parsing error of SEI message"}));
    EXPECT_TRUE(failed.Record().m_SeiMessages.empty());
}

}  // namespace
