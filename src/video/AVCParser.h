#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <utility>

#include "core/Error.h"
#include "core/Fraction.h"
#include "core/HeldBytes.h"
#include "video/AVCParameterSets.h"
#include "video/RbspReader.h"
#include "video/VideoParser.h"

class AVCDecoderConfigurationRecord;
class BitReader;
class Parsable;
class TrackFragmentBox;

// The stream parser of an H.264 video track ('avc1' or 'avc3'): for each
// sample (one access unit of length-prefixed NAL units) it walks the units,
// keeps the parameter sets sent in band, reads slice headers far enough to
// activate the parameter sets and find field pictures, reads the buffering
// period and picture timing SEI messages, checks that each movie fragment
// starts with an IDR picture marked in 'trik', and runs the access unit
// through the HRD model with the level limits.
//
// The sample's bytes are read where they lie in the mapped track file:
// nothing of a NAL unit is copied or unescaped. Every RBSP read goes through
// one RbspReader bounded by the NAL unit.
//
// The avcC record parses its own parameter sets and checks their picture
// size with an AVCParser of its own over the input file, which never sees a
// sample.
class AVCParser : public VideoParser {
public:
    enum NALUnitType : int32_t {
        UNDEFINED = -1,
        UNSPECIFIED = 0,
        CODED_SLICE_NON_IDR = 1,
        CODED_SLICE_PARTITION_A = 2,
        CODED_SLICE_PARTITION_B = 3,
        CODED_SLICE_PARTITION_C = 4,
        CODED_SLICE_IDR = 5,
        SEI = 6,
        SEQUENCE_PARAMETER_SET = 7,
        PICTURE_PARAMETER_SET = 8,
        ACCESS_UNIT_DELIMITER = 9,
        END_OF_SEQUENCE = 10,
        END_OF_STREAM = 11,
        FILLER_DATA = 12,
        SEQUENCE_PARAMETER_SET_EXTENSION = 13,
        PREFIX_NAL_UNIT = 14,
        SUBSET_SEQUENCE_PARAMETER_SET = 15,
        CODED_SLICE_AUXILIARY = 19,
        CODED_SLICE_EXTENSION = 20,
    };
    static const char* NALUnitTypeString(NALUnitType type);

    // The CPB model of one SchedSelIdx.
    struct hrd_state {
        Fraction m_PrevFinalArrivalTime;  // t_af(n - 1), seconds
        Fraction m_PrevRemovalTime;       // t_r(n - 1), seconds
        Fraction m_AnchorRemovalTime;     // t_r,n of the latest buffering-period access unit
        Fraction m_CpbFullness;           // bits
        // Access units awaiting removal, oldest first: (nominal removal time, bits).
        std::deque<std::pair<Fraction, uint64_t>> m_PendingRemovals;

        // The memory that the model keeps of the CPB between access units,
        // as the heap holds it.
        uint64_t HeldBytes() const { return held::Elements(m_PendingRemovals); }
    };

    // fR of the level limits (H.264 A.3.1): 1/172 second.
    static const Fraction fR;

    AVCParser(BitReader* reader, AVCDecoderConfigurationRecord* record, Parsable* errorSink, uint64_t fileOffsetBase);
    ~AVCParser() override;

    void Reset(bool forgetFirstPicture) override;
    bool ParseFragmentData(uint32_t sampleSize, TrackFragmentBox* traf, uint32_t sampleIndex) override;

    // RBSP reading of the current NAL unit, begun by ReadNALUnitHeader.
    bool ReadNALUnitHeader();
    bool ReadRBSPBit(uint8_t& bit);
    // u(n), n from 0 to 64.
    bool ReadBits(unsigned n, uint64_t& value);
    bool ReadUnsignedExpGolombCode(uint64_t& value);
    bool ReadSignedExpGolombCode(int64_t& value);
    // True while payload bits remain before the unit's rbsp_stop_one_bit;
    // `bits` is what the caller counts as left (0: none).
    bool more_rbsp_data(uint64_t bits);
    bool ReadRBSPByteAligned(uint8_t& byte);

    // Parameter sets: the avcC record's of that id first, else those sent in
    // band; null with AVCE 37 when neither has it.
    avc_seq_parameter_set_data* GetSPS(uint64_t id);
    avc_pic_parameter_set_data* GetPPS(uint64_t id);
    // Those sent in band only, without a finding.
    avc_seq_parameter_set_data* FindSeqParamSet(uint64_t id) const;
    avc_pic_parameter_set_data* FindPicParamSet(uint64_t id) const;

    bool ReadSliceHeader(NALUnitType type, avc_slice_header& header);
    bool ProcessIDRPicture(TrackFragmentBox* traf, uint32_t sampleIndex);
    bool ProcessNonIDRPicture();
    bool ProcessNALUnitAccessUnitDelimiter();

    // The parameter set NAL unit of `nalUnitLength` bytes at the reader's
    // byte position (its header byte). True: the record is filled and the
    // reader stands after the unit. False: the record is unchanged and the
    // reader is back on the header byte.
    bool ParseAVCSeqParameterSet(unsigned long nalUnitLength, avc_seq_parameter_set_data& sps);
    bool ParseAVCPicParameterSet(unsigned long nalUnitLength, avc_pic_parameter_set_data& pps);
    bool ParseVuiParameters(avc_vui_parameters& vui);
    bool ParseHrdParameters(avc_hrd_parameters& hrd);
    bool ParseScalingList(int sizeOfScalingList);

    // The identifier order and constancy rules against the avcC record's sets.
    void CheckSeqParams(avc_seq_parameter_set_data& sps);
    void CheckPicParams(avc_pic_parameter_set_data& pps);
    // The cropped picture size against the track and the sample entry, and
    // for SD and HD files the picture format against the media profile's
    // table; false only when the track header or sample entry is not found.
    bool CheckFrameSize(avc_seq_parameter_set_data& sps);

    // SEI NAL unit (reader after the header); buffering period and picture
    // timing payloads.
    bool ProcessSEI(TrackFragmentBox* traf, int sampleIndex);
    bool ProcessBufferingPeriod();
    bool ProcessPicTiming(TrackFragmentBox* traf, int sampleIndex);

    // The HRD model for the access unit just walked.
    bool SimulateHRD(bool idrInAccessUnit);
    // One CPB step with the level tests for one SchedSelIdx.
    bool SimulateHRD(uint32_t cpbRemovalDelayTicks, uint64_t bitRate, uint64_t cpbSize, bool cbr, hrd_state& state,
                     uint32_t initialCpbRemovalDelay, uint32_t initialCpbRemovalDelayOffset,
                     uint64_t auBytesWithPrefixes, uint64_t auBytes, avc_seq_parameter_set_data* sps);

    BitReader* m_BitReader;
    AVCDecoderConfigurationRecord* m_ConfigRecord;  // not owned, may be null
    Parsable* m_ErrorSink;
    uint64_t m_FileOffsetBase;

    int32_t m_FirstPictureType = -1;
    uint32_t m_NalUnitType = 0;
    uint32_t m_SampleSize = 0;
    uint32_t m_NalUnitLength = 0;
    // File byte position at which the current NAL unit ends.
    uint64_t m_RbspEnd = 0;
    uint64_t m_ActivePpsId = 0;
    uint64_t m_ActiveSpsId = 0;
    // The access unit's bytes; a start code prefix of 3 bytes counted per unit.
    uint64_t m_AuVclBytesWithPrefixes = 0;
    uint64_t m_AuNalBytesWithPrefixes = 0;
    uint64_t m_AuNalBytes = 0;
    uint64_t m_AuVclBytes = 0;
    uint64_t m_AccessUnitIndex = 0;
    uint32_t m_SliceCount = 0;
    uint32_t m_CpbRemovalDelayTicks = 0;
    bool m_NoHrdReported = false;
    // The model of the track has stopped for good: the room of the run's
    // models has ended, or it would have kept more memory than a model may.
    bool m_HrdStopped = false;
    // An access unit is being simulated: the findings raised are the model's.
    bool m_InHrdModel = false;
    avc_slice_header m_SliceHeader = {};
    // The latest picture timing values.
    uint64_t m_CpbRemovalDelay = 0;
    uint64_t m_DpbOutputDelay = 0;
    uint8_t m_PicStruct = 0;
    uint32_t m_NalInitialCpbRemovalDelay[32] = {};
    uint32_t m_NalInitialCpbRemovalDelayOffset[32] = {};
    uint32_t m_VclInitialCpbRemovalDelay[32] = {};
    uint32_t m_VclInitialCpbRemovalDelayOffset[32] = {};
    uint64_t m_BufferingPeriodIndex = ~uint64_t(0);
    // The access unit simulated last was a buffering-period access unit; kept
    // apart from the index, which the next access unit's own buffering
    // period overwrites before the model runs.
    bool m_PrevAuWasBufferingPeriod = false;
    std::map<uint64_t, avc_pic_parameter_set_data*> m_PicParamSets;  // owned
    std::map<uint64_t, avc_seq_parameter_set_data*> m_SeqParamSets;  // owned
    hrd_state m_NalHrdStates[32];
    hrd_state m_VclHrdStates[32];
    // The NAL or VCL CPBs of one kind that the model has simulated so far:
    // those whose states may hold anything.
    unsigned m_HrdStatesUsed = 0;

private:
    // Starts the RBSP reads of the NAL unit of `size` bytes at `unit`
    // (header byte first), at `fileOffset` in the reader's file.
    void BeginNalUnit(const uint8_t* unit, uint64_t size, uint64_t fileOffset);
    // Begins the parse of the parameter set NAL unit at the reader's
    // position (`start`), cut to what the file holds, through its header;
    // false without a record to check it against (AVCE 28) or for a unit of
    // another type (AVCE 29). The end puts the reader after the unit.
    bool BeginParameterSet(unsigned long nalUnitLength, uint32_t expectedType, uint64_t& start);
    void EndParameterSet(uint64_t start, unsigned long nalUnitLength);
    // A parameter set that cannot be read: the reader back on its header byte.
    bool ParameterSetFailed(uint64_t start);
    // Byte position of the RBSP cursor, for finding offsets.
    uint64_t Position() const { return m_FileOffsetBase + m_Rbsp.FilePosition(); }
    // Raises a finding through the sink, its detail the AVC message text.
    void Report(uint32_t source, uint32_t id, Severity severity, uint64_t offset, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    // The CFF value rules that the SPS parse runs where their fields have
    // been read: S1 to S5 on the SPS, V1 to V12 and H1 on its VUI (where
    // `sps` is null).
    enum class SpsRule { S1, S2, S3, S4, S5, V1, V2, V3, V4, V5, V6, V7, V8, V9, V10, V11, V12, H1 };
    void RunSpsRule(SpsRule rule, const avc_seq_parameter_set_data* sps, const avc_vui_parameters& vui);
    // V4 and V6: colour_primaries or matrix_coefficients against BT.709 in
    // HD files and against the aspect ratio in SD files.
    void CheckColourCode(unsigned code, unsigned aspect, const char* field, uint32_t aspectId, bool valueInRangeText,
                         bool hd, bool sd, uint64_t at);
    // H2: the bit rate that the HRD parameters state for one SchedSelIdx.
    void CheckStatedBitRate(const avc_hrd_parameters& hrd, unsigned schedSelIdx);
    // AVCE 35 for an SPS whose level_idc no table holds, once for the set.
    void ReportUnknownLevel(const avc_seq_parameter_set_data& sps, uint64_t at);
    // Stores a parsed in-band set under its identifier, replacing the older one.
    void StoreSeqParamSet(avc_seq_parameter_set_data* sps);
    void StorePicParamSet(avc_pic_parameter_set_data* pps);

    RbspReader m_Rbsp;
    // The current NAL unit's header byte and its file offset.
    const uint8_t* m_Unit = nullptr;
    uint64_t m_UnitSize = 0;
    uint64_t m_UnitOffset = 0;
    // File offset of the last byte of the current sample, for the model's findings.
    uint64_t m_SampleLastByte = 0;
    // The SPSs (seq_parameter_set_id, level_idc) whose unknown level was reported.
    std::set<std::pair<uint64_t, unsigned>> m_UnknownLevels;
};
