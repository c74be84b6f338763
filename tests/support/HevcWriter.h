/*
 * Turns plain field records into H.265 bit strings, one syntax element after another, and wraps
 * them as NAL units or payload bytes. Presence and width of later elements depend on earlier
 * parameter sets, so the slice writer also takes the SPS and PPS records, and the SEI writers take
 * the HRD or VUI records. Pass the same records that produced the stream's parameter sets, or a
 * parser will read shifted bits. Values are written as given, without range checks, and optional
 * counts can differ from the lists they describe, so that tests can build malformed streams as
 * well as good ones.
 */
#pragma once

// Writes H.265 syntax for the HEVC tests the way the syntax tables read (the
// RBSP and NAL unit writing of NalWriter.h): the VPS, SPS and PPS with their
// profile_tier_level, VUI, HRD parameters, reference picture sets and
// scaling lists, slice segment headers, buffering period and picture timing
// SEI messages, from field records whose defaults make a clean CFF HD
// stream; and the HEVCDecoderConfigurationRecord with its arrays.
//
//   test::hevc::SpsFields sps;                 // Main 1920x1080, 23.976 pictures a second
//   sps.vui.hrd.nal = false;
//   const auto sample = test::Sample({test::hevc::AudNalUnit(), test::hevc::SliceNalUnit({}, sps)});

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "support/NalWriter.h"

namespace test {
namespace hevc {

// Values of nal_unit_type, a 6-bit field. Those below 32 are slice data, with 16 to 23 set aside
// for random access pictures; from 32 on they are parameter sets and other non-slice units. The
// enum is unscoped so that its values pass as plain unsigned, which lets tests use reserved types
// too.
enum : unsigned {
    TRAIL_N = 0,
    TRAIL_R = 1,
    RASL_N = 8,
    BLA_W_LP = 16,
    BLA_W_RADL = 17,
    BLA_N_LP = 18,
    IDR_W_RADL = 19,
    IDR_N_LP = 20,
    CRA = 21,
    VPS = 32,
    SPS = 33,
    PPS = 34,
    AUD = 35,
    EOS = 36,
    EOB = 37,
    FILLER = 38,
    PREFIX_SEI = 39,
    SUFFIX_SEI = 40,
};

// nal_unit_header(): forbidden_zero_bit 0, the type, nuh_layer_id and
// nuh_temporal_id_plus1.
inline NalBytes Header(unsigned type, unsigned temporalIdPlus1 = 1, unsigned layerId = 0)
{
    // The 6-bit layer id straddles the two bytes: its top bit ends the first and its low five bits
    // begin the second. An SPS (33) with the defaults gives 0x42 0x01, an IDR_W_RADL slice (19)
    // gives 0x26 0x01.
    return {uint8_t(((type & 0x3F) << 1) | ((layerId >> 5) & 1)), uint8_t(((layerId & 0x1F) << 3) | (temporalIdPlus1 & 7))};
}

// A NAL unit of `type` around the RBSP `w`, its trailing bits written.
inline NalBytes Unit(unsigned type, RbspWriter w, unsigned temporalIdPlus1 = 1)
{
    // The writer is taken by value, so the trailing bits go onto a copy and the caller's writer
    // stays as it was. Callers must not add trailing bits for the RBSP themselves.
    return NalUnit(Header(type, temporalIdPlus1), w.Trailing().Data());
}

// The two flags decide whether the sub-layer's profile and level are written at all; levelIdc has
// no effect while levelPresent is false.
struct SubLayerPtl {
    bool profilePresent = false;
    bool levelPresent = false;
    unsigned levelIdc = 0;
};

// The defaults describe Main profile, progressive, at level_idc 120, which is level 4 because the
// field holds 30 times the level number. HvcCFields repeats these values in packed form, so a test
// that changes them here may need to change them there as well.
struct PtlFields {
    unsigned profileSpace = 0;
    bool tier = false;
    unsigned profileIdc = 1;
    // general_profile_compatibility_flag[j] is bit j.
    uint32_t compatibility = (1u << 1) | (1u << 2);
    bool progressive = true;
    bool interlaced = false;
    bool nonPacked = false;
    bool frameOnly = true;
    unsigned levelIdc = 120;
    std::vector<SubLayerPtl> subLayers;  // for i < maxNumSubLayersMinus1; absent ones are all 0
};

// Writes the general part, then the presence flags of the lower sub-layers, then their data. The
// highest sub-layer has no entry because the general level covers it, hence loops that stop before
// maxSubLayersMinus1.
inline void WritePtl(RbspWriter& w, const PtlFields& p, unsigned maxSubLayersMinus1)
{
    w.U(p.profileSpace, 2).Flag(p.tier).U(p.profileIdc, 5);
    // Flag 0 goes out first although it is the lowest bit of the field. Bits 1 and 2 set therefore
    // appear in the stream as 0110 0000..., which read as a 32-bit number is 0x60000000, the
    // default in HvcCFields.
    for (unsigned j = 0; j < 32; ++j)
        w.Flag((p.compatibility >> j) & 1);
    w.Flag(p.progressive).Flag(p.interlaced).Flag(p.nonPacked).Flag(p.frameOnly).U(0, 44).U(p.levelIdc, 8);
    const SubLayerPtl none;
    // Entries past the end of the list resolve to the all-zero `none`, so a test can raise the
    // number of sub-layers without filling the list. A reference is returned, so `none` has to
    // outlive the lambda's uses.
    auto sub = [&](unsigned i) -> const SubLayerPtl& { return i < p.subLayers.size() ? p.subLayers[i] : none; };
    for (unsigned i = 0; i < maxSubLayersMinus1; ++i)
        w.Flag(sub(i).profilePresent).Flag(sub(i).levelPresent);
    // Pads the presence flags to eight pairs, 16 bits, once there is any sub-layer to describe.
    // With maxSubLayersMinus1 of 2, two real pairs are followed by six reserved ones; with 0,
    // nothing is written.
    if (maxSubLayersMinus1 > 0)
        for (unsigned i = maxSubLayersMinus1; i < 8; ++i)
            w.U(0, 2);
    for (unsigned i = 0; i < maxSubLayersMinus1; ++i) {
        // A sub-layer profile takes 88 bits, the same layout as the general part without its
        // level: 2 + 1 + 5, then 32 compatibility flags, 4 source flags and 44 further bits. Its
        // content is fixed at profile 1 with the flags zero.
        if (sub(i).profilePresent)
            w.U(0, 2).Flag(false).U(1, 5).U(0, 32).U(0, 4).U(0, 44);
        if (sub(i).levelPresent)
            w.U(sub(i).levelIdc, 8);
    }
}

// hrd_parameters(); one sub-layer description serves every sub-layer.
struct HrdFields {
    // The nal and vcl flags decide whether the common fields and the per-sub-layer CPB lists
    // exist. They also steer the SEI payload writers below, so changing one here changes those
    // messages too.
    bool nal = true;
    bool vcl = false;
    bool subPic = false;
    unsigned tickDivisorMinus2 = 0;
    unsigned duCpbRemovalDelayIncrementLengthMinus1 = 7;
    bool subPicCpbParamsInPicTiming = false;
    unsigned dpbOutputDelayDuLengthMinus1 = 7;
    unsigned bitRateScale = 0;
    unsigned cpbSizeScale = 0;
    unsigned cpbSizeDuScale = 0;
    // Lengths are stored minus one: 23 makes the delays 24 bits wide. The SEI payload writers take
    // their field widths from these members, so a delay has to fit, here below 2^24.
    unsigned initialCpbRemovalDelayLengthMinus1 = 23;
    unsigned auCpbRemovalDelayLengthMinus1 = 23;
    unsigned dpbOutputDelayLengthMinus1 = 23;
    bool fixedPicRateGeneral = true;
    bool fixedPicRateWithinCvs = true;  // written when fixedPicRateGeneral is false
    uint64_t elementalDurationInTcMinus1 = 0;
    bool lowDelay = false;  // written when the rate is not fixed within the CVS
    uint64_t cpbCntMinus1 = 0;
    // Per SchedSelIdx; the last value serves the entries past the list.
    std::vector<uint64_t> bitRateValueMinus1 = {5000000 / 64 - 1};
    // With both scales at 0 the standard multiplies the bit rate value by 64 and the CPB size
    // value by 16. The defaults are 78124 and 312499, so 78125 * 64 and 312500 * 16 both give
    // 5,000,000.
    std::vector<uint64_t> cpbSizeValueMinus1 = {5000000 / 16 - 1};
    std::vector<bool> cbr = {false};
};

// Writes cpbCntMinus1 + 1 entries, so one entry for the default 0. The loop follows the claimed
// count itself, so a huge count means a huge unit, unlike the counts elsewhere that can be claimed
// apart from their lists.
inline void WriteSubLayerHrd(RbspWriter& w, const HrdFields& h)
{
    for (uint64_t i = 0; i <= h.cpbCntMinus1; ++i) {
        w.UE(EntryOf(h.bitRateValueMinus1, i)).UE(EntryOf(h.cpbSizeValueMinus1, i));
        // The decoding unit values reuse the ordinary ones, but in the opposite order: CPB size
        // first, then bit rate. That is the order of the syntax, not a slip to be evened out.
        if (h.subPic)
            w.UE(EntryOf(h.cpbSizeValueMinus1, i)).UE(EntryOf(h.bitRateValueMinus1, i));
        w.Flag(EntryOf(h.cbr, i));
    }
}

// Writes the common part on request, then one block for each sub-layer from 0 to
// maxSubLayersMinus1. Without the common part a parser takes the nal and vcl flags and the lengths
// from an earlier structure, so `h` must agree with that one or the sub-layer lists will not match
// what is expected.
inline void WriteHrd(RbspWriter& w, const HrdFields& h, bool commonInf, unsigned maxSubLayersMinus1)
{
    if (commonInf) {
        w.Flag(h.nal).Flag(h.vcl);
        if (h.nal || h.vcl) {
            w.Flag(h.subPic);
            if (h.subPic)
                w.U(h.tickDivisorMinus2, 8)
                    .U(h.duCpbRemovalDelayIncrementLengthMinus1, 5)
                    .Flag(h.subPicCpbParamsInPicTiming)
                    .U(h.dpbOutputDelayDuLengthMinus1, 5);
            w.U(h.bitRateScale, 4).U(h.cpbSizeScale, 4);
            if (h.subPic)
                w.U(h.cpbSizeDuScale, 4);
            w.U(h.initialCpbRemovalDelayLengthMinus1, 5)
                .U(h.auCpbRemovalDelayLengthMinus1, 5)
                .U(h.dpbOutputDelayLengthMinus1, 5);
        }
    }
    for (unsigned i = 0; i <= maxSubLayersMinus1; ++i) {
        w.Flag(h.fixedPicRateGeneral);
        // A rate that is fixed in general is also fixed within the CVS, so the second flag is left
        // out and inferred as true. The result then chooses between the picture duration and the
        // low delay flag.
        const bool withinCvs = h.fixedPicRateGeneral || h.fixedPicRateWithinCvs;
        if (!h.fixedPicRateGeneral)
            w.Flag(h.fixedPicRateWithinCvs);
        if (withinCvs)
            w.UE(h.elementalDurationInTcMinus1);
        else
            w.Flag(h.lowDelay);
        const bool lowDelay = !withinCvs && h.lowDelay;
        // Under low delay the count is not in the stream and a parser infers 0. The sub-layer
        // lists still follow cpbCntMinus1, so keep it at 0 in a well-formed low delay structure.
        if (!lowDelay)
            w.UE(h.cpbCntMinus1);
        if (h.nal)
            WriteSubLayerHrd(w, h);
        if (h.vcl)
            WriteSubLayerHrd(w, h);
    }
}

// The fields gate each other: the HRD parameters are written when both timing and hrdPresent are
// true, and the colour values matter to PicTimingPayload not at all, while frameFieldInfo and
// hrdPresent shape that message.
struct VuiFields {
    std::optional<unsigned> aspectRatioIdc = 1;  // none: aspect_ratio_info_present_flag 0
    unsigned sarWidth = 0, sarHeight = 0;        // for aspect_ratio_idc 255
    std::optional<bool> overscanAppropriate;     // none: overscan_info_present_flag 0
    bool videoSignalType = true;
    unsigned videoFormat = 5;
    bool fullRange = false;
    bool colourDescription = true;
    unsigned colourPrimaries = 1, transferCharacteristics = 1, matrixCoefficients = 1;
    bool chromaLocInfo = false;
    bool neutralChroma = false;
    bool fieldSeq = false;
    bool frameFieldInfo = false;
    bool defaultDisplayWindow = false;
    bool timing = true;
    uint32_t numUnitsInTick = 1001;
    // The picture rate is timeScale divided by numUnitsInTick: 24000 / 1001 is about 23.976 per
    // second. With elementalDurationInTcMinus1 at 0, each picture lasts one such tick.
    uint32_t timeScale = 24000;
    bool pocProportionalToTiming = false;
    bool hrdPresent = true;
    HrdFields hrd;
    bool bitstreamRestriction = false;
};

inline void WriteVui(RbspWriter& w, const VuiFields& v, unsigned maxSubLayersMinus1)
{
    WriteVuiHead(w, v);
    w.Flag(v.neutralChroma).Flag(v.fieldSeq).Flag(v.frameFieldInfo).Flag(v.defaultDisplayWindow);
    if (v.defaultDisplayWindow)
        w.UE(0).UE(0).UE(0).UE(0);
    w.Flag(v.timing);
    if (!v.timing)
        return;
    w.U(v.numUnitsInTick, 32).U(v.timeScale, 32).Flag(v.pocProportionalToTiming);
    if (v.pocProportionalToTiming)
        w.UE(0);
    w.Flag(v.hrdPresent);
    if (v.hrdPresent)
        WriteHrd(w, v.hrd, true, maxSubLayersMinus1);
    w.Flag(v.bitstreamRestriction);
    if (v.bitstreamRestriction)
        w.Flag(false).Flag(true).Flag(true).UE(0).UE(2).UE(1).UE(15).UE(15);
}

// The HRD entries and the count claimed for them reach the stream only when `timing` is true,
// which it is not by default.
struct VpsFields {
    unsigned id = 0;
    unsigned maxLayersMinus1 = 0;
    unsigned maxSubLayersMinus1 = 0;
    bool temporalIdNesting = true;
    PtlFields ptl;
    bool subLayerOrderingInfo = true;
    unsigned maxDecPicBufferingMinus1 = 4, numReorderPics = 2, maxLatencyIncreasePlus1 = 0;
    unsigned maxLayerId = 0;
    uint64_t numLayerSetsMinus1 = 0;
    bool timing = false;
    uint32_t numUnitsInTick = 1001, timeScale = 24000;
    bool pocProportionalToTiming = false;
    // The HRD entries written; each with its cprms_present_flag (entry 0's
    // is not written).
    std::vector<std::pair<bool, HrdFields>> hrds;
    std::optional<uint64_t> numHrdParameters;  // the count claimed, when not hrds.size()
    bool extension = false;
    std::vector<bool> extensionFlags;
};

// The constants 3 and 0xFFFF are the two base layer flags, both set, and the 16 reserved one bits
// that the syntax places before profile_tier_level.
inline NalBytes VpsNalUnit(const VpsFields& v)
{
    RbspWriter w;
    w.U(v.id, 4).U(3, 2).U(v.maxLayersMinus1, 6).U(v.maxSubLayersMinus1, 3).Flag(v.temporalIdNesting).U(0xFFFF, 16);
    WritePtl(w, v.ptl, v.maxSubLayersMinus1);
    w.Flag(v.subLayerOrderingInfo);
    // With ordering info present, each sub-layer gets its triple; without it, one triple for the
    // highest sub-layer stands for all. For maxSubLayersMinus1 of 2 that means three triples or
    // one. The record has one set of values, so the triples are equal.
    for (unsigned i = v.subLayerOrderingInfo ? 0 : v.maxSubLayersMinus1; i <= v.maxSubLayersMinus1; ++i)
        w.UE(v.maxDecPicBufferingMinus1).UE(v.numReorderPics).UE(v.maxLatencyIncreasePlus1);
    w.U(v.maxLayerId, 6).UE(v.numLayerSetsMinus1);
    // Starts at 1 because layer set 0 is implied and has no flags. Each further set includes layer
    // 0 alone, written as one flag per layer id up to maxLayerId.
    for (uint64_t i = 1; i <= v.numLayerSetsMinus1; ++i)
        for (unsigned j = 0; j <= v.maxLayerId; ++j)
            w.Flag(j == 0);
    w.Flag(v.timing);
    if (v.timing) {
        w.U(v.numUnitsInTick, 32).U(v.timeScale, 32).Flag(v.pocProportionalToTiming);
        if (v.pocProportionalToTiming)
            w.UE(0);
        w.UE(v.numHrdParameters ? *v.numHrdParameters : v.hrds.size());
        for (size_t i = 0; i < v.hrds.size(); ++i) {
            w.UE(0);
            if (i > 0)
                w.Flag(v.hrds[i].first);
            // Entry 0 must carry the common part, so its flag is implied and passed as true. A
            // later entry may leave it out and inherit it, in which case its nal and vcl flags
            // have to match those of the entry it inherits from.
            WriteHrd(w, v.hrds[i].second, i == 0 || v.hrds[i].first, v.maxSubLayersMinus1);
        }
    }
    w.Flag(v.extension);
    for (bool flag : v.extensionFlags)
        w.Flag(flag);
    return Unit(VPS, w);
}

// st_ref_pic_set(): explicit lists of negative and positive pictures, or
// (inter) a prediction whose flags cover the reference set's pictures and
// deltaRps itself.
struct StRpsFields {
    // Selects which half of the record is used. An inter set ignores the negative and positive
    // lists, and an explicit one ignores the delta and flag members.
    bool inter = false;
    uint64_t deltaIdxMinus1 = 0;  // written for a slice's own set
    bool deltaRpsSign = false;
    uint64_t absDeltaRpsMinus1 = 0;
    std::vector<bool> usedByCurrPic;  // inter: NumDeltaPocs of the reference + 1
    std::vector<bool> useDelta;       // inter: for the entries not used
    std::vector<uint64_t> negativeDeltaMinus1;
    std::vector<bool> negativeUsed;
    std::vector<uint64_t> positiveDeltaMinus1;
    std::vector<bool> positiveUsed;
    std::optional<uint64_t> numNegativePics;  // the counts claimed, when not the lists'
    std::optional<uint64_t> numPositivePics;
};

// stRpsIdx is the set's place in the SPS, or numSets for a set that a slice carries itself. Set 0
// has nothing to be predicted from, so its inter flag is not written and its record has to be
// explicit.
inline void WriteStRps(RbspWriter& w, const StRpsFields& s, uint64_t stRpsIdx, uint64_t numSets)
{
    if (stRpsIdx != 0)
        w.Flag(s.inter);
    if (s.inter) {
        // A slice's own set names its reference by distance. Sets in the SPS are predicted from
        // the one just before, so there the distance is implied.
        if (stRpsIdx == numSets)
            w.UE(s.deltaIdxMinus1);
        w.Flag(s.deltaRpsSign).UE(s.absDeltaRpsMinus1);
        // The loop runs over usedByCurrPic, so that list's length must be one more than the
        // reference set's number of pictures. From a set made by PreviousPicture() it needs two
        // entries. A second flag follows just for pictures not used.
        for (size_t j = 0; j < s.usedByCurrPic.size(); ++j) {
            w.Flag(s.usedByCurrPic[j]);
            if (!s.usedByCurrPic[j])
                w.Flag(EntryOf(s.useDelta, j));
        }
        return;
    }
    // The claimed counts replace the numbers alone; the entries written still follow the delta
    // lists. Claiming 3 with one entry makes a parser run on into the fields behind.
    w.UE(s.numNegativePics ? *s.numNegativePics : s.negativeDeltaMinus1.size());
    w.UE(s.numPositivePics ? *s.numPositivePics : s.positiveDeltaMinus1.size());
    for (size_t i = 0; i < s.negativeDeltaMinus1.size(); ++i)
        w.UE(s.negativeDeltaMinus1[i]).Flag(EntryOf(s.negativeUsed, i));
    for (size_t i = 0; i < s.positiveDeltaMinus1.size(); ++i)
        w.UE(s.positiveDeltaMinus1[i]).Flag(EntryOf(s.positiveUsed, i));
}

// One negative picture, the one before, used: the set of a P picture.
inline StRpsFields PreviousPicture()
{
    StRpsFields s;
    // The deltas are stored minus one, so 0 means a picture order count one lower than the current
    // picture's.
    s.negativeDeltaMinus1 = {0};
    s.negativeUsed = {true};
    return s;
}

// Besides describing the SPS, this record tells SliceNalUnit how wide the slice's fields are and
// which of them exist. A slice therefore has to be built from the record of the SPS it refers to.
struct SpsFields {
    unsigned vpsId = 0;
    unsigned maxSubLayersMinus1 = 0;
    bool temporalIdNesting = true;
    PtlFields ptl;
    uint64_t id = 0;
    uint64_t chromaFormatIdc = 1;
    bool separateColourPlane = false;
    // Both sizes have to be multiples of the smallest coding block, 8 by default. 1080 is 135 * 8,
    // so full HD needs no conformance window here; with 16-sample blocks it would need 1088 and a
    // crop.
    uint64_t width = 1920, height = 1080;
    bool conformanceWindow = false;
    uint64_t confLeft = 0, confRight = 0, confTop = 0, confBottom = 0;
    uint64_t bitDepthLumaMinus8 = 0, bitDepthChromaMinus8 = 0;
    // The default makes the picture order count field 4 + 4 = 8 bits wide, so slices and long-term
    // entries can carry values from 0 to 255.
    uint64_t log2MaxPicOrderCntLsbMinus4 = 4;
    bool subLayerOrderingInfo = true;
    uint64_t maxDecPicBufferingMinus1 = 4, numReorderPics = 2, maxLatencyIncreasePlus1 = 0;
    uint64_t log2MinCbMinus3 = 0, log2DiffMaxMinCb = 3;  // MinCbSizeY 8, CtbSizeY 64
    uint64_t log2MinTbMinus2 = 0, log2DiffMaxMinTb = 3;
    uint64_t maxTransformHierarchyDepthInter = 1, maxTransformHierarchyDepthIntra = 1;
    bool scalingListEnabled = false;
    // scaling_list_data(): the deltas of sizeId 0, matrixId 0, written
    // explicitly; every other list predicted.
    std::optional<std::vector<int64_t>> scalingListDeltas;
    bool amp = true, sao = true, pcm = false;
    std::vector<StRpsFields> shortTermSets = {PreviousPicture()};
    std::optional<uint64_t> numShortTermRefPicSets;  // the count claimed, when not the list's
    bool longTermRefPicsPresent = false;
    std::vector<std::pair<uint64_t, bool>> longTermPics;  // lt_ref_pic_poc_lsb_sps, used_by_curr_pic_lt_sps_flag
    std::optional<uint64_t> numLongTermRefPicsSps;
    bool temporalMvp = true, strongIntraSmoothing = true;
    bool vuiPresent = true;
    VuiFields vui;
    bool extension = false;
    std::vector<bool> extensionFlags;
};

// Walks the 20 lists of the syntax: six for each of the three smaller sizes and two for the
// largest. Only the first list has deltas of its own.
inline void WriteScalingList(RbspWriter& w, const std::vector<int64_t>& deltas)
{
    for (unsigned sizeId = 0; sizeId < 4; ++sizeId)
        for (unsigned matrixId = 0; matrixId < (sizeId == 3 ? 2u : 6u); ++matrixId) {
            const bool explicitList = sizeId == 0 && matrixId == 0;
            w.Flag(explicitList);
            if (!explicitList) {
                // A distance of 0 refers to no other list but selects the standard's default
                // values.
                w.UE(0);
                continue;
            }
            // A 4x4 list has 16 coefficients, each coded as the difference from the one before. No
            // DC value is written, because the syntax has one only for the two larger sizes.
            for (unsigned i = 0; i < 16; ++i)
                w.SE(EntryOf(deltas, i));
        }
}

inline NalBytes SpsNalUnit(const SpsFields& s)
{
    RbspWriter w;
    w.U(s.vpsId, 4).U(s.maxSubLayersMinus1, 3).Flag(s.temporalIdNesting);
    WritePtl(w, s.ptl, s.maxSubLayersMinus1);
    w.UE(s.id).UE(s.chromaFormatIdc);
    if (s.chromaFormatIdc == 3)
        w.Flag(s.separateColourPlane);
    w.UE(s.width).UE(s.height).Flag(s.conformanceWindow);
    if (s.conformanceWindow)
        w.UE(s.confLeft).UE(s.confRight).UE(s.confTop).UE(s.confBottom);
    w.UE(s.bitDepthLumaMinus8).UE(s.bitDepthChromaMinus8).UE(s.log2MaxPicOrderCntLsbMinus4);
    w.Flag(s.subLayerOrderingInfo);
    for (unsigned i = s.subLayerOrderingInfo ? 0 : s.maxSubLayersMinus1; i <= s.maxSubLayersMinus1; ++i)
        w.UE(s.maxDecPicBufferingMinus1).UE(s.numReorderPics).UE(s.maxLatencyIncreasePlus1);
    w.UE(s.log2MinCbMinus3).UE(s.log2DiffMaxMinCb).UE(s.log2MinTbMinus2).UE(s.log2DiffMaxMinTb);
    w.UE(s.maxTransformHierarchyDepthInter).UE(s.maxTransformHierarchyDepthIntra).Flag(s.scalingListEnabled);
    if (s.scalingListEnabled) {
        w.Flag(s.scalingListDeltas.has_value());
        if (s.scalingListDeltas)
            WriteScalingList(w, *s.scalingListDeltas);
    }
    w.Flag(s.amp).Flag(s.sao).Flag(s.pcm);
    // PCM uses fixed settings: 8-bit luma and chroma samples (7 + 1), a single block size of 8x8,
    // and loop filtering left on.
    if (s.pcm)
        w.U(7, 4).U(7, 4).UE(0).UE(0).Flag(false);
    // The claimed number is also what WriteStRps compares the index with, so it affects the layout
    // of a set and not just the count. The sets actually written are those in the list.
    const uint64_t sets = s.numShortTermRefPicSets ? *s.numShortTermRefPicSets : s.shortTermSets.size();
    w.UE(sets);
    for (size_t i = 0; i < s.shortTermSets.size(); ++i)
        WriteStRps(w, s.shortTermSets[i], i, sets);
    w.Flag(s.longTermRefPicsPresent);
    if (s.longTermRefPicsPresent) {
        w.UE(s.numLongTermRefPicsSps ? *s.numLongTermRefPicsSps : s.longTermPics.size());
        for (const auto& lt : s.longTermPics)
            w.U(lt.first, unsigned(s.log2MaxPicOrderCntLsbMinus4 + 4)).Flag(lt.second);
    }
    w.Flag(s.temporalMvp).Flag(s.strongIntraSmoothing).Flag(s.vuiPresent);
    if (s.vuiPresent)
        WriteVui(w, s.vui, s.maxSubLayersMinus1);
    w.Flag(s.extension);
    for (bool flag : s.extensionFlags)
        w.Flag(flag);
    return Unit(SPS, w);
}

// SliceNalUnit reads many of these flags to decide which slice header fields exist, so give it the
// same record as PpsNalUnit.
struct PpsFields {
    uint64_t id = 0;
    uint64_t spsId = 0;
    bool dependentSliceSegments = false;
    bool outputFlagPresent = false;
    unsigned numExtraSliceHeaderBits = 0;
    bool signDataHiding = false;
    bool cabacInitPresent = false;
    uint64_t numRefIdxL0DefaultActiveMinus1 = 0, numRefIdxL1DefaultActiveMinus1 = 0;
    int64_t initQpMinus26 = 0;
    bool constrainedIntraPred = false, transformSkip = false;
    bool cuQpDelta = false;
    int64_t cbQpOffset = 0, crQpOffset = 0;
    bool sliceChromaQpOffsetsPresent = false;
    bool weightedPred = false, weightedBipred = false;
    bool transquantBypass = false;
    bool tiles = false;
    bool entropyCodingSync = false;
    uint64_t numTileColumnsMinus1 = 0, numTileRowsMinus1 = 0;
    bool uniformSpacing = true;
    std::vector<uint64_t> columnWidthMinus1, rowHeightMinus1;  // written when not uniform
    bool loopFilterAcrossTiles = true;
    bool loopFilterAcrossSlices = false;
    // The override and disabled flags below are written to the PPS when this is true, yet
    // SliceNalUnit looks at them directly. Set them together with this flag, or slice and PPS will
    // disagree.
    bool deblockingFilterControl = false;
    bool deblockingFilterOverrideEnabled = false;
    bool deblockingFilterDisabled = false;
    int64_t betaOffsetDiv2 = 0, tcOffsetDiv2 = 0;
    bool listsModificationPresent = false;
    uint64_t log2ParallelMergeLevelMinus2 = 0;
    bool sliceSegmentHeaderExtension = false;
    bool extension = false;
    std::vector<bool> extensionFlags;
};

inline NalBytes PpsNalUnit(const PpsFields& p)
{
    RbspWriter w;
    w.UE(p.id).UE(p.spsId).Flag(p.dependentSliceSegments).Flag(p.outputFlagPresent).U(p.numExtraSliceHeaderBits, 3);
    w.Flag(p.signDataHiding).Flag(p.cabacInitPresent).UE(p.numRefIdxL0DefaultActiveMinus1);
    w.UE(p.numRefIdxL1DefaultActiveMinus1).SE(p.initQpMinus26).Flag(p.constrainedIntraPred).Flag(p.transformSkip);
    w.Flag(p.cuQpDelta);
    if (p.cuQpDelta)
        w.UE(0);
    w.SE(p.cbQpOffset).SE(p.crQpOffset).Flag(p.sliceChromaQpOffsetsPresent).Flag(p.weightedPred);
    w.Flag(p.weightedBipred).Flag(p.transquantBypass).Flag(p.tiles).Flag(p.entropyCodingSync);
    if (p.tiles) {
        w.UE(p.numTileColumnsMinus1).UE(p.numTileRowsMinus1).Flag(p.uniformSpacing);
        // The sizes come from the lists, not from the counts above. The last column and row are
        // implied by the picture size, so a sound PPS has exactly numTileColumnsMinus1 widths and
        // numTileRowsMinus1 heights.
        if (!p.uniformSpacing) {
            for (uint64_t width : p.columnWidthMinus1)
                w.UE(width);
            for (uint64_t height : p.rowHeightMinus1)
                w.UE(height);
        }
        w.Flag(p.loopFilterAcrossTiles);
    }
    w.Flag(p.loopFilterAcrossSlices).Flag(p.deblockingFilterControl);
    if (p.deblockingFilterControl) {
        w.Flag(p.deblockingFilterOverrideEnabled).Flag(p.deblockingFilterDisabled);
        if (!p.deblockingFilterDisabled)
            w.SE(p.betaOffsetDiv2).SE(p.tcOffsetDiv2);
    }
    // The leading false says that the PPS carries no scaling lists.
    w.Flag(false).Flag(p.listsModificationPresent).UE(p.log2ParallelMergeLevelMinus2);
    w.Flag(p.sliceSegmentHeaderExtension).Flag(p.extension);
    for (bool flag : p.extensionFlags)
        w.Flag(flag);
    return Unit(PPS, w);
}

// Entries chosen from the SPS must come first in a slice's list. For those `used` is not written,
// but NumPicTotalCurr still counts it, so it must equal the flag stored in the SPS.
struct LongTermPic {
    uint64_t ltIdxSps = 0;  // for the first numLongTermSps entries
    uint64_t pocLsb = 0;    // for the others
    bool used = true;
    bool msbPresent = false;
    uint64_t msbCycle = 0;
};

// A slice segment header (slice_type 2, I, by default) and stand-in slice
// data after its byte_alignment().
struct SliceFields {
    unsigned nalUnitType = IDR_W_RADL;
    unsigned temporalIdPlus1 = 1;
    bool first = true;
    bool noOutputOfPriorPics = false;
    uint64_t ppsId = 0;
    // Takes effect on the slice header as a whole: everything between the address and the entry
    // points is left out. It needs `first` to be false and dependentSliceSegments in the PPS,
    // otherwise the flag itself is missing from the stream.
    bool dependent = false;
    uint64_t address = 0;
    uint64_t sliceType = 2;
    bool picOutputFlag = true;
    uint64_t picOrderCntLsb = 0;
    bool shortTermSetFromSps = true;
    uint64_t shortTermSetIdx = 0;
    StRpsFields ownSet;
    uint64_t numLongTermSps = 0;
    std::vector<LongTermPic> longTermPics;
    std::optional<uint64_t> numLongTermPics;  // the count claimed, when not the list's less numLongTermSps
    bool temporalMvp = false;
    bool saoLuma = false, saoChroma = false;
    bool numRefIdxOverride = false;
    uint64_t numRefIdxL0ActiveMinus1 = 0, numRefIdxL1ActiveMinus1 = 0;
    std::vector<uint64_t> listEntriesL0, listEntriesL1;  // written when modified
    int64_t qpDelta = 0;
    uint64_t numEntryPointOffsets = 0;
    uint64_t offsetLenMinus1 = 0;
    uint64_t extensionLength = 0;
    std::vector<uint8_t> data = {0xAF, 0x12, 0x34, 0x56, 0x78};
};

// Gives the bits needed to tell n values apart: 1 gives 0, 2 gives 1, 5 gives 3. The test of
// `bits` stops the shift before 64, where it would be undefined, and 0 also yields 0.
inline unsigned CeilLog2(uint64_t n)
{
    unsigned bits = 0;
    while (bits < 64 && (uint64_t(1) << bits) < n)
        ++bits;
    return bits;
}

// NumPicTotalCurr of the slice (H.265 7-55) with the explicit sets of the SPS.
inline uint64_t NumPicTotalCurr(const SliceFields& f, const SpsFields& sps)
{
    // An index beyond the SPS list falls back to the slice's own set, so a test with a bad index
    // does not read outside the vector.
    const StRpsFields& set =
        f.shortTermSetFromSps && f.shortTermSetIdx < sps.shortTermSets.size() ? sps.shortTermSets[f.shortTermSetIdx] : f.ownSet;
    // Counts the used flags of explicit sets and of the long-term pictures. PreviousPicture()
    // alone gives 1, too few for the list modification syntax. An inter set adds nothing unless
    // its explicit flag lists are filled as well.
    uint64_t total = 0;
    for (bool used : set.negativeUsed)
        total += used;
    for (bool used : set.positiveUsed)
        total += used;
    for (const LongTermPic& lt : f.longTermPics)
        total += lt.used;
    return total;
}

// Writes the header in syntax order, where nearly every step depends on the slice type, the NAL
// unit type or a parameter set flag. An earlier field decides how a parser reads the later ones,
// so steps cannot be moved or dropped singly.
inline NalBytes SliceNalUnit(const SliceFields& f, const SpsFields& sps, const PpsFields& pps = PpsFields())
{
    RbspWriter w;
    w.Flag(f.first);
    // The range covers the random access types, including the reserved 22 and 23, because the
    // syntax has the flag for those too.
    if (f.nalUnitType >= BLA_W_LP && f.nalUnitType <= 23)
        w.Flag(f.noOutputOfPriorPics);
    w.UE(f.ppsId);
    if (!f.first) {
        if (pps.dependentSliceSegments)
            w.Flag(f.dependent);
        // The address counts coding tree blocks, and its width depends on how many the picture
        // has, rounded up in both directions. By default the block size is 2^(0 + 3 + 3) = 64, so
        // 1920x1080 has 30 * 17 = 510 blocks and the address takes 9 bits.
        const uint64_t ctb = uint64_t(1) << (sps.log2MinCbMinus3 + 3 + sps.log2DiffMaxMinCb);
        w.U(f.address, CeilLog2(((sps.width + ctb - 1) / ctb) * ((sps.height + ctb - 1) / ctb)));
    }
    const bool b = f.sliceType == 0;
    if (!f.dependent) {
        w.U(0, pps.numExtraSliceHeaderBits).UE(f.sliceType);
        if (pps.outputFlagPresent)
            w.Flag(f.picOutputFlag);
        if (sps.separateColourPlane)
            w.U(0, 2);
        // IDR pictures have picture order count 0 and no references, so none of these fields exist
        // for them and the values in the record are ignored.
        if (f.nalUnitType != IDR_W_RADL && f.nalUnitType != IDR_N_LP) {
            w.U(f.picOrderCntLsb, unsigned(sps.log2MaxPicOrderCntLsbMinus4 + 4)).Flag(f.shortTermSetFromSps);
            const uint64_t sets = sps.numShortTermRefPicSets ? *sps.numShortTermRefPicSets : sps.shortTermSets.size();
            // Passing the number of sets as the index marks the set as the slice's own. An index
            // into the SPS is written when there is a choice: with the single default set it takes
            // no bits, with three sets it takes two.
            if (!f.shortTermSetFromSps)
                WriteStRps(w, f.ownSet, sets, sets);
            else if (sets > 1)
                w.U(f.shortTermSetIdx, CeilLog2(sets));
            if (sps.longTermRefPicsPresent) {
                const uint64_t ltSps = sps.numLongTermRefPicsSps ? *sps.numLongTermRefPicsSps : sps.longTermPics.size();
                if (ltSps > 0)
                    w.UE(f.numLongTermSps);
                // The subtraction is unsigned, so numLongTermSps must not exceed the length of the
                // list unless the count is claimed explicitly.
                w.UE(f.numLongTermPics ? *f.numLongTermPics : f.longTermPics.size() - f.numLongTermSps);
                for (size_t i = 0; i < f.longTermPics.size(); ++i) {
                    const LongTermPic& lt = f.longTermPics[i];
                    if (i < f.numLongTermSps) {
                        if (ltSps > 1)
                            w.U(lt.ltIdxSps, CeilLog2(ltSps));
                    } else {
                        w.U(lt.pocLsb, unsigned(sps.log2MaxPicOrderCntLsbMinus4 + 4)).Flag(lt.used);
                    }
                    w.Flag(lt.msbPresent);
                    if (lt.msbPresent)
                        w.UE(lt.msbCycle);
                }
            }
            if (sps.temporalMvp)
                w.Flag(f.temporalMvp);
        }
        if (sps.sao)
            w.Flag(f.saoLuma).Flag(f.saoChroma);
        if (b || f.sliceType == 1) {
            w.Flag(f.numRefIdxOverride);
            if (f.numRefIdxOverride) {
                w.UE(f.numRefIdxL0ActiveMinus1);
                if (b)
                    w.UE(f.numRefIdxL1ActiveMinus1);
            }
            // The total decides whether the modification syntax exists and how wide its entries
            // are: 2 pictures give 1 bit, 3 give 2 bits. An empty list writes a 0 flag. A filled
            // one should have as many entries as the slice has active references, since its length
            // is not written.
            const uint64_t total = NumPicTotalCurr(f, sps);
            if (pps.listsModificationPresent && total > 1) {
                w.Flag(!f.listEntriesL0.empty());
                for (uint64_t entry : f.listEntriesL0)
                    w.U(entry, CeilLog2(total));
                if (b) {
                    w.Flag(!f.listEntriesL1.empty());
                    for (uint64_t entry : f.listEntriesL1)
                        w.U(entry, CeilLog2(total));
                }
            }
            if (b)
                w.Flag(false);
            if (pps.cabacInitPresent)
                w.Flag(false);
            if (f.temporalMvp) {
                if (b)
                    w.Flag(true);
                // The reference index of the collocated picture is written when list 0 has more
                // than one active entry. The number comes from the slice if it overrides the
                // default, otherwise from the PPS.
                const uint64_t l0 = f.numRefIdxOverride ? f.numRefIdxL0ActiveMinus1 : pps.numRefIdxL0DefaultActiveMinus1;
                if (l0 > 0)
                    w.UE(0);
            }
            w.UE(0);  // five_minus_max_num_merge_cand
        }
        w.SE(f.qpDelta);
        if (pps.sliceChromaQpOffsetsPresent)
            w.SE(0).SE(0);
        if (pps.deblockingFilterOverrideEnabled)
            w.Flag(false);
        // The flag exists only when an in-loop filter can act on the slice: SAO for luma or
        // chroma, or deblocking. The slice never overrides deblocking here, so the PPS setting
        // decides.
        if (pps.loopFilterAcrossSlices && (f.saoLuma || f.saoChroma || !pps.deblockingFilterDisabled))
            w.Flag(false);
    }
    if (pps.tiles || pps.entropyCodingSync) {
        w.UE(f.numEntryPointOffsets);
        if (f.numEntryPointOffsets > 0) {
            w.UE(f.offsetLenMinus1);
            // Each offset has the value 1 in offsetLenMinus1 + 1 bits. The offsets are
            // placeholders and do not follow from the slice data.
            for (uint64_t i = 0; i < f.numEntryPointOffsets; ++i)
                w.U(1, unsigned(f.offsetLenMinus1 + 1));
        }
    }
    if (pps.sliceSegmentHeaderExtension) {
        w.UE(f.extensionLength);
        for (uint64_t i = 0; i < f.extensionLength; ++i)
            w.U(0x5A, 8);
    }
    // This first call closes the header with byte_alignment(), which has the same bit pattern as
    // the RBSP trailing bits. Unit() then adds the real trailing bits after the data, so both are
    // needed.
    w.Trailing().Bytes(f.data);
    return Unit(f.nalUnitType, w, f.temporalIdPlus1);
}

inline NalBytes AudNalUnit(unsigned picType = 0, unsigned temporalIdPlus1 = 1)
{
    RbspWriter w;
    w.U(picType, 3);
    return Unit(AUD, w, temporalIdPlus1);
}

// End of sequence or end of bitstream: the header alone.
inline NalBytes EndNalUnit(unsigned type)
{
    return Header(type);
}

// Unlike Unit(), this adds the trailing bits itself, after the last message. Pass SUFFIX_SEI for
// messages that follow the slices.
inline NalBytes SeiNalUnit(const SeiMessages& messages, unsigned type = PREFIX_SEI)
{
    return NalUnit(Header(type), SeiRbsp(messages).Trailing().Data());
}

// buffering_period() for an SPS with these HRD parameters: one delay and
// offset per SchedSelIdx of each HRD present (NAL first).
struct BufferingPeriodFields {
    uint64_t spsId = 0;
    bool irapCpbParams = false;
    uint64_t cpbDelayOffset = 0, dpbDelayOffset = 0;
    bool concatenation = false;
    uint64_t auCpbRemovalDelayDeltaMinus1 = 0;
    // Pairs of initial delay and offset in units of a 90 kHz clock, so 45000 is half a second.
    std::vector<std::pair<uint64_t, uint64_t>> delays = {{45000, 0}};  // per SchedSelIdx, the last serving the rest
    std::vector<std::pair<uint64_t, uint64_t>> alternativeDelays = {{45000, 0}};
};

// The HRD record supplies the field widths, the number of entries and the order of the lists, so
// it must be the one in the SPS that spsId names.
inline std::vector<uint8_t> BufferingPeriodPayload(const BufferingPeriodFields& f, const HrdFields& h)
{
    RbspWriter w;
    w.UE(f.spsId);
    if (!h.subPic)
        w.Flag(f.irapCpbParams);
    if (f.irapCpbParams)
        w.U(f.cpbDelayOffset, h.auCpbRemovalDelayLengthMinus1 + 1).U(f.dpbDelayOffset, h.dpbOutputDelayLengthMinus1 + 1);
    w.Flag(f.concatenation).U(f.auCpbRemovalDelayDeltaMinus1, h.auCpbRemovalDelayLengthMinus1 + 1);
    const unsigned bits = h.initialCpbRemovalDelayLengthMinus1 + 1;
    // NAL entries precede VCL entries, and both take the same values from the record. With both
    // present and cpbCntMinus1 at 1, four pairs are written, or eight with the alternative ones.
    for (bool present : {h.nal, h.vcl}) {
        if (!present)
            continue;
        for (uint64_t i = 0; i <= h.cpbCntMinus1; ++i) {
            w.U(EntryOf(f.delays, i).first, bits).U(EntryOf(f.delays, i).second, bits);
            if (h.subPic || f.irapCpbParams)
                w.U(EntryOf(f.alternativeDelays, i).first, bits).U(EntryOf(f.alternativeDelays, i).second, bits);
        }
    }
    return SeiPayload(w);
}

struct PicTimingFields {
    unsigned picStruct = 0;
    uint64_t auCpbRemovalDelayMinus1 = 0;
    uint64_t picDpbOutputDelay = 0;
    // With decoding units in the message: their increments (minus 1); with
    // a common increment every one of numDecodingUnitsMinus1 + 1 has it.
    uint64_t numDecodingUnitsMinus1 = 0;
    std::optional<uint64_t> commonIncrementMinus1;
    std::vector<uint64_t> incrementsMinus1;
};

// Which fields exist depends on the VUI: the picture structure needs frameFieldInfo, and the
// delays need HRD parameters with nal or vcl set. With neither, no field is written.
inline std::vector<uint8_t> PicTimingPayload(const PicTimingFields& f, const VuiFields& vui)
{
    RbspWriter w;
    const HrdFields& h = vui.hrd;
    if (vui.frameFieldInfo)
        w.U(f.picStruct, 4).U(0, 2).Flag(false);
    if (vui.hrdPresent && (h.nal || h.vcl)) {
        w.U(f.auCpbRemovalDelayMinus1, h.auCpbRemovalDelayLengthMinus1 + 1);
        w.U(f.picDpbOutputDelay, h.dpbOutputDelayLengthMinus1 + 1);
        if (h.subPic)
            w.U(0, h.dpbOutputDelayDuLengthMinus1 + 1);
        if (h.subPic && h.subPicCpbParamsInPicTiming) {
            w.UE(f.numDecodingUnitsMinus1).Flag(f.commonIncrementMinus1.has_value());
            if (f.commonIncrementMinus1)
                w.U(*f.commonIncrementMinus1, h.duCpbRemovalDelayIncrementLengthMinus1 + 1);
            // Each decoding unit is given one NAL unit, coded as 0. The last unit has no increment
            // of its own, so numDecodingUnitsMinus1 of 2 writes three NAL counts but two
            // increments.
            for (uint64_t i = 0; i <= f.numDecodingUnitsMinus1; ++i) {
                w.UE(0);
                if (!f.commonIncrementMinus1 && i < f.numDecodingUnitsMinus1)
                    w.U(EntryOf(f.incrementsMinus1, i), h.duCpbRemovalDelayIncrementLengthMinus1 + 1);
            }
        }
    }
    return SeiPayload(w);
}

struct HvcCArray {
    bool completeness = true;
    bool reservedBit = false;
    unsigned type = VPS;
    std::vector<NalBytes> units;
    std::optional<unsigned> numNalus;  // the count claimed, when not the list's
};

// The reserved members default to all ones, as the format requires, and are fields so that tests
// can break them. numTemporalLayers is a plain count, unlike maxSubLayersMinus1 in the SPS.
struct HvcCFields {
    unsigned version = 1;
    unsigned profileSpace = 0;
    bool tier = false;
    unsigned profileIdc = 1;
    uint32_t compatibility = 0x60000000;
    // The 48 bits that follow the compatibility flags in profile_tier_level. The top hexadecimal
    // digit 9 is 1001: progressive and frame only set, interlaced and non-packed clear, as in
    // PtlFields.
    uint64_t constraints = 0x900000000000;
    unsigned levelIdc = 120;
    unsigned reserved1 = 15;
    unsigned minSpatialSegmentation = 0;
    unsigned reserved2 = 63;
    unsigned parallelismType = 0;
    unsigned reserved3 = 63;
    unsigned chromaFormat = 1;
    unsigned reserved4 = 31;
    unsigned bitDepthLumaMinus8 = 0;
    unsigned reserved5 = 31;
    unsigned bitDepthChromaMinus8 = 0;
    unsigned avgFrameRate = 0;
    unsigned constantFrameRate = 0;
    unsigned numTemporalLayers = 1;
    bool temporalIdNested = true;
    unsigned lengthSizeMinusOne = 3;
    std::vector<HvcCArray> arrays = {{true, false, VPS, {VpsNalUnit(VpsFields())}, {}},
                                     {true, false, SPS, {SpsNalUnit(SpsFields())}, {}},
                                     {true, false, PPS, {PpsNalUnit(PpsFields())}, {}}};
};

// A record of one VPS, one SPS and one PPS.
inline HvcCFields HvcCOf(const SpsFields& sps, const PpsFields& pps = PpsFields(), const VpsFields& vps = VpsFields())
{
    // Replaces the arrays alone. Profile, level, chroma format and bit depths keep the defaults of
    // HvcCFields and are not taken from the SPS, so a test with a different SPS sets them too if
    // the record is to agree with it.
    HvcCFields fields;
    fields.arrays = {{true, false, VPS, {VpsNalUnit(vps)}, {}},
                     {true, false, SPS, {SpsNalUnit(sps)}, {}},
                     {true, false, PPS, {PpsNalUnit(pps)}, {}}};
    return fields;
}

// The record's bytes (the payload of an 'hvcC' box).
inline std::vector<uint8_t> HvcCPayload(const HvcCFields& f)
{
    ByteWriter w;
    // The fixed part comes to 23 bytes up to and including the number of arrays. Fields narrower
    // than a byte are written in groups that fill whole bytes, so a changed width would shift
    // everything behind it.
    w.U8(f.version).Bits(f.profileSpace, 2).Bits(f.tier, 1).Bits(f.profileIdc, 5).U32(f.compatibility);
    w.Bits(f.constraints, 48).U8(f.levelIdc).Bits(f.reserved1, 4).Bits(f.minSpatialSegmentation, 12);
    w.Bits(f.reserved2, 6).Bits(f.parallelismType, 2).Bits(f.reserved3, 6).Bits(f.chromaFormat, 2);
    w.Bits(f.reserved4, 5).Bits(f.bitDepthLumaMinus8, 3).Bits(f.reserved5, 5).Bits(f.bitDepthChromaMinus8, 3);
    w.U16(f.avgFrameRate).Bits(f.constantFrameRate, 2).Bits(f.numTemporalLayers, 3).Bits(f.temporalIdNested, 1);
    w.Bits(f.lengthSizeMinusOne, 2).U8(f.arrays.size());
    for (const HvcCArray& a : f.arrays) {
        w.Bits(a.completeness, 1).Bits(a.reservedBit, 1).Bits(a.type, 6);
        // A claimed count changes this number but not the units written after it. Each unit has a
        // 16-bit length in front, so it must stay below 65536 bytes.
        w.U16(a.numNalus ? *a.numNalus : a.units.size());
        for (const NalBytes& unit : a.units)
            w.U16(unit.size()).Bytes(unit);
    }
    return w.Vector();
}

}  // namespace hevc
}  // namespace test
