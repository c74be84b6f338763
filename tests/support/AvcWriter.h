#pragma once

// Writes H.264 syntax for the AVC tests the way the syntax tables read (the
// RBSP and NAL unit writing of NalWriter.h): parameter sets, slice headers
// and SEI messages from field records whose defaults make a clean CFF HD
// stream, and the AVCDecoderConfigurationRecord.
//
//   test::SpsFields sps;                       // High profile 1920x1080, 24 fps
//   sps.vui.timeScale = 60000;
//   const auto unit = test::SpsNalUnit(sps);
//   const auto sample = test::Sample({test::AudNalUnit(), test::SliceNalUnit(test::SliceFields(), sps)});

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "support/NalWriter.h"

namespace test {

inline uint8_t NalHeader(unsigned type, unsigned refIdc = 3)
{
    return uint8_t((refIdc << 5) | (type & 0x1F));
}

struct HrdFields {
    unsigned cpbCntMinus1 = 0;
    unsigned bitRateScale = 0;
    unsigned cpbSizeScale = 0;
    // Per SchedSelIdx; the last value serves the entries past the list.
    std::vector<uint64_t> bitRateValueMinus1 = {4000000 / 64 - 1};
    std::vector<uint64_t> cpbSizeValueMinus1 = {8000000 / 16 - 1};
    std::vector<bool> cbr = {false};
    unsigned initialCpbRemovalDelayLengthMinus1 = 23;
    unsigned cpbRemovalDelayLengthMinus1 = 23;
    unsigned dpbOutputDelayLengthMinus1 = 23;
    unsigned timeOffsetLength = 24;
};

inline void WriteHrd(RbspWriter& w, const HrdFields& h)
{
    w.UE(h.cpbCntMinus1).U(h.bitRateScale, 4).U(h.cpbSizeScale, 4);
    // At most the 32 entries that H.264 allows, as the parser reads them.
    for (unsigned i = 0; i <= h.cpbCntMinus1 && i < 32; ++i)
        w.UE(EntryOf(h.bitRateValueMinus1, i)).UE(EntryOf(h.cpbSizeValueMinus1, i)).Flag(EntryOf(h.cbr, i));
    w.U(h.initialCpbRemovalDelayLengthMinus1, 5).U(h.cpbRemovalDelayLengthMinus1, 5);
    w.U(h.dpbOutputDelayLengthMinus1, 5).U(h.timeOffsetLength, 5);
}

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
    bool timing = true;
    uint32_t numUnitsInTick = 1001;
    uint32_t timeScale = 48000;
    bool fixedFrameRate = true;
    bool nalHrdPresent = true;
    HrdFields nalHrd;
    bool vclHrdPresent = false;
    HrdFields vclHrd;
    bool lowDelayHrd = false;  // written only with HRD parameters
    bool picStructPresent = true;
    bool bitstreamRestriction = false;
    unsigned maxDecFrameBuffering = 4;
};

inline void WriteVui(RbspWriter& w, const VuiFields& v)
{
    WriteVuiHead(w, v);
    w.Flag(v.timing);
    if (v.timing)
        w.U(v.numUnitsInTick, 32).U(v.timeScale, 32).Flag(v.fixedFrameRate);
    w.Flag(v.nalHrdPresent);
    if (v.nalHrdPresent)
        WriteHrd(w, v.nalHrd);
    w.Flag(v.vclHrdPresent);
    if (v.vclHrdPresent)
        WriteHrd(w, v.vclHrd);
    if (v.nalHrdPresent || v.vclHrdPresent)
        w.Flag(v.lowDelayHrd);
    w.Flag(v.picStructPresent);
    w.Flag(v.bitstreamRestriction);
    if (v.bitstreamRestriction)
        w.Flag(true).UE(2).UE(1).UE(16).UE(16).UE(2).UE(v.maxDecFrameBuffering);
}

// A High profile 1920x1080 SPS, cropped from 1920x1088, 24 frames a second
// (time_scale 48000, num_units_in_tick 1001 is 24000/1001), with NAL HRD
// parameters of 4 Mb/s and an 8 Mb CPB, that the CFF HD rules accept.
struct SpsFields {
    unsigned profileIdc = 100;
    bool constraintSet[6] = {false, false, false, false, false, false};
    unsigned levelIdc = 40;
    uint64_t id = 0;
    unsigned chromaFormatIdc = 1;
    bool separateColourPlane = false;
    // The flags of the lists that are present (8 or 12 of them); none: no matrix.
    std::vector<bool> scalingLists;
    unsigned log2MaxFrameNumMinus4 = 0;
    unsigned picOrderCntType = 0;
    unsigned log2MaxPicOrderCntLsbMinus4 = 2;
    uint64_t numRefFramesInPicOrderCntCycle = 0;  // for pic_order_cnt_type 1
    unsigned maxNumRefFrames = 4;
    bool gapsInFrameNum = false;
    uint64_t widthInMbsMinus1 = 119;
    uint64_t heightInMapUnitsMinus1 = 67;
    bool frameMbsOnly = true;
    bool direct8x8Inference = true;
    bool frameCropping = true;
    uint64_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 4;
    bool vuiPresent = true;
    VuiFields vui;
    // Bytes of the unit after its last element instead of the trailing bits.
    bool tailPresent = false;
    std::vector<uint8_t> tail;
};

inline bool HasChromaFormatFields(unsigned profile)
{
    for (unsigned p : {44u, 83u, 86u, 100u, 110u, 118u, 122u, 128u, 244u})
        if (p == profile)
            return true;
    return false;
}

inline RbspWriter SpsRbsp(const SpsFields& s)
{
    RbspWriter w;
    w.U(s.profileIdc, 8);
    for (bool flag : s.constraintSet)
        w.Flag(flag);
    w.U(0, 2).U(s.levelIdc, 8).UE(s.id);
    if (HasChromaFormatFields(s.profileIdc)) {
        w.UE(s.chromaFormatIdc);
        if (s.chromaFormatIdc == 3)
            w.Flag(s.separateColourPlane);
        w.UE(0).UE(0).Flag(false).Flag(!s.scalingLists.empty());
        for (bool present : s.scalingLists) {
            w.Flag(present);
            if (present)
                w.SE(-8);  // nextScale 0: the list stops at its first entry
        }
    }
    w.UE(s.log2MaxFrameNumMinus4).UE(s.picOrderCntType);
    if (s.picOrderCntType == 0) {
        w.UE(s.log2MaxPicOrderCntLsbMinus4);
    } else if (s.picOrderCntType == 1) {
        w.Flag(false).SE(0).SE(0).UE(s.numRefFramesInPicOrderCntCycle);
        for (uint64_t i = 0; i < s.numRefFramesInPicOrderCntCycle; ++i)
            w.SE(1);
    }
    w.UE(s.maxNumRefFrames).Flag(s.gapsInFrameNum).UE(s.widthInMbsMinus1).UE(s.heightInMapUnitsMinus1);
    w.Flag(s.frameMbsOnly);
    if (!s.frameMbsOnly)
        w.Flag(false);
    w.Flag(s.direct8x8Inference).Flag(s.frameCropping);
    if (s.frameCropping)
        w.UE(s.cropLeft).UE(s.cropRight).UE(s.cropTop).UE(s.cropBottom);
    w.Flag(s.vuiPresent);
    if (s.vuiPresent)
        WriteVui(w, s.vui);
    if (s.tailPresent)
        w.Align().Bytes(s.tail);
    else
        w.Trailing();
    return w;
}

inline NalBytes SpsNalUnit(const SpsFields& s)
{
    return NalUnit(NalHeader(7), SpsRbsp(s).Data());
}

struct PpsFields {
    uint64_t id = 0;
    uint64_t spsId = 0;
    bool entropyCodingMode = true;
    unsigned numSliceGroupsMinus1 = 0;
    unsigned sliceGroupMapType = 0;
    uint64_t picSizeInMapUnitsMinus1 = 0;  // map type 6
    // transform_8x8_mode_flag and the scaling matrix: written when set.
    std::optional<bool> transform8x8;
    std::vector<bool> scalingLists;
};

inline NalBytes PpsNalUnit(const PpsFields& p)
{
    RbspWriter w;
    w.UE(p.id).UE(p.spsId).Flag(p.entropyCodingMode).Flag(false).UE(p.numSliceGroupsMinus1);
    if (p.numSliceGroupsMinus1 > 0) {
        w.UE(p.sliceGroupMapType);
        if (p.sliceGroupMapType == 0) {
            for (unsigned i = 0; i <= p.numSliceGroupsMinus1; ++i)
                w.UE(10);
        } else if (p.sliceGroupMapType == 2) {
            for (unsigned i = 0; i < p.numSliceGroupsMinus1; ++i)
                w.UE(0).UE(1);
        } else if (p.sliceGroupMapType >= 3 && p.sliceGroupMapType <= 5) {
            w.Flag(false).UE(0);
        } else if (p.sliceGroupMapType == 6) {
            w.UE(p.picSizeInMapUnitsMinus1);
            unsigned bits = 0;
            while ((1u << bits) < p.numSliceGroupsMinus1 + 1)
                ++bits;
            for (uint64_t i = 0; i <= p.picSizeInMapUnitsMinus1; ++i)
                w.U(i % (p.numSliceGroupsMinus1 + 1), bits);
        }
    }
    w.UE(0).UE(0).Flag(false).U(0, 2).SE(0).SE(0).SE(0).Flag(true).Flag(false).Flag(false);
    if (p.transform8x8) {
        w.Flag(*p.transform8x8).Flag(!p.scalingLists.empty());
        for (bool present : p.scalingLists) {
            w.Flag(present);
            if (present)
                w.SE(-8);
        }
        w.SE(0);
    }
    return NalUnit(NalHeader(8), w.Trailing().Data());
}

struct SliceFields {
    unsigned nalUnitType = 5;
    uint64_t sliceType = 7;
    uint64_t ppsId = 0;
    uint64_t frameNum = 0;
    bool fieldPic = false;  // written only for an SPS with frame_mbs_only_flag 0
    uint64_t idrPicId = 0;
    uint64_t picOrderCntLsb = 0;
    // Slice data after the header elements, stand-ins for the coded macroblocks.
    std::vector<uint8_t> data = {0x88, 0x84, 0x00, 0x00, 0x40, 0x7F};
};

inline NalBytes SliceNalUnit(const SliceFields& f, const SpsFields& sps)
{
    RbspWriter w;
    w.UE(0).UE(f.sliceType).UE(f.ppsId);
    if (sps.separateColourPlane)
        w.U(0, 2);
    w.U(f.frameNum, sps.log2MaxFrameNumMinus4 + 4);
    if (!sps.frameMbsOnly) {
        w.Flag(f.fieldPic);
        if (f.fieldPic)
            w.Flag(false);
    }
    if (f.nalUnitType == 5)
        w.UE(f.idrPicId);
    if (sps.picOrderCntType == 0)
        w.U(f.picOrderCntLsb, sps.log2MaxPicOrderCntLsbMinus4 + 4);
    w.Align().Bytes(f.data);
    return NalUnit(NalHeader(f.nalUnitType, f.nalUnitType == 5 ? 3 : 2), w.Trailing().Data());
}

inline NalBytes AudNalUnit(unsigned primaryPicType = 7)
{
    RbspWriter w;
    w.U(primaryPicType, 3);
    return NalUnit(NalHeader(9, 0), w.Trailing().Data());
}

// buffering_period(): one delay and offset per SchedSelIdx of each HRD
// given (NAL first), each `lengthBits` wide.
using Delays = std::vector<std::pair<uint32_t, uint32_t>>;

inline std::vector<uint8_t> BufferingPeriodPayload(uint64_t spsId, const Delays& nal, const Delays& vcl = {},
                                                   unsigned lengthBits = 24)
{
    RbspWriter w;
    w.UE(spsId);
    for (const auto& delays : {nal, vcl})
        for (const auto& d : delays)
            w.U(d.first, lengthBits).U(d.second, lengthBits);
    return SeiPayload(w);
}

// An SEI NAL unit of the messages (payloadType, payload bytes) in order.
inline NalBytes SeiNalUnit(const SeiMessages& messages)
{
    return NalUnit(NalHeader(6, 0), SeiRbsp(messages).Trailing().Data());
}

struct AvcCFields {
    unsigned version = 1;
    unsigned profile = 100;
    unsigned compatibility = 0;
    unsigned level = 40;
    unsigned reserved1 = 63;
    unsigned lengthSizeMinusOne = 3;
    unsigned reserved2 = 7;
    std::vector<NalBytes> sps = {SpsNalUnit(SpsFields())};
    std::vector<NalBytes> pps = {PpsNalUnit(PpsFields())};
    // The fields of profiles 100, 110, 122 and 144; written when set.
    bool highProfileFields = true;
    std::vector<NalBytes> spsExt;
};

// The record's bytes (the payload of an 'avcC' box).
inline std::vector<uint8_t> AvcCPayload(const AvcCFields& f)
{
    ByteWriter w;
    w.U8(f.version).U8(f.profile).U8(f.compatibility).U8(f.level);
    w.Bits(f.reserved1, 6).Bits(f.lengthSizeMinusOne, 2).Bits(f.reserved2, 3).Bits(f.sps.size(), 5);
    for (const NalBytes& sps : f.sps)
        w.U16(sps.size()).Bytes(sps);
    w.U8(f.pps.size());
    for (const NalBytes& pps : f.pps)
        w.U16(pps.size()).Bytes(pps);
    if (f.highProfileFields) {
        w.Bits(63, 6).Bits(1, 2).Bits(31, 5).Bits(0, 3).Bits(31, 5).Bits(0, 3).U8(f.spsExt.size());
        for (const NalBytes& ext : f.spsExt)
            w.U16(ext.size()).Bytes(ext);
    }
    return w.Vector();
}

}  // namespace test
