#include "sampledesc/SchemeTypeBox.h"

#include "core/BitReader.h"

namespace {

const uint32_t SCHM = fourCC('s', 'c', 'h', 'm');
const uint32_t CENC = fourCC('c', 'e', 'n', 'c');
const uint32_t CENC_VERSION = 0x00010000;  // 1.0
const uint32_t SCHEME_URI_PRESENT = 0x000001;

}  // namespace

bool SchemeTypeBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('s', 'i', 'n', 'f'), "[schm] box expects [sinf] as parent, found [%s]");
    // A version read from beyond a box too small to hold it is not judged;
    // the parent reports the size.
    if (m_BitReader->BytePosition() <= EndByteOffset())
        CheckVersion("[schm] box version is %d, expected 0");

    if (!FixedFieldsFit(8))
        return true;
    const uint64_t typeOffset = m_BitReader->BytePosition();
    m_SchemeType = m_BitReader->ReadLong();
    const uint64_t versionOffset = m_BitReader->BytePosition();
    m_SchemeVersion = m_BitReader->ReadLong();
    SetProp(Property("scheme_type", BoxTypeToString(m_SchemeType)));
    SetProp(Property("scheme_version", m_SchemeVersion, "%llu"));
    if (m_SchemeType != CENC)
        AddError(
            Error(SCHM, 1, SEVERITY_ERROR, typeOffset, "Found scheme: '%s'", BoxTypeToString(m_SchemeType).c_str()));
    if (m_SchemeVersion != CENC_VERSION)
        AddError(Error(SCHM, 2, SEVERITY_ERROR, versionOffset, "Found version: 0x%08x", m_SchemeVersion));

    if (Flags() & SCHEME_URI_PRESENT) {
        // The URI fills the rest of the box; its NUL must stand inside it, and
        // a box that the file cuts short holds no whole URI, even when a zero
        // byte comes before the cut.
        const uint64_t uriOffset = m_BitReader->BytePosition();
        std::string uri;
        if (EndByteOffset() <= m_BitReader->BufferSize() && m_BitReader->ReadString(uri, EndByteOffset() - uriOffset))
            SetProp(Property("scheme_uri", uri));
        else
            AddError(Error(fourCC('T', 'E', 'R', 'M'), 1, SEVERITY_ERROR, uriOffset, nullptr));
    }
    return true;
}
