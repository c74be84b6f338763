#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boxes/Box.h"
#include "core/HeldBytes.h"
#include "sampledesc/SampleEncryptionGroups.h"

class TrackEncryptionBox;
class TrackFragmentHeaderBox;
class TrackFragmentRunBox;
class SampleAuxiliaryInformationSizesBox;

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

// 'senc': the initialization vector and, with flag 0x000002, the subsample
// map of every sample of a track fragment. Pass 1 reads only the count: the
// layout of the records depends on the track's 'tenc', its sample groups and
// the fragment's run, which pass 2 resolves before it builds the records.
//
// The decryption reads m_SampleInfo. It is null unless every record was read
// whole from inside the box and its subsamples cover exactly its sample, so a
// short or inconsistent box can never be used to decrypt.
class SampleEncryptionBox : public FullBox {
public:
    static constexpr uint32_t USE_SUBSAMPLE_ENCRYPTION = 0x000002;

    SampleEncryptionBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}
    SampleEncryptionBox(const SampleEncryptionBox&) = delete;
    SampleEncryptionBox& operator=(const SampleEncryptionBox&) = delete;

    bool Parse() override;
    uint64_t HeldBytes() const override
    {
        return FullBox::HeldBytes() + held::Elements(m_Records) + held::Elements(m_SubsampleRecords);
    }
    bool ParsePass2() override;

    // senc 19 / senc 20 when the subsample map is missing from a video track
    // or present in another; always true.
    bool ValidateSubsampleFlag(uint32_t handlerType);
    // The IV size and IsEncrypted of sample `index`: the track defaults,
    // unless the fragment's 'seig' group of the sample says otherwise.
    bool InitEncryptionInfoForSample(uint32_t index, TrackEncryptionBox* tenc);
    // The sample's size as the run, the fragment header or the track's 'trex'
    // gives it; 0 when none does.
    uint32_t GetSampleSize(uint32_t index) const;
    // Reads the subsample map of sample `index`, whose data starts at
    // `fileOffset`; false when the record cannot be used.
    bool ParseSubsamples(uint32_t index, uint32_t handlerType, uint64_t fileOffset);
    // The rules of one subsample; false when it breaks one of the video rules.
    bool ValidateSubsampleBytes(uint16_t clear, uint32_t encrypted, uint32_t handlerType, uint64_t fileOffset);
    // The video rules for a stream whose NAL units carry a length field of
    // `lengthSize` bytes: each subsample is one whole NAL unit with at least
    // 96 clear bytes and an encrypted part in whole AES blocks.
    bool ValidateVideoSubsample(uint16_t clear, uint32_t encrypted, unsigned lengthSize, uint64_t fileOffset);
    // Compares the IV of sample `index` with the one its predecessor implies
    // and moves `expected` on to the next; false when it cannot.
    bool ValidateIV(uint32_t index, const char* ivText, uint64_t expected[2], uint64_t ivPosition);

    // Byte offset of the first sample's IV, which 'saio' points at.
    uint64_t FirstIvOffset();
    // The records pass 2 built (all of them, also when they were not
    // published in m_SampleInfo).
    const std::vector<SampleEncryptionInfo>& Records() const { return m_Records; }
    // The IV size and subsample count of each record compared with the
    // sibling 'saiz', for the maps.
    void ListTable(const Property& table, const EntrySink& entry) const override;

    uint32_t m_SampleCount = 0;
    uint32_t m_TrackId = 0;
    // One record per sample once pass 2 built them all; null otherwise.
    SampleEncryptionInfo* m_SampleInfo = nullptr;
    Box* m_TrackBox = nullptr;                                   // not owned
    TrackFragmentRunBox* m_TrackRunBox = nullptr;                // not owned
    TrackFragmentHeaderBox* m_TrackFragmentHeaderBox = nullptr;  // not owned

private:
    // The NAL length field size of the file's video stream; 0 when it cannot
    // be told, which leaves the video rules unchecked.
    unsigned NalLengthFieldSize(uint32_t handlerType) const;
    // Reads the records of every sample; false after an early stop.
    bool BuildRecords(TrackEncryptionBox* tenc, uint32_t handlerType, uint64_t dataPosition);
    void CompareWithAuxiliarySizes(uint32_t index, const SampleAuxiliaryInformationSizesBox& saiz);
    // The record size that the box must hold for every sample; false when
    // m_SampleCount such records cannot lie in the box.
    bool CountFitsInBox(const TrackEncryptionBox& tenc);
    void MarkTrackInconsistent();

    bool m_CountRead = false;
    // The fragment's 'seig' sample groups, gathered once for all the records
    // of a pass.
    std::optional<SampleEncryptionGroups> m_Groups;
    // Of m_Records, those the box map lists.
    uint64_t m_RecordsListed = 0;
    // Of the records of subsamples, those the room in the maps takes.
    uint64_t m_RecordsWithRoom = 0;
    // Every record, and every subsample of every record, in sample order.
    std::vector<SampleEncryptionInfo> m_Records;
    std::vector<SubsampleEncryptionInfo> m_SubsampleRecords;
};
