#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <queue>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/Error.h"
#include "core/Fraction.h"
#include "core/HeldBytes.h"
#include "core/OutputFile.h"
#include "video/RbspReader.h"
#include "video/VideoParser.h"
#include "video/hevc/HEVCParameterSets.h"

class BitReader;
class HEVCDecoderConfigurationRecord;
class Parsable;
class TrackFragmentBox;

// The stream parser of an H.265 video track ('hev1'): for each sample (one
// access unit of length-prefixed NAL units) it walks the units with their
// header and order rules, keeps the parameter sets sent in band, reads slice
// segment headers and the buffering period, picture timing and active
// parameter sets SEI messages, and runs the access unit through the
// hypothetical reference decoder of H.265 Annex C in exact arithmetic, with
// the bitstream conformance tests of C.4, the profile, tier and level tests
// of Annex A and the CPB trace files of each SchedSelIdx.
//
// The sample's bytes are read where they lie in the mapped track file:
// nothing of a NAL unit is copied or unescaped, and slice data is never
// read past the slice segment header. Every RBSP read goes through one
// RbspReader bounded by the NAL unit.
//
// The hvcC record parses the parameter sets and SEI messages of its arrays
// with parsers of its own over the input file, which never see a sample.
class HEVCParser : public VideoParser {
public:
    enum NALUnitType : int32_t {
        TRAIL_N = 0,
        TRAIL_R = 1,
        TSA_N = 2,
        TSA_R = 3,
        STSA_N = 4,
        STSA_R = 5,
        RADL_N = 6,
        RADL_R = 7,
        RASL_N = 8,
        RASL_R = 9,
        BLA_W_LP = 16,
        BLA_W_RADL = 17,
        BLA_N_LP = 18,
        IDR_W_RADL = 19,
        IDR_N_LP = 20,
        CRA_NUT = 21,
        RSV_IRAP_VCL22 = 22,
        RSV_IRAP_VCL23 = 23,
        VPS_NUT = 32,
        SPS_NUT = 33,
        PPS_NUT = 34,
        AUD_NUT = 35,
        EOS_NUT = 36,
        EOB_NUT = 37,
        FD_NUT = 38,
        PREFIX_SEI_NUT = 39,
        SUFFIX_SEI_NUT = 40,
    };
    enum HEVCLevel : int32_t {
        LEVEL_UNDEFINED = -1,
        LEVEL_1 = 0,
        LEVEL_2,
        LEVEL_2_1,
        LEVEL_3,
        LEVEL_3_1,
        LEVEL_4,
        LEVEL_4_1,
        LEVEL_5,
        LEVEL_5_1,
        LEVEL_5_2,
        LEVEL_6,
        LEVEL_6_1,
        LEVEL_6_2,
    };
    enum HEVCProfile : int32_t { PROFILE_INVALID = 0, PROFILE_MAIN = 1, PROFILE_MAIN10 = 2, PROFILE_MAIN_STILL = 3 };
    enum HEVCSliceType : uint64_t { SLICE_B = 0, SLICE_P = 1, SLICE_I = 2 };
    enum HEVCPicType : uint32_t { PIC_TYPE_I = 0, PIC_TYPE_PI = 1, PIC_TYPE_BPI = 2 };
    enum SEIPayloadType : int64_t {
        SEI_UNKNOWN = -1,
        SEI_BUFFERING_PERIOD = 0,
        SEI_PIC_TIMING = 1,
        SEI_ACTIVE_PARAMETER_SETS = 129,
    };
    // Which structure the shared readers are reading; only the checks differ.
    enum ParamSetType { PARAM_SET_VPS = 1, PARAM_SET_SPS = 2, PARAM_SET_VUI = 4 };

    static const char* NALUnitTypeString(int64_t type);
    static const char* SeiTypeString(int64_t type);
    static const char* SliceTypeString(uint64_t type);
    static const char* PicTypeString(uint64_t type);
    static const char* ProfileString(int64_t profile);
    static const char* LevelString(int64_t level);

    // The CPB state of one access unit of the HRD model.
    struct PicState {
        uint64_t m_Index = 0;
        bool m_OutputFlag = false;
        int64_t m_PicOrderCnt = 0;
        Fraction m_InitialArrivalTime;
        Fraction m_FinalArrivalTime;
        uint64_t m_Size = 0;
        Fraction m_RemovalTime;
        Fraction m_OutputTime;
    };

    // The HRD model of one delivery schedule (SchedSelIdx): the access unit
    // under way (the PicState part) and what the model keeps between them.
    struct HRDState : PicState {
        // The pictures that C.4 item 8 looks at: output pictures removed
        // from the CPB before the current access unit's removal time and
        // not yet output by then. Those not yet removed wait in a queue by
        // removal time; removed ones are kept by output time with their
        // picture order counts, so each access unit costs O(log n) however
        // long the track.
        struct Waiting {
            Fraction m_RemovalTime;
            Fraction m_OutputTime;
            int64_t m_PicOrderCnt;
            bool operator<(const Waiting& other) const { return other.m_RemovalTime < m_RemovalTime; }
        };
        // The queue grows a block at a time, never by doubling at once what
        // it holds, so that what it takes follows what the model counts of
        // it.
        struct WaitingQueue : std::priority_queue<Waiting, std::deque<Waiting>> {
            const std::deque<Waiting>& Entries() const { return c; }
        };
        WaitingQueue m_NotYetRemoved;
        std::multimap<Fraction, int64_t> m_AwaitingOutput;  // output time -> PicOrderCntVal
        std::multiset<int64_t> m_AwaitingOutputPocs;

        int64_t m_MaxPicOrderCnt = 0;
        int64_t m_MinPicOrderCnt = 0;
        Fraction m_PrevPicSizeInSamplesY;
        Fraction m_CpbSize;
        Fraction m_CpbFullness;
        Fraction m_BitRate;
        Fraction m_CpbDelayOffset;
        Fraction m_DpbDelayOffset;
        bool m_HasBufferingPeriod = false;
        bool m_PrevHasBufferingPeriod = false;
        bool m_CbrFlag = false;
        Fraction m_AuInitialArrivalTime;
        Fraction m_InitCpbRemovalDelay;
        Fraction m_InitCpbRemovalDelayOffset;
        Fraction m_AuNominalRemovalTime;
        Fraction m_PrevAuNominalRemovalTime;
        Fraction m_BpFirstNominalRemovalTime;
        Fraction m_PrevBpFirstNominalRemovalTime;
        Fraction m_PrevNonDiscardableNominalRemovalTime;
        Fraction m_AuFinalArrivalTime;
        Fraction m_PrevAuFinalArrivalTime;
        Fraction m_AuCpbRemovalTime;
        Fraction m_PrevAuCpbRemovalTime;
        Fraction m_AuCpbRemovalDelayVal;
        Fraction m_PrevAuCpbRemovalDelayVal;
        Fraction m_PrevAuCpbRemovalDelayMinus1;
        Fraction m_PrevAuCpbRemovalDelayMsb;
        Fraction m_DuNominalRemovalTime;
        Fraction m_DuFinalArrivalTime;
        Fraction m_FirstDuNominalRemovalTime;
        // The most bits the CPB held while the current access unit arrived,
        // and when: just before each removal that fell in its arrival, and
        // at its final arrival.
        Fraction m_PeakFullness;
        Fraction m_PeakTime;
        // The access units in the CPB, in decoding order, with what their
        // removal needs.
        struct InCpb {
            uint64_t m_Index;
            Fraction m_RemovalTime;
            uint64_t m_Size;
        };
        std::deque<InCpb> m_Cpb;

        // The memory that the model keeps of the schedule between access
        // units, in its CPB and for C.4 item 8, as the heap holds it.
        uint64_t HeldBytes() const
        {
            return held::Elements(m_Cpb) + held::Elements(m_NotYetRemoved.Entries()) +
                   held::TreeNodes<std::pair<const Fraction, int64_t>>(m_AwaitingOutput.size()) +
                   held::TreeNodes<int64_t>(m_AwaitingOutputPocs.size());
        }
    };

    // The limits of H.265 Table A.1 (general) and Table A.2 (Main and Main
    // 10) by row: rows 0 to 4 for levels 1 to 3.1, then a Main tier and a
    // High tier row for each level from 4 to 6.2.
    struct GeneralLimitsRow {
        uint32_t m_MaxLumaPs;
        uint32_t m_MaxCPB;  // 1000 bits
        uint32_t m_MaxSliceSegmentsPerPicture;
        uint32_t m_MaxTileRows;
        uint32_t m_MaxTileCols;
    };
    struct ProfileLimitsRow {
        uint32_t m_MaxLumaSr;
        uint32_t m_MaxBR;  // 1000 bits per second
        uint32_t m_MinCrBase;
    };
    static const GeneralLimitsRow GeneralLimits[21];
    static const ProfileLimitsRow ProfileLimits[21];
    // fR of the level limits (H.265 A.4.2): 1/300 second.
    static const Fraction m_fR;

    // The reports that count over the whole process (every track and every
    // file it analyses): the at-most-10 conformance and picture order count
    // reports and the once-only level tests and notices.
    struct ProcessReports {
        int m_PicOrderCntErrors = 0;
        int m_ConformanceErrors[11] = {};  // by C.4 item
        bool m_WarnedCorrection = false;
        bool m_LevelTestDone[25] = {};  // by tier and level test number
        bool m_WarnedMainStill = false;
        bool m_WarnedNoProfileLevelTests = false;
    };
    static ProcessReports& Reports();
    // For the tests: every process-wide count and once-only flag back to
    // where a new process starts.
    static void ResetProcessReports();

    // `outputDirectory`: where the CPB trace files go (empty: none).
    HEVCParser(BitReader* reader, HEVCDecoderConfigurationRecord* record, Parsable* errorSink,
               uint64_t fileOffsetBase, std::string outputDirectory);
    ~HEVCParser() override;

    void Reset(bool startAfresh) override;
    bool ParseFragmentData(uint32_t sampleSize, TrackFragmentBox* traf, uint32_t sampleIndex) override;
    // The CPB trace files are closed and take their names.
    void Finish() override;

    // The NAL unit header and its rules; the RBSP reads of the unit begun
    // by BeginNalUnit.
    bool ReadNALUnitHeader();
    bool CheckNALUnitHeader(NALUnitType expected, uint16_t nuhLayerId, uint8_t auTemporalId);
    bool ReadRBSPBit(uint8_t& bit);
    template <class T>
    bool ReadRBSPBits(T& value, int count)
    {
        value = 0;
        if (count <= 0)
            return true;
        uint64_t bits = 0;
        const bool read = ReadBits(unsigned(count > 64 ? 64 : count), bits);
        value = T(bits);
        return read && count <= 64;
    }
    bool ReadBits(unsigned count, uint64_t& value);
    bool ReadRBSPByteAligned(uint8_t& byte);
    bool ReadUnsignedExpGolombCode(uint64_t& value);
    bool ReadSignedExpGolombCode(int64_t& value);
    // True while payload bits remain before the unit's rbsp_stop_one_bit;
    // `bitsLeft` is what the caller counts as left (0: none).
    bool more_rbsp_data(uint64_t bitsLeft);
    bool byte_alignment();

    bool ParseAccessUnitDelimiter();
    bool ProcessActiveParameterSets();

    // Parameter sets: the hvcC record's of that id first, else those sent in
    // band; null with HRDE 4 when neither has it.
    hevc_seq_parameter_set_data* GetSPS(uint64_t id);
    hevc_pic_parameter_set_data* GetPPS(uint64_t id);
    // Those sent in band only, without a finding.
    hevc_vid_parameter_set_data* FindVidParamSet(uint64_t id) const;
    hevc_seq_parameter_set_data* FindSeqParamSet(uint64_t id) const;
    hevc_pic_parameter_set_data* FindPicParamSet(uint64_t id) const;

    bool ProcessIRAPSlice();
    bool ProcessNonIRAPSlice();

    // The parameter set NAL unit of `nalUnitLength` bytes at the reader's
    // byte position (its header). True: `out` holds the set and the reader
    // stands after the unit. False: `out` is unchanged and the reader is
    // back on the header.
    bool ParseVidParameterSet(hevc_vid_parameter_set_data& out, uint8_t nalUnitType, uint64_t nalUnitLength);
    bool ParseSeqParameterSet(hevc_seq_parameter_set_data& out, uint8_t nalUnitType, uint64_t nalUnitLength);
    bool ParsePicParameterSet(hevc_pic_parameter_set_data& out, uint8_t nalUnitType, uint64_t nalUnitLength);
    bool ParseProfileTierLevel(hevc_profile_tier_level& ptl, uint8_t maxNumSubLayersMinus1, ParamSetType type);
    bool SetProfileLevel(uint8_t profileIdc, uint8_t levelIdc);
    // st_ref_pic_set(stRpsIdx) into `set`, predicted from the sets of `sps`
    // read before it; a slice reads its own set with stRpsIdx equal to
    // num_short_term_ref_pic_sets.
    bool ParseShortTermRefPicSet(const hevc_seq_parameter_set_data& sps, uint64_t stRpsIdx,
                                 uint64_t num_short_term_ref_pic_sets, hevc_short_term_ref_pic_set& set);
    // The lists of an inter-predicted set from its reference set (H.265 7.4.8).
    static void ComputeStRpsValues(const hevc_short_term_ref_pic_set& reference, hevc_short_term_ref_pic_set& set,
                                   int64_t deltaRps);
    bool ParseScalingList(hevc_scaling_list_data& list);
    static void ComputeSpsDerivedParameters(hevc_seq_parameter_set_data& sps);
    bool ParseVuiParameters(hevc_vui_parameters& vui, uint8_t sps_max_sub_layers_minus1);
    bool ParseHrdParameters(hevc_hrd_parameters& hrd, uint8_t commonInfPresentFlag, uint64_t maxNumSubLayersMinus1,
                            ParamSetType type);
    bool ParseSubLayerHrdParameters(hevc_sub_layer_hrd_parameters& sub, uint8_t sub_pic_hrd_params_present_flag,
                                    uint64_t count);

    // The CFF rules that need a whole parameter set.
    void CheckVidParams(hevc_vid_parameter_set_data& vps);
    void CheckSeqParams(hevc_seq_parameter_set_data& sps);
    // The cropped picture size against the sample entry, and the media
    // profile; false when the track or its sample entry is not found or the
    // profile is PD.
    bool CheckFrameSize(hevc_seq_parameter_set_data& sps);

    bool ParseSliceSegmentHeader();
    bool ParsePredictionWeightTable(const hevc_seq_parameter_set_data& sps);
    // The SEI NAL unit at the reader's byte position (its header). The
    // messages read are appended to `messages` when it is given.
    bool ParseSeiMessages(std::vector<hevc_sei_message_data*>* messages, uint8_t nalUnitType,
                          uint64_t nalUnitLength);
    bool ProcessBufferingPeriod();
    bool ProcessPicTiming();

    // The HRD model for the access unit just walked.
    bool SimulateHRD();
    void UpdatePicOrderCntVal(const hevc_seq_parameter_set_data& sps, bool noRaslOutputFlag);
    bool UpdateMinMaxPicOrderCntVal(HRDState& s, const hevc_seq_parameter_set_data& sps);
    struct BitRateAndCpbSize {
        uint64_t m_BitRate = 0;  // bits per second
        uint64_t m_CpbSize = 0;  // bits
    };
    BitRateAndCpbSize ComputeBitRateAndCPBSize(const hevc_hrd_parameters& hrd, uint8_t SchedSelIdx, bool subPicHrd,
                                               bool nalHrd, uint32_t maxBR, uint32_t maxCPB);
    bool UpdateCPBRemovalDelay(const hevc_hrd_parameters& hrd, HRDState& s);
    bool CalcCPBTimes(const hevc_hrd_parameters& hrd, HRDState& s, bool subPicHrdFlag, uint8_t SchedSelIdx,
                      bool nalHrd, const Fraction& clockTick);
    bool CalcCPBArrivalTime(HRDState& s, uint8_t SchedSelIdx, bool subPicHrdFlag, bool nalHrd);

    // The bitstream conformance tests of H.265 C.4, one per item.
    bool TestBitstreamConformance1(HRDState& s, uint8_t SchedSelIdx, bool hasBufferingPeriod);
    bool TestBitstreamConformance2(HRDState& s);
    bool TestBitstreamConformance3(HRDState& s);
    bool TestBitstreamConformance4(HRDState& s, bool);
    bool TestBitstreamConformance5(HRDState& s, const hevc_seq_parameter_set_data& sps,
                                   const hevc_pic_parameter_set_data& pps, bool subPicHrd);
    bool TestBitstreamConformance6(HRDState& s);
    bool TestBitstreamConformance7(HRDState& s);
    bool TestBitstreamConformance8(HRDState& s, bool noRaslOutputFlag);
    bool TestBitstreamConformance9(HRDState& s);
    bool TestBitstreamConformance10(HRDState& s, bool subPicCpbParams, const Fraction& clockSubTick);

    // The profile (A.3) and the tier and level (A.4) tests.
    bool TestProfileConformance(const hevc_seq_parameter_set_data& sps, const hevc_pic_parameter_set_data& pps);
    bool TestTierLevelConformance(HRDState& state, const hevc_seq_parameter_set_data& sps,
                                  const hevc_pic_parameter_set_data& pps, bool subPicHrd);
    static bool ComputeTileSize(std::vector<uint64_t>& sizes, const hevc_pic_parameter_set_data& pps,
                                const hevc_seq_parameter_set_data& sps, bool columns);
    static int8_t GetLimitsIndex(HEVCLevel level, bool highTier);

    BitReader* m_BitReader;
    HEVCDecoderConfigurationRecord* m_ConfigRecord;  // not owned, may be null
    Parsable* m_ErrorSink;
    uint64_t m_FileOffsetBase;
    std::string m_OutputDirectory;

    int32_t m_FirstPictureType = -1;
    int32_t m_VclNalUnitType = -1;
    uint32_t m_NalUnitType = 0;
    uint16_t m_NuhLayerId = 0;
    uint8_t m_TemporalId = 0;
    // TemporalId of the latest slice segment: the current picture's.
    uint8_t m_VclTemporalId = 0;
    uint32_t m_AudPicType = 0;
    uint32_t m_SampleSize = 0;
    uint32_t m_NalUnitLength = 0;
    uint64_t m_ActiveSpsId = ~uint64_t(0);
    uint64_t m_ActivePpsId = ~uint64_t(0);
    uint64_t m_AccessUnitIndex = ~uint64_t(0);
    uint32_t m_SliceCount = 0;
    uint64_t m_AccessUnitBits = 0;
    bool m_EndOfSequenceSeen = false;
    bool m_EndOfBitstreamSeen = false;
    bool m_AuFollowsEndOfSequence = false;
    std::map<uint64_t, hevc_vid_parameter_set_data*> m_VidParamSets;  // owned
    std::map<uint64_t, hevc_seq_parameter_set_data*> m_SeqParamSets;  // owned
    std::map<uint64_t, hevc_pic_parameter_set_data*> m_PicParamSets;  // owned

    struct ActiveParameterSets {
        uint8_t active_video_parameter_set_id = 0;
        uint8_t self_contained_cvs_flag = 0;
        uint8_t no_parameter_set_update_flag = 0;
        uint64_t num_sps_ids_minus1 = 0;
        uint64_t active_seq_parameter_set_id = 0;
    } m_ActiveParameterSets;

    hevc_slice_segment_header m_SliceHeader = {};
    hevc_buffering_period m_BufferingPeriod = {};
    hevc_pic_timing m_PicTiming = {};

    HRDState m_HrdStates[32];
    // The schedules that the model has simulated so far: those whose states
    // may hold anything.
    uint64_t m_HrdStatesUsed = 0;
    uint32_t m_HighestTid = 0;
    bool m_HrdNoticeGiven = false;
    HEVCProfile m_Profile = PROFILE_INVALID;
    HEVCLevel m_Level = LEVEL_UNDEFINED;
    // The model has simulated its first access unit: the first one that
    // carries the buffering period in force and is an IRAP picture, which
    // plays the part of access unit 0 for the equations of Annex C.
    bool m_HrdStarted = false;
    uint64_t m_HrdFirstIndex = 0;
    // Why the model has not started yet has been said.
    bool m_HrdStartRefused = false;
    // The model of the track has stopped for good: the room of the run's
    // models has ended, or it would have kept more memory than a model may.
    bool m_HrdStopped = false;
    // An access unit is being simulated: the findings raised are the model's.
    bool m_InHrdModel = false;
    // The decoding units' removal delay increments added up so far, a count
    // of work that the tests hold to the units listed.
    uint64_t m_DuIncrementsSummed = 0;
    uint64_t m_MaxPicOrderCntLsb = 0;
    uint64_t m_PrevPicOrderCntLsb = 0;
    int64_t m_PrevPicOrderCntMsb = 0;
    uint64_t m_PrevTid0PicOrderCntLsb = 0;
    int64_t m_PrevTid0PicOrderCntMsb = 0;
    int64_t m_PrevTid0PicOrderCntVal = 0;
    // PicOrderCntVal of the current picture and of its prevTid0Pic.
    int64_t m_PicOrderCntVal = 0;
    int64_t m_PicOrderCntValOfPrevTid0 = 0;

    // The capacity that a series file keeps for its lines once they are
    // written: an access unit that held more gives it back, so that the
    // lines of one access unit whose arrival emptied a CPB of thousands of
    // access units are not held to the end of the track.
    static constexpr size_t TRACE_LINES_KEPT = size_t(64) << 10;
    // What the lines of the series files hold in memory, as the heap holds
    // them: counted within what the model keeps (HrdRoom::HeldBytes).
    uint64_t HeldTraceBytes() const { return m_TraceLinesHeld; }

private:
    // Starts the RBSP reads of the NAL unit of `size` bytes at `unit`
    // (header first), at `fileOffset` in the reader's file.
    void BeginNalUnit(const uint8_t* unit, uint64_t size, uint64_t fileOffset);
    // The parameter set or SEI NAL unit at the reader's position (`start`,
    // in bits), cut to what the file holds, through its header and its
    // rules; false without a record (HEVC 2) or with a header refused.
    bool BeginParameterSet(uint64_t nalUnitLength, uint8_t nalUnitType, uint64_t& start);
    void EndParameterSet(uint64_t start, uint64_t nalUnitLength);
    // A unit that cannot be read: the reader back on its header.
    bool ParameterSetFailed(uint64_t start);
    // A read has failed, or reached an emulation prevention byte followed
    // by a byte above 3 (reported once, HEVC 4).
    bool RbspFailed();
    // The offsets of findings: of the byte holding the RBSP cursor, and of
    // the reader (after the NAL unit walked last).
    uint64_t Position() const { return m_FileOffsetBase + m_Rbsp.FilePosition(); }
    uint64_t ReaderPosition() const;
    // Raises a finding through the sink, its detail the HEVC message text.
    void Report(uint32_t source, uint32_t id, Severity severity, uint64_t offset, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    // Reports an unread value out of its range and fails the read.
    bool OutOfRange(uint32_t source, uint32_t id, const char* format, uint64_t value);
    // Stores a parsed in-band set under its identifier, replacing the older one.
    template <class Set>
    static void Store(std::map<uint64_t, Set*>& sets, uint64_t id, Set* set);
    // The sample's NAL units; false when a dispatched unit needs no more.
    void DispatchNalUnit(const uint8_t* unit, uint64_t size, uint64_t offset, bool& delimiterFound,
                         bool& sliceFound, bool dataBefore);
    // The short-term reference picture set in force for the latest slice:
    // the SPS's set that the slice names, or the slice's own; null when the
    // slice names one the SPS does not have.
    const hevc_short_term_ref_pic_set* RpsInUse(const hevc_seq_parameter_set_data& sps) const;

    // The HRD model: the steps of one access unit for one SchedSelIdx.
    void SimulateSchedSelIdx(HRDState& s, uint8_t i, const hevc_seq_parameter_set_data& sps,
                             const hevc_pic_parameter_set_data& pps, const hevc_hrd_parameters& hrd, bool nalHrd,
                             bool vclHrd, bool hasBp, bool first, bool noRaslOutputFlag, bool subPicCpbParams,
                             const Fraction& clockTick, const Fraction& clockSubTick, uint32_t maxBR,
                             uint32_t maxCPB);
    // Removes from the CPB what leaves it while the current access unit
    // arrives, noting the fullness just before each removal.
    void RemoveFromCpb(HRDState& s, uint8_t i, const Fraction& until, bool inclusive);
    void NotePeak(HRDState& s, const Fraction& time, const Fraction& fullness);
    // C.4 item 8's pictures at the current access unit's removal time.
    void UpdatePicturesAwaitingOutput(HRDState& s);
    // The limits row of the current level and the SPS's tier; -1 for none.
    int8_t LimitsRow(const hevc_seq_parameter_set_data& sps) const;
    // Once-only level tests: true the first time in the process.
    static bool FirstTime(unsigned test);
    // Conformance items: true while the item has reported fewer than 10 times.
    static bool BelowReportLimit(unsigned item);

    // The CPB trace files of each SchedSelIdx, kept open for the track: the
    // lines of the access unit under way wait for WriteTraces, which writes
    // those of its first `count` SchedSelIdx once it has been simulated (the
    // model's first also makes the scripts and the limits of each,
    // `maxCpbSize` the level's), or stops the traces of the track where the
    // room of the run's traces ends.
    bool Tracing() const;
    void TraceLine(uint8_t i, const Fraction& time, const Fraction& fullness, uint64_t count, uint64_t index,
                   const char* event);
    void TraceAccessUnit(uint8_t i, const HRDState& s);
    void WriteTraces(uint64_t count, bool first, uint64_t maxCpbSize);
    std::string TracePath(const char* baseName, uint8_t i, const char* extension) const;

    // A series file of a SchedSelIdx, the lines of the access unit under
    // way that wait for it, and the bytes it held when that access unit
    // began.
    struct TraceSeries {
        OutputFile m_File;
        std::string m_Lines;
        uint64_t m_Bytes = 0;
    };
    // Counts the line just added to `series`, whose text held `before` in
    // memory: lines that would take the model past the memory it may keep
    // stop the traces of the track.
    void HoldTraceLine(const TraceSeries& series, uint64_t before);
    // Gives back the memory of the lines of `series`.
    void ReleaseTraceLines(TraceSeries& series);
    // Stops the traces of the track before the access unit under way, with
    // its finding (`past`: what its lines would take past its room).
    void StopTraces(uint64_t count, const std::string& past, uint64_t bytes);

    RbspReader m_Rbsp;
    bool m_InvalidEscapeReported = false;
    // The current NAL unit's first byte, its size and its file offset.
    const uint8_t* m_Unit = nullptr;
    uint64_t m_UnitSize = 0;
    uint64_t m_UnitOffset = 0;
    TraceSeries m_TimeSeries[32];
    TraceSeries m_DecodingSeries[32];
    // What the lines of the series files hold in memory, and what they may
    // hold while the access unit under way is simulated: the memory a model
    // keeps, less what its SchedSelIdx keep in their CPBs and for their
    // output at its start.
    uint64_t m_TraceLinesHeld = 0;
    uint64_t m_TraceLinesRoom = 0;
    // Whether the files of a SchedSelIdx were made.
    bool m_TracesStarted[32] = {};
    // The room of the run's traces has ended those of the track.
    bool m_TracesStopped = false;
};
