#include "boxes/XmlBox.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/BitReader.h"
#include "core/BufferedText.h"
#include "core/OutputFile.h"
#include "core/XmlText.h"

namespace {

const uint32_t XML_SOURCE = fourCC('x', 'm', 'l', ' ');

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

    const void* nul = length ? std::memchr(payload, 0, size_t(length)) : nullptr;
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
    m_Xml.assign(reinterpret_cast<const char*>(payload), size_t(textLength));
    SetProp(Property("xml", m_Xml));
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
        if (p.Name() == "xml" || p.Type() == Property::LIST)
            continue;
        out.Append(p.Name()).Append("=\"");
        AppendXmlSafeText(out.Text(), p.StringValue(), std::string(), true);
        out.Append("\" ");
    }
    out.Append(">\n</box>\n");
}

uint64_t XmlBox::MapElementText(int depth) const
{
    // As XmlNode writes it: the document is not in the maps.
    const uint64_t indent = 2 * uint64_t(depth > 0 ? depth : 0);
    uint64_t text = indent + 5 + 2 + 7;
    for (const Property& p : m_Properties) {
        if (p.Name() != "xml" && p.Type() != Property::LIST)
            text += p.Name().size() + 2 + XmlAttributeLength(p.StringValue()) + 2;
    }
    return text;
}

bool XmlBox::ExtractXMLToFile(OutputFile& file)
{
    if (!file.IsOpen())
        return false;
    if (m_Xml.empty())
        return true;
    // A copy of the input's bytes, made as the track files are: of the bytes
    // the digest has read, once it has read them. The text kept from the
    // parse may have been read ahead of the digest, which compares it with
    // what it reads: the document is what the report's digest names.
    const BitReader::AheadOfDigest atTheDigestsPace(false);
    const uint8_t* text = m_BitReader->GetBuffer(m_TextStart, m_Xml.size());
    if (!text)
        return false;
    if (std::fwrite(text, 1, m_Xml.size(), file.File()) != m_Xml.size())
        file.Fail(errno);
    return true;
}
