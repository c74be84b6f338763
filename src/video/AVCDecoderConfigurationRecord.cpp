/*
 * Reads an AVC decoder configuration record: fixed fields, then length-prefixed parameter sets,
 * then extra fields for some profiles. Parse walks the payload with a bounded reader of its own,
 * while the shared reader is moved to each parameter set for AVCParser and finally to where the
 * record's fields ended. Malformed input becomes findings, not a failed return. ParsePass2 and the
 * Find methods work on the sets that Parse stored, so Parse has to run first.
 */
#include "video/AVCDecoderConfigurationRecord.h"

#include <algorithm>
#include <cstdio>

#include "boxes/Box.h"
#include "boxes/TrackHeaderBox.h"
#include "core/BitReader.h"
#include "core/BoundedBitReader.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "video/AVCParser.h"

namespace {

const uint32_t AVCD = fourCC('A', 'V', 'C', 'D');
const uint32_t MDIA = fourCC('m', 'd', 'i', 'a');
const uint32_t TKHD = fourCC('t', 'k', 'h', 'd');

// A payload of at most this many bytes cannot hold the fixed fields.
const uint64_t SHORTEST_PAYLOAD = 5;
// reserved, chroma_format, the bit depths and numOfSequenceParameterSetExt.
const uint64_t HIGH_PROFILE_FIELD_BYTES = 4;

// The profiles whose record carries the chroma format and bit depths.
bool HasHighProfileFields(uint8_t profile)
{
    return profile == 100 || profile == 110 || profile == 122 || profile == 144;
}

}  // namespace

// The start is taken from the reader's position at construction, so the reader must already stand
// on the payload's first byte. The owner box may be null; ParsePass2 then finds no track.
AVCDecoderConfigurationRecord::AVCDecoderConfigurationRecord(BitReader* reader, uint64_t payloadSize, Box* ownerBox)
    : Parsable(reader, "avcDecoderConfigRecord", nullptr),
      m_StartBitPosition(reader->BitPosition()),
      m_PayloadSize(payloadSize),
      m_OwnerBox(ownerBox)
{
}

// The record owns the parameter sets, so pointers handed out by the Find methods die with it.
AVCDecoderConfigurationRecord::~AVCDecoderConfigurationRecord()
{
    for (avc_seq_parameter_set_data* sps : m_SeqParamSets)
        delete sps;
    for (avc_pic_parameter_set_data* pps : m_PicParamSets)
        delete pps;
}

// Consumes nothing: it only compares the bits left with the bytes wanted and reports a shortfall
// under the caller's id. The caller has to stop on false.
bool AVCDecoderConfigurationRecord::FieldFits(BoundedBitReader& payload, uint64_t bytes, uint32_t id)
{
    if (payload.BitsLeft() >= bytes * 8)
        return true;
    AddError(Error(AVCD, id, SEVERITY_ERROR, payload.FilePosition(),
                   "end of box expected after %llu bytes, attempting to read %llu bytes",
                   static_cast<unsigned long long>(payload.Size()), static_cast<unsigned long long>(bytes)));
    return false;
}

// A reservedId of 0 means the value is not checked. A wrong reserved value is reported but still
// returned, so parsing goes on.
uint8_t AVCDecoderConfigurationRecord::ReadField(BoundedBitReader& payload, unsigned bits, const char* name,
                                                 uint32_t reservedId, unsigned reserved)
{
    // Taken before the read, so that a finding points at the field and not past it.
    const uint64_t offset = payload.FilePosition();
    const uint8_t value = uint8_t(payload.Read(bits));
    SetProp(Property(name, value, "%llu"));
    if (reservedId != 0 && value != reserved)
        AddError(Error(AVCD, reservedId, SEVERITY_ERROR, offset, nullptr));
    return value;
}

bool AVCDecoderConfigurationRecord::Parse()
{
    const uint64_t start = m_StartBitPosition / 8;
    // The payload as far as the file holds it: no field is ever read from
    // the bytes after the box.
    const uint64_t fileSize = m_BitReader->BufferSize();
    // With a start of 1000, a payload of 50 and a file of 1020 bytes, size is 20. The comparison
    // comes first because the unsigned subtraction would wrap for a start past the end of the
    // file.
    const uint64_t size = start < fileSize ? std::min(m_PayloadSize, fileSize - start) : 0;
    BoundedBitReader payload(m_BitReader->GetBuffer(start, size), size, start);
    // The reader follows the record's fields: the box measures where they end.
    auto end = [&] {
        m_BitReader->SetBitPosition((start + payload.BytePosition()) * 8);
        return true;
    };
    // Used where the position of the next field can no longer be known: the rest of the payload is
    // given up, and the reader is left at its end.
    auto skipToEnd = [&] {
        payload.SkipBytes(payload.Size());
        return end();
    };

    if (m_PayloadSize <= SHORTEST_PAYLOAD) {
        AddError(Error(AVCD, 1, SEVERITY_ERROR, start, "end of box expected after %llu bytes",
                       static_cast<unsigned long long>(m_PayloadSize)));
        return skipToEnd();
    }
    // A box cut by the end of the file may still lack its fixed fields.
    if (size <= SHORTEST_PAYLOAD) {
        AddError(Error(AVCD, 1, SEVERITY_ERROR, start, "end of box expected after %llu bytes",
                       static_cast<unsigned long long>(size)));
        return skipToEnd();
    }

    // The reads down to num_seq_param_sets take 48 bits, exactly the 6 bytes that the two checks
    // above guarantee, so none of them needs FieldFits.
    m_ConfigurationVersion = ReadField(payload, 8, "config_version", 2, 1);
    // The layout of another version is unknown, so the reader stays just behind the version byte.
    if (m_ConfigurationVersion != 1)
        return end();

    m_ProfileIndication = ReadField(payload, 8, "profile_indication");
    m_ProfileCompatibility = ReadField(payload, 8, "profile_compatibility");
    m_LevelIndication = ReadField(payload, 8, "avc_level_indication");
    m_Reserved1 = ReadField(payload, 6, "reserved1", 3, 63);
    m_LengthSizeMinusOne = ReadField(payload, 2, "length_size_minus_one");
    m_Reserved2 = ReadField(payload, 3, "reserved2", 4, 7);
    m_NumSeqParamSets = ReadField(payload, 5, "num_seq_param_sets");

    // The parameter sets are parsed and checked by a parser of the record's
    // own; its findings are the record's, at input-file offsets.
    AVCParser parser(m_BitReader, this, this, 0);
    for (unsigned i = 0; i < m_NumSeqParamSets; ++i)
        if (!ReadEntry(Entry::SPS, i, payload, parser))
            return skipToEnd();

    // The entries before this have variable lengths, so even this one-byte count may be missing.
    if (!FieldFits(payload, 1, 6))
        return skipToEnd();
    m_NumPicParamSets = ReadField(payload, 8, "num_pic_param_sets");
    for (unsigned i = 0; i < m_NumPicParamSets; ++i)
        if (!ReadEntry(Entry::PPS, i, payload, parser))
            return skipToEnd();

    // For other profiles the record ends here; bytes that remain are left unread, with the reader
    // standing before them.
    if (!HasHighProfileFields(m_ProfileIndication))
        return end();
    // The seven fields below add up to 32 bits, so this one check covers them all.
    if (payload.BitsLeft() < HIGH_PROFILE_FIELD_BYTES * 8) {
        AddError(Error(AVCD, 10, SEVERITY_ERROR, payload.FilePosition(), "AVCProfileIndication=%u",
                       unsigned(m_ProfileIndication)));
        return skipToEnd();
    }
    m_Reserved3 = ReadField(payload, 6, "reserved3", 7, 63);
    m_ChromaFormat = ReadField(payload, 2, "chroma_format");
    m_Reserved4 = ReadField(payload, 5, "reserved4", 8, 31);
    m_BitDepthLumaMinus8 = ReadField(payload, 3, "bit_depth_luma_minus_8");
    m_Reserved5 = ReadField(payload, 5, "reserved5");
    m_BitDepthChromaMinus8 = ReadField(payload, 3, "bit_depth_chroma_minus_8");
    m_NumSeqParamSetExt = ReadField(payload, 8, "num_seq_param_ext_sets");
    for (unsigned i = 0; i < m_NumSeqParamSetExt; ++i)
        if (!ReadEntry(Entry::SPS_EXT, i, payload, parser))
            return skipToEnd();
    return end();
}

// Returns false only if the length or the unit itself runs past the payload, because the next
// entry cannot be located then. A unit that fits but fails to parse is reported and still returns
// true.
bool AVCDecoderConfigurationRecord::ReadEntry(Entry kind, unsigned index, BoundedBitReader& payload,
                                              AVCParser& parser)
{
    struct Kind {
        const char* m_Format;
        const char* m_IgnoredName;
        uint32_t m_OverrunId;
        const char* m_FailureFormat;
    };
    // Indexed by the value of the entry kind, so the rows must keep the enumerators' order.
    // Extension sets have no failure text because they are skipped, never parsed.
    static const Kind KINDS[] = {
        {"seqParamSet[%u]", "seqNALUnit_bytes_ignored", 5, "Parsing of sequence parameter set %u, length %u, failed"},
        {"picParamSet[%u]", "picNALUnit_bytes_ignored", 6, "Parsing of picture parameter set %u, length %u, failed"},
        {"seqExtParamSet[%u]", "seqParamALUnit_bytes_ignored", 9, nullptr},
    };
    const Kind& k = KINDS[int(kind)];
    // The longest name, "seqExtParamSet[254]", takes 20 bytes with its terminator.
    char name[32];
    std::snprintf(name, sizeof name, k.m_Format, index);

    if (!FieldFits(payload, 2, k.m_OverrunId))
        return false;
    const uint32_t length = uint32_t(payload.Read(16));
    // Adds the declared length, before it is known whether the unit fits.
    if (kind != Entry::SPS_EXT)
        m_ParamSetBytes += length;
    std::vector<Property> items{Property("length", length, "%llu")};
    // A length of 30 with 20 bytes left compares 160 with 240 bits: the entry is then shown with
    // its length alone and reported.
    if (payload.BitsLeft() < uint64_t(length) * 8) {
        SetProp(Property(name, items));
        AddError(Error(AVCD, k.m_OverrunId, SEVERITY_ERROR, payload.FilePosition(),
                       "end of box expected after %llu bytes, attempting to read %u bytes",
                       static_cast<unsigned long long>(payload.Size()), length));
        return false;
    }
    items.emplace_back(k.m_IgnoredName, length, "%llu");
    SetProp(Property(name, items));

    // The parser reads through the shared reader, which has its own position, so the unit's file
    // offset is carried over to it and the payload reader stays at the unit's start.
    const uint64_t unitOffset = payload.FilePosition();
    if (kind == Entry::SPS) {
        m_BitReader->SetBitPosition(unitOffset * 8);
        avc_seq_parameter_set_data* sps = new avc_seq_parameter_set_data();
        if (parser.ParseAVCSeqParameterSet(length, *sps)) {
            // Only sets that parsed are kept, so the list can be shorter than the count field
            // says, and an index in it need not be the entry's index in the record.
            m_SeqParamSets.push_back(sps);
        } else {
            AddError(Error(AVCD, 1, SEVERITY_ERROR, unitOffset, k.m_FailureFormat, index, length));
            delete sps;
        }
    } else if (kind == Entry::PPS) {
        m_BitReader->SetBitPosition(unitOffset * 8);
        avc_pic_parameter_set_data* pps = new avc_pic_parameter_set_data();
        if (parser.ParseAVCPicParameterSet(length, *pps)) {
            m_PicParamSets.push_back(pps);
        } else {
            AddError(Error(AVCD, 1, SEVERITY_ERROR, unitOffset, k.m_FailureFormat, index, length));
            delete pps;
        }
    }
    // The next entry follows this one's length, whatever its parse read.
    payload.SkipBytes(length);
    return true;
}

// Needs the box tree around the record to find the track: the track header is looked up as a
// sibling of the enclosing media box. Without it no frame rate is registered, but the picture
// sizes are still checked.
bool AVCDecoderConfigurationRecord::ParsePass2()
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const Box* mdia = m_OwnerBox ? m_OwnerBox->FirstAncestorOfType(MDIA) : nullptr;
    const TrackHeaderBox* tkhd = mdia ? dynamic_cast<const TrackHeaderBox*>(mdia->FirstSiblingOfType(TKHD)) : nullptr;
    AVCParser parser(m_BitReader, this, this, 0);
    // The picture size findings of the record's parameter sets name the
    // record's first byte.
    m_BitReader->SetBitPosition(m_StartBitPosition + 8);
    for (avc_seq_parameter_set_data* sps : m_SeqParamSets) {
        // The frame rate of the track, two clock ticks a frame; an SPS
        // without timing stores 0 over 0, which no reader divides by.
        if (tkhd) {
            // A time_scale of 60000 with 1001 units in a tick gives 30000 over 1001, about 29.97
            // frames a second. With several sets, the last one's rate stays registered for the
            // track.
            registry.m_FrameRateNumerators[tkhd->m_TrackId] = sps->vui_parameters.time_scale >> 1;
            registry.m_FrameRateDenominators[tkhd->m_TrackId] = sps->vui_parameters.num_units_in_tick;
        }
        parser.CheckFrameSize(*sps);
    }
    return Parsable::ParsePass2();
}

// An id of -1 asks for the first stored set. Otherwise the first match in record order wins if ids
// repeat, and null means that no stored set has the id. The record keeps ownership.
avc_seq_parameter_set_data* AVCDecoderConfigurationRecord::FindSeqParamSet(int64_t id) const
{
    if (id == -1)
        return m_SeqParamSets.empty() ? nullptr : m_SeqParamSets.front();
    for (avc_seq_parameter_set_data* sps : m_SeqParamSets)
        if (sps->seq_parameter_set_id == uint64_t(id))
            return sps;
    return nullptr;
}

// Follows the same rules as FindSeqParamSet, over the picture parameter sets.
avc_pic_parameter_set_data* AVCDecoderConfigurationRecord::FindPicParamSet(int64_t id) const
{
    if (id == -1)
        return m_PicParamSets.empty() ? nullptr : m_PicParamSets.front();
    for (avc_pic_parameter_set_data* pps : m_PicParamSets)
        if (pps->pic_parameter_set_id == uint64_t(id))
            return pps;
    return nullptr;
}
