/*
 * Reads a metadata container and checks which boxes it holds, with rules that depend on where it
 * lies. Parse reports a wrong place, version or size, reads the children and then calls
 * ValidateInnerBoxes, which counts them and judges the counts. A [meta] in the [moov] and one at
 * the top level of the file have different rules for [iloc]. Findings don't stop the parse; only a
 * failed read of the header or the children does.
 */
#include "boxes/MetadataBox.h"

#include "core/BitReader.h"
#include "core/FileProperties.h"

namespace {

const uint32_t META = fourCC('m', 'e', 't', 'a');
const uint32_t MOOV = fourCC('m', 'o', 'o', 'v');
const uint32_t HDLR = fourCC('h', 'd', 'l', 'r');
const uint32_t XML = fourCC('x', 'm', 'l', ' ');
const uint32_t ILOC = fourCC('i', 'l', 'o', 'c');
const uint32_t IDAT = fourCC('i', 'd', 'a', 't');

}  // namespace

bool MetadataBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    const bool inMovie = IsBoxParentOfType(MOOV);
    const bool atTopLevel = IsBoxParentOfType(0);
    if (!inMovie && !atTopLevel)
        AddError(Error(fourCC('F', 'I', 'L', 'E'), 10, SEVERITY_ERROR, ByteOffset(),
                       "[meta] box expects [moov] or (file) as parent, found [%s]",
                       BoxTypeToString(ParentType()).c_str()));
    CheckVersion("[meta] box version is %d, expected 0");
    // The limit itself is allowed: 262144 bytes pass and 262145 are reported. A [meta] in the
    // [moov] has no such limit here.
    if (atTopLevel && m_Size > MAX_FILE_LEVEL_SIZE)
        AddError(Error(META, 2, SEVERITY_ERROR, ByteOffset(), "size is %llu", static_cast<unsigned long long>(m_Size)));
    if (inMovie && !(FileProperties::GlobalFileProperties().m_FileKind & FILE_KIND_UVU))
        AddError(Error(META, 4, SEVERITY_WARNING, m_BitReader->BytePosition(), nullptr));

    if (!ParseInnerBoxes())
        return false;
    // Has to follow ParseInnerBoxes, since it counts what is in m_Children.
    ValidateInnerBoxes();
    return true;
}

bool MetadataBox::ValidateInnerBoxes()
{
    int hdlrCount = 0, xmlCount = 0, ilocCount = 0, idatCount = 0;
    Box* idat = nullptr;
    Box* last = nullptr;
    for (Parsable* child : m_Children) {
        Box* box = BoxOf(child);
        if (!box)
            continue;
        last = box;
        if (box->IsBoxOfType(HDLR))
            ++hdlrCount;
        else if (box->IsBoxOfType(XML))
            ++xmlCount;
        else if (box->IsBoxOfType(ILOC))
            ++ilocCount;
        else if (box->IsBoxOfType(IDAT)) {
            ++idatCount;
            idat = box;
        }
    }
    SetProp(Property("hdlr_count", hdlrCount, "%llu"));
    SetProp(Property("xml_count", xmlCount, "%llu"));
    SetProp(Property("iloc_count", ilocCount, "%llu"));
    SetProp(Property("idat_count", idatCount, "%llu"));

    const bool inMovie = IsBoxParentOfType(MOOV);
    const bool atTopLevel = IsBoxParentOfType(0);
    // Under another parent the counts are still set as properties but not judged; Parse has
    // reported the parent already.
    if (inMovie || atTopLevel) {
        if (hdlrCount != 1)
            AddError(Error(META, 1, SEVERITY_ERROR, ByteOffset(), "Found %d [hdlr] boxes, expected 1", hdlrCount));
        if (xmlCount != 1)
            AddError(Error(META, 1, SEVERITY_ERROR, ByteOffset(), "Found %d [xml ] boxes, expected 1", xmlCount));
        if (idatCount > 1)
            AddError(Error(META, 1, SEVERITY_ERROR, ByteOffset(), "Found %d [idat] boxes, expected 0 or 1", idatCount));
        // A single [idat] should be the last box. The order [hdlr], [idat], [xml ] gives a warning
        // placed at the [xml ]. Since an [idat] was counted, last can't be null here.
        if (idatCount == 1 && last != idat)
            AddError(Error(META, 3, SEVERITY_WARNING, last->ByteOffset(), "last box: [%s]",
                           BoxTypeToString(last->Type()).c_str()));
    }
    if (inMovie && ilocCount != 1)
        AddError(Error(META, 1, SEVERITY_ERROR, ByteOffset(), "Found %d [iloc] boxes, expected 1", ilocCount));
    // At the top level an [iloc] is needed only if there is an [idat]: neither of them is fine,
    // and so is an [iloc] alone.
    if (atTopLevel) {
        if (ilocCount >= 2)
            AddError(Error(META, 1, SEVERITY_ERROR, ByteOffset(), "Found %d [iloc] boxes, expected 0 or 1", ilocCount));
        else if (idatCount >= 1 && ilocCount == 0)
            AddError(Error(META, 1, SEVERITY_ERROR, ByteOffset(),
                           "Found 0 [iloc] boxes, expected 1 since an [idat] box is present"));
    }
    return true;
}
