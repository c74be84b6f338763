#pragma once

#include <cstdint>
#include <string>

#include "sampledesc/SampleGroupDescriptionEntry.h"

// The fields and reading that the 'seig' entries of every media type share:
// IsEncrypted, IV_size and KID, the encryption parameters of the samples
// mapped to the group in place of the track's 'tenc' defaults. `KeyForm`
// picks the KID text: the 32-digit form in which the configured keys are
// named, or the blank-separated form of the 'tenc' default_KID.
template <class MediaEntry, bool KeyForm>
class CencSampleEncryptionInfoGrpEntry : public MediaEntry {
public:
    // Bytes of the entry: IsEncrypted (24 bits), IV_size (8 bits), KID (16 bytes).
    static constexpr uint32_t FIELD_BYTES = 20;

    // `entryLength` is the length the box expects the entry to have (0 when
    // the box does not say).
    CencSampleEncryptionInfoGrpEntry(BitReader* reader, const char* name, SampleGroupDescriptionBox* parent,
                                     uint32_t entryLength)
        : MediaEntry(reader, name, parent), m_EntryLength(entryLength)
    {
    }

    bool Parse() override;
    bool IsEncrypted() const override { return m_IsEncrypted != 0; }
    uint8_t IVSize() const override { return m_IvSize; }
    const uint8_t* GetKID() const override { return m_Kid; }

    uint32_t m_EntryLength = 0;
    uint32_t m_IsEncrypted = 0;  // 24 bits
    uint8_t m_IvSize = 0;
    uint8_t m_Kid[16] = {};
    std::string m_KidText;
};
