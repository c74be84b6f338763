/*
 * Reads a track's timescale, duration and language, and checks them in two passes. Parse reads the
 * fields and files the timescale under the track ID in the global FileProperties. ParsePass2 does
 * what depends on the handler type: it raises the longest audio or video duration, or compares a
 * subtitle track's timescale with that of the video track. Those boxes may come later in the file
 * than this one, which is why the work waits for the second pass.
 */
#include "boxes/MediaHeaderBox.h"

#include <string>

#include "boxes/HandlerReferenceBox.h"
#include "boxes/TrackBox.h"
#include "boxes/TrackHeaderBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"

namespace {

const uint32_t MDHD = fourCC('m', 'd', 'h', 'd');

}  // namespace

bool MediaHeaderBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('m', 'd', 'i', 'a'), "[mdhd] box expects [mdia] as parent, found [%s]");
    CheckVersion("[mdhd] box version is %d, expected 0 or 1");

    const bool longFields = m_Version == 1;
    // Version 1 has 64-bit times and duration: 8 + 8 + 4 + 8 + 2 + 2 = 32 bytes. With 32-bit ones
    // it is 4 + 4 + 4 + 4 + 2 + 2 = 20.
    if (!FixedFieldsFit(longFields ? 32 : 20))
        return true;

    m_CreationTime = longFields ? m_BitReader->ReadLongLong() : m_BitReader->ReadLong();
    SetProp(Property("create_time", ISODateToString(m_CreationTime)));
    m_ModificationTime = longFields ? m_BitReader->ReadLongLong() : m_BitReader->ReadLong();
    SetProp(Property("modification_time", ISODateToString(m_ModificationTime)));

    m_Timescale = m_BitReader->ReadLong();
    SetProp(Property("timescale", m_Timescale, "%llu"));

    const uint64_t durationOffset = m_BitReader->BytePosition();
    m_Duration = longFields ? m_BitReader->ReadLongLong() : m_BitReader->ReadLong();
    SetProp(Property("duration", m_Duration, "%llu"));
    if (m_Duration != 0)
        AddError(Error(MDHD, 4, SEVERITY_ERROR, durationOffset, "Duration is %llu",
                       static_cast<unsigned long long>(m_Duration)));

    m_BitReader->ReadPartial(1);  // pad
    // Each letter is stored in five bits as its distance from 0x60: 5, 14, 7 become 0x65, 0x6E,
    // 0x67, which is "eng". With the pad bit they fill 16 bits, so the next read starts on a whole
    // byte.
    for (int i = 0; i < 3; ++i)
        m_Language[i] = char(m_BitReader->ReadPartial(5) + 0x60);
    m_Language[3] = '\0';
    SetProp(Property("language", m_Language));

    m_PreDefined = m_BitReader->ReadShort();
    SetProp(Property("predefined", m_PreDefined, "%llu"));
    if (m_PreDefined != 0)
        AddError(Error(MDHD, 2, SEVERITY_ERROR, m_BitReader->BytePosition(), "Found [%s]",
                       std::to_string(m_PreDefined).c_str()));
    m_FieldsRead = true;

    // The track's timescale is filed under its track ID for the fragment checks.
    if (const Box* mdia = BoxOf(m_Parent)) {
        // The [tkhd] is looked up among the siblings of the [mdia], so it must have been read by
        // now; without it no timescale is filed.
        if (const TrackHeaderBox* tkhd =
                dynamic_cast<const TrackHeaderBox*>(mdia->FirstSiblingOfType(fourCC('t', 'k', 'h', 'd'))))
            FileProperties::GlobalFileProperties().m_MediaTimescales[tkhd->m_TrackId] = m_Timescale;
    }
    return true;
}

bool MediaHeaderBox::ParsePass2()
{
    const HandlerReferenceBox* hdlr =
        dynamic_cast<const HandlerReferenceBox*>(FirstSiblingOfType(fourCC('h', 'd', 'l', 'r')));
    if (hdlr && m_FieldsRead) {
        FileProperties& registry = FileProperties::GlobalFileProperties();
        const uint32_t handler = hdlr->m_HandlerType;
        if (handler == fourCC('s', 'o', 'u', 'n') || handler == fourCC('v', 'i', 'd', 'e')) {
            if (m_Timescale != 0) {
                // Divided as doubles to keep fractions of a second: 72000 units at timescale 48000
                // are 1.5 seconds. The zero test above keeps the division defined.
                const double seconds = double(m_Duration) / double(m_Timescale);
                if (seconds > registry.m_LongestAVDuration)
                    registry.m_LongestAVDuration = seconds;
            } else {
                AddError(Error(fourCC('F', 'I', 'L', 'E'), 40, SEVERITY_WARNING, ByteOffset(),
                               "[mdhd].timescale = 0, cannot determine duration in seconds"));
            }
        } else if (handler == fourCC('s', 'u', 'b', 't') && registry.m_VideoTrackBox) {
            // Subtitle times count in the video track's units.
            const Box* video = registry.TrackBoxById(registry.m_VideoTrackId);
            // Without a video track of that ID, or without its [mdhd], this is null and the
            // timescales are not compared.
            const MediaHeaderBox* videoHeader =
                video ? dynamic_cast<const MediaHeaderBox*>(video->FirstBoxInPath("mdia.mdhd")) : nullptr;
            if (videoHeader && videoHeader->m_Timescale != m_Timescale)
                AddError(Error(MDHD, 3, SEVERITY_ERROR, ByteOffset(),
                               "Video track timescale = %u, Subtitle track timescale = %u", videoHeader->m_Timescale,
                               m_Timescale));
        }
    }
    return FullBox::ParsePass2();
}
