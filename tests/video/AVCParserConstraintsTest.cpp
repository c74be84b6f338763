// The CFF rules on AVC parameter sets: the value rules of the SPS by media
// profile, and the order and constancy of parameter sets against the avcC
// record.

#include "video/AVCParser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/AvcWriter.h"
#include "video/AvcFixture.h"

namespace {

using test::Texts;

// Short names for the case tables; SpsFindings passes the value on to the settings.
const uint32_t HD = MediaProfiles::HD_MEDIA_PROFILE;
const uint32_t SD = MediaProfiles::SD_MEDIA_PROFILE;
const uint32_t PD = MediaProfiles::PD_MEDIA_PROFILE;

// An SD stream that the SD rules accept: Constrained Baseline at level 3.
test::SpsFields SdSps()
{
    test::SpsFields s;
    s.profileIdc = 66;
    s.constraintSet[0] = true;
    s.constraintSet[1] = true;
    s.levelIdc = 30;
    // 40 macroblocks of 16 give 640 columns and 30 give 480 rows. Since 480 is a multiple of 16,
    // the bottom crop that brings the default 1088 rows to 1080 has to go.
    s.widthInMbsMinus1 = 39;
    s.heightInMapUnitsMinus1 = 29;
    s.cropBottom = 0;
    return s;
}

// The findings of one SPS parsed as the record's only one.
Texts SpsFindings(uint32_t profile, const test::SpsFields& sps)
{
    // The profile reaches the parser through these settings and not through the record, so they
    // must be set up before the record is built.
    test::AvcSettings settings(profile);
    test::AvcCFields fields;
    fields.sps = {test::SpsNalUnit(sps)};
    fields.profile = sps.profileIdc;
    // The extra record fields have to follow the profile: a profile 100 record without them gets
    // AVCD.10, which would spoil the exact comparisons below. Profile 244 is the exception here,
    // with chroma format fields in its SPS but none written to the record.
    fields.highProfileFields = test::HasChromaFormatFields(sps.profileIdc) && sps.profileIdc != 244;
    test::AvcRecord record(test::AvcCPayload(fields));
    return record.Findings();
}

TEST(AVCParserConstraints, SpsValueRules)
{
    struct Case {
        const char* name;
        uint32_t profile;
        std::function<void(test::SpsFields&)> change;
        // The full list in the order reported, so an extra finding fails a case just as a missing
        // one does.
        Texts findings;
    };
    // Applies a change to the SD stream instead of the defaults. The stream is assigned first, as
    // the other order would wipe out the change. The change is captured by copy because the
    // returned lambda outlives the parameter.
    const auto sd = [](std::function<void(test::SpsFields&)> change) {
        return [change](test::SpsFields& s) {
            s = SdSps();
            change(s);
        };
    };
    const Case cases[] = {
        {"HD clean", HD, [](test::SpsFields&) {}, {}},
        {"SD clean", SD, sd([](test::SpsFields&) {}), {}},
        {"HD Main without constraint_set0", HD, [](test::SpsFields& s) { s.profileIdc = 77; },
         {"AVCE.12: constraint_set0_flag is not set and profile_idc != 100"}},
        {"HD level 4.1", HD, [](test::SpsFields& s) { s.levelIdc = 41; },
         {"AVCE.13: constraint_set3_flag is set or level_idc > 40"}},
        {"HD constraint_set1", HD, [](test::SpsFields& s) { s.constraintSet[1] = true; },
         {"AVCE.12: constraint_set1_flag is set"}},
        {"SD without constraint_set1", SD, sd([](test::SpsFields& s) { s.constraintSet[1] = false; }),
         {"AVCE.10: constraint_set1_flag is not set"}},
        {"SD level 3.1", SD, sd([](test::SpsFields& s) { s.levelIdc = 31; }),
         {"AVCE.11: constraint_set3_flag is set or level_idc > 30"}},
        {"PD: no profile rules", PD, [](test::SpsFields& s) { s.levelIdc = 51; }, {}},
        {"gaps in frame_num", HD, [](test::SpsFields& s) { s.gapsInFrameNum = true; },
         {"AVCE.17: gaps_in_frame_num_value_allowed_flag is not 0"}},
        {"no VUI", PD, [](test::SpsFields& s) { s.vuiPresent = false; },
         {"AVCE.17: vui_parameters_present_flag is not 1"}},
        {"no aspect ratio", PD, [](test::SpsFields& s) { s.vui.aspectRatioIdc.reset(); },
         {"AVCE.20: aspect_ratio_info_present_flag not equal to 1"}},
        {"HD overscan appropriate", HD, [](test::SpsFields& s) { s.vui.overscanAppropriate = true; },
         {"AVCE.4: overscan_appropriate_flag SHOULD be set to 0"}},
        {"SD full range", SD, sd([](test::SpsFields& s) { s.vui.fullRange = true; }),
         {"AVCE.3: video_full_range_flag SHOULD be set to 0"}},
        {"HD primaries 5: one error, no R709 warning", HD, [](test::SpsFields& s) { s.vui.colourPrimaries = 5; },
         {"AVCE.4: colour_primaries is not 1"}},
        {"SD primaries 5 with aspect 2", SD,
         sd([](test::SpsFields& s) {
             // Aspect 2 goes with colour value 5, so the one finding left is that the value is not
             // 1. The matrix 5 case below keeps aspect 1 and gets the pairing finding as well.
             s.vui.aspectRatioIdc = 2;
             s.vui.colourPrimaries = 5;
         }),
         {"AVCE.9: colour_primaries is 5, not 1"}},
        {"SD primaries 7", SD, sd([](test::SpsFields& s) { s.vui.colourPrimaries = 7; }),
         {"AVCE.3: colour_primaries is not 1, 5, or 6", "AVCE.9: colour_primaries is 7, not 1"}},
        {"SD primaries 6 with aspect 2", SD,
         sd([](test::SpsFields& s) {
             // The same aspect does not go with 6, which asks for 3 or 5, so the pairing finding
             // comes on top of the one for not being 1.
             s.vui.aspectRatioIdc = 2;
             s.vui.colourPrimaries = 6;
         }),
         {"AVCE.5: aspect_ratio_idc is 2, not 3 or 5 when colour_primaries is 6",
          "AVCE.9: colour_primaries is 6, not 1"}},
        {"SD matrix 5 with aspect 1", SD, sd([](test::SpsFields& s) { s.vui.matrixCoefficients = 5; }),
         {"AVCE.6: aspect_ratio_idc is 1, not 2 or 4 when matrix_coefficients is 5",
          "AVCE.9: matrix_coefficients is 5, not 1"}},
        {"HD transfer 4", HD, [](test::SpsFields& s) { s.vui.transferCharacteristics = 4; },
         {"AVCE.4: transfer_characteristics is not equal to 1"}},
        {"no signal type: no colour rules", HD,
         [](test::SpsFields& s) {
             // In the SPS syntax the colour description lies inside the signal type block. With
             // that block absent, the 9 set here is not reported, and neither is the lack of a
             // colour description.
             s.vui.videoSignalType = false;
             s.vui.colourPrimaries = 9;
         },
         {}},
        {"no colour description", PD, [](test::SpsFields& s) { s.vui.colourDescription = false; },
         {"AVCE.20: colour_description_present_flag SHOULD be set to 1"}},
        {"chroma location", PD, [](test::SpsFields& s) { s.vui.chromaLocInfo = true; },
         {"AVCE.20: chroma_loc_info_present_flag is not 0"}},
        {"no timing, no HRD, HD", HD,
         [](test::SpsFields& s) {
             // Two missing blocks give four findings, because absent flags are judged by their
             // inferred values. Without timing, fixed_frame_rate_flag counts as 0. Without HRD
             // parameters, low_delay_hrd_flag counts as 1 minus that, so 1, and brings the AVCE.4
             // finding.
             s.vui.timing = false;
             s.vui.nalHrdPresent = false;
         },
         {"AVCE.20: timing_info_present_flag is not 1", "AVCE.20: fixed_frame_rate_flag is not 1",
          "AVCE.30: No HRD parameters: nal_hrd_parameters_present_flag is 0, vcl_hrd_parameters_present_flag is 0, "
          "and no HRD paramters specified on command line or in config file.",
          "AVCE.4: low_delay_hrd_flag not equal to 0"}},
        {"no pic_struct", PD, [](test::SpsFields& s) { s.vui.picStructPresent = false; },
         {"AVCE.20: pic_struct_present_flag SHOULD be set to 1"}},
        {"interlaced without pic_struct", PD,
         [](test::SpsFields& s) {
             // Interlaced map units cover two macroblock rows: 34 x 2 x 16 = 1088. A crop unit is
             // then four rows in 4:2:0, so 2 units take off 8 and leave 1080, the same picture as
             // the progressive default.
             s.frameMbsOnly = false;
             s.heightInMapUnitsMinus1 = 33;
             s.cropBottom = 2;
             s.vui.picStructPresent = false;
         },
         {"AVCE.17: frame_mbs_only_flag SHOULD be set to 1", "AVCE.20: pic_struct_present_flag SHOULD be set to 1",
          "AVCE.20: pic_struct_present_flag not equal to 1 when frame_mbs_only_flag is 0"}},
        {"HD bit rate of exactly 25 Mb/s", HD,
         [](test::SpsFields& s) { s.vui.nalHrd.bitRateValueMinus1 = {25000000 / 64 - 1}; }, {}},
        {"HD bit rate 64 bits more", HD,
         [](test::SpsFields& s) { s.vui.nalHrd.bitRateValueMinus1 = {25000000 / 64}; },
         {"AVCE.15: Stated bitrate is 25000064 based on bit_rate_value_minus1:390625, and bit_rate_scale:0"}},
        {"SD bit rate of 10 Mb/s and one step more, in the VCL parameters", SD,
         sd([](test::SpsFields& s) {
             // At scale 0 the rate is (value + 1) x 64. 10000000 / 64 is 156250, so leaving out
             // the -1 gives 156251 x 64 = 10000064, one step over the limit. The NAL parameters
             // stay at their default of 62500 x 64 = 4000000, so the finding comes from the VCL
             // ones.
             s.vui.vclHrdPresent = true;
             s.vui.vclHrd.bitRateValueMinus1 = {10000000 / 64};
         }),
         {"AVCE.14: Stated bitrate is 10000064 based on bit_rate_value_minus1:156250, and bit_rate_scale:0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh defaults for each case, so that no change carries over to the next.
        test::SpsFields sps;
        c.change(sps);
        EXPECT_EQ(SpsFindings(c.profile, sps), c.findings);
    }
}

TEST(AVCParserConstraints, MissingHrdIsReportedOncePerParser)
{
    test::SpsFields sps;
    sps.vui.nalHrdPresent = false;
    test::SpsFields second = sps;
    // A different id makes this a second set in the record and keeps the ids ascending. Both sets
    // lack HRD parameters, yet one finding is expected for the two.
    second.id = 1;
    test::AvcSettings settings;
    test::AvcCFields fields;
    fields.sps = {test::SpsNalUnit(sps), test::SpsNalUnit(second)};
    const Texts once = {"AVCE.30: No HRD parameters: nal_hrd_parameters_present_flag is 0, "
                        "vcl_hrd_parameters_present_flag is 0, and no HRD paramters specified on command line or in "
                        "config file."};
    EXPECT_EQ(test::AvcRecord(test::AvcCPayload(fields)).Findings(), once);

    // A fallback rate and size in the settings stand in for the missing parameters. The same
    // fields are parsed again in a new record, because the call has to come before the parsing it
    // is meant to affect.
    settings.SetHrdFallback(90000, 0);
    EXPECT_EQ(test::AvcRecord(test::AvcCPayload(fields)).Findings(), Texts{});
}

TEST(AVCParserConstraints, InBandSetsMustMatchTheRecord)
{
    struct Case {
        const char* name;
        std::function<void(test::SpsFields&)> changeSps;
        std::function<void(test::PpsFields&)> changePps;
        Texts findings;
    };
    const Case cases[] = {
        {"identical", [](test::SpsFields&) {}, [](test::PpsFields&) {}, {}},
        {"profile and width", [](test::SpsFields& s) { s.profileIdc = 110; s.widthInMbsMinus1 = 79; },
         [](test::PpsFields&) {}, {"AVCE.18: profile_idc changed from 100 to 110",
                                   "AVCE.7: pic_width_in_mbs_minus1 changed from 119 to 79"}},
        {"timing", [](test::SpsFields& s) { s.vui.timeScale = 60000; }, [](test::PpsFields&) {},
         {"AVCE.19: time_scale changed from 48000 to 60000"}},
        {"cpb count: no per-entry findings",
         [](test::SpsFields& s) {
             // The two counts differ, 1 entry against 2, so the entries are not compared one by
             // one. The value 1 would otherwise be reported against the record's 62499, as in the
             // next case.
             s.vui.nalHrd.cpbCntMinus1 = 1;
             s.vui.nalHrd.bitRateValueMinus1 = {1, 2};
         },
         [](test::PpsFields&) {}, {"AVCE.8: cpb_cnt_minus1 changed from 0 to 1"}},
        {"bit rate entry", [](test::SpsFields& s) { s.vui.nalHrd.bitRateValueMinus1 = {1000}; },
         [](test::PpsFields&) {}, {"AVCE.8: bit_rate_value_minus1[0] changed from 62499 to 1000"}},
        {"entropy coding mode", [](test::SpsFields&) {},
         [](test::PpsFields& p) { p.entropyCodingMode = false; },
         {"AVCE.21: entropy_coding_mode_flag changed from 1 to 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::AvcSettings settings;
        // Starts from the same defaults as the record's SPS, so what the case changes is the sole
        // difference between the two.
        test::SpsFields sps;
        c.changeSps(sps);
        test::PpsFields pps;
        c.changePps(pps);
        // The record holds the default sets and is read first. That is why the texts say "from"
        // the record's value "to" the one in the sample.
        test::AvcStream stream(test::AvcCPayload(test::AvcCFields()));
        // The slice is laid out for a default SPS, not for the changed one. A case that alters a
        // field the slice header depends on, such as frameMbsOnly, would have to pass its own SPS
        // here.
        stream.Feed({test::Sample({test::AudNalUnit(), test::SpsNalUnit(sps), test::PpsNalUnit(pps),
                                   test::SeiNalUnit({{0, test::BufferingPeriodPayload(0, {{90000, 0}})}}),
                                   test::SliceNalUnit(test::SliceFields(), test::SpsFields())})});
        EXPECT_EQ(stream.Findings(), c.findings);
    }

    // A PPS whose id is below one of the record's.
    test::AvcSettings settings;
    test::AvcCFields fields;
    test::PpsFields recordPps;
    // The in-band PPS below keeps the default id 0, so an id of 4 in the record makes it the lower
    // of the two.
    recordPps.id = 4;
    fields.pps = {test::PpsNalUnit(recordPps)};
    test::AvcStream stream(test::AvcCPayload(fields));
    // A sample with no slice is enough, since the order of ids is checked when the PPS itself is
    // read. Other findings may follow, so just the first is compared.
    stream.Feed({test::Sample({test::AudNalUnit(), test::PpsNalUnit(test::PpsFields())})});
    const Texts findings = stream.Findings();
    // Has to stop the test when the list is empty, because the next line reads its first element.
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings[0], "AVCE.16: New PPS ID 0 is less than existing PPS ID 4");
}

}  // namespace
