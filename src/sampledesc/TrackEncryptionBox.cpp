/*
 * Reads a track's default encryption parameters and checks them against each other and against
 * those of the file's other tracks. Parse takes the fields and compares the IV size with the one
 * held in the global registry. ParsePass2 turns the KID into text, and ValidateKID files it there
 * under the track's media type. In both cases the first value seen becomes the reference for later
 * boxes, so the order in which boxes are handled decides which one is reported.
 */
#include "sampledesc/TrackEncryptionBox.h"

#include <cstdio>

#include "boxes/HandlerReferenceBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"

namespace {

const uint32_t TENC = fourCC('t', 'e', 'n', 'c');
const uint8_t NO_IV_SIZE = 0xFF;  // the registry's "none seen yet"
// default_IsEncrypted and default_IV_size in one word, then the 16-byte KID.
const uint64_t FIELD_BYTES = 4 + 16;

}  // namespace

bool TrackEncryptionBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('s', 'c', 'h', 'i'), "[tenc] box expects [schi] as parent, found [%s]");
    // Version and flags read from beyond a box too small to hold them belong
    // to whatever follows; the parent reports the size.
    if (m_BitReader->BytePosition() <= EndByteOffset()) {
        CheckVersion("[tenc] box version is %d, expected 0");
        if (Flags() != 0)
            AddError(Error(TENC, 2, SEVERITY_ERROR, m_BitReader->BytePosition(), nullptr));
    }

    // A box too short is left with m_FieldsRead false, which makes ParsePass2 skip the KID.
    if (!FixedFieldsFit(FIELD_BYTES))
        return true;
    const uint64_t ivSizeOffset = m_BitReader->BytePosition() + 3;
    const uint32_t word = m_BitReader->ReadLong();
    // The upper 24 bits are the flag and the lowest byte is the IV size: 0x00000108 gives 1 and 8.
    m_DefaultIsEncrypted = word >> 8;
    m_DefaultIvSize = uint8_t(word & 0xFF);

    if (m_DefaultIsEncrypted > 1) {
        AddError(Error(TENC, 4, SEVERITY_ERROR, ivSizeOffset, "expected 0 or 1, found %u", m_DefaultIsEncrypted));
    } else if (m_DefaultIsEncrypted == 1) {
        // A reference into the registry, so the assignment below files the size for the whole
        // file. Only 8 or 16 is ever filed here; a bad size is reported without becoming the
        // reference.
        uint8_t& fileIvSize = FileProperties::GlobalFileProperties().m_DefaultIVSize;
        if (m_DefaultIvSize != 8 && m_DefaultIvSize != 16)
            AddError(Error(TENC, 3, SEVERITY_ERROR, ivSizeOffset,
                           "default IV size expected to be 8 or 16 when default IsEncrypted == 1, found %u",
                           unsigned(m_DefaultIvSize)));
        else if (fileIvSize == NO_IV_SIZE)
            fileIvSize = m_DefaultIvSize;
        else if (fileIvSize != m_DefaultIvSize)
            AddError(Error(TENC, 7, SEVERITY_ERROR, ivSizeOffset, "previously found iv_size of %u, this iv_size=%u",
                           unsigned(fileIvSize), unsigned(m_DefaultIvSize)));
    } else if (m_DefaultIvSize != 0) {
        AddError(Error(TENC, 3, SEVERITY_ERROR, ivSizeOffset,
                       "default IV size expected to be 0 when default IsEncrypted=0, found %u",
                       unsigned(m_DefaultIvSize)));
    }

    // Kept for pass 2, when the reader no longer stands at this field.
    m_KidOffset = m_BitReader->BytePosition();
    for (uint8_t& byte : m_DefaultKid)
        byte = m_BitReader->ReadByte();
    m_FieldsRead = true;
    SetProp(Property("default_IsEncrypted", m_DefaultIsEncrypted, "%llu"));
    SetProp(Property("default_IV_size", m_DefaultIvSize, "%llu"));
    return true;
}

bool TrackEncryptionBox::ParsePass2()
{
    if (!m_FieldsRead)
        return true;
    char text[16 * 3 + 1];
    // Each step writes three characters and a NUL, which the next step overwrites; the last NUL
    // falls on text[48]. The text keeps its trailing space, and ValidateKID compares it whole, so
    // the format must be the same for each box.
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 3 * i, 4, "%02X ", m_DefaultKid[i]);
    SetProp(Property("default_KID", text));
    ValidateKID(text);
    return true;
}

bool TrackEncryptionBox::ValidateKID(const char* kidText)
{
    const Box* mdia = FirstAncestorOfType(fourCC('m', 'd', 'i', 'a'));
    const HandlerReferenceBox* hdlr =
        mdia ? dynamic_cast<const HandlerReferenceBox*>(mdia->FirstChildOfType(fourCC('h', 'd', 'l', 'r'))) : nullptr;
    FileProperties& registry = FileProperties::GlobalFileProperties();
    std::string* filed = nullptr;
    // Video and sound are filed apart, so the two may use different KIDs; two video tracks with
    // different KIDs give finding 6.
    if (hdlr && hdlr->m_HandlerType == fourCC('v', 'i', 'd', 'e'))
        filed = &registry.m_VideoKID;
    else if (hdlr && hdlr->m_HandlerType == fourCC('s', 'o', 'u', 'n'))
        filed = &registry.m_AudioKID;
    if (!filed) {
        AddError(Error(TENC, 5, SEVERITY_ERROR, ByteOffset(), nullptr));
        return false;
    }
    // An empty string means that no KID of this media type has been filed yet.
    if (filed->empty())
        *filed = kidText;
    else if (*filed != kidText)
        AddError(Error(TENC, 6, SEVERITY_ERROR, m_KidOffset, "expected %s, found %s", filed->c_str(), kidText));
    return true;
}
