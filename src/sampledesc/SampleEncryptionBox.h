#pragma once

// PLACEHOLDER: stands in for the 'senc' box until its own implementation is
// merged; it holds only the members the sample decryption reads and must be
// replaced by the real header, not merged with it.

#include <cstdint>

#include "boxes/Box.h"

// One subsample of an encrypted sample: the clear bytes that lead it, then
// the encrypted bytes.
struct SubsampleEncryptionInfo {
    uint16_t m_BytesOfClearData = 0;
    uint32_t m_BytesOfEncryptedData = 0;
    uint64_t m_FileOffset = 0;  // first byte of the subsample in the file
};

// The encryption record of one sample of a fragment.
struct SampleEncryptionInfo {
    uint16_t m_SubsampleCount = 0;  // 0 without a subsample map
    uint8_t m_Iv[16] = {};          // the first m_IvSize bytes are the IV
    uint8_t m_IvSize = 0;           // 0, 8 or 16
    uint32_t m_IsEncrypted = 0;
    uint64_t m_EncryptedBytes = 0;  // sums over the subsamples
    uint32_t m_ClearBytes = 0;
    uint32_t m_SampleSize = 0;  // 0 when the fragment gives no size
    // m_SubsampleCount records; they belong to the box that built the record.
    SubsampleEncryptionInfo* m_Subsamples = nullptr;
};

class SampleEncryptionBox : public FullBox {
public:
    static constexpr uint32_t USE_SUBSAMPLE_ENCRYPTION = 0x000002;

    SampleEncryptionBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}
    SampleEncryptionBox(const SampleEncryptionBox&) = delete;
    SampleEncryptionBox& operator=(const SampleEncryptionBox&) = delete;

    uint32_t m_SampleCount = 0;
    // One record per sample once pass 2 built them all; null otherwise.
    SampleEncryptionInfo* m_SampleInfo = nullptr;
};
