/*
 * Reads the sample entries of a track and checks that their kinds suit the track's handler. Parse
 * reads the entries as child boxes, up to a limit, and compares their number with entry_count.
 * ParsePass2 sorts the entries into kinds through KindOf and holds the counts against the handler
 * type that FindHdlrType fetches from the enclosing 'mdia'. That check waits for pass 2, when the
 * 'hdlr' can be found wherever it stands among the children of the 'mdia'.
 */
#include "boxes/SampleDescriptionBox.h"

#include "boxes/HandlerReferenceBox.h"
#include "core/BitReader.h"
#include "core/Utilities.h"

namespace {

const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');

enum EntryKind { VIDEO_ENTRY, SOUND_ENTRY, SUBTITLE_ENTRY, OTHER_ENTRY };

struct EntryKindRow {
    uint32_t m_Type;
    EntryKind m_Kind;
};

// Only 'hev1' counts as HEVC video: 'hvc1' entries are not allowed here.
// clang-format off
constexpr EntryKindRow ENTRY_KINDS[] = {
    {fourCC('a', 'v', 'c', '1'), VIDEO_ENTRY},
    {fourCC('a', 'v', 'c', '3'), VIDEO_ENTRY},
    {fourCC('e', 'n', 'c', 'v'), VIDEO_ENTRY},
    {fourCC('h', 'e', 'v', '1'), VIDEO_ENTRY},
    {fourCC('a', 'c', '-', '3'), SOUND_ENTRY},
    {fourCC('e', 'c', '-', '3'), SOUND_ENTRY},
    {fourCC('e', 'n', 'c', 'a'), SOUND_ENTRY},
    {fourCC('m', 'l', 'p', 'a'), SOUND_ENTRY},
    {fourCC('m', 'p', '4', 'a'), SOUND_ENTRY},
    {fourCC('d', 't', 's', 'c'), SOUND_ENTRY},
    {fourCC('d', 't', 's', 'e'), SOUND_ENTRY},
    {fourCC('d', 't', 's', 'h'), SOUND_ENTRY},
    {fourCC('d', 't', 's', 'l'), SOUND_ENTRY},
    {fourCC('s', 't', 'p', 'p'), SUBTITLE_ENTRY},
};
// clang-format on

EntryKind KindOf(uint32_t type)
{
    for (const EntryKindRow& row : ENTRY_KINDS) {
        if (row.m_Type == type)
            return row.m_Kind;
    }
    // A type missing from the table is not an error in itself; what it means depends on the
    // handler, in ValidateEntriesForHandler.
    return OTHER_ENTRY;
}

}  // namespace

bool SampleDescriptionBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('s', 't', 'b', 'l'), "[stsd] box expects [stbl] as parent, found [%s]");
    CheckVersion("[stsd] box version is %d, expected 0");

    if (!FieldFits(4, "entry_count"))
        return true;
    m_EntryCount = m_BitReader->ReadLong();
    SetProp(Property("entry_count", m_EntryCount, "%llu"));

    // entry_count does not steer the reading: the children are read up to the limit, and the count
    // is compared afterwards.
    if (!ParseInnerBoxes(MAX_ENTRIES_IN_MEMORY))
        return false;
    const uint64_t stopped = m_BitReader->BytePosition();
    // A position short of the box's end means that the limit stopped the reading. Returning here
    // also skips the entry_count comparison, which would set the full count against a partial
    // list.
    if (stopped < EffectiveEndByteOffset()) {
        // The entries not read are not counted either.
        AddError(Error(FILE_SOURCE, 5, SEVERITY_ERROR, stopped,
                       "[stsd] box holds more than %llu sample entries; the rest are not read",
                       static_cast<unsigned long long>(MAX_ENTRIES_IN_MEMORY)));
        // Steps over the unread entries, so that the next box is read from its own start.
        MoveToByte(EffectiveEndByteOffset());
        return true;
    }
    // An entry_count of 2 with one child read gives "Found 1 contained boxes".
    if (m_Children.size() != m_EntryCount)
        AddError(Error(BoxErrorSource(), 4, SEVERITY_ERROR, ByteOffset(), "Found %d contained boxes",
                       int(m_Children.size())));
    return true;
}

uint32_t SampleDescriptionBox::FindHdlrType() const
{
    // The handler's own field, not its printed text: a type of 0 prints as
    // "XXXX" and would pass for a handler that is there.
    const Box* mdia = FirstAncestorOfType(fourCC('m', 'd', 'i', 'a'));
    const HandlerReferenceBox* hdlr =
        mdia ? dynamic_cast<const HandlerReferenceBox*>(mdia->FirstChildOfType(fourCC('h', 'd', 'l', 'r'))) : nullptr;
    // 0 stands for three cases that the caller does not tell apart: no enclosing 'mdia', no 'hdlr'
    // in it, or a handler type that is itself 0.
    return hdlr ? hdlr->m_HandlerType : 0;
}

bool SampleDescriptionBox::ParsePass2()
{
    ValidateEntriesForHandler();
    return FullBox::ParsePass2();
}

void SampleDescriptionBox::ValidateEntriesForHandler()
{
    // Counted afresh from the children on each call; entry_count plays no part, so an entry beyond
    // the limit is not seen here.
    unsigned video = 0, sound = 0, subtitle = 0, other = 0;
    for (const Parsable* child : m_Children) {
        const Box* entry = BoxOf(child);
        if (!entry)
            continue;
        switch (KindOf(entry->Type())) {
        case VIDEO_ENTRY: ++video; break;
        case SOUND_ENTRY: ++sound; break;
        case SUBTITLE_ENTRY: ++subtitle; break;
        case OTHER_ENTRY: ++other; break;
        }
    }

    const uint32_t source = BoxErrorSource();
    const uint32_t handler = FindHdlrType();
    // No sample entry type counts as metadata, so that count is always 0.
    const unsigned metadata = 0;
    switch (handler) {
    case 0:
        AddError(Error(source, 2, SEVERITY_ERROR, ByteOffset(), "no [hdr] box found in containing [mdia] box]"));
        break;
    case fourCC('v', 'i', 'd', 'e'):
        // Entries of no known kind are not weighed here: one 'avc1' beside an unknown entry
        // passes. A lone 'hvc1' is of no known kind, so it leaves video at 0 and is reported.
        if (sound > 0 || video != 1 || subtitle > 0)
            AddError(Error(source, 7, SEVERITY_ERROR, ByteOffset(),
                           "expected %u video boxes; found %u video, %u sound, %u subtitle, %u metadata sample entry "
                           "boxes",
                           1u, video, sound, subtitle, metadata));
        break;
    case fourCC('s', 'o', 'u', 'n'):
        // The mirror of the video rule: one 'mp4a' passes, while two, or one beside an 'avc1', are
        // reported.
        if (video > 0 || sound != 1 || subtitle > 0)
            AddError(Error(source, 7, SEVERITY_ERROR, ByteOffset(),
                           "expected %u sound boxes; found %u sound, %u video, %u subtitle, %u metadata sample entry "
                           "boxes",
                           1u, sound, video, subtitle, metadata));
        break;
    case fourCC('s', 'u', 'b', 't'):
        // An entry of no known kind may be the single subtitle entry.
        if (sound > 0 || subtitle + other != 1 || video > 0)
            AddError(Error(source, 7, SEVERITY_ERROR, ByteOffset(),
                           "expected %u subtitle boxes; found %u subtitle, %u sound, %u video, %u metadata sample "
                           "entry boxes",
                           1u, subtitle, sound, video, metadata));
        break;
    case fourCC('m', 'e', 't', 'a'):
        // Reported without a condition: with metadata fixed at 0, no set of entries can meet the
        // expected 1.
        AddError(Error(source, 7, SEVERITY_ERROR, ByteOffset(),
                       "expected %u metadata boxes; found %u metadata, found %u video, %u sound, %u subtitle sample "
                       "entry boxes",
                       1u, metadata, video, sound, subtitle));
        break;
    // Other handler types put no rule on the entries, so nothing is reported for them.
    default: break;
    }
}
