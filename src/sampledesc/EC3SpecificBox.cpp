/*
 * Decodes the E-AC-3 configuration into a data rate and a list of substream records, recording
 * each field as a property and raising findings for unexpected values. Parse checks the room left
 * before the header, the whole table, each record and each chan_loc, and stops quietly at the
 * first that does not fit, keeping what was read. Values that break a rule do not stop it. The
 * second pass only registers the box for the byte order conversion that PreprocessStream carries
 * out.
 */
#include "sampledesc/EC3SpecificBox.h"

#include "core/BitReader.h"
#include "sampledesc/AC3StreamPreprocessing.h"

namespace {

const uint32_t DEC3 = fourCC('d', 'e', 'c', '3');
const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');

// data_rate and num_ind_sub.
const uint64_t HEADER_FIELD_BYTES = 2;
// A substream record up to num_dep_sub and its 1-bit reserved field; a
// record with dependent substreams carries 8 more bits of chan_loc.
const uint32_t SHORTEST_SUBSTREAM_BYTES = 3;
// chan_loc begins in the last bit of the record's third byte.
const uint64_t CHAN_LOC_BYTES = 2;

}  // namespace

bool EC3SpecificBox::Parse()
{
    if (!Box::Parse())
        return false;
    if (!IsBoxParentOfType(fourCC('e', 'c', '-', '3')) && !IsBoxParentOfType(fourCC('e', 'n', 'c', 'a')))
        AddError(Error(FILE_SOURCE, 10, SEVERITY_ERROR, ByteOffset(),
                       "[dec3] box expects [ec-3] or [enca] as parent, found [%s]",
                       BoxTypeToString(ParentType()).c_str()));

    // From here on a box that is too short still returns true: the parse of the box itself
    // succeeded, and its fields keep their defaults.
    if (!FixedFieldsFit(HEADER_FIELD_BYTES))
        return true;

    m_DataRate = m_BitReader->ReadPartialShort(13);
    SetProp(Property("data_rate", m_DataRate, "%llu"));
    // Taken before the read, so it is the position of num_ind_sub itself that goes to the table
    // check below.
    const uint64_t numIndSubOffset = m_BitReader->BytePosition();
    m_NumIndSub = m_BitReader->ReadPartialByte(3);
    SetProp(Property("num_independent_substreams", m_NumIndSub, "%llu"));
    if (m_NumIndSub != 0)
        AddError(Error(DEC3, 2, SEVERITY_ERROR, ByteOffset(), "found %u", unsigned(m_NumIndSub)));

    // The field holds the count minus one: its 3 bits, 0 to 7, stand for 1 to 8 records.
    const uint32_t substreamCount = uint32_t(m_NumIndSub) + 1;
    // Sized before the table check, so that a first record exists, zeroed, even when the check
    // fails and the method returns.
    m_Substreams.assign(substreamCount, EC3SubstreamInfoType());
    if (!TableFits(substreamCount, SHORTEST_SUBSTREAM_BYTES, "substream count", numIndSubOffset))
        return true;

    // Tells a first record that was read from one that is still zeroed. Without it, a box cut off
    // before the first record would also raise the bsid and acmod findings at the end, for values
    // that are not in the file.
    bool firstRead = false;
    char name[32];
    for (uint32_t i = 0; i < substreamCount; ++i) {
        // Records with a chan_loc are longer than the check above assumed.
        if (!FieldFits(SHORTEST_SUBSTREAM_BYTES, "substream"))
            break;
        EC3SubstreamInfoType& s = m_Substreams[i];
        std::vector<Property> items;
        s.fscod = m_BitReader->ReadPartialByte(2);
        items.push_back(Property("fscod", s.fscod, "%llu"));
        s.bsid = m_BitReader->ReadPartialByte(5);
        items.push_back(Property("bsid", s.bsid, "%llu"));
        // The five bits after bsid are a reserved bit, asvc and the 3-bit
        // bsmod: the syncframes carry bsmod alone, so it is kept apart from
        // the flag of an associated service.
        s.reserved1 = m_BitReader->ReadPartialByte(1);
        items.push_back(Property("reserved1", s.reserved1, "%llu"));
        s.asvc = m_BitReader->ReadPartialByte(1);
        items.push_back(Property("asvc", s.asvc, "%llu"));
        s.bsmod = m_BitReader->ReadPartialByte(3);
        items.push_back(Property("bsmod", s.bsmod, "%llu"));
        s.acmod = m_BitReader->ReadPartialByte(3);
        items.push_back(Property("acmod", s.acmod, "%llu"));
        s.lfeon = m_BitReader->ReadPartialByte(1);
        items.push_back(Property("lfeon", s.lfeon, "%llu"));
        s.reserved = m_BitReader->ReadPartialByte(3);
        items.push_back(Property("reserved", s.reserved, "%llu"));
        if (s.reserved != 0)
            AddError(Error(DEC3, 7, SEVERITY_ERROR, ByteOffset(), "3-bit reserved field=%u for substream %u",
                           unsigned(s.reserved), i));
        // The fields up to here take 23 bits. One reserved bit completes 3 bytes; a 9-bit chan_loc
        // instead makes the record 32 bits, or 4 bytes. Either way the next record starts on a
        // byte boundary.
        s.num_dep_sub = m_BitReader->ReadPartialByte(4);
        items.push_back(Property("numDepSub", s.num_dep_sub, "%llu"));
        if (s.num_dep_sub > 1)
            AddError(Error(DEC3, 3, SEVERITY_ERROR, ByteOffset(), "found %u for substream %u of %u",
                           unsigned(s.num_dep_sub), i, unsigned(m_NumIndSub)));
        if (i == 0)
            firstRead = true;

        bool complete = true;
        if (s.num_dep_sub != 0) {
            complete = FieldFits(CHAN_LOC_BYTES, "chan_loc");
            if (complete) {
                // Each record with dependent substreams overwrites the member; the value of every
                // such record survives only in its properties.
                m_ChanLoc = m_BitReader->ReadPartialShort(9);
                items.push_back(Property("channel_loc", m_ChanLoc, "%llu"));
            }
        } else {
            s.reserved2 = m_BitReader->ReadPartialByte(1);
            items.push_back(Property("reserved2", s.reserved2, "%llu"));
            if (s.reserved2 != 0)
                AddError(Error(DEC3, 7, SEVERITY_ERROR, ByteOffset(), "1-bit reserved field=%u for substream %u",
                               unsigned(s.reserved2), i));
        }
        std::snprintf(name, sizeof name, "substream[%d]", int(i));
        // Recorded before the loop is left, so a record whose chan_loc is cut off still shows the
        // fields that were read.
        SetProp(Property(name, std::move(items)));
        if (!complete)
            break;
    }

    // Only the first record is held to these values; later ones are recorded without this test.
    if (firstRead) {
        const EC3SubstreamInfoType& first = m_Substreams[0];
        if (first.bsid != 16)
            AddError(Error(DEC3, 4, SEVERITY_ERROR, ByteOffset(), "found %u", unsigned(first.bsid)));
        if (first.fscod != 0)
            AddError(Error(DEC3, 5, SEVERITY_ERROR, ByteOffset(), "found %u", unsigned(first.fscod)));
        if (first.acmod == 0)
            AddError(Error(DEC3, 6, SEVERITY_ERROR, ByteOffset(), "found %u (dual mono)", 0u));
    }
    return true;
}

bool EC3SpecificBox::ParsePass2()
{
    RegisterStreamPreprocessEntry(this);
    return Box::ParsePass2();
}

void EC3SpecificBox::PreprocessStream(OutputFile& file)
{
    ConvertStreamToBigEndian(file);
}
