#include "analysis/DecryptionInfo.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "core/BitReader.h"
#include "core/Console.h"
#include "core/OutputFile.h"
#include "sampledesc/SampleEncryptionBox.h"

namespace {

uint64_t LoadBigEndian64(const uint8_t* bytes)
{
    uint64_t value;
    std::memcpy(&value, bytes, 8);
    return __builtin_bswap64(value);
}

void StoreBigEndian64(uint8_t* bytes, uint64_t value)
{
    value = __builtin_bswap64(value);
    std::memcpy(bytes, &value, 8);
}

}  // namespace

DecryptionInfo::DecryptionInfo()
{
    m_Aes.SetKey(m_Key.m_Bytes, sizeof m_Key.m_Bytes);
}

DecryptionInfo::DecryptionInfo(const DecryptionKey& key, const InitializationVector& iv) : m_Key(key), m_Iv(iv)
{
    m_Aes.SetKey(m_Key.m_Bytes, sizeof m_Key.m_Bytes);
}

DecryptionInfo::DecryptionInfo(const DecryptionInfo& other)
    : m_Key(other.m_Key), m_Iv(other.m_Iv), m_SampleEncryptionBox(other.m_SampleEncryptionBox)
{
    m_Aes.SetKey(m_Key.m_Bytes, sizeof m_Key.m_Bytes);
}

DecryptionInfo& DecryptionInfo::operator=(const DecryptionInfo& other)
{
    if (this != &other) {
        m_Key = other.m_Key;
        m_Iv = other.m_Iv;
        m_SampleEncryptionBox = other.m_SampleEncryptionBox;
        m_Aes.SetKey(m_Key.m_Bytes, sizeof m_Key.m_Bytes);
        m_KeyStreamUsed = sizeof m_KeyStream;
    }
    return *this;
}

DecryptionInfo::~DecryptionInfo() = default;

void DecryptionInfo::IncrementCounter(uint8_t counter[16])
{
    const uint64_t low = LoadBigEndian64(counter + 8) + 1;
    StoreBigEndian64(counter + 8, low);
    if (low == 0)
        StoreBigEndian64(counter, LoadBigEndian64(counter) + 1);
}

void DecryptionInfo::StartKeyStream(const InitializationVector& iv)
{
    const size_t size = std::min<size_t>(iv.m_Size, sizeof m_Counter);
    std::memset(m_Counter, 0, sizeof m_Counter);
    std::memcpy(m_Counter, iv.m_Bytes, size);
    m_KeyStreamUsed = sizeof m_KeyStream;  // no key stream block computed yet
}

void DecryptionInfo::ApplyKeyStream(const uint8_t* in, uint8_t* out, size_t n)
{
    // What is left of the current key stream block (a previous range of the
    // same sample may have used part of it).
    while (n > 0 && m_KeyStreamUsed < sizeof m_KeyStream) {
        *out++ = *in++ ^ m_KeyStream[m_KeyStreamUsed++];
        --n;
    }
    // Whole blocks, a batch of counters at a time: the cipher XORs its output
    // with the data itself, which is far faster than block by block.
    while (n >= 16) {
        const size_t blocks = std::min(n / 16, KEY_STREAM_BLOCKS);
        for (size_t b = 0; b < blocks; ++b) {
            std::memcpy(m_CounterBlocks + 16 * b, m_Counter, 16);
            IncrementCounter(m_Counter);
        }
        m_Aes.AdvancedProcessBlocks(m_CounterBlocks, in, out, blocks * 16,
                                    CryptoPP::BlockTransformation::BT_AllowParallel);
        in += blocks * 16;
        out += blocks * 16;
        n -= blocks * 16;
    }
    // A partial block: its unused key stream bytes serve the next range.
    if (n > 0) {
        m_Aes.ProcessBlock(m_Counter, m_KeyStream);
        IncrementCounter(m_Counter);
        for (size_t i = 0; i < n; ++i)
            out[i] = in[i] ^ m_KeyStream[i];
        m_KeyStreamUsed = n;
    }
}

bool DecryptionInfo::DecryptRangeToFile(BitReader& reader, uint64_t n, OutputFile& file)
{
    uint64_t position = reader.BytePosition();
    while (n > 0) {
        const size_t take = size_t(std::min<uint64_t>(n, CHUNK_BYTES));
        const uint8_t* source = reader.GetBuffer(position, take);
        if (!source)
            return false;  // the caller has checked the range; kept as a guard
        ApplyKeyStream(source, m_Chunk, take);
        if (std::fwrite(m_Chunk, 1, take, file.File()) != take)
            file.Fail(errno);
        position += take;
        n -= take;
        reader.SetBitPosition(position * 8);
    }
    return true;
}

DecryptionInfo::SampleResult DecryptionInfo::DecryptSampleToFile(BitReader& reader, uint64_t size,
                                                                 const InitializationVector& iv,
                                                                 const SubsampleRange* subsamples,
                                                                 size_t subsampleCount, OutputFile& file)
{
    if (iv.m_Size != 8 && iv.m_Size != 16)
        return SampleResult::BAD_IV_SIZE;
    uint64_t covered = 0;  // cannot overflow: at most 2^32 subsamples of < 2^33 bytes
    for (size_t i = 0; i < subsampleCount; ++i)
        covered += uint64_t(subsamples[i].m_ClearBytes) + subsamples[i].m_EncryptedBytes;
    if (covered > size)
        return SampleResult::SUBSAMPLES_EXCEED_SAMPLE;
    // The whole sample must be in the file before any of it is read: a
    // truncated last fragment is refused, not read past its end.
    if (size != 0 && !reader.GetBuffer(reader.BytePosition(), size))
        return SampleResult::OUTSIDE_FILE;

    StartKeyStream(iv);
    if (subsampleCount == 0)
        return DecryptRangeToFile(reader, size, file) ? SampleResult::WRITTEN : SampleResult::WRITE_FAILED;
    for (size_t i = 0; i < subsampleCount; ++i) {
        if (!reader.WriteToFile(file, subsamples[i].m_ClearBytes) ||
            !DecryptRangeToFile(reader, subsamples[i].m_EncryptedBytes, file))
            return SampleResult::WRITE_FAILED;
    }
    // Bytes the map does not cover are not known to be encrypted; copying them
    // keeps the next sample where the sample sizes put it.
    if (!reader.WriteToFile(file, size - covered))
        return SampleResult::WRITE_FAILED;
    return SampleResult::WRITTEN;
}

bool DecryptionInfo::DecryptSencSampleToFile(BitReader& reader, uint32_t index, uint32_t size, OutputFile& file)
{
    const SampleEncryptionBox* senc = m_SampleEncryptionBox;
    if (!senc)
        return false;
    if (!senc->m_SampleInfo) {
        const unsigned long long offset = senc->ByteOffset();
        Console::Print("No sample encryption data found in [senc] box at offset %llu (0x%llx)\n", offset, offset);
        return false;
    }
    if (index >= senc->m_SampleCount) {
        Console::Print("Unable to get sample information for index %u - only has %u samples\n", index,
                       senc->m_SampleCount);
        return false;
    }
    const SampleEncryptionInfo& record = senc->m_SampleInfo[index];

    // A sample its group marks as not encrypted is stored clear.
    if (!record.m_IsEncrypted) {
        if (size != 0 && !reader.GetBuffer(reader.BytePosition(), size)) {
            Console::Print("Sample index %u: %u bytes at offset %" PRIu64 " lie past the end of the file\n", index,
                           size, reader.BytePosition());
            return false;
        }
        return reader.WriteToFile(file, size);
    }

    InitializationVector iv;
    iv.m_Size = record.m_IvSize;
    std::memcpy(iv.m_Bytes, record.m_Iv, sizeof iv.m_Bytes);

    m_Subsamples.clear();  // keeps its capacity: no allocation once warmed up
    uint64_t clear = 0;
    uint64_t encrypted = 0;
    if (senc->Flags() & SampleEncryptionBox::USE_SUBSAMPLE_ENCRYPTION) {
        if (record.m_SubsampleCount == 0 || !record.m_Subsamples) {
            Console::Print("Sample index %u has no subsample map\n", index);
            return false;
        }
        for (uint16_t i = 0; i < record.m_SubsampleCount; ++i) {
            const SubsampleEncryptionInfo& subsample = record.m_Subsamples[i];
            m_Subsamples.push_back({subsample.m_BytesOfClearData, subsample.m_BytesOfEncryptedData});
            clear += subsample.m_BytesOfClearData;
            encrypted += subsample.m_BytesOfEncryptedData;
        }
        if (clear + encrypted != size)
            Console::Print("Sample index: %u total clear: %" PRIu64 "  total enc: %" PRIu64 " = %" PRIu64
                           " ; total size: %u\n",
                           index, clear, encrypted, clear + encrypted, size);
    }

    const uint64_t start = reader.BytePosition();
    switch (DecryptSampleToFile(reader, size, iv, m_Subsamples.data(), m_Subsamples.size(), file)) {
    case SampleResult::WRITTEN:
        return true;
    case SampleResult::BAD_IV_SIZE:
        Console::Print("Sample index %u: an IV of %u bytes cannot be used to decrypt\n", index, unsigned(iv.m_Size));
        return false;
    case SampleResult::SUBSAMPLES_EXCEED_SAMPLE:
        Console::Print("Sample index %u: the subsamples exceed the sample, which is not decrypted\n", index);
        return false;
    case SampleResult::OUTSIDE_FILE:
        Console::Print("Sample index %u: %u bytes at offset %" PRIu64 " lie past the end of the file\n", index,
                       size, start);
        return false;
    case SampleResult::WRITE_FAILED:
        break;
    }
    return false;
}

bool DecryptionInfo::DecryptBuffer(uint8_t* buffer, uint64_t length)
{
    StartKeyStream(m_Iv);
    ApplyKeyStream(buffer, buffer, size_t(length));
    return true;
}

void DumpBytes(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        Console::Print("%02X ", bytes[i]);
    Console::Print("\n");
}
