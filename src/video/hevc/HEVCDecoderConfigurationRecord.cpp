/*
 * Turns the payload of an hvcC box into fields, properties, findings and owned parameter sets.
 * Parse() bounds the payload by the box and the file, reads the fixed fields by a table, then
 * walks the arrays; ParseNALUnit() takes each unit's length and ParseUnit() hands the unit to a
 * new HEVCParser. Two positions run side by side: the bounded payload reader decides where the
 * next field or unit is, while the shared m_BitReader is moved to each unit for its parser and
 * placed once more when the arrays are done. ParsePass2() works on the SPSs that Parse() stored.
 */
#include "video/hevc/HEVCDecoderConfigurationRecord.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/BitReader.h"
#include "core/BoundedBitReader.h"
#include "core/Utilities.h"
#include "video/hevc/HEVCParser.h"

namespace {

const uint32_t HDCR = fourCC('H', 'D', 'C', 'R');

// A payload of at most this many bytes cannot hold the fixed fields.
const uint64_t SHORTEST_PAYLOAD = 22;

// array_completeness, the reserved bit, NAL_unit_type and numNalus.
const uint64_t ARRAY_HEADER_BYTES = 3;
// The 16-bit length that stands before each NAL unit.
const uint64_t LENGTH_FIELD_BYTES = 2;

// One fixed field of the record: Parse() reads the rows in order, so widths and order together
// define the layout. The 22 rows add up to 176 bits, which with the version byte makes 23 bytes.
struct FieldRow {
    unsigned m_Bits;
    const char* m_Name;
    // A reserved field: the value it must hold and the finding when not.
    unsigned m_Reserved;
    // The HDCR finding number; 0 marks a field whose value is not checked.
    uint32_t m_ReservedId;
};

// Fields 2 to 23 of the record in reading order (configurationVersion,
// read first, is checked on its own).
// clang-format off
constexpr FieldRow FIELDS[] = {
    {2, "general_profile_space", 0, 0},
    {1, "general_tier_flag", 0, 0},
    {5, "general_profile_idc", 0, 0},
    {32, "general_profile_compatibility_flags", 0, 0},
    {48, "general_constraint_indicator_flags", 0, 0},
    {8, "general_level_idc", 0, 0},
    {4, "hdcr_reserved1", 15, 3},
    {12, "min_spacial_segmentation_idc", 0, 0},
    {6, "hdcr_reserved2", 63, 4},
    {2, "parallelismType", 0, 0},
    {6, "hdcr_reserved3", 63, 5},
    {2, "chromaFormat", 0, 0},
    {5, "hdcr_reserved4", 31, 6},
    {3, "bitDepthLumaMinus8", 0, 0},
    {5, "hdcr_reserved5", 31, 7},
    {3, "bitDepthChromaMinus8", 0, 0},
    {16, "avgFrameRate", 0, 0},
    {2, "constantFrameRate", 0, 0},
    {3, "numTemporalLayers", 0, 0},
    {1, "temporalIdNested", 0, 0},
    {2, "lengthSizeMinusOne", 0, 0},
    {8, "numArrays", 0, 0},
};
// clang-format on

template <class T>
void DeleteAll(std::vector<T*>& records)
{
    for (T* record : records)
        delete record;
    // Drops the deleted pointers, so a second call on the same list does nothing.
    records.clear();
}

// Searches in stored order, so of two records with the same id the one read earlier wins. The
// member pointer names the field to compare, which lets one search serve SPS, PPS and SEI records.
template <class T>
T* FindById(const std::vector<T*>& records, int64_t id, uint64_t T::*field)
{
    // Tested before the comparison, since -1 would otherwise turn into the largest uint64_t and be
    // looked for as an id.
    if (id == -1)
        return records.empty() ? nullptr : records.front();
    for (T* record : records)
        if (record->*field == uint64_t(id))
            return record;
    return nullptr;
}

}  // namespace

HEVCDecoderConfigurationRecord::HEVCDecoderConfigurationRecord(BitReader* reader, uint64_t payloadSize,
                                                               Box* ownerBox)
    : Parsable(reader, "hevcDecoderConfigRecord", nullptr),
      m_StartBytePosition(reader->BytePosition()),
      m_PayloadSize(payloadSize),
      m_OwnerBox(ownerBox)
{
}

// The record owns what ParseUnit() stored, so pointers handed out by the Find methods end with it.
HEVCDecoderConfigurationRecord::~HEVCDecoderConfigurationRecord()
{
    DeleteAll(m_VidParamSets);
    DeleteAll(m_SeqParamSets);
    DeleteAll(m_PicParamSets);
    DeleteAll(m_SeiMessages);
}

// Serves the fixed fields, whose properties go straight onto the record. Array headers are read
// without it because their properties belong under their own array.
uint64_t HEVCDecoderConfigurationRecord::ReadField(BoundedBitReader& payload, unsigned bits, const char* name)
{
    const uint64_t value = payload.Read(bits);
    SetProp(Property(name, value, "%llu"));
    return value;
}

bool HEVCDecoderConfigurationRecord::Fits(BoundedBitReader& payload, uint64_t bytes)
{
    // Compared in bits: with 2 bytes left, an array header of 3 bytes needs 24 bits, finds 16 and
    // is refused.
    if (payload.BitsLeft() >= bytes * 8)
        return true;
    AddError(Error(HDCR, 9, SEVERITY_ERROR, payload.FilePosition(),
                   "end of box expected after %llu bytes, attempting to read %hu bytes",
                   static_cast<unsigned long long>(m_PayloadSize), static_cast<unsigned short>(bytes)));
    return false;
}

bool HEVCDecoderConfigurationRecord::Parse()
{
    const uint64_t start = m_StartBytePosition;
    // The payload as far as the file holds it: no field is ever read from
    // the bytes after the box.
    const uint64_t fileSize = m_BitReader->BufferSize();
    // A payload of 100 bytes that starts at byte 950 of a 1000-byte file gives 50. A start at or
    // past the file's end gives 0, where the subtraction would wrap around.
    const uint64_t size = start < fileSize ? std::min(m_PayloadSize, fileSize - start) : 0;
    BoundedBitReader payload(m_BitReader->GetBuffer(start, size), size, start);
    // Moves the shared reader to an absolute byte of the file and passes the result through, so
    // that each later return also settles where the caller goes on reading.
    auto endAt = [&](uint64_t byte, bool result) {
        m_BitReader->SetBitPosition(byte * 8);
        return result;
    };

    // A box cut by the end of the file may lack its fixed fields as well.
    if (m_PayloadSize <= SHORTEST_PAYLOAD || size <= SHORTEST_PAYLOAD) {
        AddError(Error(HDCR, 1, SEVERITY_ERROR, start, "end of box occurred at %llu bytes",
                       static_cast<unsigned long long>(std::min(m_PayloadSize, size))));
        return false;
    }

    configurationVersion = uint8_t(ReadField(payload, 8, "configurationVersion"));
    if (configurationVersion != 1) {
        AddError(Error(HDCR, 2, SEVERITY_ERROR, start, nullptr));
        // The rest of the layout is read for version 1 only, so the reader stops just behind the
        // version byte.
        return endAt(start + 1, false);
    }

    // Indexed like FIELDS: the assignments below pick values by row number, so a row added,
    // removed or moved there shifts the indexes here.
    uint64_t values[sizeof FIELDS / sizeof FIELDS[0]];
    for (size_t i = 0; i < sizeof FIELDS / sizeof FIELDS[0]; ++i) {
        const FieldRow& row = FIELDS[i];
        values[i] = ReadField(payload, row.m_Bits, row.m_Name);
        // A wrong reserved value is reported but does not stop the parse or make it fail, as the
        // field's width is known either way.
        if (row.m_ReservedId != 0 && values[i] != row.m_Reserved)
            AddError(Error(HDCR, row.m_ReservedId, SEVERITY_ERROR, payload.FilePosition(), nullptr));
    }
    general_profile_space = uint8_t(values[0]);
    general_tier_flag = uint8_t(values[1]);
    general_profile_idc = uint8_t(values[2]);
    general_profile_compatibility_flags = uint32_t(values[3]);
    general_constraint_indicator_flags = values[4];
    general_level_idc = uint8_t(values[5]);
    hdcr_reserved1 = uint8_t(values[6]);
    min_spatial_segmentation_idc = uint16_t(values[7]);
    hdcr_reserved2 = uint8_t(values[8]);
    parallelismType = uint8_t(values[9]);
    hdcr_reserved3 = uint8_t(values[10]);
    chromaFormat = uint8_t(values[11]);
    hdcr_reserved4 = uint8_t(values[12]);
    bitDepthLumaMinus8 = uint8_t(values[13]);
    hdcr_reserved5 = uint8_t(values[14]);
    bitDepthChromaMinus8 = uint8_t(values[15]);
    avgFrameRate = uint16_t(values[16]);
    constantFrameRate = uint8_t(values[17]);
    numTemporalLayers = uint8_t(values[18]);
    temporalIdNested = uint8_t(values[19]);
    m_LengthSizeMinusOne = uint8_t(values[20]);
    numOfArrays = uint8_t(values[21]);

    // The first remembers that something went wrong and never goes back to false; the second says
    // that no further array can be located. A unit whose parse fails sets only the first, and
    // reading goes on.
    bool failed = false;
    bool overrun = false;
    std::vector<Property> arrays;
    // Sized by the declared count, at most 255. Arrays that are not reached keep their default
    // entries, so the size does not tell how many were read.
    m_NalArrays.resize(numOfArrays);
    for (unsigned j = 0; j < numOfArrays && !overrun; ++j) {
        NalArray& array = m_NalArrays[j];
        // The three reads of the header below rely on this check. An array refused here adds no
        // property, while one that breaks off among its units is still listed with what was read.
        if (!Fits(payload, ARRAY_HEADER_BYTES)) {
            failed = overrun = true;
            break;
        }
        std::vector<Property> arrayProperties;
        array.array_completeness = uint8_t(payload.Read(1));
        arrayProperties.emplace_back("array_completeness_flag", array.array_completeness, "%llu");
        if (payload.Read(1) != 0)
            AddError(Error(HDCR, 8, SEVERITY_ERROR, payload.FilePosition(), nullptr));
        array.NAL_unit_type = uint8_t(payload.Read(6));
        array.numNalus = uint16_t(payload.Read(16));
        arrayProperties.emplace_back("NAL_unit_type", array.NAL_unit_type, "%llu");
        arrayProperties.emplace_back("numNalUnits", array.numNalus, "%llu");

        bool parsed = true;
        switch (array.NAL_unit_type) {
        case HEVCParser::VPS_NUT:
            parsed = ParseNALUnit(Kind::VPS, array, payload, arrayProperties, overrun);
            break;
        case HEVCParser::SPS_NUT:
            parsed = ParseNALUnit(Kind::SPS, array, payload, arrayProperties, overrun);
            break;
        case HEVCParser::PPS_NUT:
            parsed = ParseNALUnit(Kind::PPS, array, payload, arrayProperties, overrun);
            break;
        case HEVCParser::PREFIX_SEI_NUT:
        case HEVCParser::SUFFIX_SEI_NUT:
            parsed = ParseNALUnit(Kind::SEI, array, payload, arrayProperties, overrun);
            break;
        default:
            // An array of another type is passed over unit by unit, so the
            // arrays after it are read from their own start.
            AddError(Error(HDCR, 10, SEVERITY_WARNING, payload.FilePosition(), "found NAL unit: %d",
                           int(array.NAL_unit_type)));
            parsed = ParseNALUnit(Kind::OTHER, array, payload, arrayProperties, overrun);
            break;
        }
        // Kept across arrays, so a good array after a bad one does not hide the failure.
        failed = failed || !parsed;
        char name[32];
        std::snprintf(name, sizeof name, "NAL_array[%u]", j);
        arrays.emplace_back(name, arrayProperties);
    }
    SetProp(Property("NAL_unit_arrays", arrays));

    // Tested first because a cut leaves unread units behind: the reader skips to the payload's
    // end, and the cut alone does not make the result false.
    if (m_NalUnitsCut)
        return endAt(start + m_PayloadSize, !failed);
    if (failed)
        return endAt(start + m_PayloadSize, false);
    // The payload's position counts from its own start, hence the sum: a record at byte 100
    // without arrays ends at 123.
    return endAt(start + payload.BytePosition(), true);
}

bool HEVCDecoderConfigurationRecord::ParseNALUnit(Kind kind, NalArray& array, BoundedBitReader& payload,
                                                  std::vector<Property>& arrayProperties, bool& overrun)
{
    bool parsed = true;
    for (unsigned i = 0; i < array.numNalus; ++i) {
        // Counted over all arrays of the record, not for each one: after 1024 units the next
        // raises the finding. Units passed over count as well.
        if (m_NalUnitsRead == MAX_NAL_UNITS) {
            AddError(Error(fourCC('F', 'I', 'L', 'E'), 5, SEVERITY_ERROR, payload.FilePosition(),
                           "[hvcC] box holds more than %u NAL units; the rest are not read", MAX_NAL_UNITS));
            m_NalUnitsCut = true;
            overrun = true;
            // The result covers the units already parsed; the cut itself is told by the two flags.
            return parsed;
        }
        ++m_NalUnitsRead;
        // Ends the whole walk, since without a length the start of the next unit or array is
        // unknown.
        if (!Fits(payload, LENGTH_FIELD_BYTES)) {
            overrun = true;
            return false;
        }
        const uint16_t length = uint16_t(payload.Read(16));
        const uint64_t unitStart = payload.FilePosition();
        // Checked before the unit is recorded or parsed, so every listed unit lies wholly inside
        // the payload.
        if (payload.BitsLeft() < uint64_t(length) * 8) {
            AddError(Error(HDCR, 9, SEVERITY_ERROR, unitStart,
                           "end of box expected after %llu bytes, attempting to read %hu bytes",
                           static_cast<unsigned long long>(m_PayloadSize), length));
            overrun = true;
            return false;
        }
        // Recorded before the parse, so a unit that fails, or one of a type passed over, is listed
        // too. The position is in bits: byte 1000 is stored as 8000.
        array.m_NalUnits.push_back({length, unitStart * 8});
        m_NalUnitBytes += length;

        if (kind != Kind::OTHER) {
            // The unit's parser reads from the shared reader, which the payload reader does not
            // move, so it has to be placed here for each unit.
            m_BitReader->SetBitPosition(unitStart * 8);
            if (!ParseUnit(kind, array.NAL_unit_type, length))
                parsed = false;
        }
        // At most MAX_NAL_UNITS units: the list is short whatever the record says.
        if (kind != Kind::OTHER) {
            char name[32];
            std::snprintf(name, sizeof name, "NAL_unit[%u]", i);
            arrayProperties.emplace_back(name, std::vector<Property>{Property("length", length, "%llu"),
                                                                     Property("offset", unitStart, "%llu")});
        }
        // The next unit follows this one's length, whatever its parse read.
        payload.SkipBytes(length);
    }
    return parsed;
}

// Stores a set only when its parse succeeded; until then a local pointer owns it, and a failed one
// is deleted on return. The look-ups therefore never give out a set that failed to parse.
bool HEVCDecoderConfigurationRecord::ParseUnit(Kind kind, uint8_t nalUnitType, uint16_t nalUnitLength)
{
    // A parser of the unit's own: its findings are the record's, and its
    // look-ups see the sets of the record's earlier arrays.
    std::unique_ptr<HEVCParser> parser(new HEVCParser(m_BitReader, this, this, 0, std::string()));
    const char* failure = nullptr;
    switch (kind) {
    case Kind::VPS: {
        std::unique_ptr<hevc_vid_parameter_set_data> vps(new hevc_vid_parameter_set_data());
        if (parser->ParseVidParameterSet(*vps, nalUnitType, nalUnitLength))
            m_VidParamSets.push_back(vps.release());
        else
            failure = "Parsing error of Video Parameter Set";
        break;
    }
    case Kind::SPS: {
        std::unique_ptr<hevc_seq_parameter_set_data> sps(new hevc_seq_parameter_set_data());
        if (parser->ParseSeqParameterSet(*sps, nalUnitType, nalUnitLength))
            m_SeqParamSets.push_back(sps.release());
        else
            failure = "Parsing error of Sequence Parameter Set";
        break;
    }
    case Kind::PPS: {
        std::unique_ptr<hevc_pic_parameter_set_data> pps(new hevc_pic_parameter_set_data());
        if (parser->ParsePicParameterSet(*pps, nalUnitType, nalUnitLength))
            m_PicParamSets.push_back(pps.release());
        else
            failure = "Parsing error of Picture Parameter Set";
        break;
    }
    case Kind::OTHER:
        break;
    case Kind::SEI: {
        std::vector<hevc_sei_message_data*> messages;
        if (parser->ParseSeiMessages(&messages, nalUnitType, nalUnitLength)) {
            // The pointers move to the record, which deletes them from now on; one unit can add
            // several messages.
            m_SeiMessages.insert(m_SeiMessages.end(), messages.begin(), messages.end());
        } else {
            // Messages gathered before the failure are dropped with it, so a SEI unit is kept
            // whole or not at all.
            DeleteAll(messages);
            failure = "Parsing error of SEI message";
        }
        break;
    }
    }
    if (!failure)
        return true;
    // Adds a summary finding for the unit, at the position where its parse left the reader.
    AddError(Error(HDCR, 11, SEVERITY_ERROR, m_BitReader->BytePosition(), "%s", failure));
    return false;
}

bool HEVCDecoderConfigurationRecord::ParsePass2()
{
    // A record without an SPS leaves the reader where it is and creates no parser.
    if (!m_SeqParamSets.empty()) {
        std::unique_ptr<HEVCParser> parser(new HEVCParser(m_BitReader, this, this, 0, std::string()));
        // The picture size findings of the record's parameter sets name the
        // record's first byte.
        m_BitReader->SetBitPosition((m_StartBytePosition + 1) * 8);
        for (hevc_seq_parameter_set_data* sps : m_SeqParamSets)
            parser->CheckFrameSize(*sps);
    }
    return Parsable::ParsePass2();
}

hevc_vid_parameter_set_data* HEVCDecoderConfigurationRecord::FindVidParamSet(int64_t id) const
{
    // Follows the same rules as FindById(): -1 takes the first VPS, and an empty list or an
    // unknown id gives null.
    if (id == -1)
        return m_VidParamSets.empty() ? nullptr : m_VidParamSets.front();
    for (hevc_vid_parameter_set_data* vps : m_VidParamSets)
        if (vps->vps_video_parameter_set_id == uint64_t(id))
            return vps;
    return nullptr;
}

hevc_seq_parameter_set_data* HEVCDecoderConfigurationRecord::FindSeqParamSet(int64_t id) const
{
    return FindById(m_SeqParamSets, id, &hevc_seq_parameter_set_data::sps_seq_parameter_set_id);
}

hevc_pic_parameter_set_data* HEVCDecoderConfigurationRecord::FindPicParamSet(int64_t id) const
{
    return FindById(m_PicParamSets, id, &hevc_pic_parameter_set_data::pps_pic_parameter_set_id);
}

hevc_sei_message_data* HEVCDecoderConfigurationRecord::FindSeiMessage(int64_t payloadType) const
{
    // Here the id is a payload type, which several messages may share; the earliest one stored is
    // returned.
    return FindById(m_SeiMessages, payloadType, &hevc_sei_message_data::payloadType);
}
