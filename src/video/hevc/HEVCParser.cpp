// The HEVC stream parser: the walk of a sample's NAL units with their header
// and order rules, the RBSP reading services, the access unit delimiter and
// the active parameter sets message, the parameter-set look-ups and the
// name tables.

#include "video/hevc/HEVCParser.h"

#include <algorithm>
#include <cstdarg>

#include "core/BitReader.h"
#include "core/Parsable.h"
#include "core/Utilities.h"
#include "video/HEVCError.h"
#include "video/LengthPrefixedNalUnits.h"
#include "video/ParameterSetLookup.h"
#include "video/SyntaxFields.h"
#include "video/hevc/HEVCDecoderConfigurationRecord.h"

namespace {

// Tags that Report takes as the source of a finding. In this code HEVC goes with sample, NAL unit
// and syntax findings, and HRDE with the order of units and references to unknown parameter sets.
const uint32_t HEVC = fourCC('H', 'E', 'V', 'C');
const uint32_t HRDE = fourCC('H', 'R', 'D', 'E');

const uint64_t NAL_UNIT_HEADER_BYTES = 2;

// In H.265 these are types 0 to 9. The reserved types 10 to 15 fall outside both slice tests and
// reach the default branch of DispatchNalUnit.
bool IsNonIrapSlice(uint32_t type)
{
    return type <= HEVCParser::RASL_R;
}

// In H.265 these are types 16 (BLA_W_LP) to 21 (CRA_NUT). The reserved IRAP types 22 and 23 are
// left out, so they do not count as slice data.
bool IsIrapSlice(uint32_t type)
{
    return type >= HEVCParser::BLA_W_LP && type <= HEVCParser::CRA_NUT;
}

}  // namespace

const Fraction HEVCParser::m_fR(1, 300);

// One record for the whole process, built on first use and shared by every parser. A second run in
// the same process starts clean only after ResetProcessReports.
HEVCParser::ProcessReports& HEVCParser::Reports()
{
    static ProcessReports reports;
    return reports;
}

void HEVCParser::ResetProcessReports()
{
    Reports() = ProcessReports();
}

// The reader, record and sink stay the caller's: the destructor does not delete them, so they must
// outlive the parser. The record may be null, in which case ParseFragmentData reports it and
// refuses the sample.
HEVCParser::HEVCParser(BitReader* reader, HEVCDecoderConfigurationRecord* record, Parsable* errorSink,
                       uint64_t fileOffsetBase, std::string outputDirectory)
    : m_BitReader(reader),
      m_ConfigRecord(record),
      m_ErrorSink(errorSink),
      m_FileOffsetBase(fileOffsetBase),
      m_OutputDirectory(std::move(outputDirectory))
{
    m_BufferingPeriod.m_AccessUnitIndex = ~uint64_t(0);
    // All ones stands for "no message yet", as in the buffering period.
    m_PicTiming.m_AccessUnitIndex = ~uint64_t(0);
}

// The three maps own their sets, which Store put there. Sets found through the configuration
// record are not in these maps and are not deleted here.
HEVCParser::~HEVCParser()
{
    for (auto& entry : m_SeqParamSets)
        delete entry.second;
    for (auto& entry : m_PicParamSets)
        delete entry.second;
    for (auto& entry : m_VidParamSets)
        delete entry.second;
    // Trace files that Finish has not made whole (a walk that a failure of
    // the run cut short) go with the run's other unfinished outputs.
}

void HEVCParser::Reset(bool /*startAfresh*/)
{
    // Everything else, the checking state included, carries over from one
    // movie fragment to the next.
    m_NalUnitLength = 0;
}

void HEVCParser::Report(uint32_t source, uint32_t id, Severity severity, uint64_t offset, const char* format, ...)
{
    // The sink is asked first with an Error that has no text, so the arguments are formatted only
    // for a finding that will really be made. m_InHrdModel tells FindingToMake whether the HRD
    // simulation is the caller.
    if (!FindingToMake(m_ErrorSink, Error(source, id, severity, offset, nullptr), m_InHrdModel))
        return;
    va_list args;
    va_start(args, format);
    const HEVCError text = HEVCError::FromArgs(m_BitReader, format, args);
    va_end(args);
    // The text goes in as an argument: a percent sign in it stays as it is.
    m_ErrorSink->AddError(Error(source, id, severity, offset, "%s", text.Text().c_str()));
}

// The result is false in every case, so a parse step can report and give up in one return
// statement. The format must hold exactly one conversion, for an unsigned long long.
bool HEVCParser::OutOfRange(uint32_t source, uint32_t id, const char* format, uint64_t value)
{
    Report(source, id, SEVERITY_ERROR, Position(), format, static_cast<unsigned long long>(value));
    return false;
}

// Reader positions count from the start of the reader's buffer. Reports need file offsets, hence
// the base; m_UnitOffset is reader-relative too and gets the same addition.
uint64_t HEVCParser::ReaderPosition() const
{
    return m_FileOffsetBase + m_BitReader->BytePosition();
}

// Walks one sample, which is one access unit: each NAL unit is dispatched and its bits counted,
// then missing parts are reported and the HRD simulation runs once. Only a missing configuration
// record gives false; stream errors are reported and the result stays true.
bool HEVCParser::ParseFragmentData(uint32_t sampleSize, TrackFragmentBox* /*traf*/, uint32_t /*sampleIndex*/)
{
    const uint64_t start = m_BitReader->BytePosition();
    const uint64_t sampleOffset = m_FileOffsetBase + start;
    m_SliceCount = 0;
    m_SampleSize = sampleSize;
    // Without the record the size of the length fields is unknown, so the units cannot be split.
    // The return comes before the access unit index goes up, so such a sample is not counted.
    if (!m_ConfigRecord) {
        Report(HEVC, 2, SEVERITY_ERROR, sampleOffset, "HEVCDecoderConfigurationRecord is missing.");
        return false;
    }
    ++m_AccessUnitIndex;

    // The sample as it lies in the track file, never past the file's end: a
    // sample the file cuts short is walked as far as it goes.
    const uint64_t fileSize = m_BitReader->BufferSize();
    // With a file of 1000 bytes, a start of 900 and a sample of 300, 100 bytes are available. The
    // test on start keeps the unsigned subtraction from wrapping when the sample begins at or past
    // the file's end.
    const uint64_t available = start < fileSize ? std::min<uint64_t>(sampleSize, fileSize - start) : 0;
    const uint8_t* sample = m_BitReader->GetBuffer(start, available);
    if (available < sampleSize)
        Report(HEVC, 1, SEVERITY_ERROR, sampleOffset,
               "The sample of %u bytes is cut by the end of the file after %llu bytes", sampleSize,
               static_cast<unsigned long long>(available));

    bool delimiterFound = false;
    bool sliceFound = false;
    // The walk gets both the bytes at hand and the declared size. The record stores the length
    // field size less one, so a stored 3 means 4-byte length fields.
    LengthPrefixedNalUnits units(sample, available, sampleSize, m_ConfigRecord->m_LengthSizeMinusOne + 1u, start);
    NalUnitSpan unit;
    while (units.Next(unit)) {
        m_NalUnitLength = unit.m_Length;
        // Counted to the declared end of the sample, not to the end of the file, because both the
        // message and the bit count below refer to the sample as declared.
        const uint64_t leftInSample = start + sampleSize - unit.m_Offset;
        if (unit.m_Cut)
            Report(HEVC, 1, SEVERITY_ERROR, m_FileOffsetBase + unit.m_LengthFieldOffset,
                   "NAL unit length %u runs past the end of the sample (%llu bytes left)", unit.m_Length,
                   static_cast<unsigned long long>(leftInSample));
        // The last argument is evaluated before this unit's bits are added, so it is false for the
        // first unit of the sample and true once any earlier unit had a length above 0.
        DispatchNalUnit(unit.m_Data, unit.m_Size, unit.m_Offset, delimiterFound, sliceFound, m_AccessUnitBits != 0);
        // A unit counts with its length, dispatched or not; one whose length
        // runs past the sample with the bytes the sample holds of it.
        m_AccessUnitBits += 8 * std::min<uint64_t>(unit.m_Length, leftInSample);
        // Parsing parameter sets and SEI moves the reader, so it is put at the end of the unit
        // whatever the branch did. The minimum keeps it inside the file.
        m_BitReader->SetBitPosition(std::min(unit.m_Offset + unit.m_Size, fileSize) * 8);
    }
    // When the file cuts the sample short, a cut length field merely follows from that, and the
    // cut was already reported above. Only a sample that is wholly present gets this finding.
    if (units.StopReason() == LengthPrefixedNalUnits::LENGTH_FIELD_CUT && available == sampleSize)
        Report(HEVC, 1, SEVERITY_ERROR, m_FileOffsetBase + units.FilePosition(),
               "NAL unit length field of %u bytes runs past the end of the sample (%llu bytes left)",
               m_ConfigRecord->m_LengthSizeMinusOne + 1u,
               static_cast<unsigned long long>(start + sampleSize - units.FilePosition()));

    const unsigned long long index = static_cast<unsigned long long>(m_AccessUnitIndex);
    if (!delimiterFound)
        Report(HEVC, 15, SEVERITY_ERROR, sampleOffset, "Access Unit Delimiter NAL not found (current AU #%llu)",
               index);
    if (!sliceFound)
        Report(HEVC, 15, SEVERITY_ERROR, sampleOffset, "Slice Data not found (current AU #%llu)", index);
    // One sample is one access unit, simulated once with all its bits.
    if (m_AccessUnitBits != 0) {
        // Raised only around the simulation, so that Report can tell model findings from parse
        // findings. It must drop again before the next sample is parsed.
        m_InHrdModel = true;
        SimulateHRD();
        m_InHrdModel = false;
        // Back to zero for the next sample. A leftover count would make its first unit look as if
        // data came before it, and would add to its simulated size.
        m_AccessUnitBits = 0;
    }
    return true;
}

// Routes one unit by its type. A unit with a bad header is dropped here without touching the two
// flags, though the caller still counts its bits.
void HEVCParser::DispatchNalUnit(const uint8_t* unit, uint64_t size, uint64_t offset, bool& delimiterFound,
                                 bool& sliceFound, bool dataBefore)
{
    BeginNalUnit(unit, size, offset);
    if (!ReadNALUnitHeader())
        return;
    const uint32_t type = m_NalUnitType;
    if (IsNonIrapSlice(type)) {
        // Type and temporal ID of the latest slice are kept apart from m_NalUnitType and
        // m_TemporalId, which the header of the next unit overwrites. They are set before the
        // slice is processed.
        m_VclNalUnitType = int32_t(type);
        m_VclTemporalId = m_TemporalId;
        if (m_EndOfSequenceSeen || m_EndOfBitstreamSeen)
            Report(HRDE, 3, SEVERITY_ERROR, Position(), "Non-IRAP picture found after %s NAL: %s",
                   m_EndOfSequenceSeen ? "End of Stream" : "End of Bitstream", NALUnitTypeString(type));
        ++m_SliceCount;
        ProcessNonIRAPSlice();
        sliceFound = true;
        return;
    }
    if (IsIrapSlice(type)) {
        m_VclNalUnitType = int32_t(type);
        m_VclTemporalId = m_TemporalId;
        // An IRAP picture may follow an end of sequence or of bitstream, so it ends both states. A
        // non-IRAP slice leaves them set, so each further one is reported until an IRAP slice
        // comes.
        m_EndOfSequenceSeen = false;
        m_EndOfBitstreamSeen = false;
        ++m_SliceCount;
        ProcessIRAPSlice();
        sliceFound = true;
        return;
    }
    switch (type) {
    case VPS_NUT: {
        // The reader goes back to the first byte of the unit, header included, since the parse
        // gets the size of the whole unit.
        m_BitReader->SetBitPosition(offset * 8);
        // The parentheses matter: they zero the plain fields, which is what makes an element
        // absent from the stream read as 0.
        hevc_vid_parameter_set_data* vps = new hevc_vid_parameter_set_data();
        // Only a set that parsed completely is stored. After a failed parse, an earlier set with
        // the same id stays in use.
        if (ParseVidParameterSet(*vps, uint8_t(type), size))
            Store(m_VidParamSets, vps->vps_video_parameter_set_id, vps);
        else
            delete vps;
        break;
    }
    case SPS_NUT: {
        m_BitReader->SetBitPosition(offset * 8);
        hevc_seq_parameter_set_data* sps = new hevc_seq_parameter_set_data();
        if (ParseSeqParameterSet(*sps, uint8_t(type), size)) {
            Store(m_SeqParamSets, sps->sps_seq_parameter_set_id, sps);
            // The pointer is still good after Store, since the map keeps this very object.
            CheckFrameSize(*sps);
        } else {
            delete sps;
        }
        break;
    }
    case PPS_NUT: {
        m_BitReader->SetBitPosition(offset * 8);
        hevc_pic_parameter_set_data* pps = new hevc_pic_parameter_set_data();
        if (ParsePicParameterSet(*pps, uint8_t(type), size))
            Store(m_PicParamSets, pps->pps_pic_parameter_set_id, pps);
        else
            delete pps;
        break;
    }
    case AUD_NUT:
        // Noted at the delimiter because the IRAP slice that follows in the same access unit
        // clears m_EndOfSequenceSeen.
        m_AuFollowsEndOfSequence = m_EndOfSequenceSeen;
        // The delimiter starts the access unit: one after other units of the
        // sample means the sample holds more than one access unit.
        if (dataBefore)
            Report(HRDE, 3, SEVERITY_ERROR, Position(),
                   "Access unit delimiter is not the first NAL unit of the access unit (current AU #%llu)",
                   static_cast<unsigned long long>(m_AccessUnitIndex));
        ParseAccessUnitDelimiter();
        // Set whatever the parse returned: a damaged delimiter still counts as present, so it is
        // not reported as missing as well.
        delimiterFound = true;
        break;
    case EOS_NUT:
        m_EndOfSequenceSeen = true;
        break;
    case EOB_NUT:
        m_EndOfBitstreamSeen = true;
        break;
    case PREFIX_SEI_NUT:
    case SUFFIX_SEI_NUT:
        m_BitReader->SetBitPosition(offset * 8);
        ParseSeiMessages(nullptr, uint8_t(type), size);
        break;
    default:
        break;
    }
}

template <class Set>
void HEVCParser::Store(std::map<uint64_t, Set*>& sets, uint64_t id, Set* set)
{
    Set*& slot = sets[id];
    delete slot;
    slot = set;
}

void HEVCParser::BeginNalUnit(const uint8_t* unit, uint64_t size, uint64_t fileOffset)
{
    m_Unit = unit;
    // A null unit counts as empty, so ReadNALUnitHeader reports it as too short and never reads
    // through the pointer.
    m_UnitSize = unit ? size : 0;
    m_UnitOffset = fileOffset;
    // An empty reader takes the place of the previous unit's until the header has been read, so no
    // bits of the old unit can be read by mistake.
    m_Rbsp = RbspReader();
    m_InvalidEscapeReported = false;
}

bool HEVCParser::ReadNALUnitHeader()
{
    const uint64_t afterHeader = m_FileOffsetBase + m_UnitOffset + NAL_UNIT_HEADER_BYTES;
    if (m_UnitSize < NAL_UNIT_HEADER_BYTES) {
        Report(HEVC, 3, SEVERITY_ERROR, m_FileOffsetBase + m_UnitOffset,
               "NAL unit of %llu bytes: no NAL unit header", static_cast<unsigned long long>(m_UnitSize));
        return false;
    }
    // One forbidden zero bit, six bits of type, six of layer ID and three of temporal ID plus 1.
    // The bytes 0x40 0x01 give 0x4001: type 32 (a VPS), layer 0, temporal ID 0.
    const unsigned header = (unsigned(m_Unit[0]) << 8) | m_Unit[1];
    if (header & 0x8000) {
        Report(HEVC, 3, SEVERITY_ERROR, afterHeader, "Forbidden zero bit detected.");
        return false;
    }
    // H.265 forbids 0 in this field, which holds the temporal ID plus 1. Refusing it also keeps
    // the subtraction below from wrapping to 255.
    if ((header & 7) == 0) {
        Report(HEVC, 3, SEVERITY_ERROR, afterHeader, "Temporal ID equal 0.");
        return false;
    }
    m_NalUnitType = (header >> 9) & 0x3F;
    m_NuhLayerId = uint16_t((header >> 3) & 0x3F);
    m_TemporalId = uint8_t((header & 7) - 1);
    // The payload starts after the header, which takes no part in
    // emulation prevention.
    m_Rbsp = RbspReader(m_Unit + NAL_UNIT_HEADER_BYTES, m_UnitSize - NAL_UNIT_HEADER_BYTES,
                        m_UnitOffset + NAL_UNIT_HEADER_BYTES);
    return true;
}

// Checks the header fields of the current unit against what the caller expects. It works on the
// members set by ReadNALUnitHeader, so that must have succeeded first. The first rule broken is
// reported and ends the check.
bool HEVCParser::CheckNALUnitHeader(NALUnitType expected, uint16_t nuhLayerId, uint8_t auTemporalId)
{
    if (m_NalUnitType != uint32_t(expected)) {
        Report(HEVC, 3, SEVERITY_WARNING, Position(), "NAL unit type incorrect. Expected %d, found %d", int(expected),
               int(m_NalUnitType));
        return false;
    }
    if (nuhLayerId != 0) {
        Report(HEVC, 3, SEVERITY_ERROR, Position(), "Layer ID not 0.");
        return false;
    }
    bool valid = true;
    switch (m_NalUnitType) {
    case VPS_NUT:
    case SPS_NUT:
        // H.265 puts a VPS or SPS at temporal ID 0 and in an access unit of temporal ID 0, so both
        // values are tested.
        valid = auTemporalId == 0 && m_TemporalId == 0;
        break;
    case AUD_NUT:
    case FD_NUT:
        valid = m_TemporalId == auTemporalId;
        break;
    case EOS_NUT:
    case EOB_NUT:
        valid = m_TemporalId == 0;
        break;
    default:
        // Other units may lie at or above the access unit's temporal ID but not below: in an
        // access unit of temporal ID 1, a unit of 0 is refused and one of 2 passes.
        valid = m_TemporalId >= auTemporalId;
        break;
    }
    if (!valid) {
        Report(HEVC, 3, SEVERITY_ERROR, Position(), "Temporal ID not valid.");
        return false;
    }
    return true;
}

// True once nothing more may be read, for one of two reasons. A unit that simply ran out fails
// quietly. An escape 0x000003 followed by a byte that H.265 does not allow there is also reported,
// once per unit, however often the readers ask.
bool HEVCParser::RbspFailed()
{
    if (m_Rbsp.Failed())
        return true;
    uint8_t byte = 0;
    uint64_t at = 0;
    if (!m_Rbsp.InvalidEscapeReached(byte, at))
        return false;
    if (!m_InvalidEscapeReported) {
        m_InvalidEscapeReported = true;
        Report(HEVC, 4, SEVERITY_ERROR, m_FileOffsetBase + at + 1, " found invalid sequence: 0x000003%02x.",
               unsigned(byte));
    }
    return true;
}

// The base of the fixed-length reads. The state is tested before and after: a failed unit stays
// failed, and a read that crosses the end or a bad escape is thrown away whole, with value left at
// 0.
bool HEVCParser::ReadBits(unsigned count, uint64_t& value)
{
    value = 0;
    if (RbspFailed())
        return false;
    value = m_Rbsp.Read(count);
    if (!RbspFailed())
        return true;
    value = 0;
    return false;
}

bool HEVCParser::ReadRBSPBit(uint8_t& bit)
{
    uint64_t value = 0;
    const bool read = ReadBits(1, value);
    bit = uint8_t(value);
    return read;
}

// Does not align by itself: it takes the next eight bits from wherever the reader stands, so the
// caller must already be on a byte boundary.
bool HEVCParser::ReadRBSPByteAligned(uint8_t& byte)
{
    uint64_t value = 0;
    const bool read = ReadBits(8, value);
    byte = uint8_t(value);
    return read;
}

// Reads a ue(v): n zero bits, a one, then n more bits, for a value of 2^n - 1 plus those bits. So
// 00101 gives 3 + 1 = 4. On failure value is 0.
bool HEVCParser::ReadUnsignedExpGolombCode(uint64_t& value)
{
    value = 0;
    if (RbspFailed())
        return false;
    value = m_Rbsp.ReadUE();
    if (!RbspFailed())
        return true;
    // A code cut by the unit's end fails quietly; one too long for the 32
    // bits that every ue(v) of H.265 fits in is a damaged stream.
    if (m_Rbsp.LongCodeZeros() != 0 && m_Rbsp.Failed())
        Report(HEVC, 1, SEVERITY_WARNING, Position(), "Unable to read Exp-Golomb code. Found %d leading zeroes.",
               int(std::min<uint64_t>(m_Rbsp.LongCodeZeros(), 0x7FFFFFFF)));
    value = 0;
    return false;
}

bool HEVCParser::ReadSignedExpGolombCode(int64_t& value)
{
    uint64_t k = 0;
    value = 0;
    if (!ReadUnsignedExpGolombCode(k))
        return false;
    // H.265 maps the codes 0, 1, 2, 3, 4 to 0, 1, -1, 2, -2.
    value = SignedExpGolomb(k);
    return true;
}

// A caller with no bits left in its own count gets false before the reader is asked, and so does
// one whose unit has already failed.
bool HEVCParser::more_rbsp_data(uint64_t bitsLeft)
{
    return bitsLeft != 0 && !RbspFailed() && m_Rbsp.MoreRbspData();
}

// Reads a one bit, then zero bits up to the next byte boundary. The first bit is required even
// when the reader is already aligned, and a whole byte 0x80 is then consumed.
bool HEVCParser::byte_alignment()
{
    uint64_t bit = 0;
    if (!ReadBits(1, bit) || bit != 1)
        return false;
    while (!m_Rbsp.ByteAligned())
        if (!ReadBits(1, bit) || bit != 0)
            return false;
    return true;
}

bool HEVCParser::ParseAccessUnitDelimiter()
{
    uint32_t picType = 0;
    // Three bits can hold 0 to 7, but only the values up to PIC_TYPE_BPI are defined. A larger one
    // leaves m_AudPicType as it was. The byte 0x50 reads as 010, type 2, then the stop bit and
    // four zeros.
    if (!ReadRBSPBits(picType, 3) || picType > PIC_TYPE_BPI)
        return false;
    m_AudPicType = picType;
    // rbsp_trailing_bits(): the stop bit, then zero bits to the byte's end.
    return byte_alignment();
}

// Reads the active parameter sets message from the current RBSP position. On failure
// m_ActiveParameterSets may be partly filled, but m_ActiveSpsId keeps its earlier value.
bool HEVCParser::ProcessActiveParameterSets()
{
    m_ActiveParameterSets = ActiveParameterSets();
    ActiveParameterSets& a = m_ActiveParameterSets;
    if (!ReadRBSPBits(a.active_video_parameter_set_id, 4) || !ReadRBSPBits(a.self_contained_cvs_flag, 1) ||
        !ReadRBSPBits(a.no_parameter_set_update_flag, 1) || !ReadUnsignedExpGolombCode(a.num_sps_ids_minus1))
        return false;
    // More than one SPS id is reported but does not stop the read: the first id is still taken as
    // the active one, and the further ids are not read.
    if (a.num_sps_ids_minus1 != 0)
        Report(HEVC, 20, SEVERITY_ERROR, Position(), "num_sps_ids_minus1 is not equal to 0");
    // H.265 limits SPS ids to 0 to 15.
    if (!ReadUnsignedExpGolombCode(a.active_seq_parameter_set_id) || a.active_seq_parameter_set_id > 15)
        return false;
    m_ActiveSpsId = a.active_seq_parameter_set_id;
    return true;
}

// The three Find functions look only at sets that came in the samples and report nothing when the
// id is unknown. GetSPS and GetPPS also take the configuration record into account and do report.
hevc_vid_parameter_set_data* HEVCParser::FindVidParamSet(uint64_t id) const
{
    return FindInBand(m_VidParamSets, id);
}

hevc_seq_parameter_set_data* HEVCParser::FindSeqParamSet(uint64_t id) const
{
    return FindInBand(m_SeqParamSets, id);
}

hevc_pic_parameter_set_data* HEVCParser::FindPicParamSet(uint64_t id) const
{
    return FindInBand(m_PicParamSets, id);
}

// Looks in the configuration record, if there is one, and among the in-band sets. The result is
// null, with a finding, when no set has the id, so callers must test it. The set stays with its
// owner and must not be deleted by the caller.
hevc_seq_parameter_set_data* HEVCParser::GetSPS(uint64_t id)
{
    hevc_seq_parameter_set_data* sps =
        RecordSetOrInBand(m_ConfigRecord ? m_ConfigRecord->FindSeqParamSet(int64_t(id)) : nullptr, m_SeqParamSets, id);
    if (!sps)
        Report(HRDE, 4, SEVERITY_ERROR, Position(), "Found unknown seq_parameter_set_id (%llu) reference.\n",
               static_cast<unsigned long long>(id));
    return sps;
}

hevc_pic_parameter_set_data* HEVCParser::GetPPS(uint64_t id)
{
    hevc_pic_parameter_set_data* pps =
        RecordSetOrInBand(m_ConfigRecord ? m_ConfigRecord->FindPicParamSet(int64_t(id)) : nullptr, m_PicParamSets, id);
    if (!pps)
        Report(HRDE, 4, SEVERITY_ERROR, Position(), "Found unknown pic_parameter_set_id (%llu) reference.\n",
               static_cast<unsigned long long>(id));
    return pps;
}

bool HEVCParser::ProcessIRAPSlice()
{
    ParseSliceSegmentHeader();
    // -1 means that no picture has been seen yet. The type is set after the slice header is
    // parsed, so during that parse the first picture still shows -1.
    if (m_FirstPictureType == -1)
        m_FirstPictureType = int32_t(m_NalUnitType);
    return true;
}

bool HEVCParser::ProcessNonIRAPSlice()
{
    ParseSliceSegmentHeader();
    // Decoding can start only at an IRAP picture, so a first picture of another kind is an error.
    // Setting the type here keeps the following slices from repeating the finding.
    if (m_FirstPictureType == -1) {
        m_FirstPictureType = int32_t(m_NalUnitType);
        Report(HEVC, 14, SEVERITY_ERROR, Position() - 1, "Non-IRAP picture found as first picture in fragment: %d",
               int(m_NalUnitType));
    }
    return true;
}

const char* HEVCParser::NALUnitTypeString(int64_t type)
{
    switch (type) {
    case TRAIL_N:
    case TRAIL_R: return "Coded slice segment of a non-TSA, non-STSA trailing picture";
    case TSA_N:
    case TSA_R: return "Coded slice segment of a TSA picture";
    case STSA_N:
    case STSA_R: return "Coded slice segment of an STSA picture";
    case RADL_N:
    case RADL_R: return "Coded slice segment of a RADL picture";
    case RASL_N:
    case RASL_R: return "Coded slice segment of a RASL picture";
    case BLA_W_LP:
    case BLA_W_RADL:
    case BLA_N_LP: return "Coded slice segment of a BLA picture";
    case IDR_W_RADL:
    case IDR_N_LP: return "Coded slice segment of an IDR picture";
    case CRA_NUT: return "Coded slice segment of a CRA picture";
    case VPS_NUT: return "Video parameter set";
    case SPS_NUT: return "Sequence parameter set";
    case PPS_NUT: return "Picture parameter set";
    case AUD_NUT: return "Access unit delimiter";
    case EOS_NUT: return "End of sequence";
    case EOB_NUT: return "End of bitstream";
    case FD_NUT: return "Filler data";
    case PREFIX_SEI_NUT: return "Prefix Supplemental enhancement information";
    case SUFFIX_SEI_NUT: return "Suffix Supplemental enhancement information";
    // Any other value that the 6-bit type field can hold is "Reserved"; a number outside 0 to 63
    // cannot come from a NAL unit header.
    default: return type >= 0 && type < 64 ? "Reserved" : "UNDEFINED";
    }
}

namespace {

// Payload types have wide gaps, such as 47 to 128, so each name is stored with its number and
// found by search, not by index.
struct SeiName {
    int64_t m_Type;
    const char* m_Name;
};

// clang-format off
constexpr SeiName SEI_NAMES[] = {
    {-1, "Unknown"},
    {0, "Buffering Period"},
    {1, "Pic Timing"},
    {2, "Pan Scan Rect"},
    {3, "Filler Payload"},
    {4, "User Data Registered"},
    {5, "User Data Unregistered"},
    {6, "Recovery Point"},
    {9, "Scene Info"},
    {15, "Picture Snapshot"},
    {16, "Progressive Refinement Segment Start"},
    {17, "Progressive Refinement Segment End"},
    {19, "Film Grain Characteristics"},
    {22, "Post Filter Hint"},
    {23, "Tone Mapping Info"},
    {45, "Frame Packing Arrangement"},
    {47, "Display Orientation"},
    {128, "Structure of Pictures Info"},
    {129, "Active Parameter Sets"},
    {130, "Decoding Unit Info"},
    {131, "Temporal Sub Layer Zero Index"},
    {132, "Decoded Picture Hash"},
    {133, "Scalable Nesting"},
    {134, "Region Refresh Info"},
    {135, "No Display"},
    {136, "Time Code"},
    {137, "Mastering Display Colour Volume"},
    {138, "Segmented Rect Frame Packing Arrangement"},
    {139, "Temporal Motion Constrained Tile Sets"},
    {140, "Chroma Resampling Filter Hint"},
    {141, "Knee Function Info"},
    {142, "Colour Remapping Info"},
    {143, "Deinterlaced Field Identification"},
    {160, "Layers Not Present"},
    {161, "Inter Layer Constrained Tile Sets"},
    {162, "BSP Nesting"},
    {163, "BSP Initial Arrival Time"},
    {164, "Sub Bitstream Property"},
    {165, "Alpha Channel Info"},
    {166, "Overlay Info"},
    {167, "Temporal MV Prediction Constraints"},
    {168, "Frame Field Info"},
    {176, "Three Dimensional Reference Displays Info"},
    {177, "Depth Representation Info"},
    {178, "Multiview Scheme Info"},
    {179, "Multiview Acquisition Info"},
    {180, "Multiview View Position"},
};
// Indexed by slice_type as H.265 numbers it, so the order must not change: 0 is B, 1 is P, 2 is I.
constexpr const char* SLICE_TYPES[] = {"B", "P", "I"};
constexpr const char* PIC_TYPES[] = {"I", "PI", "BPI"};
// Indexed by general_profile_idc, where 1 is Main, 2 is Main 10 and 3 is Main Still Picture.
constexpr const char* PROFILES[] = {"Invalid", "Main", "Main10", "Main Still"};
// Indexed by place in this list, not by general_level_idc, which is 30 times the level number.
// Index 4 gives "3.1", whereas the level_idc of 3.1 is 93.
constexpr const char* LEVELS[] = {"1", "2", "2.1", "3", "3.1", "4", "4.1", "5", "5.1", "5.2", "6", "6.1", "6.2"};
// clang-format on

template <size_t N>
const char* NameAt(const char* const (&names)[N], int64_t value)
{
    // The sign is tested before the cast, and N comes from the array itself, so a table can grow
    // without a change here.
    return value >= 0 && uint64_t(value) < N ? names[value] : "UNDEFINED";
}

}  // namespace

const char* HEVCParser::SeiTypeString(int64_t type)
{
    // A type without a row, such as 7, ends up as "UNDEFINED", while -1 has a row of its own and
    // gives "Unknown".
    for (const SeiName& row : SEI_NAMES)
        if (row.m_Type == type)
            return row.m_Name;
    return "UNDEFINED";
}

const char* HEVCParser::SliceTypeString(uint64_t type)
{
    // The argument is unsigned, so one comparison covers the range. The 3 is the length of the
    // table and must change with it, as in PicTypeString.
    return type < 3 ? SLICE_TYPES[type] : "UNDEFINED";
}

const char* HEVCParser::PicTypeString(uint64_t type)
{
    return type < 3 ? PIC_TYPES[type] : "UNDEFINED";
}

const char* HEVCParser::ProfileString(int64_t profile)
{
    return NameAt(PROFILES, profile);
}

const char* HEVCParser::LevelString(int64_t level)
{
    return NameAt(LEVELS, level);
}
