#include "boxes/XmlBox.h"

#include <algorithm>
#include <cstring>

#include "core/BitReader.h"
#include "core/BufferedText.h"
#include "core/OutputFile.h"
#include "core/XmlText.h"

namespace {

const uint32_t XML_SOURCE = fourCC('x', 'm', 'l', ' ');
// The bytes of the text looked through at a time for its end.
constexpr uint64_t SCAN_PIECE = uint64_t(1) << 20;

}  // namespace

bool XmlBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('m', 'e', 't', 'a'), "[xml] box expects [meta] as parent, found [%s]");
    CheckVersion("[xml ] box version is %d, expected 0");

    // The payload is what the box holds within the file: a declared size
    // larger than the file never sizes anything. A box too short for its
    // version and flags holds no text; its parent reports the short box.
    const uint64_t start = m_BitReader->BytePosition();
    const uint64_t length = start <= EndByteOffset() ? BytesLeftInBox() : 0;
    const uint8_t* payload = m_BitReader->GetBuffer(start, length);
    if (!payload)
        return true;

    if (length >= 2 && ((payload[0] == 0xFE && payload[1] == 0xFF) || (payload[0] == 0xFF && payload[1] == 0xFE))) {
        AddError(Error(XML_SOURCE, 3, SEVERITY_ERROR, ByteOffset(),
                       payload[0] == 0xFE ? "UTF-16 big-endian byte order markers found"
                                          : "UTF-16 little-endian byte order markers found"));
        MoveToByte(EndByteOffset());
        return false;
    }

    // The first NUL, looked for a piece at a time: the pages of a long text
    // are given back as they are looked through, since the analysis does
    // not read them again (its file is copied from the input's).
    const void* nul = nullptr;
    for (uint64_t at = 0; at < length && !nul; at += SCAN_PIECE) {
        const uint64_t piece = std::min(SCAN_PIECE, length - at);
        nul = std::memchr(payload + at, 0, size_t(piece));
        if (length > SCAN_PIECE)
            m_BitReader->ReleasePages(start + at, piece);
    }
    uint64_t textLength = length;
    if (nul) {
        textLength = uint64_t(static_cast<const uint8_t*>(nul) - payload);
        if (textLength + 1 != length)
            AddError(Error(XML_SOURCE, 1, SEVERITY_ERROR, ByteOffset(), "%lld bytes found after null terminator",
                           static_cast<long long>(length - textLength - 1)));
    } else {
        AddError(Error(XML_SOURCE, 2, SEVERITY_WARNING, ByteOffset(), nullptr));
    }
    m_TextStart = start;
    m_TextLength = textLength;
    MoveToByte(start + length);
    return true;
}

void XmlBox::XmlNode(FILE* file, int depth)
{
    if (!InMaps())
        return;
    BufferedText out(file);
    out.AppendIndent(depth).Append("<box ");
    for (const Property& p : m_Properties) {
        if (p.Type() == Property::LIST)
            continue;
        out.Append(p.Name()).Append("=\"");
        AppendXmlSafeText(out.Text(), p.StringValue(), std::string(), true);
        out.Append("\" ");
    }
    out.Append(">\n</box>\n");
}

uint64_t XmlBox::MapElementText(int depth) const
{
    // As XmlNode writes it.
    const uint64_t indent = 2 * uint64_t(depth > 0 ? depth : 0);
    uint64_t text = indent + 5 + 2 + 7;
    for (const Property& p : m_Properties) {
        if (p.Type() != Property::LIST)
            text += p.Name().size() + 2 + XmlAttributeLength(p.StringValue()) + 2;
    }
    return text;
}

bool XmlBox::ExtractXMLToFile(OutputFile& file)
{
    if (!file.IsOpen())
        return false;
    if (m_TextLength == 0)
        return true;
    // A copy of the input's bytes, made as the track files are: from the
    // input's file, of the bytes the digest has read, once it has read them,
    // so that the document is what the report's digest names. The cursor of
    // the analysis stays where it is.
    const BitReader::AheadOfDigest atTheDigestsPace(false);
    const uint64_t cursor = m_BitReader->BitPosition();
    const bool copied = m_BitReader->SetBitPosition(m_TextStart * 8) && m_BitReader->CopyToFile(file, m_TextLength);
    m_BitReader->SetBitPosition(cursor);
    return copied;
}
