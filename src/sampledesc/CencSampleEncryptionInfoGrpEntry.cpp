/*
 * Reads one 'seig' sample group entry: a 32-bit word holding the encryption flag and the IV size,
 * then the 16-byte KID. Members and properties are set on each parse, while the checks between the
 * fields, and against the file-wide IV size, run only outside a replay. The read covers the same
 * 20 bytes whatever length the box expects, and the result is always true, so problems show only
 * as findings.
 */
#include "sampledesc/CencSampleEncryptionInfoGrpEntry.h"

#include <cstdio>

#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/ParseReplay.h"
#include "core/Utilities.h"

namespace {

const uint32_t SGPD = fourCC('s', 'g', 'p', 'd');
const uint8_t NO_IV_SIZE = 0xFF;  // the registry's "no encrypting 'tenc' seen"

}  // namespace

template <class MediaEntry, bool KeyForm>
bool CencSampleEncryptionInfoGrpEntry<MediaEntry, KeyForm>::Parse()
{
    BitReader* reader = this->m_BitReader;
    const uint64_t entryOffset = this->ByteOffset();
    // Bytes read again raise nothing that is kept: an entry, one of some
    // thousands in a box, makes no text of a finding that would be dropped.
    const bool raise = !ParseReplay::Active();
    // The upper 24 bits are IsEncrypted and the low 8 the IV size: 0x00000108 gives 1 and 8.
    const uint32_t word = reader->ReadLong();
    m_IsEncrypted = word >> 8;
    m_IvSize = uint8_t(word & 0xFF);

    this->SetProp(Property("is_encrypted", m_IsEncrypted, "%llu"));
    if (raise && m_IsEncrypted > 1)
        this->AddError(Error(SGPD, 8, SEVERITY_ERROR, NO_OFFSET, nullptr));
    this->SetProp(Property("iv_size", m_IvSize, "%llu"));
    if (raise && m_IsEncrypted != 0) {
        const uint8_t fileIvSize = FileProperties::GlobalFileProperties().m_DefaultIVSize;
        // A file without an encrypting 'tenc' has no IV size to keep to.
        if ((m_IvSize != 8 && m_IvSize != 16) || (fileIvSize != NO_IV_SIZE && m_IvSize != fileIvSize))
            this->AddError(Error(SGPD, 9, SEVERITY_ERROR, 0, "found %u", unsigned(m_IvSize)));
    } else if (raise && m_IvSize != 0) {
        this->AddError(Error(SGPD, 10, SEVERITY_ERROR, 0, "found %u", unsigned(m_IvSize)));
    }

    bool kidIsZero = true;
    for (uint8_t& byte : m_Kid) {
        byte = reader->ReadByte();
        kidIsZero = kidIsZero && byte == 0;
    }
    // Sized for the blank-separated form: 16 times 3 characters plus the NUL. Each snprintf
    // overwrites the NUL of the one before, so the last one ends the text, at 32 characters in the
    // key form.
    char text[16 * 3 + 1];
    for (int i = 0; i < 16; ++i) {
        if (KeyForm)
            std::snprintf(text + 2 * i, 3, "%02X", m_Kid[i]);
        else
            std::snprintf(text + 3 * i, 4, "%02X ", m_Kid[i]);
    }
    m_KidText = text;
    this->SetProp(Property("KID", m_KidText));
    if (raise && m_IsEncrypted == 0 && !kidIsZero)
        this->AddError(Error(SGPD, 15, SEVERITY_ERROR, entryOffset, "KID: %s", m_KidText.c_str()));

    if (raise && m_EntryLength != FIELD_BYTES)
        this->AddError(Error(SGPD, 7, SEVERITY_ERROR, entryOffset, "expected %d bytes, found %d bytes",
                             int(m_EntryLength), int(FIELD_BYTES)));
    return true;
}

// The body of Parse is visible only here, so a further media type needs its own instantiation in
// this list to link.
template class CencSampleEncryptionInfoGrpEntry<VisualSampleGroupEntry, true>;
template class CencSampleEncryptionInfoGrpEntry<AudioSampleGroupEntry, false>;
template class CencSampleEncryptionInfoGrpEntry<HintSampleGroupEntry, false>;
