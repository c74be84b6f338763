/*
 * Checks AES counter-mode decryption of media samples by encrypting made-up content with Crypto++
 * and comparing what the code under test writes to a track file. Pattern makes the clear bytes,
 * Encrypt turns them into the stored sample, and Decrypt runs one sample through a BitReader into
 * a fresh Output, whose bytes are then read back from the file. The two sides share nothing but
 * the key and the IV, so an error in the counter or in the subsample walk shows up as differing
 * bytes. Later tests cover refused input, a failed write, samples described by a 'senc' box,
 * buffers decrypted in place, copying and text output.
 */
#include "analysis/DecryptionInfo.h"

#include <gtest/gtest.h>

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/BitReader.h"
#include "core/OutputFile.h"
#include "core/RunFailure.h"
#include "sampledesc/SampleEncryptionBox.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Result = DecryptionInfo::SampleResult;

// The one key of these tests: Key() hands it to the code under test, while Encrypt and
// KeyStreamBlock give it straight to Crypto++. The expected bytes hold only as long as both sides
// use the same 16 bytes.
const uint8_t KEY_BYTES[16] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                               0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};

DecryptionKey Key()
{
    DecryptionKey key;
    std::memcpy(key.m_Bytes, KEY_BYTES, 16);
    return key;
}

// Keeps the given length in m_Size even when it is no usable IV length, so that the refusal tests
// can pass 0 or 4 bytes. The copy stops at 16 bytes however long the input is.
InitializationVector Iv(const Bytes& bytes)
{
    InitializationVector iv;
    iv.m_Size = uint8_t(bytes.size());
    // data() of an empty vector may be null, which memcpy must not be given even for a length of
    // 0.
    if (!bytes.empty())
        std::memcpy(iv.m_Bytes, bytes.data(), std::min<size_t>(bytes.size(), 16));
    return iv;
}

// Eight bytes fill the high half of the counter block; the low half then starts at zero and counts
// the blocks.
const Bytes IV8 = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};
// Sixteen bytes set the whole first counter. It ends in FE 0F, so the 70001-byte sample, which
// takes 4376 blocks, also carries out of the last two bytes: 0xFE0F + 4375 is more than 0xFFFF.
const Bytes IV16 = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};

// Sample content that differs from byte to byte and from sample to sample.
Bytes Pattern(size_t n, uint8_t seed = 1)
{
    Bytes bytes(n);
    // The same size and seed give the same bytes on each run, and the unsigned arithmetic wraps by
    // definition.
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // Taken from bits 16 to 23, because the lowest bits of such a generator repeat after a few
        // steps; bit 0 merely alternates.
        byte = uint8_t(state >> 16);
    }
    return bytes;
}

// Encrypts the encrypted ranges of `clear` with Crypto++'s own counter mode:
// one key stream per sample, from the IV padded with zero bytes to 16. Bytes
// that no subsample covers stay clear.
Bytes Encrypt(const Bytes& iv, const Bytes& clear, const std::vector<SubsampleRange>& subsamples)
{
    // The zero bytes after the IV are the block count of an 8-byte IV. The IV must not be longer
    // than 16 bytes.
    uint8_t counter[16] = {};
    std::memcpy(counter, iv.data(), iv.size());
    CryptoPP::CTR_Mode<CryptoPP::AES>::Encryption ctr;
    ctr.SetKeyWithIV(KEY_BYTES, 16, counter, 16);
    Bytes out = clear;
    // An empty list means that the whole sample is encrypted, not that it is clear, so it cannot
    // be left to the loop below, which would encrypt nothing.
    if (subsamples.empty()) {
        ctr.ProcessData(out.data(), out.data(), out.size());
        return out;
    }
    // Clear bytes advance the position but not the key stream. With (5,20) and (3,12), sample
    // bytes 5 to 24 take key stream bytes 0 to 19, and sample bytes 28 to 39 take 20 to 31.
    size_t position = 0;
    for (const SubsampleRange& s : subsamples) {
        position += s.m_ClearBytes;
        ctr.ProcessData(out.data() + position, out.data() + position, s.m_EncryptedBytes);
        position += s.m_EncryptedBytes;
    }
    return out;
}

// The key stream block of one counter block.
Bytes KeyStreamBlock(const Bytes& counter)
{
    // Uses the bare block cipher rather than the counter mode, so the tests that build their
    // expectation from it spell out the counter values themselves. The counter must hold 16 bytes.
    CryptoPP::AES::Encryption aes(KEY_BYTES, 16);
    Bytes block(16);
    aes.ProcessBlock(counter.data(), block.data());
    return block;
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A track file whose bytes can be read back.
class Output {
public:
    // Opened for update, since Read goes through the same FILE as the writes.
    Output() : m_File(m_Dir.File("track-1-encv.dat"), "w+b") {}
    // Runs before the members are destroyed, while the directory of the file still exists.
    ~Output() { m_File.Discard(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    OutputFile& File() { return m_File; }
    Bytes Read()
    {
        // C requires a flush or a seek between writing to an update stream and reading from it.
        FILE* file = m_File.File();
        std::fflush(file);
        // The position stands at the end of what was written, so it is the size. A failed ftell
        // gives -1, which the next line turns into an empty result.
        const long size = std::ftell(file);
        Bytes bytes(size_t(size > 0 ? size : 0));
        std::rewind(file);
        if (!bytes.empty()) {
            EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
        }
        // Back to the end, so that a later write appends and the next call measures the whole file
        // again. The truncated file test reads, decrypts another sample and reads once more.
        std::fseek(file, 0, SEEK_END);
        return bytes;
    }

private:
    // Must stay declared before m_File: the path of the file comes from it, and members are
    // destroyed in reverse order, so the file goes before its directory.
    test::TempDir m_Dir;
    OutputFile m_File;
};

// What one call leaves behind: its result, the bytes in the track file and the byte position of
// the reader.
struct Decrypted {
    Result result;
    Bytes output;
    uint64_t endPosition;
};

// Places the reader at byte `start` of `data` and decrypts one sample of `size` bytes. The output
// file is new on each call, but `info` is the caller's, so state left in it by one sample would
// show in the next.
Decrypted Decrypt(DecryptionInfo& info, const Bytes& data, uint64_t start, uint64_t size, const Bytes& iv,
                  const std::vector<SubsampleRange>& subsamples)
{
    BitReader reader(data.data(), data.size());
    reader.SetBitPosition(start * 8);
    Output out;
    const Result result =
        info.DecryptSampleToFile(reader, size, Iv(iv), subsamples.data(), subsamples.size(), out.File());
    return {result, out.Read(), reader.BytePosition()};
}

// Round trip: what Encrypt produced must come back as the clear pattern, with the reader standing
// just behind the sample.
TEST(DecryptionInfo, DecryptsWhatCryptoPPCounterModeEncrypts)
{
    // Ends its high half in 0x87 with a low half of all ones, so the second block already needs a
    // high half ending in 0x88 and a low half of zero.
    Bytes lowHalfAllOnes(IV16.begin(), IV16.begin() + 8);
    lowHalfAllOnes.resize(16, 0xFF);
    // Three blocks from here use the counters all ones, 0 and 1.
    const Bytes allOnes(16, 0xFF);
    const struct {
        const char* name;
        Bytes iv;
        size_t size;
        std::vector<SubsampleRange> subsamples;
    } cases[] = {
        {"8-byte IV, whole sample of 40 bytes", IV8, 40, {}},
        {"16-byte IV, whole sample", IV16, 1000, {}},
        {"a sample of one byte", IV8, 1, {}},
        {"an empty sample", IV16, 0, {}},
        {"a sample longer than the key stream batch and the write buffer", IV16, 70001, {}},
        {"subsamples (5,20) and (3,12) share one key stream run", IV8, 40, {{5, 20}, {3, 12}}},
        {"a subsample without encrypted bytes uses no key stream", IV8, 30, {{10, 0}, {4, 16}}},
        {"a subsample without clear bytes", IV16, 33, {{0, 17}, {16, 0}}},
        {"video-like subsamples with long encrypted parts", IV16, 60312, {{100, 40000}, {96, 20016}, {100, 0}}},
        {"bytes after the last subsample are copied as they are", IV8, 40, {{5, 20}}},
        {"low counter half of all ones carries into the high half", lowHalfAllOnes, 64, {}},
        {"a counter of all ones wraps to zero", allOnes, 48, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes clear = Pattern(c.size);
        // Built with a default IV, so the right output can come only from the IV passed along with
        // the sample.
        DecryptionInfo info(Key(), InitializationVector());
        const Decrypted d = Decrypt(info, Encrypt(c.iv, clear, c.subsamples), 0, c.size, c.iv, c.subsamples);
        EXPECT_EQ(d.result, Result::WRITTEN);
        EXPECT_TRUE(d.output == clear);
        EXPECT_EQ(d.endPosition, c.size);
    }
}

TEST(DecryptionInfo, FortyByteSampleWithEightByteIvUsesCountersIvZeroToTwo)
{
    // Decrypting zeros yields the key stream itself.
    DecryptionInfo info(Key(), InitializationVector());
    const Decrypted d = Decrypt(info, Bytes(40, 0), 0, 40, IV8, {});
    ASSERT_EQ(d.result, Result::WRITTEN);
    Bytes expected;
    for (uint8_t low = 0; low < 3; ++low) {
        Bytes counter = IV8;
        // Pads the IV to a whole block; the last byte then serves as the block number 0, 1 or 2.
        counter.resize(16, 0);
        counter[15] = low;
        expected = Concat(expected, KeyStreamBlock(counter));
    }
    // Three blocks give 48 bytes, but the sample ends in the middle of the third, so its last 8
    // key stream bytes go unused.
    expected.resize(40);
    EXPECT_EQ(d.output, expected);
}

// The first subsample ends 4 bytes into the second key stream block. The next one has to go on
// from there, neither starting a new block nor counting the 3 clear bytes in between.
TEST(DecryptionInfo, KeyStreamRunsOnAcrossTheSubsamplesOfASample)
{
    DecryptionInfo info(Key(), InitializationVector());
    const Decrypted d = Decrypt(info, Bytes(40, 0), 0, 40, IV8, {{5, 20}, {3, 12}});
    ASSERT_EQ(d.result, Result::WRITTEN);
    Bytes counter = IV8;
    counter.resize(16, 0);
    // The subsamples have 20 + 12 = 32 encrypted bytes, exactly the two blocks built here.
    Bytes stream = KeyStreamBlock(counter);
    counter[15] = 1;
    stream = Concat(stream, KeyStreamBlock(counter));

    Bytes expected(5, 0);                                                  // clear
    expected.insert(expected.end(), stream.begin(), stream.begin() + 20);  // key stream bytes 0..19
    expected.insert(expected.end(), 3, 0);                                 // clear
    expected.insert(expected.end(), stream.begin() + 20, stream.end());    // bytes 20..31
    EXPECT_EQ(d.output, expected);
    // The second subsample's first encrypted byte: the fifth byte of the second block.
    EXPECT_EQ(d.output[28], stream[16 + 4]);
}

// The first sample takes one key stream block and 4 bytes of the next. The 12 bytes left over must
// not reach the second sample, which goes through the same object.
TEST(DecryptionInfo, EachSampleStartsAfreshFromItsOwnIv)
{
    // Two samples back to back; the first leaves its key stream part used.
    const Bytes first = Pattern(20, 1);
    const Bytes second = Pattern(37, 2);
    // 3 + 17 + 2 + 15 = 37, so the map covers the second sample completely.
    const std::vector<SubsampleRange> map = {{3, 17}, {2, 15}};
    const Bytes data = Concat(Encrypt(IV8, first, {}), Encrypt(IV16, second, map));

    DecryptionInfo info(Key(), InitializationVector());
    const Decrypted a = Decrypt(info, data, 0, first.size(), IV8, {});
    const Decrypted b = Decrypt(info, data, first.size(), second.size(), IV16, map);
    EXPECT_EQ(a.result, Result::WRITTEN);
    EXPECT_EQ(b.result, Result::WRITTEN);
    EXPECT_EQ(a.output, first);
    EXPECT_EQ(b.output, second);
    EXPECT_EQ(b.endPosition, data.size());

    // The same sample twice gives the same output twice.
    const Decrypted again = Decrypt(info, data, 0, first.size(), IV8, {});
    // Passes only if the second sample, with its other IV, left nothing behind in `info`.
    EXPECT_EQ(again.output, first);
}

// The checks have to come before the first byte is moved: on a refusal the track file stays empty
// and the reader stays where the sample starts, so the caller can still deal with the sample.
TEST(DecryptionInfo, RefusesASampleItCannotDecryptBeforeReadingOrWritingAnything)
{
    const Bytes data = Pattern(100);
    // The data has 100 bytes, so a 40-byte sample at 80 would need 120. The huge subsamples add up
    // to more than 32 bits can hold. A size of 1 << 40 cut to 32 bits would be 0 and pass for an
    // empty sample, so the sizes must be compared in 64 bits.
    const struct {
        const char* name;
        Bytes iv;
        uint64_t start;
        uint64_t size;
        std::vector<SubsampleRange> subsamples;
        Result expected;
    } cases[] = {
        {"no IV", {}, 0, 40, {}, Result::BAD_IV_SIZE},
        {"a 4-byte IV", Bytes(4, 1), 0, 40, {}, Result::BAD_IV_SIZE},
        {"subsamples exceed the sample", IV8, 0, 40, {{5, 40}}, Result::SUBSAMPLES_EXCEED_SAMPLE},
        {"clear bytes alone exceed the sample", IV8, 0, 40, {{41, 0}}, Result::SUBSAMPLES_EXCEED_SAMPLE},
        {"huge subsamples", IV8, 0, 40, {{0xFFFF, 0xFFFFFFFF}, {0xFFFF, 0xFFFFFFFF}}, Result::SUBSAMPLES_EXCEED_SAMPLE},
        {"the sample runs past the end of the data", IV8, 80, 40, {}, Result::OUTSIDE_FILE},
        {"subsampled sample past the end", IV16, 80, 40, {{8, 16}, {8, 8}}, Result::OUTSIDE_FILE},
        {"the sample starts at the end", IV8, 100, 1, {}, Result::OUTSIDE_FILE},
        {"a huge sample size", IV8, 0, uint64_t(1) << 40, {}, Result::OUTSIDE_FILE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecryptionInfo info(Key(), InitializationVector());
        const Decrypted d = Decrypt(info, data, c.start, c.size, c.iv, c.subsamples);
        EXPECT_EQ(d.result, c.expected);
        EXPECT_TRUE(d.output.empty());
        EXPECT_EQ(d.endPosition, c.start);
    }
}

// The same refusal with a reader opened on a file instead of a buffer: the sample would run from
// byte 80 to 120 of 100.
TEST(DecryptionInfo, TruncatedLastSampleOfAMappedFileIsRefused)
{
    test::TempDir dir;
    const Bytes data = Pattern(100);
    BitReader reader(dir.Write("truncated.uvv", data).c_str());
    ASSERT_TRUE(reader.IsOpen());
    reader.SetBitPosition(80 * 8);
    // The count belongs to the class and not to this reader, so it is compared with its value
    // before the call. An unchanged count shows that the refusal came without a failed read.
    const int failures = BitReader::PartialFailures();

    DecryptionInfo info(Key(), InitializationVector());
    Output out;
    const InitializationVector iv = Iv(IV8);
    EXPECT_EQ(info.DecryptSampleToFile(reader, 40, iv, nullptr, 0, out.File()), Result::OUTSIDE_FILE);
    EXPECT_TRUE(out.Read().empty());
    EXPECT_EQ(reader.BytePosition(), 80u);
    EXPECT_EQ(BitReader::PartialFailures(), failures);
    // What is there can still be decrypted.
    EXPECT_EQ(info.DecryptSampleToFile(reader, 20, iv, nullptr, 0, out.File()), Result::WRITTEN);
    // 80 + 20 is exactly the end of the file, which is still allowed. The earlier refusal added no
    // bytes to the output.
    EXPECT_EQ(out.Read().size(), 20u);
}

// A decrypted sample that cannot be written ends the run with the track
// file's name and the reason; it was taken for a sample that could not be
// decrypted, a finding about the file.
TEST(DecryptionInfoDeathTest, AFailedWriteEndsTheRunWithTheFileAndItsReason)
{
    // Sixteen times the file size limit set in the child process, so the write cannot succeed.
    const Bytes data = Pattern(64 * 1024);
    test::TempDir dir;
    const std::string track = dir.File("track-1-encv.dat");
    EXPECT_EXIT(
        {
            test::LimitFileSizes(4096);
            BitReader reader(data.data(), data.size());
            DecryptionInfo info(Key(), InitializationVector());
            std::_Exit(StatusOfRun([&] {
                // Lives inside the callable, so it is destroyed before StatusOfRun returns. The
                // _Exit around it runs no destructors, so the child leaves the temporary directory
                // to the parent.
                OutputFile out(track);
                // The result is ignored because the call is expected not to return. If it did, the
                // status would be 0 and the exit code check would fail.
                info.DecryptSampleToFile(reader, data.size(), Iv(IV16), nullptr, 0, out);
                return 0;
            }) & 0xFF);
        },
        testing::ExitedWithCode(255),
        "^Failure to write output file " + track + ": File too large\n$");
    // Checked in the parent after the child has ended: no partly written track file may remain.
    EXPECT_TRUE(test::SortedNames(dir.Path()).empty());
}

// Steps a 16-byte counter in place, with the last byte the least significant. 01 FF becomes 02 00,
// and a low half of all ones clears to zero and adds one to the high half.
TEST(DecryptionInfo, IncrementCounterIsOneHundredTwentyEightBitBigEndian)
{
    const struct {
        const char* name;
        Bytes before;
        Bytes after;
    } cases[] = {
        {"zero", Bytes(16, 0), Concat(Bytes(15, 0), {1})},
        {"carry inside the low half", Concat(Bytes(14, 0), {0x01, 0xFF}), Concat(Bytes(14, 0), {0x02, 0x00})},
        {"low half all ones", Concat(Bytes(8, 0x11), Bytes(8, 0xFF)),
         Concat(Concat(Bytes(7, 0x11), {0x12}), Bytes(8, 0))},
        {"high half carries on", Concat(Concat(Bytes(7, 0), {0xFF}), Bytes(8, 0xFF)),
         Concat(Concat(Bytes(6, 0), {0x01, 0x00}), Bytes(8, 0))},
        {"all ones", Bytes(16, 0xFF), Bytes(16, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes counter = c.before;
        DecryptionInfo::IncrementCounter(counter.data());
        EXPECT_EQ(counter, c.after);
    }
}

// A 'senc' whose records the test sets, as pass 2 would have built them.
class TestSenc : public SampleEncryptionBox {
public:
    explicit TestSenc(BitReader* reader) : SampleEncryptionBox(reader, "senc", nullptr) {}
    // Stores the low 24 bits with the most significant byte first, so the flag value 2 used below
    // for a subsample map ends up in m_Flags[2].
    void SetFlags(uint32_t flags)
    {
        m_Flags[0] = uint8_t(flags >> 16);
        m_Flags[1] = uint8_t(flags >> 8);
        m_Flags[2] = uint8_t(flags);
    }
};

// Takes the IV and the subsamples from the record with the given index and compares the return
// value, the console text, the output and the reader position for each case.
TEST(DecryptionInfo, SencSampleToFile)
{
    // The 'senc' stands at byte 0x1234 of the file, the sample at SAMPLE.
    const uint64_t SENC = 0x1234;
    // 4864 in decimal, the offset in the messages. The sample's 40 bytes are the last of the file,
    // so a size of 41 runs one byte past the end.
    const uint64_t SAMPLE = 0x1300;
    const Bytes clear = Pattern(40);
    // NOTHING also means that the reader has not moved. STORED marks a sample that is copied
    // without decryption; its stored bytes equal the clear ones.
    enum Written { NOTHING, CLEAR, STORED };
    const struct {
        const char* name;
        bool withBox;
        bool withRecords;
        uint32_t flags;
        uint32_t index;
        uint32_t size;
        Bytes iv;
        uint32_t isEncrypted;
        std::vector<SubsampleEncryptionInfo> subsamples;
        bool expected;
        const char* console;
        Written output;
    } cases[] = {
        {"no 'senc'", false, true, 0, 0, 40, IV8, 1, {}, false, "", NOTHING},
        {"records not built",
         true,
         false,
         0,
         0,
         40,
         IV8,
         1,
         {},
         false,
         "No sample encryption data found in [senc] box at offset 4660 (0x1234)\n",
         NOTHING},
        {"index past the records",
         true,
         true,
         0,
         2,
         40,
         IV8,
         1,
         {},
         false,
         "Unable to get sample information for index 2 - only has 2 samples\n",
         NOTHING},
        {"whole sample", true, true, 0, 0, 40, IV8, 1, {}, true, "", CLEAR},
        {"subsample map", true, true, 2, 1, 40, IV16, 1, {{5, 20, 0}, {3, 12, 0}}, true, "", CLEAR},
        {"subsamples short of the sample: the rest is copied",
         true,
         true,
         2,
         0,
         40,
         IV8,
         1,
         {{5, 20, 0}},
         true,
         "Sample index: 0 total clear: 5  total enc: 20 = 25 ; total size: 40\n",
         CLEAR},
        {"subsamples exceed the sample",
         true,
         true,
         2,
         0,
         40,
         IV8,
         1,
         {{5, 40, 0}},
         false,
         "Sample index: 0 total clear: 5  total enc: 40 = 45 ; total size: 40\n"
         "Sample index 0: the subsamples exceed the sample, which is not decrypted\n",
         NOTHING},
        {"subsample map flag, record without subsamples",
         true,
         true,
         2,
         0,
         40,
         IV8,
         1,
         {},
         false,
         "Sample index 0 has no subsample map\n",
         NOTHING},
        {"record without an IV",
         true,
         true,
         0,
         0,
         40,
         {},
         1,
         {},
         false,
         "Sample index 0: an IV of 0 bytes cannot be used to decrypt\n",
         NOTHING},
        {"sample its group marks as clear", true, true, 0, 0, 40, {}, 0, {}, true, "", STORED},
        {"sample past the end of the file",
         true,
         true,
         0,
         0,
         41,
         IV8,
         1,
         {},
         false,
         "Sample index 0: 41 bytes at offset 4864 lie past the end of the file\n",
         NOTHING},
        {"clear sample past the end of the file",
         true,
         true,
         0,
         0,
         41,
         {},
         0,
         {},
         false,
         "Sample index 0: 41 bytes at offset 4864 lie past the end of the file\n",
         NOTHING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Encrypt takes plain ranges, so the two byte counts are taken over from the record's type
        // of entry.
        std::vector<SubsampleRange> map;
        for (const SubsampleEncryptionInfo& s : c.subsamples)
            map.push_back({s.m_BytesOfClearData, s.m_BytesOfEncryptedData});
        const bool encrypted = c.isEncrypted != 0;
        // Bytes beyond what the map covers stay clear in the stored sample.
        const Bytes stored = encrypted && !c.iv.empty() ? Encrypt(c.iv, clear, map) : clear;
        // Filler up to the sample. The box is not parsed from these bytes; its records are set by
        // hand below.
        Bytes file(SAMPLE, 0xEE);
        file = Concat(file, stored);

        BitReader reader(file.data(), file.size());
        // Must precede the construction of the box, whose messages are expected to name this
        // offset as its own.
        reader.SetBitPosition(SENC * 8);
        TestSenc senc(&reader);
        senc.SetFlags(c.flags);
        // Both records point into this vector, so it must keep its size while the box is in use.
        std::vector<SubsampleEncryptionInfo> subsamples = c.subsamples;
        // Two records, so index 1 is the last valid one and index 2 the first that is refused.
        std::vector<SampleEncryptionInfo> records(2);
        for (SampleEncryptionInfo& record : records) {
            record.m_IvSize = uint8_t(c.iv.size());
            if (!c.iv.empty())
                std::memcpy(record.m_Iv, c.iv.data(), c.iv.size());
            record.m_IsEncrypted = c.isEncrypted;
            // Stays 40 even where the call asks for 41 bytes; the messages are expected to name
            // the size from the call.
            record.m_SampleSize = 40;
            record.m_SubsampleCount = uint16_t(subsamples.size());
            record.m_Subsamples = subsamples.empty() ? nullptr : subsamples.data();
        }
        senc.m_SampleCount = uint32_t(records.size());
        // Without records the count stays 2, so the missing data must be recognised by the null
        // pointer and not by the count.
        senc.m_SampleInfo = c.withRecords ? records.data() : nullptr;

        DecryptionInfo info(Key(), InitializationVector());
        info.m_SampleEncryptionBox = c.withBox ? &senc : nullptr;
        // The reader has to stand at the sample now, as the call gets no offset of its own.
        reader.SetBitPosition(SAMPLE * 8);
        Output out;
        // Captures just the one call; the capture ends before a failing check could print into it.
        testing::internal::CaptureStdout();
        const bool result = info.DecryptSencSampleToFile(reader, c.index, c.size, out.File());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
        EXPECT_EQ(result, c.expected);
        const Bytes written = out.Read();
        switch (c.output) {
        case NOTHING:
            EXPECT_TRUE(written.empty());
            EXPECT_EQ(reader.BytePosition(), SAMPLE);
            break;
        case CLEAR:
            EXPECT_TRUE(written == clear);
            EXPECT_EQ(reader.BytePosition(), SAMPLE + c.size);
            break;
        case STORED:
            EXPECT_TRUE(written == stored);
            EXPECT_EQ(reader.BytePosition(), SAMPLE + c.size);
            break;
        }
        // The vectors are declared after the box and so are destroyed before it; its destructor
        // must not find a pointer to records that are gone.
        senc.m_SampleInfo = nullptr;  // the records are the test's
    }
}

// Here the IV comes from the constructor, and the buffer is changed in place.
TEST(DecryptionInfo, DecryptBufferStartsFromItsOwnIv)
{
    const Bytes clear = Pattern(100);
    Bytes buffer = Encrypt(IV16, clear, {});
    DecryptionInfo info(Key(), Iv(IV16));
    EXPECT_TRUE(info.DecryptBuffer(buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, clear);
    // Decryption and encryption are one operation.
    EXPECT_TRUE(info.DecryptBuffer(buffer.data(), buffer.size()));
    // Holds only if the second call started again from the IV. Going on behind the first 100 key
    // stream bytes would give other data.
    EXPECT_EQ(buffer, Encrypt(IV16, clear, {}));
}

// A copy and an assigned object must decrypt like the original, and equality looks at the key
// while the IV is left out.
TEST(DecryptionInfo, CopiesDecryptAlikeAndStatesCompareByKey)
{
    const Bytes clear = Pattern(50);
    const Bytes data = Encrypt(IV8, clear, {});
    const DecryptionInfo original(Key(), Iv(IV16));
    DecryptionInfo copy(original);
    DecryptionInfo assigned;
    // The default-constructed object does not have the test key yet, so the equality after the
    // assignment is a real change.
    EXPECT_NE(assigned, original);
    assigned = original;
    EXPECT_EQ(copy, original);
    EXPECT_EQ(assigned, original);
    // Needs a check of its own, since the comparison above would not notice an IV that was not
    // copied.
    EXPECT_EQ(assigned.m_Iv.m_Size, 16u);
    EXPECT_EQ(Decrypt(copy, data, 0, data.size(), IV8, {}).output, clear);
    EXPECT_EQ(Decrypt(assigned, data, 0, data.size(), IV8, {}).output, clear);
    // Only the key counts: another IV is the same state.
    EXPECT_EQ(DecryptionInfo(Key(), Iv(IV8)), original);
}

TEST(DecryptionInfo, KeyTextForms)
{
    KeyIdentifier kid;
    DecryptionKey key;
    for (uint8_t i = 0; i < 16; ++i)
        kid.m_Bytes[i] = key.m_Bytes[i] = i;
    // Filled beforehand to show that FormatString replaces the text instead of appending to it.
    std::string text = "replaced";
    kid.FormatString(text);
    EXPECT_EQ(text, "000102030405060708090A0B0C0D0E0F");
    // Makes the second text differ from the first, so a call that left `text` untouched would
    // fail.
    key.m_Bytes[15] = 0xAB;
    key.FormatString(text);
    EXPECT_EQ(text, "000102030405060708090A0B0C0D0EAB");
}

TEST(DecryptionInfo, DumpBytes)
{
    const uint8_t bytes[] = {0x00, 0x7F, 0xFF};
    testing::internal::CaptureStdout();
    DumpBytes(bytes, sizeof bytes);
    DumpBytes(bytes, 0);
    // Every byte is two upper-case digits and a space, the last one included. A length of 0 still
    // ends the line, hence the second line break.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "00 7F FF \n\n");
}

}  // namespace
