#pragma once

#include <cstdint>
#include <string>

#include "boxes/Box.h"

// 'tenc': the default encryption parameters of a track: whether its samples
// are encrypted, the size of their initialization vectors and the key
// identifier (KID). Pass 2 files the KID per media type: each media type of a
// file is encrypted with one key.
class TrackEncryptionBox : public FullBox {
public:
    TrackEncryptionBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
    bool ParsePass2() override;
    // The default KID, of 16 bytes of three characters each, of a box whose
    // fields were read.
    uint64_t LaterValuesText(int depth) const override
    {
        return m_FieldsRead ? MapListing::ValueText(depth, 11, 16 * 3) : 0;
    }
    // Files the KID text (the 48-character form) as the KID of the track's
    // media type, or compares it with the one filed first; false when the
    // track's media type cannot be told.
    bool ValidateKID(const char* kidText);

    // The 24-bit default_IsEncrypted: non-zero means the track is encrypted.
    uint32_t m_DefaultIsEncrypted = 0;
    uint8_t m_DefaultIvSize = 0;
    uint8_t m_DefaultKid[16] = {};
    // False for a box too short for its fields: there is no KID to file, nor
    // one to look a key up by.
    bool m_FieldsRead = false;

private:
    uint64_t m_KidOffset = 0;
};
