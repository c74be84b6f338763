/*
 * Reads a fragment's sequence number and compares it with the one read before it, which the
 * registry keeps from box to box, so the result depends on the order in which fragments are
 * parsed. Parse files the number with the box's byte offset and a track ID of 0. ParsePass2 fills
 * in the track ID from the 'tfhd' of the sibling 'traf', which normally follows this box and is
 * not yet read during Parse.
 */
#include "boxes/MovieFragmentHeaderBox.h"

#include "boxes/TrackFragmentHeaderBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/ParseReplay.h"

namespace {

const uint32_t MFHD_SOURCE = fourCC('m', 'f', 'h', 'd');
// What the registry holds before the first fragment header is read.
const uint32_t NO_SEQUENCE_NUMBER = 0xFFFFFFFFu;

}  // namespace

bool MovieFragmentHeaderBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('m', 'o', 'o', 'f'), "[mfhd] box expects [moof] as parent, found [%s]");
    CheckVersion("[mfhd] box version is %d, expected 0");

    if (!FixedFieldsFit(4))
        return true;
    m_SequenceNumber = m_BitReader->ReadLong();
    m_HasSequenceNumber = true;
    SetProp(Property("sequence_number", m_SequenceNumber, "%llu"));
    // A replay must not reach the registry: a number already stored there would be compared with
    // itself and reported as not growing.
    if (ParseReplay::Active())
        return true;

    FileProperties& registry = FileProperties::GlobalFileProperties();
    const uint32_t previous = registry.m_LastFragmentSequenceNumber;
    // After 7, a number of 7 or 6 is an error, while 8 or 12 passes: gaps are allowed.
    if (previous != NO_SEQUENCE_NUMBER && m_SequenceNumber <= previous) {
        AddError(Error(MFHD_SOURCE, 1, SEVERITY_ERROR, m_BitReader->BytePosition(),
                       "Current sequence number is [%u], previous sequence number is [%u]", m_SequenceNumber,
                       previous));
        registry.m_FragmentSequenceError = true;
    }
    // Stored even after an error, so the next header is compared with this one: 5, 3, 4 gives one
    // error, at 3.
    registry.m_LastFragmentSequenceNumber = m_SequenceNumber;
    registry.m_FragmentHeaders.Set(m_SequenceNumber, FileProperties::FragmentHeader{ByteOffset(), 0});
    return true;
}

bool MovieFragmentHeaderBox::ParsePass2()
{
    const Box* traf = FirstSiblingOfType(fourCC('t', 'r', 'a', 'f'));
    const TrackFragmentHeaderBox* tfhd =
        traf ? dynamic_cast<const TrackFragmentHeaderBox*>(traf->FirstChildOfType(fourCC('t', 'f', 'h', 'd')))
             : nullptr;
    if (tfhd)
        m_TrackId = tfhd->m_TrackId;
    // The registry files the last header read with a number: this one's
    // track is its track only while no later header took the number.
    SequenceMap<FileProperties::FragmentHeader>& headers = FileProperties::GlobalFileProperties().m_FragmentHeaders;
    // A truncated header looks up number 0 here; the offset test keeps it from changing an entry
    // that another box filed under 0.
    const auto filed = headers.find(m_SequenceNumber);
    if (filed != headers.end() && filed->second.m_ByteOffset == ByteOffset())
        filed->second.m_TrackId = m_TrackId;
    return Box::ParsePass2();
}
