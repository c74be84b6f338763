/*
 * Reads a handler box, checks its type and name against the box it stands in, and ties it to its
 * track in the second pass. ParsePass2 climbs to the track box for the track ID and files the
 * handler type under that ID in the global registry. ValidateSubtitleName looks up the subtitle
 * types by the same ID, so it needs ParsePass2 to have run; until then m_TrackId is 0.
 */
#include "boxes/HandlerReferenceBox.h"

#include <vector>

#include "boxes/TrackBox.h"
#include "boxes/TrackHeaderBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"

namespace {

const uint32_t HDLR = fourCC('h', 'd', 'l', 'r');
const uint32_t MDIA = fourCC('m', 'd', 'i', 'a');
const uint32_t META = fourCC('m', 'e', 't', 'a');
const uint32_t MOOV = fourCC('m', 'o', 'o', 'v');
const uint32_t CFMD = fourCC('c', 'f', 'm', 'd');
const uint32_t SOUN = fourCC('s', 'o', 'u', 'n');
const uint32_t SUBT = fourCC('s', 'u', 'b', 't');
const uint32_t VIDE = fourCC('v', 'i', 'd', 'e');

}  // namespace

bool HandlerReferenceBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    if (!IsBoxParentOfType(MDIA) && !IsBoxParentOfType(META))
        AddError(Error(fourCC('F', 'I', 'L', 'E'), 10, SEVERITY_ERROR, ByteOffset(),
                       "[hdlr] box expects [mdia] or [meta] as parent, found [%s]",
                       BoxTypeToString(ParentType()).c_str()));
    CheckVersion("[hdlr] box version is %d, expected 0");

    // The 20 bytes are five 32-bit fields: the predefined value, the handler type and three
    // reserved words. When they do not fit, the type stays 0 and the name empty.
    if (!FixedFieldsFit(20))
        return true;

    m_PreDefined = m_BitReader->ReadLong();
    if (m_PreDefined != 0)
        AddError(Error(HDLR, 1, SEVERITY_ERROR, m_BitReader->BytePosition(), "Expected 0, found 0x%08x", m_PreDefined));

    m_HandlerType = m_BitReader->ReadLong();
    const std::string typeText = BoxTypeToString(m_HandlerType);
    // The parent decides which types are allowed. Under any other parent the type is not judged,
    // as the parent itself has been reported above.
    if (IsBoxParentOfType(META) && m_HandlerType != CFMD)
        AddError(Error(HDLR, 2, SEVERITY_ERROR, m_BitReader->BytePosition(),
                       "Found [%s]; expected [cfmd] when parent is [meta]", typeText.c_str()));
    else if (IsBoxParentOfType(MDIA) && m_HandlerType != SOUN && m_HandlerType != SUBT && m_HandlerType != VIDE)
        AddError(Error(HDLR, 2, SEVERITY_ERROR, m_BitReader->BytePosition(),
                       "Found [%s]; expected [soun]/[subt]/[vide] when parent is [mdia]", typeText.c_str()));

    for (unsigned i = 0; i < 3; ++i) {
        m_Reserved[i] = m_BitReader->ReadLong();
        if (m_Reserved[i] != 0)
            AddError(Error(HDLR, 3, SEVERITY_ERROR, m_BitReader->BytePosition(), "Found %u; expected 0 at index %u",
                           m_Reserved[i], i));
    }

    // The name runs to the box end, NUL included; it is never searched for
    // beyond that end.
    const uint64_t nameOffset = m_BitReader->BytePosition();
    // Relies on the 20-byte check above to keep the subtraction from wrapping. If 12 bytes are
    // left and the name is "Video", its 5 characters and the NUL take 6, and 6 extra bytes are
    // reported below.
    const uint64_t left = EndByteOffset() - nameOffset;
    const bool terminated = m_BitReader->ReadString(m_Name, left);
    if (!terminated)
        AddError(Error(fourCC('T', 'E', 'R', 'M'), 1, SEVERITY_ERROR, m_BitReader->BytePosition(), nullptr));

    // Has to come after both the type and the name are read, since it uses the two.
    CheckValidName(nameOffset);

    // Bytes after the name's NUL. A name without NUL runs to the box end and
    // has been reported already; nothing follows it.
    if (terminated && m_Name.size() + 1 != left)
        AddError(Error(HDLR, 5, SEVERITY_ERROR, nameOffset, "%lld extra bytes",
                       static_cast<long long>(left - m_Name.size() - 1)));

    SetProp(Property("handler_type", typeText));
    SetProp(Property("name", m_Name));
    return true;
}

void HandlerReferenceBox::CheckValidName(uint64_t nameByteOffset)
{
    const Box* meta = BoxOf(m_Parent);
    if (!meta || !meta->IsBoxOfType(META) || m_HandlerType != CFMD)
        return;
    const char* expected = nullptr;
    // A metadata box with no box above it stands at file level and is the optional one; inside
    // [moov] it is the required one. Anywhere else no name is expected and nothing is compared.
    if (!BoxOf(meta->Parent()))
        expected = "Optional Metadata";
    else if (meta->IsBoxParentOfType(MOOV))
        expected = "Required Metadata";
    if (expected && m_Name != expected)
        AddError(Error(HDLR, 6, SEVERITY_WARNING, nameByteOffset, "expected \"%s\", found \"%s\"", expected,
                       m_Name.c_str()));
}

bool HandlerReferenceBox::ValidateSubtitleName()
{
    if (m_HandlerType != SUBT || m_Name.empty())
        return false;
    const std::vector<std::string>& types = FileProperties::GlobalFileProperties().m_MetadataSubtitleTypes[m_TrackId];
    // The name can only be compared with a single type, so none and several are both reported with
    // their count.
    if (types.size() != 1)
        AddError(Error(HDLR, 7, SEVERITY_WARNING, ByteOffset(),
                       "[hdlr] Name=%s, Required Metadata has %i Types defined", m_Name.c_str(), int(types.size())));
    else if (types[0] != m_Name)
        AddError(Error(HDLR, 7, SEVERITY_WARNING, ByteOffset(), "Required Metadata Subtitle Type: %s, [hdlr] Name: %s",
                       types[0].c_str(), m_Name.c_str()));
    // True means that the name was looked at, not that it matched.
    return true;
}

bool HandlerReferenceBox::ParsePass2()
{
    const Box* mdia = BoxOf(m_Parent);
    // Null for a handler inside a metadata box, or when the box above [mdia] is not a track.
    // Nothing is then filed and m_TrackId keeps its 0.
    TrackBox* trak = mdia && mdia->IsBoxOfType(MDIA) ? dynamic_cast<TrackBox*>(mdia->Parent()) : nullptr;
    const TrackHeaderBox* tkhd =
        trak ? dynamic_cast<const TrackHeaderBox*>(trak->FirstChildOfType(fourCC('t', 'k', 'h', 'd'))) : nullptr;
    if (tkhd) {
        FileProperties& registry = FileProperties::GlobalFileProperties();
        m_TrackId = tkhd->m_TrackId;
        // With several video tracks, the last one to get here is the one the registry keeps.
        if (m_HandlerType == VIDE) {
            registry.m_VideoTrackId = m_TrackId;
            registry.m_VideoTrackBox = trak;
        }
        registry.m_HandlerTypes[m_TrackId] = m_HandlerType;
    }
    return FullBox::ParsePass2();
}
