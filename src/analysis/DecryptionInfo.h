#pragma once

#include <cryptopp/aes.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/DecryptionKey.h"

class BitReader;
class OutputFile;
class SampleEncryptionBox;

// One subsample of an encrypted sample: clear bytes first, then encrypted ones.
struct SubsampleRange {
    uint32_t m_ClearBytes = 0;
    uint32_t m_EncryptedBytes = 0;
};

// The decryption state of one track: AES-128 in counter mode with one content
// key. The key schedule is built once, when the key is set; each sample then
// only restarts the counter from its own IV. The state of one sample's key
// stream runs on across its subsamples and never into the next sample.
//
// Samples are streamed from the reader to the output through a fixed buffer
// of this object, so a track of any size is decrypted without allocating per
// sample. A track with several keys (key rotation) uses one state per key.
class DecryptionInfo {
public:
    // Why a sample could not be written.
    enum class SampleResult {
        WRITTEN,
        BAD_IV_SIZE,               // an IV of other than 8 or 16 bytes
        SUBSAMPLES_EXCEED_SAMPLE,  // the map covers more bytes than the sample holds
        OUTSIDE_FILE,              // the sample's bytes do not all lie in the reader
        WRITE_FAILED,              // the reader gave no bytes to write
    };

    DecryptionInfo();
    DecryptionInfo(const DecryptionKey& key, const InitializationVector& iv);
    DecryptionInfo(const DecryptionInfo& other);
    DecryptionInfo& operator=(const DecryptionInfo& other);
    ~DecryptionInfo();

    // Two states are equal when they decrypt with the same key.
    bool operator==(const DecryptionInfo& other) const { return m_Key == other.m_Key; }
    bool operator!=(const DecryptionInfo& other) const { return !(*this == other); }

    // Writes sample `index` of the stored 'senc' (m_SampleEncryptionBox),
    // `size` bytes from the reader's byte position, decrypted to `file`.
    // False, with a console line, when there is no usable record for the
    // sample or its bytes cannot be decrypted (SampleResult), and then
    // nothing of the sample is written. The reader ends after the sample.
    bool DecryptSencSampleToFile(BitReader& reader, uint32_t index, uint32_t size, OutputFile& file);

    // Writes `size` bytes from the reader's byte position to `file`, the
    // encrypted ranges decrypted. With no subsamples the whole sample is
    // encrypted; otherwise bytes past the last subsample are copied as they
    // are. Every check is made before the first byte is written; on success
    // exactly `size` bytes are written and the reader ends after them. A
    // write that fails ends the run, with the file's name and the reason.
    SampleResult DecryptSampleToFile(BitReader& reader, uint64_t size, const InitializationVector& iv,
                                     const SubsampleRange* subsamples, size_t subsampleCount, OutputFile& file);

    // Decrypts a buffer in place with m_Iv as the first counter block; true.
    bool DecryptBuffer(uint8_t* buffer, uint64_t length);

    // Adds 1 to a 16-byte counter block as a 128-bit big-endian number.
    static void IncrementCounter(uint8_t counter[16]);

    DecryptionKey m_Key;
    // A default IV; samples are decrypted with the IVs of their own records.
    InitializationVector m_Iv;
    // The 'senc' of the fragment being written; not owned.
    SampleEncryptionBox* m_SampleEncryptionBox = nullptr;

private:
    // Counter blocks enciphered in one call: the block cipher runs much faster
    // over a batch than one block per call.
    static constexpr size_t KEY_STREAM_BLOCKS = 64;
    static constexpr size_t CHUNK_BYTES = 16384;

    // Restarts the key stream: the counter is the IV followed by zero bytes.
    void StartKeyStream(const InitializationVector& iv);
    // XORs n bytes of `in` with the running key stream into `out` (which may be `in`).
    void ApplyKeyStream(const uint8_t* in, uint8_t* out, size_t n);
    // Decrypts n bytes from the reader's byte position into the file.
    bool DecryptRangeToFile(BitReader& reader, uint64_t n, OutputFile& file);

    CryptoPP::AES::Encryption m_Aes;
    uint8_t m_Counter[16] = {};    // the next counter block to encrypt
    uint8_t m_KeyStream[16] = {};  // the key stream block of a partly used counter
    size_t m_KeyStreamUsed = 16;   // bytes of it already used
    uint8_t m_CounterBlocks[KEY_STREAM_BLOCKS * 16] = {};
    uint8_t m_Chunk[CHUNK_BYTES] = {};
    std::vector<SubsampleRange> m_Subsamples;  // reused from sample to sample
};

// Diagnostic: prints each byte as "%02X " and then a line feed on standard output.
void DumpBytes(const uint8_t* bytes, size_t count);
