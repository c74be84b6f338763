/*
 * Reads the fixed fields of the 'mvhd' box, turns them into properties and reports values other
 * than the expected ones. Parse first makes sure that the whole run of fields is present, so the
 * reads after that need no checks of their own. It then publishes the timescale in the registry
 * and sets m_FieldsRead. ParsePass2 relies on that flag and compares the duration and next track
 * ID with the maxima that the registry has gathered from the tracks.
 */
#include "boxes/MovieHeaderBox.h"

#include <algorithm>
#include <string>

#include "core/BitReader.h"
#include "core/FileProperties.h"

namespace {

const uint32_t MVHD_SOURCE = fourCC('m', 'v', 'h', 'd');
const uint32_t BOX_SOURCE = fourCC('B', 'O', 'X', ' ');

// The identity transform. The first two columns of each row are 16.16 fixed point, where 1.0 is
// 0x00010000; the third is 2.30, where 1.0 is 0x40000000.
const uint32_t UNITY_MATRIX[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

// Bytes of the fields after version and flags: times and duration of 64 bits
// in version 1, of 32 bits otherwise, then 80 bytes of fixed-size fields.
uint64_t FieldBytes(uint8_t version)
{
    // Version 1 has 8 + 8 + 4 + 8 = 28 bytes of times, timescale and duration, other versions 4 +
    // 4 + 4 + 4 = 16. The 80 are rate 4, volume 2, reserved 2 + 8, matrix 36, predefined 24 and
    // next track ID 4. The totals are 108 and 96.
    return (version == 1 ? 28 : 16) + 80;
}

}  // namespace

bool MovieHeaderBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('m', 'o', 'o', 'v'), "[mvhd] box expects [moov] as parent, found [%s]");
    CheckVersion("[mvhd] box version is %d, expected 0 or 1");

    const uint64_t position = m_BitReader->BytePosition();
    // The fields must lie within both the box and the data at hand, so the nearer end counts.
    const uint64_t end = std::min(EndByteOffset(), m_BitReader->BufferSize());
    // The values are unsigned: without the test, an end before the position would wrap to a huge
    // count and pass the check below.
    const uint64_t left = end > position ? end - position : 0;
    const uint64_t needed = FieldBytes(m_Version);
    if (left < needed) {
        // A box that declares less than its own header is reported by the caller.
        if (EndByteOffset() >= position) {
            AddError(Error(BOX_SOURCE, 4, SEVERITY_ERROR, ByteOffset(),
                           "[mvhd] box, found %llu bytes after version and flags, expected %llu",
                           static_cast<unsigned long long>(left), static_cast<unsigned long long>(needed)));
        }
        // The larger of the two, so that the reader does not step back into the header when the
        // end lies before it.
        MoveToByte(std::max(end, position));
        return true;
    }

    // An unexpected version was reported above and is read with 32-bit fields, matching the size
    // that FieldBytes gave for it.
    const bool wide = m_Version == 1;
    m_CreationTime = wide ? m_BitReader->ReadLongLong() : m_BitReader->ReadLong();
    SetProp(Property("create_time", std::string(ISODateToString(m_CreationTime))));
    m_ModificationTime = wide ? m_BitReader->ReadLongLong() : m_BitReader->ReadLong();
    SetProp(Property("modification_time", std::string(ISODateToString(m_ModificationTime))));

    m_Timescale = m_BitReader->ReadLong();
    SetProp(Property("timescale", m_Timescale, "%llu"));

    // Taken before the read, so that the error points at the field and not past it. The fields
    // below do the same.
    uint64_t offset = m_BitReader->BytePosition();
    m_Duration = wide ? m_BitReader->ReadLongLong() : m_BitReader->ReadLong();
    SetProp(Property("duration", m_Duration, "%llu"));
    if (m_Duration != 0)
        AddError(Error(MVHD_SOURCE, 6, SEVERITY_ERROR, offset, "Duration is %llu",
                       static_cast<unsigned long long>(m_Duration)));

    offset = m_BitReader->BytePosition();
    m_Rate = m_BitReader->ReadLong();
    SetProp(Property("rate", m_Rate, "%llu"));
    // 1.0 in 16.16 fixed point, the normal playback rate; the volume below is 1.0 in 8.8, or
    // 0x0100.
    if (m_Rate != 0x00010000)
        AddError(Error(MVHD_SOURCE, 1, SEVERITY_ERROR, offset, "rate is 0x%08x, expected 0x00010000", m_Rate));

    offset = m_BitReader->BytePosition();
    m_Volume = m_BitReader->ReadShort();
    SetProp(Property("volume", m_Volume, "%llu"));
    if (m_Volume != 0x0100)
        AddError(Error(MVHD_SOURCE, 1, SEVERITY_ERROR, offset, "volume is 0x%04x, expected 0x0100", unsigned(m_Volume)));

    offset = m_BitReader->BytePosition();
    m_Reserved1 = m_BitReader->ReadShort();
    SetProp(Property("reserved1", m_Reserved1, "%llu"));
    if (m_Reserved1 != 0)
        AddError(Error(MVHD_SOURCE, 2, SEVERITY_ERROR, offset, nullptr));

    offset = m_BitReader->BytePosition();
    m_Reserved2[0] = m_BitReader->ReadLong();
    SetProp(Property("reserved2_0", m_Reserved2[0], "%llu"));
    m_Reserved2[1] = m_BitReader->ReadLong();
    SetProp(Property("reserved2_1", m_Reserved2[1], "%llu"));
    if (m_Reserved2[0] != 0 || m_Reserved2[1] != 0)
        AddError(Error(MVHD_SOURCE, 2, SEVERITY_ERROR, offset, nullptr));

    offset = m_BitReader->BytePosition();
    bool unity = true;
    for (int i = 0; i < 9; ++i) {
        m_Matrix[i] = m_BitReader->ReadLong();
        SetProp(Property(("matrix_" + std::to_string(i)).c_str(), m_Matrix[i], "%llu"));
        unity = unity && m_Matrix[i] == UNITY_MATRIX[i];
    }
    // One error for the whole matrix, however many of its nine values differ.
    if (!unity)
        AddError(Error(MVHD_SOURCE, 1, SEVERITY_ERROR, offset, nullptr));

    offset = m_BitReader->BytePosition();
    bool allZero = true;
    for (int i = 0; i < 6; ++i) {
        m_PreDefined[i] = m_BitReader->ReadLong();
        SetProp(Property(("predefined_" + std::to_string(i)).c_str(), m_PreDefined[i], "%llu"));
        allZero = allZero && m_PreDefined[i] == 0;
    }
    // A warning only, unlike the reserved fields above, whose nonzero values are errors.
    if (!allZero)
        AddError(Error(MVHD_SOURCE, 3, SEVERITY_WARNING, offset, nullptr));

    m_NextTrackId = m_BitReader->ReadLong();
    SetProp(Property("next_track_ID", m_NextTrackId, "%llu"));

    m_FieldsRead = true;
    // Reached only when the fields were read in full, so a box that is too short leaves the
    // registry's timescale as it was.
    FileProperties::GlobalFileProperties().m_MovieTimescale = m_Timescale;
    return true;
}

bool MovieHeaderBox::ParsePass2()
{
    if (m_FieldsRead) {
        const FileProperties& registry = FileProperties::GlobalFileProperties();
        // Parse has already reported a duration other than 0, so a header passes both checks only
        // when the longest track duration is 0 too.
        if (m_Duration != registry.m_MaxTrackDuration) {
            AddError(Error(MVHD_SOURCE, 4, SEVERITY_ERROR, ByteOffset(),
                           "[mvhd] duration is %llu, longest track duration is %llu",
                           static_cast<unsigned long long>(m_Duration),
                           static_cast<unsigned long long>(registry.m_MaxTrackDuration)));
        }
        const bool multiTrackOrVideo = registry.m_FileKind == FILE_KIND_UVU || registry.m_FileKind == FILE_KIND_UVV;
        // The next ID must lie above the IDs in use: with 2 as the largest, 3 passes and 2 is an
        // error. Other file kinds skip this check.
        if (multiTrackOrVideo && m_NextTrackId <= registry.m_MaxTrackId) {
            AddError(Error(MVHD_SOURCE, 5, SEVERITY_ERROR, ByteOffset(),
                           "[mvhd] next_track_ID is %u, largest track id in use is %u", m_NextTrackId,
                           registry.m_MaxTrackId));
        }
    }
    return FullBox::ParsePass2();
}
