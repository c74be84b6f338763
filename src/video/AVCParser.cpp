// The AVC stream parser: the walk of a sample's NAL units, the RBSP reading
// services, the parameter-set look-ups, the slice header and the first
// picture of each fragment with its 'trik' entry.

#include "video/AVCParser.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "boxes/TrackFragmentBox.h"
#include "boxes/TrickPlayBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/Parsable.h"
#include "core/Utilities.h"
#include "video/AVCDecoderConfigurationRecord.h"
#include "video/AVCError.h"
#include "video/LengthPrefixedNalUnits.h"
#include "video/ParameterSetLookup.h"
#include "video/SyntaxFields.h"

namespace {

const uint32_t AVCE = fourCC('A', 'V', 'C', 'E');
const uint32_t TRIK_SOURCE = fourCC('t', 'r', 'i', 'k');
const uint32_t TRIK = fourCC('t', 'r', 'i', 'k');
const uint32_t AVC1 = fourCC('a', 'v', 'c', '1');

// The bytes of the Annex B start code that every NAL unit would carry in a
// byte stream: the buffer model counts them.
const uint64_t START_CODE_BYTES = 3;

// Takes the low five bits of a NAL unit header: 0x65 gives 5 and counts as slice data, 0x67 gives
// 7 and does not. Types 14 and 20 are left out as well.
bool IsVcl(uint32_t type)
{
    return (type >= 1 && type <= 5) || type == 19;
}

}  // namespace

const Fraction AVCParser::fR(1, 172);

// The switch has no default, so a value that no case names falls through to the last return.
const char* AVCParser::NALUnitTypeString(NALUnitType type)
{
    switch (type) {
    case UNDEFINED: return "UNDEFINED";
    case UNSPECIFIED: return "Unspecified";
    case CODED_SLICE_NON_IDR: return "Coded slice non-IDR picture";
    case CODED_SLICE_PARTITION_A: return "Coded slice data partition A";
    case CODED_SLICE_PARTITION_B: return "Coded slice data partition B";
    case CODED_SLICE_PARTITION_C: return "Coded slice data partition C";
    case CODED_SLICE_IDR: return "Coded slice IDR picture";
    case SEI: return "SEI";
    case SEQUENCE_PARAMETER_SET: return "Sequence parameter set";
    case PICTURE_PARAMETER_SET: return "Picture parameter set";
    case ACCESS_UNIT_DELIMITER: return "Access unit delimiter";
    case END_OF_SEQUENCE: return "End of sequence";
    case END_OF_STREAM: return "End of stream";
    case FILLER_DATA: return "Filler data";
    case SEQUENCE_PARAMETER_SET_EXTENSION: return "Sequence parameter set extension";
    case PREFIX_NAL_UNIT: return "Prefix NAL unit";
    case SUBSET_SEQUENCE_PARAMETER_SET: return "Subset sequence parameter set";
    case CODED_SLICE_AUXILIARY: return "Unit slice aux coded picture - no partitioning";
    case CODED_SLICE_EXTENSION: return "Unit coded slice extension";
    }
    return "Unknown!";
}

// The reader, the record and the sink are borrowed and must outlive the parser. The record may be
// null, which ParseFragmentData reports. fileOffsetBase is added to reader positions to give the
// offsets of findings.
AVCParser::AVCParser(BitReader* reader, AVCDecoderConfigurationRecord* record, Parsable* errorSink,
                     uint64_t fileOffsetBase)
    : m_BitReader(reader), m_ConfigRecord(record), m_ErrorSink(errorSink), m_FileOffsetBase(fileOffsetBase)
{
}

// Only the in-band sets in the two maps belong to the parser; those of the configuration record
// are deleted by the record.
AVCParser::~AVCParser()
{
    for (auto& entry : m_PicParamSets)
        delete entry.second;
    for (auto& entry : m_SeqParamSets)
        delete entry.second;
}

// The NAL unit loop adds to the four byte counts from whatever they hold, so they are cleared
// here. The stored parameter sets survive, and the first picture type is forgotten only on
// request, which lets a caller reset between samples of one fragment.
void AVCParser::Reset(bool forgetFirstPicture)
{
    if (forgetFirstPicture)
        m_FirstPictureType = -1;
    m_NalUnitLength = 0;
    m_RbspEnd = 0;
    m_ActivePpsId = 0;
    m_ActiveSpsId = 0;
    m_AuVclBytesWithPrefixes = 0;
    m_AuNalBytesWithPrefixes = 0;
    m_AuNalBytes = 0;
    m_AuVclBytes = 0;
}

// Asks FindingToMake with an Error that has no text yet, so the message is formatted only for a
// finding that will be added.
void AVCParser::Report(uint32_t source, uint32_t id, Severity severity, uint64_t offset, const char* format, ...)
{
    if (!FindingToMake(m_ErrorSink, Error(source, id, severity, offset, nullptr), m_InHrdModel))
        return;
    va_list args;
    va_start(args, format);
    const AVCError text = AVCError::FromArgs(m_BitReader, format, args);
    va_end(args);
    // The text goes in as an argument: a percent sign in it stays as it is.
    m_ErrorSink->AddError(Error(source, id, severity, offset, "%s", text.Text().c_str()));
}

// Walks one sample from the reader's current position, dispatches its NAL units, then feeds the
// byte totals to the buffer model. False means only that the record is missing; damage in the
// sample is reported and still returns true.
bool AVCParser::ParseFragmentData(uint32_t sampleSize, TrackFragmentBox* traf, uint32_t sampleIndex)
{
    const uint64_t start = m_BitReader->BytePosition();
    const uint64_t sampleOffset = m_FileOffsetBase + start;
    m_SliceCount = 0;
    m_SampleSize = sampleSize;
    m_RbspEnd = start + sampleSize;
    // The offset is inclusive: 200 bytes at 1000 end at 1199. An empty sample yields its own
    // start, since subtracting 1 from 0 would wrap.
    m_SampleLastByte = sampleOffset + (sampleSize ? sampleSize - 1 : 0);

    // Without the record the size of the length fields is unknown, so no NAL unit can be found.
    if (!m_ConfigRecord) {
        Report(AVCE, 28, SEVERITY_ERROR, sampleOffset, "AVCDecoderConfigurationRecord is missing");
        return false;
    }

    // The sample as it lies in the track file, never past the file's end: a
    // sample the file cuts short is walked as far as it goes.
    const uint64_t fileSize = m_BitReader->BufferSize();
    // A sample of 500 bytes at 900 in a file of 1000 leaves 100 available. The comparison comes
    // first because the subtraction would wrap for a start beyond the file's end.
    const uint64_t available = start < fileSize ? std::min<uint64_t>(sampleSize, fileSize - start) : 0;
    const uint8_t* sample = m_BitReader->GetBuffer(start, available);
    if (available < sampleSize)
        Report(AVCE, 29, SEVERITY_ERROR, sampleOffset,
               "The sample of %u bytes is cut by the end of the file after %llu bytes", sampleSize,
               static_cast<unsigned long long>(available));

    bool sliceSeen = false;
    bool idrSeen = false;
    bool delimiterSeen = false;
    // The walk gets both the bytes at hand and the declared size, so it can tell a short file from
    // a bad length. A stored 3 means length fields of 4 bytes.
    LengthPrefixedNalUnits units(sample, available, sampleSize, m_ConfigRecord->m_LengthSizeMinusOne + 1u, start);
    NalUnitSpan unit;
    while (units.Next(unit)) {
        m_NalUnitLength = unit.m_Length;
        m_RbspEnd = unit.m_Offset + unit.m_Size;
        // A cut unit is reported but still parsed with the bytes that are there: m_Length is the
        // declared length, m_Size what can be read.
        if (unit.m_Cut)
            Report(AVCE, 29, SEVERITY_ERROR, m_FileOffsetBase + unit.m_LengthFieldOffset,
                   "NAL unit length %u runs past the end of the sample (%llu bytes left)", unit.m_Length,
                   static_cast<unsigned long long>(start + sampleSize - unit.m_Offset));
        if (unit.m_Length == 0)
            Report(AVCE, 38, SEVERITY_ERROR, m_FileOffsetBase + unit.m_LengthFieldOffset,
                   "NAL unit of 0 bytes: no NAL unit header");

        if (unit.m_Size > 0) {
            BeginNalUnit(unit.m_Data, unit.m_Size, unit.m_Offset);
            // A unit with forbidden_zero_bit set is not dispatched.
            if (ReadNALUnitHeader()) {
                switch (m_NalUnitType) {
                case CODED_SLICE_NON_IDR:
                    // The result is not tested: a slice whose header cannot be read still counts
                    // as a slice and as a picture.
                    ReadSliceHeader(CODED_SLICE_NON_IDR, m_SliceHeader);
                    ProcessNonIDRPicture();
                    ++m_SliceCount;
                    sliceSeen = true;
                    break;
                case CODED_SLICE_PARTITION_A:
                case CODED_SLICE_PARTITION_B:
                case CODED_SLICE_PARTITION_C:
                case CODED_SLICE_AUXILIARY:
                    ++m_SliceCount;
                    sliceSeen = true;
                    break;
                case CODED_SLICE_IDR:
                    ReadSliceHeader(CODED_SLICE_IDR, m_SliceHeader);
                    ++m_SliceCount;
                    // A sample is one picture, however many slices code it:
                    // its 'trik' entry is checked at its first IDR slice.
                    if (!idrSeen)
                        ProcessIDRPicture(traf, sampleIndex);
                    sliceSeen = true;
                    idrSeen = true;
                    break;
                case SEI:
                    ProcessSEI(traf, int(sampleIndex));
                    break;
                case SEQUENCE_PARAMETER_SET: {
                    // The parameter set parsers are started on m_BitReader at the unit's first
                    // byte, header included, and not on the RBSP reader: offset 120 becomes bit
                    // 960.
                    m_BitReader->SetBitPosition(unit.m_Offset * 8);
                    avc_seq_parameter_set_data* sps = new avc_seq_parameter_set_data();
                    // On success the map takes ownership, and the set stays valid for
                    // CheckFrameSize; on failure it is deleted here, so an earlier set with the
                    // same id remains in use.
                    if (ParseAVCSeqParameterSet(unit.m_Size, *sps)) {
                        StoreSeqParamSet(sps);
                        CheckFrameSize(*sps);
                    } else {
                        delete sps;
                    }
                    break;
                }
                case PICTURE_PARAMETER_SET: {
                    // Handled like the sequence parameter set above, with the same hand-over of
                    // ownership.
                    m_BitReader->SetBitPosition(unit.m_Offset * 8);
                    avc_pic_parameter_set_data* pps = new avc_pic_parameter_set_data();
                    if (ParseAVCPicParameterSet(unit.m_Size, *pps))
                        StorePicParamSet(pps);
                    else
                        delete pps;
                    break;
                }
                case ACCESS_UNIT_DELIMITER:
                    delimiterSeen = true;
                    break;
                default:
                    break;
                }
            }
        }

        // Every unit counts with its declared length, dispatched or not.
        m_AuNalBytesWithPrefixes += uint64_t(unit.m_Length) + START_CODE_BYTES;
        m_AuNalBytes += unit.m_Length;
        // The type is taken from the unit's own byte because m_NalUnitType keeps the previous
        // unit's value when the forbidden bit stops the header read. A slice of 100 bytes adds 103
        // to the prefixed totals and 100 to the plain ones.
        if (unit.m_Size > 0 && IsVcl(unit.m_Data[0] & 0x1F)) {
            m_AuVclBytesWithPrefixes += uint64_t(unit.m_Length) + START_CODE_BYTES;
            m_AuVclBytes += unit.m_Length;
        }
    }
    // When the file itself cuts the sample short, that finding has already been made above, so the
    // cut length field is not reported a second time.
    if (units.StopReason() == LengthPrefixedNalUnits::LENGTH_FIELD_CUT && available == sampleSize)
        Report(AVCE, 29, SEVERITY_ERROR, m_FileOffsetBase + units.FilePosition(),
               "NAL unit length field of %u bytes runs past the end of the sample (%llu bytes left)",
               m_ConfigRecord->m_LengthSizeMinusOne + 1u,
               static_cast<unsigned long long>(start + sampleSize - units.FilePosition()));

    // An IDR access unit is counted as if it carried the record's parameter
    // sets in band.
    if (idrSeen) {
        // With one SPS of 30 bytes and one PPS of 6, the plain total grows by 36 and the prefixed
        // one by 36 + 3 * 2 = 42. The VCL totals stay as they are, since parameter sets are not
        // slice data.
        m_AuNalBytes += m_ConfigRecord->m_ParamSetBytes;
        m_AuNalBytesWithPrefixes += m_ConfigRecord->m_ParamSetBytes +
                                    START_CODE_BYTES * (uint64_t(m_ConfigRecord->m_NumSeqParamSets) +
                                                        m_ConfigRecord->m_NumPicParamSets);
    }
    // The flag is up only around the model, so Report can pass on whether a finding comes from it.
    // The model runs after the totals are complete.
    m_InHrdModel = true;
    SimulateHRD(idrSeen);
    m_InHrdModel = false;

    // These two can be decided only once every unit has been seen, so they point at the sample's
    // start.
    if (!delimiterSeen)
        Report(AVCE, 22, SEVERITY_ERROR, sampleOffset, "Access Unit Delimiter NAL not found.");
    if (!sliceSeen)
        Report(AVCE, 22, SEVERITY_ERROR, sampleOffset, "Slice Data not found.");
    return true;
}

// Keeps the pointer without copying, so the bytes must stay alive while the unit is read. The
// empty RbspReader prevents reads from the previous unit until ReadNALUnitHeader sets up the new
// one. A null unit gets size 0, which makes that call return false.
void AVCParser::BeginNalUnit(const uint8_t* unit, uint64_t size, uint64_t fileOffset)
{
    m_Unit = unit;
    m_UnitSize = unit ? size : 0;
    m_UnitOffset = fileOffset;
    m_Rbsp = RbspReader();
}

bool AVCParser::ReadNALUnitHeader()
{
    if (m_UnitSize == 0)
        return false;
    const uint8_t header = m_Unit[0];
    const uint64_t afterHeader = m_FileOffsetBase + m_UnitOffset + 1;
    // Leaves before m_NalUnitType and the RBSP reader are set, so callers must not use either
    // after a false return.
    if (header & 0x80) {
        Report(AVCE, 38, SEVERITY_ERROR, afterHeader, "Forbidden zero bit detected.");
        return false;
    }
    m_NalUnitType = header & 0x1F;
    // Reported but not refused: the unit is still counted, and the dispatch does nothing with its
    // content.
    if (m_NalUnitType == PREFIX_NAL_UNIT || m_NalUnitType == CODED_SLICE_EXTENSION)
        Report(AVCE, 29, SEVERITY_ERROR, afterHeader, "SVC or MVC is not supported");
    // The payload starts after the header byte, which takes no part in
    // emulation prevention.
    m_Rbsp = RbspReader(m_Unit + 1, m_UnitSize - 1, m_UnitOffset + 1);
    return true;
}

bool AVCParser::ReadRBSPBit(uint8_t& bit)
{
    bit = uint8_t(m_Rbsp.Read(1));
    return !m_Rbsp.Failed();
}

// The value is meaningful only when the result is true.
bool AVCParser::ReadBits(unsigned n, uint64_t& value)
{
    value = m_Rbsp.Read(n);
    return !m_Rbsp.Failed();
}

bool AVCParser::ReadUnsignedExpGolombCode(uint64_t& value)
{
    value = 0;
    // A reader that has already failed returns at once, so one overlong code is not reported again
    // by each later read.
    if (m_Rbsp.Failed())
        return false;
    value = m_Rbsp.ReadUE();
    if (!m_Rbsp.Failed())
        return true;
    // A code cut by the unit's end fails quietly; one too long for 32 bits
    // is a damaged stream.
    if (m_Rbsp.LongCodeZeros() != 0)
        Report(AVCE, 29, SEVERITY_WARNING, Position(), "Unable to read Exp-Golomb code. Found %llu leading zeroes.\n",
               static_cast<unsigned long long>(m_Rbsp.LongCodeZeros()));
    value = 0;
    return false;
}

// Maps the unsigned code number to a signed value in the standard's alternating order: 1, 2, 3, 4
// stand for 1, -1, 2, -2.
bool AVCParser::ReadSignedExpGolombCode(int64_t& value)
{
    uint64_t k = 0;
    value = 0;
    if (!ReadUnsignedExpGolombCode(k))
        return false;
    value = SignedExpGolomb(k);
    return true;
}

// A count of 0 bits ends the data at once; any other count has no effect, and the RBSP reader
// decides.
bool AVCParser::more_rbsp_data(uint64_t bits)
{
    return bits != 0 && m_Rbsp.MoreRbspData();
}

// Drops the unread rest of a partly read byte before taking the next eight bits.
bool AVCParser::ReadRBSPByteAligned(uint8_t& byte)
{
    m_Rbsp.AlignByte();
    byte = uint8_t(m_Rbsp.Read(8));
    return !m_Rbsp.Failed();
}

// Searches the in-band sets alone and reports nothing, unlike GetSPS, which also consults the
// record.
avc_seq_parameter_set_data* AVCParser::FindSeqParamSet(uint64_t id) const
{
    return FindInBand(m_SeqParamSets, id);
}

avc_pic_parameter_set_data* AVCParser::FindPicParamSet(uint64_t id) const
{
    return FindInBand(m_PicParamSets, id);
}

avc_seq_parameter_set_data* AVCParser::GetSPS(uint64_t id)
{
    // In the record's look-up -1 asks for the first set. Ids read as Exp-Golomb codes fit in 32
    // bits, so the cast cannot produce it.
    avc_seq_parameter_set_data* sps =
        RecordSetOrInBand(m_ConfigRecord ? m_ConfigRecord->FindSeqParamSet(int64_t(id)) : nullptr, m_SeqParamSets, id);
    if (!sps)
        Report(AVCE, 37, SEVERITY_ERROR, Position(), "Found unknown seq_parameter_set_id (%llu) reference.\n",
               static_cast<unsigned long long>(id));
    return sps;
}

// Works like GetSPS: an unknown id is reported here, so a caller that gets null only has to stop.
// The set stays owned by the record or the map.
avc_pic_parameter_set_data* AVCParser::GetPPS(uint64_t id)
{
    avc_pic_parameter_set_data* pps =
        RecordSetOrInBand(m_ConfigRecord ? m_ConfigRecord->FindPicParamSet(int64_t(id)) : nullptr, m_PicParamSets, id);
    if (!pps)
        Report(AVCE, 37, SEVERITY_ERROR, Position(), "Found unknown pic_parameter_set_id (%llu) reference.\n",
               static_cast<unsigned long long>(id));
    return pps;
}

void AVCParser::StoreSeqParamSet(avc_seq_parameter_set_data* sps)
{
    // A new id gets a null slot, for which delete does nothing. For a known id the old set is
    // freed, so do not hold a pointer from FindSeqParamSet or GetSPS across this call.
    avc_seq_parameter_set_data*& slot = m_SeqParamSets[sps->seq_parameter_set_id];
    delete slot;
    slot = sps;
}

void AVCParser::StorePicParamSet(avc_pic_parameter_set_data* pps)
{
    avc_pic_parameter_set_data*& slot = m_PicParamSets[pps->pic_parameter_set_id];
    delete slot;
    slot = pps;
}

// Reads strictly in stream order, because the parameter sets named by the third element decide
// which fields follow and their widths. On false the header is partly filled, and elements the
// slice does not carry may keep values from an earlier slice.
bool AVCParser::ReadSliceHeader(NALUnitType type, avc_slice_header& header)
{
    if (!ReadUnsignedExpGolombCode(header.first_mb_in_slice) || !ReadUnsignedExpGolombCode(header.slice_type) ||
        !ReadUnsignedExpGolombCode(header.pic_parameter_set_id))
        return false;
    // Set before the look-up, so it holds the requested id even when that set is unknown.
    m_ActivePpsId = header.pic_parameter_set_id;
    const avc_pic_parameter_set_data* pps = GetPPS(m_ActivePpsId);
    if (!pps)
        return false;
    m_ActiveSpsId = pps->seq_parameter_set_id;
    const avc_seq_parameter_set_data* sps = GetSPS(m_ActiveSpsId);
    if (!sps)
        return false;

    uint64_t value = 0;
    if (sps->separate_colour_plane_flag) {
        if (!ReadBits(2, value))
            return false;
        header.colour_plane_id = uint8_t(value);
    }
    // Field widths from an SPS whose values lie outside their ranges are
    // never read past 64 bits.
    if (sps->log2_max_frame_num_minus4 > 60 || !ReadBits(unsigned(sps->log2_max_frame_num_minus4 + 4), value))
        return false;
    header.frame_num = value;
    // Cleared by hand because a stream of frames only does not carry these flags and the caller
    // reuses one header for all slices.
    header.field_pic_flag = 0;
    header.bottom_field_flag = 0;
    if (!sps->frame_mbs_only_flag) {
        if (!ReadBits(1, value))
            return false;
        header.field_pic_flag = uint8_t(value);
        if (header.field_pic_flag) {
            if (!ReadBits(1, value))
                return false;
            header.bottom_field_flag = uint8_t(value);
            Report(AVCE, 2, SEVERITY_ERROR, Position() - 1, "Coded field found");
        }
    }
    if (type == CODED_SLICE_IDR && !ReadUnsignedExpGolombCode(header.idr_pic_id))
        return false;
    // Only type 0 codes pic_order_cnt_lsb; for other types the header is complete here. Its width
    // follows the same rule as frame_num: a stored 4 means 8 bits.
    if (sps->pic_order_cnt_type != 0)
        return true;
    if (sps->log2_max_pic_order_cnt_lsb_minus4 > 60 ||
        !ReadBits(unsigned(sps->log2_max_pic_order_cnt_lsb_minus4 + 4), value))
        return false;
    header.pic_order_cnt_lsb = value;
    return true;
}

bool AVCParser::ProcessNonIDRPicture()
{
    // -1 means that no picture has been seen since the type was last forgotten, so only the first
    // one can raise this finding.
    if (m_FirstPictureType == -1) {
        m_FirstPictureType = CODED_SLICE_NON_IDR;
        Report(AVCE, 1, SEVERITY_ERROR, Position() - 1, "Non-IDR picture found as first picture in fragment");
    }
    return true;
}

bool AVCParser::ProcessIDRPicture(TrackFragmentBox* traf, uint32_t sampleIndex)
{
    if (m_FirstPictureType == -1)
        m_FirstPictureType = CODED_SLICE_IDR;
    // Only 'avc1' tracks mark their I pictures in 'trik'.
    if (FileProperties::GlobalFileProperties().m_VideoSampleEntryType != AVC1)
        return true;

    // A null traf, an absent box and a box of another class all end as null and share one finding.
    const TrickPlayBox* trik = traf ? dynamic_cast<const TrickPlayBox*>(traf->FirstChildOfType(TRIK)) : nullptr;
    if (!trik) {
        Report(TRIK_SOURCE, 2, SEVERITY_ERROR, traf ? traf->BitOffset() / 8 : NO_OFFSET, "Unable to find [trik] box");
        return false;
    }
    uint8_t pictureType = 0;
    // A sample for which the box yields no picture type is accepted without a finding.
    if (!trik->PictureType(sampleIndex, pictureType))
        return true;
    // Types 1 to 3 pass for an IDR picture; 0 and anything from 4 up are reported.
    if (pictureType >= 1 && pictureType <= 3)
        return true;
    Report(TRIK_SOURCE, 2, SEVERITY_ERROR, traf->ByteOffset(), "Found bad pic_type: %u", unsigned(pictureType));
    return false;
}

// Needs ReadNALUnitHeader to have run on the unit. The three bits are read only to move past them,
// and the alignment skips the rest of their byte.
bool AVCParser::ProcessNALUnitAccessUnitDelimiter()
{
    uint64_t primaryPicType = 0;
    if (!ReadBits(3, primaryPicType))
        return false;
    m_Rbsp.AlignByte();
    return true;
}
