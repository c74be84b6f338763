/*
 * Reads an event message box from front to back: two terminated strings, four 32-bit fields, then
 * a payload that is measured and stepped over. What is read becomes properties, and a string
 * without its end is reported as an error.
 */
#include "boxes/EventMessageBox.h"

#include <string>

#include "core/BitReader.h"

bool EventMessageBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(0, "[emsg] box expects (file) as parent, found [%s]");
    CheckVersion("[emsg] box version is %d, expected 0");

    ReadTerminatedString("scheme_id_uri");
    ReadTerminatedString("value");

    // The 16 bytes are the four 32-bit fields below. When they do not fit, the box still counts as
    // parsed, without those properties.
    if (!FixedFieldsFit(16))
        return true;
    SetProp(Property("timescale", m_BitReader->ReadLong(), "%llu"));
    SetProp(Property("presentationTimeDelta", m_BitReader->ReadLong(), "%llu"));
    SetProp(Property("eventDuration", m_BitReader->ReadLong(), "%llu"));
    SetProp(Property("id", m_BitReader->ReadLong(), "%llu"));

    // The message data is opaque to the verifier; only its length is kept.
    const uint64_t messageBytes = BytesLeftInBox();
    MoveToByte(m_BitReader->BytePosition() + messageBytes);
    SetProp(Property("numMsgDataBytes", messageBytes, "%llu"));
    return true;
}

bool EventMessageBox::ReadTerminatedString(const char* name)
{
    std::string text;
    if (!m_BitReader->ReadString(text, BytesLeftInBox())) {
        AddError(Error(fourCC('T', 'E', 'R', 'M'), 1, SEVERITY_ERROR, m_BitReader->BytePosition(), nullptr));
        return false;
    }
    SetProp(Property(name, text));
    return true;
}
