// The profile, tier and level tests of H.265 Annex A that the HRD model
// runs after each access unit for each SchedSelIdx: the constraints of the
// Main and Main 10 profiles (A.3.2, A.3.3), the general tier and level
// limits (A.4.1) and those of the Main and Main 10 profiles (A.4.2), against
// the limit tables of Table A.1 and Table A.2.

#include <cmath>

#include "core/Utilities.h"
#include "video/hevc/HEVCParser.h"

namespace {

// Checks a stream's parameter sets and each access unit's decoding schedule against profile rules
// and per-level limits, and reports each breach without stopping the parse. GetLimitsIndex turns a
// level and tier into a row number that both limit tables share, and LimitsRow feeds it from the
// parser's level and the SPS's tier flag. TestProfileConformance looks at coding tools and tile
// sizes, while TestTierLevelConformance looks at picture size, buffering, bit rate, slices, bytes
// and tiles. The latter depends on access units arriving in order, since it leaves the picture
// size in the HRD state for the next call. Flags held by Reports() keep many of the messages from
// repeating.
const uint32_t HRDE = fourCC('H', 'R', 'D', 'E');

}  // namespace

// clang-format off
const HEVCParser::GeneralLimitsRow HEVCParser::GeneralLimits[21] = {
    // MaxLumaPs, MaxCPB, MaxSliceSegmentsPerPicture, MaxTileRows, MaxTileCols
    {36864, 350, 16, 1, 1},          // 1
    {122880, 1500, 16, 1, 1},        // 2
    {245760, 3000, 20, 1, 1},        // 2.1
    {552960, 6000, 30, 2, 2},        // 3
    {983040, 10000, 40, 3, 3},       // 3.1
    {2228224, 12000, 75, 5, 5},      // 4 Main
    {2228224, 30000, 75, 5, 5},      // 4 High
    {2228224, 20000, 75, 5, 5},      // 4.1 Main
    {2228224, 50000, 75, 5, 5},      // 4.1 High
    {8912896, 25000, 200, 11, 10},   // 5 Main
    {8912896, 100000, 200, 11, 10},  // 5 High
    {8912896, 40000, 200, 11, 10},   // 5.1 Main
    {8912896, 160000, 200, 11, 10},  // 5.1 High
    {8912896, 60000, 200, 11, 10},   // 5.2 Main
    {8912896, 240000, 200, 11, 10},  // 5.2 High
    {35651584, 60000, 600, 22, 20},  // 6 Main
    {35651584, 240000, 600, 22, 20}, // 6 High
    {35651584, 120000, 600, 22, 20}, // 6.1 Main
    {35651584, 480000, 600, 22, 20}, // 6.1 High
    {35651584, 240000, 600, 22, 20}, // 6.2 Main
    {35651584, 800000, 600, 22, 20}, // 6.2 High
};

// Row n here must describe the same level and tier as row n of GeneralLimits, because a single
// index reads both tables. MaxBR is multiplied by 1000 for VCL parameters and by 1100 for NAL
// parameters before it is compared, so the entries are not plain bits per second.
const HEVCParser::ProfileLimitsRow HEVCParser::ProfileLimits[21] = {
    // MaxLumaSr, MaxBR, MinCrBase
    {552960, 128, 2},         // 1
    {3686400, 1500, 2},       // 2
    {7372800, 3000, 2},       // 2.1
    {16588800, 6000, 2},      // 3
    {33177600, 10000, 2},     // 3.1
    {66846720, 12000, 4},     // 4 Main
    {66846720, 30000, 4},     // 4 High
    {133693440, 20000, 4},    // 4.1 Main
    {133693440, 50000, 4},    // 4.1 High
    {267386880, 25000, 6},    // 5 Main
    {267386880, 100000, 6},   // 5 High
    {534773760, 40000, 8},    // 5.1 Main
    {534773760, 160000, 8},   // 5.1 High
    {1069547520, 60000, 8},   // 5.2 Main
    {1069547520, 240000, 8},  // 5.2 High
    {1069547520, 60000, 8},   // 6 Main
    {1069547520, 240000, 8},  // 6 High
    {2139095040, 120000, 8},  // 6.1 Main
    {2139095040, 480000, 8},  // 6.1 High
    {4278190080, 240000, 6},  // 6.2 Main
    {4278190080, 800000, 6},  // 6.2 High
};
// clang-format on

int8_t HEVCParser::GetLimitsIndex(HEVCLevel level, bool highTier)
{
    // A level outside the tables gives -1, which TestTierLevelConformance takes as nothing to
    // test. Without this guard the arithmetic below could index past the 21 rows.
    if (level < LEVEL_1 || level > LEVEL_6_2)
        return -1;
    // Levels up to 3.1 have one row each, so the enum value itself is the row number and the tier
    // is ignored here. A high tier flag at such a level is reported separately by
    // TestTierLevelConformance.
    if (level <= LEVEL_3_1)
        return int8_t(level);
    // From level 4 on, each level takes two rows, Main before High. Level 5.1 High is three steps
    // after level 4, so it gives 5 + 2 * 3 + 1 = 12, and level 6.2 High gives 5 + 2 * 7 + 1 = 20,
    // the last row. This relies on the level enumerators being consecutive; a level added between
    // them needs its two rows in both tables.
    return int8_t(5 + 2 * (level - LEVEL_4) + (highTier ? 1 : 0));
}

int8_t HEVCParser::LimitsRow(const hevc_seq_parameter_set_data& sps) const
{
    // The tier is the SPS's; the level the hvcC record's.
    return GetLimitsIndex(m_Level, sps.profile_tier_level.general_tier_flag != 0);
}

// Answers true on the first call for a test number and false afterwards. Because asking also marks
// the test as done, it has to be the last operand of a condition: placed earlier, a passing check
// would use up the one report. The numbers are plain indices into m_LevelTestDone, so a new test
// needs a number that no other test uses.
bool HEVCParser::FirstTime(unsigned test)
{
    bool& done = Reports().m_LevelTestDone[test];
    if (done)
        return false;
    done = true;
    return true;
}

// Fills sizes with the tile widths or heights in CTBs, not in luma samples. The caller must
// already have sized the vector to the tile count; a mismatch returns false and leaves it
// untouched.
bool HEVCParser::ComputeTileSize(std::vector<uint64_t>& sizes, const hevc_pic_parameter_set_data& pps,
                                 const hevc_seq_parameter_set_data& sps, bool columns)
{
    const uint64_t count = (columns ? pps.num_tile_columns_minus1 : pps.num_tile_rows_minus1) + 1;
    const uint64_t kept = columns ? hevc_pic_parameter_set_data::MAX_TILE_COLUMNS
                                  : hevc_pic_parameter_set_data::MAX_TILE_ROWS;
    // More tiles than any level allows have no sizes kept to derive.
    if (count > kept || sizes.size() != count)
        return false;
    const uint64_t total = columns ? sps.PicWidthInCtbsY : sps.PicHeightInCtbsY;
    // Uniform spacing takes the difference of successive rounded-down boundaries, so the sizes
    // always add up to the whole picture. With 10 CTBs and 3 tiles the boundaries are 0, 3, 6 and
    // 10, giving sizes 3, 3 and 4.
    if (pps.uniform_spacing_flag) {
        for (uint64_t i = 0; i < count; ++i)
            sizes[i] = ((i + 1) * total) / count - (i * total) / count;
        return true;
    }
    const uint64_t* minus1 = columns ? pps.column_width_minus1 : pps.row_height_minus1;
    uint64_t sum = 0;
    // Only the first count - 1 sizes are coded; the last tile takes what remains. For 10 CTBs and
    // coded values 2 and 3, the sizes are 3, 4 and 10 - 7 = 3.
    for (uint64_t i = 0; i + 1 < count; ++i) {
        sizes[i] = minus1[i] + 1;
        sum += sizes[i];
    }
    // Sizes that add up past the picture leave the last tile nothing.
    sizes[count - 1] = total > sum ? total - sum : 0;
    return true;
}

// Findings go out through Report, and the result is true on every path, so a caller cannot use it
// to learn whether the stream conforms. Profiles other than Main and Main 10 pass through without
// any check.
bool HEVCParser::TestProfileConformance(const hevc_seq_parameter_set_data& sps, const hevc_pic_parameter_set_data& pps)
{
    if (m_Profile == PROFILE_MAIN_STILL) {
        // The notice concerns the profile and not a single picture, so it is given once, although
        // this method runs again for later access units.
        if (!Reports().m_WarnedMainStill) {
            Reports().m_WarnedMainStill = true;
            Report(HRDE, 7, SEVERITY_INFO, ReaderPosition(), "Profile conformance tests for profile %s are not supported",
                   ProfileString(m_Profile));
        }
        return true;
    }
    if (m_Profile != PROFILE_MAIN && m_Profile != PROFILE_MAIN10)
        return true;
    const bool main = m_Profile == PROFILE_MAIN;
    const uint32_t id = main ? 5 : 6;
    const uint64_t at = ReaderPosition();
    const hevc_profile_tier_level& ptl = sps.profile_tier_level;
    if (main) {
        // A stream that does not name profile 1 itself can still conform to Main through its
        // compatibility flags. Flag 1 is then required, and its absence is an error; flag 2
        // missing beside it is only a warning, since a Main stream can also be decoded by a Main
        // 10 decoder.
        if (ptl.general_profile_idc != 1) {
            if (ptl.general_profile_compatibility_flag[1] == 1 && ptl.general_profile_compatibility_flag[2] != 1)
                Report(HRDE, id, SEVERITY_WARNING, at,
                       "When general_profile_compatibility_flag[1] is 1, general_profile_compatibility_flag[2] == 1 "
                       "should be true");
            if (ptl.general_profile_compatibility_flag[1] != 1)
                Report(HRDE, id, SEVERITY_ERROR, at,
                       "When general_profile_idc is not 1 then general_profile_compatibility_flag[1] == 1 shall be "
                       "true");
        }
    } else if (ptl.general_profile_idc != 2 && ptl.general_profile_compatibility_flag[2] != 1) {
        Report(HRDE, id, SEVERITY_ERROR, at,
               "general_profile_idc equal to 2 or general_profile_compatibility_flag[2] equal to 1 shall be true");
    }
    if (sps.chroma_format_idc != 1)
        Report(HRDE, id, SEVERITY_ERROR, at, "SPSs shall have chroma_format_idc equal to 1 only");
    if (main) {
        if (sps.bit_depth_luma_minus8 != 0)
            Report(HRDE, id, SEVERITY_ERROR, at, "SPSs shall have bit_depth_luma_minus8 equal to 0 only");
        if (sps.bit_depth_chroma_minus8 != 0)
            Report(HRDE, id, SEVERITY_ERROR, at, "SPSs shall have bit_depth_chroma_minus8 equal to 0 only");
        if (sps.CtbLog2SizeY < 4 || sps.CtbLog2SizeY > 6)
            Report(HRDE, id, SEVERITY_ERROR, at, "CtbLog2SizeY (%d) shall be in the range of 4 to 6, inclusive",
                   int(sps.CtbLog2SizeY));
    } else {
        // The coded value is the bit depth minus 8, so 0 to 2 admits depths of 8, 9 and 10 bits.
        if (sps.bit_depth_luma_minus8 > 2)
            Report(HRDE, id, SEVERITY_ERROR, at,
                   "SPSs shall have bit_depth_luma_minus8 (%llu) in the range of 0 to 2, inclusive",
                   static_cast<unsigned long long>(sps.bit_depth_luma_minus8));
        if (sps.bit_depth_chroma_minus8 > 2)
            Report(HRDE, id, SEVERITY_ERROR, at,
                   "SPSs shall have bit_depth_chroma_minus8 (%llu) in the range of 0 to 2, inclusive",
                   static_cast<unsigned long long>(sps.bit_depth_chroma_minus8));
        if (sps.CtbLog2SizeY < 4 || sps.CtbLog2SizeY > 6)
            Report(HRDE, id, SEVERITY_ERROR, at, "CtbLog2SizeY (%llu) shall be in the range of 4 to 6, inclusive",
                   static_cast<unsigned long long>(sps.CtbLog2SizeY));
    }
    // The remaining rules concern tiles only, so a PPS without them is finished here.
    if (!pps.tiles_enabled_flag)
        return true;
    if (pps.entropy_coding_sync_enabled_flag != 0)
        Report(HRDE, id, SEVERITY_ERROR, at,
               "When a PPS has tiles_enabled_flag equal to 1, it shall have entropy_coding_sync_enabled_flag equal to 0");
    // The widths and heights in luma samples; CtbLog2SizeY is below 64
    // wherever CtbSizeY is not 0.
    std::vector<uint64_t> columns(pps.num_tile_columns_minus1 < hevc_pic_parameter_set_data::MAX_TILE_COLUMNS
                                      ? pps.num_tile_columns_minus1 + 1
                                      : 0);
    // CtbSizeY is tested first because the shift below needs a valid CtbLog2SizeY. With 64-sample
    // CTBs a column of 3 CTBs is 192 samples wide and is reported, while 4 CTBs give 256 and pass.
    // A last column left with size 0 is reported too.
    if (sps.CtbSizeY && ComputeTileSize(columns, pps, sps, true))
        for (size_t i = 0; i < columns.size(); ++i)
            if ((columns[i] << sps.CtbLog2SizeY) < 256)
                Report(HRDE, id, SEVERITY_ERROR, at,
                       "When a PPS has tiles_enabled_flag equal to 1, ColumnWidthInLumaSamples[%u] (%llu) shall be "
                       ">= 256",
                       unsigned(i), static_cast<unsigned long long>(columns[i] << sps.CtbLog2SizeY));
    std::vector<uint64_t> rows(
        pps.num_tile_rows_minus1 < hevc_pic_parameter_set_data::MAX_TILE_ROWS ? pps.num_tile_rows_minus1 + 1 : 0);
    // Rows follow the same pattern with a lower bound of 64 samples: one row of 64-sample CTBs is
    // enough, but 16-sample CTBs need at least four.
    if (sps.CtbSizeY && ComputeTileSize(rows, pps, sps, false))
        for (size_t i = 0; i < rows.size(); ++i)
            if ((rows[i] << sps.CtbLog2SizeY) < 64)
                Report(HRDE, id, SEVERITY_ERROR, at,
                       "When a PPS has tiles_enabled_flag equal to 1, RowHeightInLumaSamples[%u] (%llu) shall be >= 64",
                       unsigned(i), static_cast<unsigned long long>(rows[i] << sps.CtbLog2SizeY));
    return true;
}

// Runs the general limits first, then those that apply only to Main and Main 10, and returns true
// whatever it finds. The state must already hold this access unit's nominal and actual removal
// times and the previous unit's removal time.
bool HEVCParser::TestTierLevelConformance(HRDState& state, const hevc_seq_parameter_set_data& sps,
                                          const hevc_pic_parameter_set_data& pps, bool subPicHrd)
{
    const int8_t row = LimitsRow(sps);
    if (row < 0)
        return true;
    const GeneralLimitsRow& general = GeneralLimits[row];
    const ProfileLimitsRow& profile = ProfileLimits[row];
    const uint64_t maxLumaPs = general.m_MaxLumaPs;
    const Fraction maxLumaPsF(maxLumaPs);
    const Fraction maxSS(uint64_t(general.m_MaxSliceSegmentsPerPicture));
    const uint64_t maxTileRows = general.m_MaxTileRows;
    const uint64_t maxTileCols = general.m_MaxTileCols;
    const Fraction maxLumaSr(uint64_t(profile.m_MaxLumaSr));
    const Fraction minCr(uint64_t(profile.m_MinCrBase));
    // In 128 bits: the tile counts of a PPS are not bounded by what it kept.
    const Fraction numTiles(Fraction::Int(pps.num_tile_columns_minus1 + 1) * Fraction::Int(pps.num_tile_rows_minus1 + 1),
                            Fraction::Int(1));
    const Fraction picSize(sps.PicSizeInSamplesY);
    const Fraction numBytes(m_AccessUnitBits, uint64_t(8));
    const uint64_t at = ReaderPosition();
    const uint64_t n = m_AccessUnitIndex;
    // The first access unit of the HRD run has no predecessor, so the timing limits below use its
    // removal delay against the nominal time in place of the interval since the previous removal.
    const bool first = n == m_HrdFirstIndex;
    const unsigned tid = m_HighestTid;
    const hevc_hrd_parameters& hrd = sps.vui_parameters.hrd_parameters;

    const double picSizeD = picSize.ToDouble();
    // Smaller pictures may use more decoded picture buffers, and the thresholds must be tried from
    // the smallest up. At level 4.1 MaxLumaPs is 2228224: a 1280x720 picture has 921600 samples,
    // above a quarter but below half, so it gets 12, while 1920x1088 has 2088960, above three
    // quarters, and keeps 6.
    uint64_t maxDpbSize = 6;
    if (picSizeD <= double(maxLumaPs >> 2))
        maxDpbSize = 16;
    else if (picSizeD <= double(maxLumaPs >> 1))
        maxDpbSize = 12;
    else if (picSizeD <= double((3 * maxLumaPs) >> 2))
        maxDpbSize = 8;

    // General tier and level limits (A.4.1); the tests of the once column
    // report once in the process.
    if (picSize > maxLumaPsF)
        Report(HRDE, 8, SEVERITY_ERROR, at, "PicSizeInSamplesY (%.0f) shall be <= MaxLumaPs (%llu)", picSizeD,
             static_cast<unsigned long long>(maxLumaPs));
    // Bounds each side separately, so that a very long and narrow picture fails even when its area
    // is within MaxLumaPs. At level 4 the bound is about 4222 samples.
    const double maxDimension = std::sqrt(double(maxLumaPs) * 8);
    if (double(sps.pic_width_in_luma_samples) > maxDimension && FirstTime(2))
        Report(HRDE, 8, SEVERITY_ERROR, at, "pic_width_in_luma_samples (%llu) shall be <= Sqrt(MaxLumaPs (%llu) * 8) (%.5f)",
             static_cast<unsigned long long>(sps.pic_width_in_luma_samples), static_cast<unsigned long long>(maxLumaPs),
             maxDimension);
    if (double(sps.pic_height_in_luma_samples) > maxDimension && FirstTime(3))
        Report(HRDE, 8, SEVERITY_ERROR, at, "pic_height_in_luma_samples (%llu) shall be <= Sqrt(MaxLumaPs (%llu) * 8) (%.5f)",
             static_cast<unsigned long long>(sps.pic_height_in_luma_samples),
             static_cast<unsigned long long>(maxLumaPs), maxDimension);
    // The coded value is one less than the buffer count, and tid selects the values of the highest
    // sub-layer being decoded.
    if (sps.sps_max_dec_pic_buffering_minus1[tid] + 1 > maxDpbSize && FirstTime(4))
        Report(HRDE, 8, SEVERITY_ERROR, at, "sps_max_dec_pic_buffering_minus1[HighestTid] + 1 (%llu) shall be <= MaxDpbSize (%llu)",
             static_cast<unsigned long long>(sps.sps_max_dec_pic_buffering_minus1[tid] + 1),
             static_cast<unsigned long long>(maxDpbSize));
    if (m_Level >= LEVEL_5 && sps.CtbSizeY != 32 && sps.CtbSizeY != 64 && FirstTime(5))
        Report(HRDE, 8, SEVERITY_ERROR, at, "For level 5 (%s) and higher, the value of CtbSizeY (%llu) shall be equal to 32 or 64",
             LevelString(m_Level), static_cast<unsigned long long>(sps.CtbSizeY));
    if (m_SliceHeader.NumPicTotalCurr > 8)
        Report(HRDE, 8, SEVERITY_ERROR, at, "The value of NumPocTotalCurr (%llu) shall be <= 8",
             static_cast<unsigned long long>(m_SliceHeader.NumPicTotalCurr));
    // The field holds the count minus one, so equality already means one tile column too many:
    // with MaxTileCols 5, a value of 5 stands for six columns.
    if (pps.num_tile_columns_minus1 >= maxTileCols && FirstTime(7))
        Report(HRDE, 8, SEVERITY_ERROR, at, "The value of num_tile_columns_minus1 (%llu) shall be < MaxTileCols (%llu)",
             static_cast<unsigned long long>(pps.num_tile_columns_minus1), static_cast<unsigned long long>(maxTileCols));
    if (pps.num_tile_rows_minus1 >= maxTileRows && FirstTime(8))
        Report(HRDE, 8, SEVERITY_ERROR, at, "The value of num_tile_rows_minus1 (%llu) shall be < MaxTileRows (%llu)",
             static_cast<unsigned long long>(pps.num_tile_rows_minus1), static_cast<unsigned long long>(maxTileRows));

    // The CPB sizes and bit rates of the HRD's SchedSelIdx (at most 32):
    // sizes never growing, rates growing, and one of each within the limits.
    const uint64_t cpbCount = hrd.cpb_cnt_minus1[tid] + 1;
    // One entry per kind of HRD parameters, VCL and NAL, so that the size loop here and the rate
    // loop further down share their code. It holds a reference into the SPS's HRD parameters, so
    // it must not outlive them. The four numbers are FirstTime indices and have to stay distinct
    // between the entries.
    struct Model {
        bool present;
        bool nal;
        const hevc_sub_layer_hrd_parameters& sub;
        uint64_t factor;
        const char* name;
        unsigned orderTest, sizeTest, rateOrderTest, rateTest;
        const char* sizeMessage;
        const char* rateMessage;
    };
    // The factors scale the table values to bits: at level 1 MaxCPB is 350, which allows 350000
    // bits for VCL and 385000 for NAL, where the NAL unit overhead counts as well.
    const Model models[] = {
        {hrd.vcl_hrd_parameters_present_flag != 0, false, hrd.vcl_sub_layer_hrd_parameters[tid], 1000,
         "The NAL VCL parameter", 9, 10, 17, 18,
         "The VCL HRD parameter CpbSize[i] shall be <= CpbBrVclFactor * MaxCPB for at least one valid i",
         "The VCL HRD parameter BitRate[i] shall be <= CpbBrVclFactor * MaxBR for at least one valid i"},
        {hrd.nal_hrd_parameters_present_flag != 0, true, hrd.nal_sub_layer_hrd_parameters[tid], 1100,
         "The NAL HRD parameter", 11, 12, 19, 20,
         "The NAL HRD parameter CpbSize[i] shall be <= CpbBrNalFactor * MaxCPB for at least one valid i",
         "The NAL HRD parameter BitRate[i] shall be <= CpbBrNalFactor * MaxBR for at least one valid i"},
    };
    for (const Model& m : models) {
        if (!m.present)
            continue;
        bool withinSize = false;
        for (uint64_t i = 0; i < cpbCount; ++i) {
            // Equal neighbouring sizes are allowed here, unlike the bit rates below, which must
            // strictly increase. Testing i > 0 first keeps i - 1 from wrapping.
            if (i > 0 && m.sub.cpb_size_value_minus1[i] > m.sub.cpb_size_value_minus1[i - 1] &&
                FirstTime(m.orderTest))
                Report(HRDE, 8, SEVERITY_ERROR, at, "%s cpb_size_value_minus1[%u] (%u) shall be less than or equal to cpb_size_value_minus1[%u] (%u)",
                     m.name, unsigned(i), unsigned(m.sub.cpb_size_value_minus1[i]), unsigned(i - 1),
                     unsigned(m.sub.cpb_size_value_minus1[i - 1]));
            // One schedule within the limit satisfies the rule, so the computation stops at the
            // first match while the loop goes on checking the order.
            if (!withinSize)
                withinSize = ComputeBitRateAndCPBSize(hrd, uint8_t(i), subPicHrd, m.nal, profile.m_MaxBR,
                                                      general.m_MaxCPB)
                                 .m_CpbSize <= m.factor * general.m_MaxCPB;
        }
        if (!withinSize && FirstTime(m.sizeTest))
            Report(HRDE, 8, SEVERITY_ERROR, at, "%s", m.sizeMessage);
    }
    // The tables have no High rows for these levels, so the limits used above were the level's
    // only ones and the flag itself is the error.
    if (sps.profile_tier_level.general_tier_flag && m_Level <= LEVEL_3_1 && FirstTime(13))
        Report(HRDE, 8, SEVERITY_ERROR, at, "Invalid tier (high) for level (%s)", LevelString(m_Level));

    // The limits of the Main and Main 10 profiles (A.4.2).
    if (m_Profile != PROFILE_MAIN && m_Profile != PROFILE_MAIN10) {
        if (!Reports().m_WarnedNoProfileLevelTests) {
            Reports().m_WarnedNoProfileLevelTests = true;
            Report(HRDE, 1, SEVERITY_INFO, at, "Profile specific level limit tests not supported for the %s profile",
                   ProfileString(m_Profile));
        }
        return true;
    }
    const Fraction removal = state.m_AuCpbRemovalTime;
    const Fraction previousRemoval = state.m_PrevAuCpbRemovalTime;
    const Fraction nominal = state.m_AuNominalRemovalTime;
    // Has meaning only when there is a previous access unit; each use below is confined to the
    // case where first is false.
    const Fraction interval = removal - previousRemoval;
    const Fraction slices{uint64_t(m_SliceCount)};
    const unsigned long long au = static_cast<unsigned long long>(n);
    const unsigned long long previousAu = static_cast<unsigned long long>(n - 1);
    const Fraction tiles = Fraction(maxTileCols * maxTileRows);
    auto min = [](const Fraction& a, const Fraction& b) { return a < b ? a : b; };
    auto max = [](const Fraction& a, const Fraction& b) { return a < b ? b : a; };

    // The previous picture's size counts here, because its samples must be processed before this
    // unit is due. At level 4.1 a 1920x1088 picture needs 2088960 / 133693440 = 1/64 second, which
    // is the least allowed gap unless m_fR is larger.
    if (!first &&
        nominal - previousRemoval < max(state.m_PrevPicSizeInSamplesY / maxLumaSr, m_fR))
        Report(HRDE, 9, SEVERITY_ERROR, at,
             "Shall be true: AuNominalRemovalTime[%llu] (%.5f) - AuCpbRemovalTime[%llu] (%.5f) >= "
             "Max(PicSizeInSamplesY (%.0f) / MaxLumaSr (%.0f), fR (%s))",
             au, nominal.ToDouble(), previousAu, previousRemoval.ToDouble(), state.m_PrevPicSizeInSamplesY.ToDouble(),
             maxLumaSr.ToDouble(), m_fR.ToString().c_str());
    // A picture of one slice segment and one tile always passes: H.265
    // takes the limits below as at least 1.
    const Fraction one(1);
    // For the first unit the allowance comes from its own picture size plus any delay past the
    // nominal time. At level 4.1, 1920x1088 without delay gives 75 * 2088960 / 2228224 = 70.3, so
    // 70 slice segments pass and 71 do not.
    if (first &&
        slices > min(max(one, maxSS * maxLumaSr / maxLumaPsF * (removal - nominal) + maxSS * picSize / maxLumaPsF),
                     maxSS))
        Report(HRDE, 9, SEVERITY_ERROR, at,
             "Shall be true: Slice segment count (%u) <= Min(MaxSliceSegmentsPerPicture (%.0f) * MaxLumaSr (%.0f) / "
             "MaxLumaPs (%u) * (AuCpbRemovalTime[0] (%.5f) - AuNominalRemovalTime[0] (%.5f)) + "
             "MaxSliceSegmentsPerPicture * PicSizeInSamplesY (%.0f) / MaxLumaPs, MaxSliceSegmentsPerPicture)",
             m_SliceCount, maxSS.ToDouble(), maxLumaSr.ToDouble(), unsigned(maxLumaPs), removal.ToDouble(),
             nominal.ToDouble(), picSizeD);
    // Later units earn their allowance from the time since the last removal. At level 4.1
    // MaxLumaSr / MaxLumaPs is 60, so 1/60 second allows the full 75 segments and 1/120 second
    // allows 37.
    if (!first && slices > min(max(one, maxSS * maxLumaSr / maxLumaPsF * interval), maxSS))
        Report(HRDE, 9, SEVERITY_ERROR, at,
             "Shall be true: Slice segment count (%u) <= Min(MaxSliceSegmentsPerPicture (%.0f) * MaxLumaSr (%.0f) / "
             "MaxLumaPs (%u) * (AuCpbRemovalTime[%llu] (%.5f) - AuCpbRemovalTime[%u] (%.5f)), "
             "MaxSliceSegmentsPerPicture)",
             m_SliceCount, maxSS.ToDouble(), maxLumaSr.ToDouble(), unsigned(maxLumaPs), au, removal.ToDouble(),
             unsigned(previousAu), previousRemoval.ToDouble());

    // A second pass over the same entries, kept apart from the size loop because the bit rate
    // limits belong to the profile and must not run for the profiles that returned above.
    for (const Model& m : models) {
        if (!m.present)
            continue;
        bool withinRate = false;
        for (uint64_t i = 0; i < cpbCount; ++i) {
            if (i > 0 && m.sub.bit_rate_value_minus1[i] <= m.sub.bit_rate_value_minus1[i - 1] &&
                FirstTime(m.rateOrderTest))
                Report(HRDE, 9, SEVERITY_ERROR, at, "%s bit_rate_value_minus1[%u] (%u) shall be greater than bit_rate_value_minus1[%u] (%u)",
                     m.nal ? "The NAL HRD parameter" : "The VCL HRD parameter", unsigned(i),
                     unsigned(m.sub.bit_rate_value_minus1[i]), unsigned(i - 1),
                     unsigned(m.sub.bit_rate_value_minus1[i - 1]));
            // As with the sizes, one schedule within the limit is enough. At level 4.1 Main tier
            // the bound is 20000 * 1000 = 20000000 bits per second for VCL and 22000000 for NAL.
            if (!withinRate)
                withinRate = ComputeBitRateAndCPBSize(hrd, uint8_t(i), subPicHrd, m.nal, profile.m_MaxBR,
                                                      general.m_MaxCPB)
                                 .m_BitRate <= m.factor * profile.m_MaxBR;
        }
        if (!withinRate && FirstTime(m.rateTest))
            Report(HRDE, 9, SEVERITY_ERROR, at, "%s", m.rateMessage);
    }

    const Fraction threeHalves(3, 2);
    if (first) {
        // The byte limit is the raw size of the samples, at 1.5 bytes per luma sample, divided by
        // the minimum compression ratio. For 1920x1088 at level 4.1 with no delay, and where the
        // picture size is the larger operand of max, that is 1.5 * 2088960 / 4 = 783360 bytes.
        const Fraction limit =
            threeHalves * (max(picSize, m_fR * maxLumaSr) + maxLumaSr * (removal - nominal)) / minCr;
        if (numBytes > limit)
            Report(HRDE, 9, SEVERITY_ERROR, at,
                 "Shall be true: AU #0 sum of NumBytesInNalUnit (%llu) <= (%.0f) 1.5 * (Max(PicSizeInSamplesY (%.0f), "
                 "fR (%.0f) * MaxLumaSr (%.0f)) + MaxLumaSr * (AuCpbRemovalTime[0] (%.5f) - AuNominalRemovalTime[0] "
                 "(%.5f))) / MinCr (%.0f)",
                 static_cast<unsigned long long>(m_AccessUnitBits / 8), limit.ToDouble(), picSizeD, m_fR.ToDouble(),
                 maxLumaSr.ToDouble(), removal.ToDouble(), nominal.ToDouble(), minCr.ToDouble());
    } else {
        // Here the samples are those the level can process in the interval: at level 4.1, 1/60
        // second gives 2228224 samples and so 1.5 * 2228224 / 4 = 835584 bytes. Two units removed
        // close together therefore leave the second a small allowance.
        const Fraction limit = threeHalves * maxLumaSr * interval / minCr;
        if (numBytes > limit)
            Report(HRDE, 9, SEVERITY_ERROR, at,
                 "Shall be true: AU #%llu sum of NumBytesInNalUnit (%llu) <= (%.0f) 1.5 * MaxLumaSr (%.0f) * "
                 "(AuCpbRemovalTime[%llu] (%.5f) - AuCpbRemovalTime[%llu] (%.5f)) / MinCr (%.0f)",
                 au, static_cast<unsigned long long>(m_AccessUnitBits / 8), limit.ToDouble(), maxLumaSr.ToDouble(), au,
                 removal.ToDouble(), previousAu, previousRemoval.ToDouble(), minCr.ToDouble());
    }
    // The tile limits take the same shape as the slice limits, with a fixed rate of 120 full tile
    // grids per second. At level 4.1 the grid is 5 * 5 = 25 tiles: an interval of 1/60 second
    // would give 50 and is capped at 25, while 1/240 second gives 12.5, so 12 tiles pass.
    const Fraction ticksPerSecond(120);
    if (first) {
        if (numTiles > min(max(one, tiles * ticksPerSecond * (removal - nominal) + tiles * picSize / maxLumaPsF), tiles))
            Report(HRDE, 9, SEVERITY_ERROR, at,
                 "Shall be true: number of tiles in a AU (%.0f) <= Min(MaxTileCols (%u) * MaxTileRows (%u) * 120 * "
                 "(AuCpbRemovalTime[0] (%.5f) - AuNominalRemovalTime[0] (%.5f)) + MaxTileCols * MaxTileRows * "
                 "PicSizeInSamplesY (%.0f) / MaxLumaPs (%u), MaxTileCols * MaxTileRows)",
                 numTiles.ToDouble(), unsigned(maxTileCols), unsigned(maxTileRows), removal.ToDouble(),
                 nominal.ToDouble(), picSizeD, unsigned(maxLumaPs));
    } else if (numTiles > min(max(one, tiles * ticksPerSecond * interval), tiles)) {
        Report(HRDE, 9, SEVERITY_ERROR, at,
             "Shall be true: number of tiles in AU (%.0f) <= Min(MaxTileCols (%u) * MaxTileRows (%u) * 120 * "
             "(AuCpbRemovalTime[%llu] (%.5f) - AuCpbRemovalTime[%llu] (%.5f)), MaxTileCols * MaxTileRows)",
             numTiles.ToDouble(), unsigned(maxTileCols), unsigned(maxTileRows), au, removal.ToDouble(), previousAu,
             previousRemoval.ToDouble());
    }
    // Stored last, because the removal time test above must still see the previous picture's size.
    // The next access unit's call reads this value.
    state.m_PrevPicSizeInSamplesY = picSize;
    return true;
}
