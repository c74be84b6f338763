#include "core/InputDigest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/BitReader.h"
#include "core/OutputFile.h"
#include "core/ReadAhead.h"
#include "core/RunFailure.h"
#include "core/Sha1Digest.h"
#include "support/AimedChecksum.h"
#include "support/Overwrite.h"
#include "support/Sha1.h"
#include "support/TempDir.h"
#include "support/Threads.h"

namespace {

// Bytes that differ from one megabyte to the next, so that a digest of the
// wrong range or of blocks taken out of order tells.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + (i >> 20)) & 0xFF);
    return bytes;
}

// The digest is the SHA-1 of the range, taken at once for a short range and
// beside the caller for a long one; either way a wait for some bytes comes
// back only once they are read. Read again, it gives the same SHA-1.
TEST(InputDigest, IsTheSha1OfItsRange)
{
    test::TempDir dir;
    struct Case {
        const char* name;
        size_t fileSize;
        uint64_t offset;
        uint64_t size;
    };
    const Case cases[] = {
        {"a short file, whole", 5000, 0, 5000},
        {"a range of a short file", 5000, 100, 4000},
        {"a long file, whole", size_t(InputDigest::BESIDE_FROM) + 3 * 1000 * 1000, 0,
         InputDigest::BESIDE_FROM + 3 * 1000 * 1000},
        {"a long range", size_t(InputDigest::BESIDE_FROM) * 2, 12345, InputDigest::BESIDE_FROM + 1},
        {"a range of a block, from its second byte", ReadAhead::BLOCK_SIZE + 1, 1, ReadAhead::BLOCK_SIZE},
        {"the longest range hashed at once", size_t(InputDigest::BESIDE_FROM), 1, InputDigest::BESIDE_FROM - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Pattern(c.fileSize);
        const std::string path = dir.Write("input.uvu", bytes);
        const int file = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(file, 0);
        InputDigest digest(file, c.offset, c.size, path);
        ::close(file);
        EXPECT_GE(digest.WaitFor(c.size / 2), c.size / 2);
        uint8_t sum[InputDigest::SIZE];
        digest.Sum(sum);
        const std::string expected = test::Sha1Hex(bytes.substr(size_t(c.offset), size_t(c.size)));
        EXPECT_EQ(test::DigestHex(sum), expected);
        EXPECT_EQ(digest.Taken(), c.size);
        EXPECT_EQ(digest.BytesRead(), c.size);
        uint8_t again[InputDigest::SIZE];
        InputDigest::HashAgain(digest.Descriptor(), c.offset, c.size, path, again);
        EXPECT_EQ(test::DigestHex(again), expected);
    }
}

// A reader lets its user see no byte of its input that the digest has not
// read: the last bytes of a long file come only once the digest has them.
TEST(InputDigest, AReaderGivesNoByteBeforeTheDigestHasReadIt)
{
    test::TempDir dir;
    const uint64_t size = InputDigest::BESIDE_FROM * 3;
    const std::string bytes = Pattern(size_t(size));
    const std::string path = dir.Write("input.uvu", bytes);
    // Through a pointer into the data, and through a read at the cursor.
    for (const bool pointer : {true, false}) {
        SCOPED_TRACE(pointer ? "GetBuffer" : "ReadLong");
        BitReader reader(path.c_str());
        ASSERT_TRUE(reader.IsOpen());
        reader.AttachDigest();
        ASSERT_NE(reader.Digest(), nullptr);
        uint32_t last = 0;
        if (pointer) {
            const uint8_t* end = reader.GetBuffer(size - 4, 4);
            ASSERT_NE(end, nullptr);
            last = uint32_t(end[0]) << 24 | uint32_t(end[1]) << 16 | uint32_t(end[2]) << 8 | end[3];
        } else {
            reader.SetBitPosition((size - 4) * 8);
            last = reader.ReadLong();
        }
        EXPECT_EQ(reader.Digest()->Taken(), size);
        EXPECT_EQ(last, uint32_t(uint8_t(bytes[size - 4])) << 24 | uint32_t(uint8_t(bytes[size - 3])) << 16 |
                            uint32_t(uint8_t(bytes[size - 2])) << 8 | uint8_t(bytes[size - 1]));
    }
}

// A range hashed beside the analysis but too short to weigh whether a
// thread reading ahead of the hash costs it less (ReadAhead::Reading::
// CHEAPER) is read by the thread that hashes it: the digest has one thread
// beside the analysis, which reads and hashes, and none reading ahead of
// it; the end check's reading again reads on the thread that hashes.
TEST(InputDigest, EachBlockOfAShorterRangeIsHashedOnTheThreadThatReadIt)
{
    test::TempDir dir;
    const uint64_t size = InputDigest::BESIDE_FROM * 2 + 5;
    ASSERT_LT(size, ReadAhead::TRIAL_FROM_BLOCKS * ReadAhead::BLOCK_SIZE);
    const std::string bytes = Pattern(size_t(size));
    const std::string path = dir.Write("input.uvu", bytes);
    const int file = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    const size_t before = test::ThreadCount();
    ASSERT_GT(before, 0u);
    {
        InputDigest digest(file, 0, size, path, false);
        EXPECT_EQ(test::ThreadCount(), before) << "a thread reading ahead of the digest";
        digest.Begin();
        uint8_t sum[InputDigest::SIZE];
        digest.Sum(sum);
        EXPECT_EQ(test::DigestHex(sum), test::Sha1Hex(bytes));
    }
    uint64_t readBefore = 0;
    const bool counted = test::BytesReadByThisThread(readBefore);
    uint8_t again[InputDigest::SIZE];
    InputDigest::HashAgain(file, 0, size, path, again);
    ::close(file);
    EXPECT_EQ(test::DigestHex(again), test::Sha1Hex(bytes));
    uint64_t readAfter = 0;
    if (!counted || !test::BytesReadByThisThread(readAfter))
        GTEST_SKIP() << "the system keeps no count of the bytes a thread reads";
    EXPECT_GE(readAfter - readBefore, size) << "read again on another thread than the one that hashed";
}

// A block the thread ahead read is given to the hash a piece at a time,
// each piece but the first asked into the hashing core's cache before the
// hash takes it, in blocks that a piece divides or not; a block read where
// it is hashed is given whole, asked for nothing. The SHA-1 is the range's.
TEST(InputDigest, BlocksReadAheadAreFetchedIntoTheHashingCoreAPieceAhead)
{
    test::TempDir dir;
    const size_t blockSize = InputDigest::FETCH_PIECE * 3 + 100;
    const uint64_t size = blockSize * 5 + 7;
    const std::string bytes = Pattern(size_t(size));
    const std::string path = dir.Write("input.uvu", bytes);
    const int file = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    for (const ReadAhead::Reading reading : {ReadAhead::Reading::AHEAD, ReadAhead::Reading::CHEAPER}) {
        SCOPED_TRACE(reading == ReadAhead::Reading::AHEAD ? "read ahead" : "read where hashed");
        ReadAhead ahead(file, 0, size, blockSize, ReadAhead::BLOCK_COUNT, reading);
        Sha1Digest hash;
        ReadAhead::Block block;
        uint64_t fetched = 0;
        uint64_t handedBytes = 0;
        uint64_t afterFirstPieces = 0;
        while (ahead.Next(block)) {
            ASSERT_TRUE(block.whole);
            ASSERT_TRUE(InputDigest::HashBlock(hash, block.data, block.length, block.handed, fetched));
            if (block.handed) {
                handedBytes += block.length;
                afterFirstPieces += block.length - std::min(block.length, InputDigest::FETCH_PIECE);
            }
        }
        uint8_t sum[InputDigest::SIZE];
        ASSERT_TRUE(hash.Final(sum));
        EXPECT_EQ(test::DigestHex(sum), test::Sha1Hex(bytes));
        // Every byte handed over but the first piece of each block.
        EXPECT_EQ(fetched, afterFirstPieces);
        if (reading == ReadAhead::Reading::AHEAD)
            EXPECT_EQ(handedBytes, size) << "a block of a thread's range not read by the thread";
        else
            EXPECT_EQ(handedBytes, 0u) << "a range too short to weigh was handed over";
    }
    ::close(file);
}

// Within an AheadOfDigest a reader reads a few bytes far ahead of its
// digest without waiting for it, and the digest lends each range once;
// copies and long reads still wait until the digest has their bytes.
TEST(InputDigest, AReaderReadsALittleAheadOfItsDigestWhereItMay)
{
    test::TempDir dir;
    const uint64_t size = InputDigest::BESIDE_FROM * 3;
    const std::string bytes = Pattern(size_t(size));
    const std::string path = dir.Write("input.uvu", bytes);
    const auto byteAt = [&](uint64_t at) { return uint8_t(bytes[size_t(at)]); };
    const auto longAt = [&](uint64_t at) {
        return uint32_t(byteAt(at)) << 24 | uint32_t(byteAt(at + 1)) << 16 | uint32_t(byteAt(at + 2)) << 8 |
               byteAt(at + 3);
    };
    BitReader reader(path.c_str());
    ASSERT_TRUE(reader.IsOpen());
    reader.AttachDigest(false);
    InputDigest& digest = *reader.Digest();
    {
        const BitReader::AheadOfDigest ahead;
        // The header of the last box, its fields, and a look at them again.
        reader.SetBitPosition((size - 24) * 8);
        EXPECT_EQ(reader.ReadLong(), longAt(size - 24));
        EXPECT_EQ(reader.ReadLong(), longAt(size - 20));
        EXPECT_EQ(reader.ReadPartial(12), longAt(size - 16) >> 20);
        const uint8_t* last = reader.GetBuffer(size - 4, 4);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last[3], byteAt(size - 1));
        EXPECT_EQ(reader.Checksum(size - 24, 24), reader.Checksum(size - 24, 24));
        // A box in the middle of the file.
        reader.SetBitPosition(size / 2 * 8);
        EXPECT_EQ(reader.ReadLong(), longAt(size / 2));
        EXPECT_EQ(digest.Taken(), 0u);
        EXPECT_EQ(digest.RangesLent(), 2u);
    }
    digest.Begin();
    {
        const BitReader::AheadOfDigest ahead;
        OutputFile copy(dir.File("copy.bin"));
        ASSERT_TRUE(copy.IsOpen());
        reader.SetBitPosition(InputDigest::BESIDE_FROM * 8);
        ASSERT_TRUE(reader.CopyToFile(copy, 100));
        EXPECT_GE(digest.Taken(), InputDigest::BESIDE_FROM + 100) << "a copy";
        const uint64_t longRead = InputDigest::BESIDE_FROM * 2;
        ASSERT_NE(reader.GetBuffer(longRead, InputDigest::AHEAD_READ_MOST + 1), nullptr);
        EXPECT_GE(digest.Taken(), longRead + InputDigest::AHEAD_READ_MOST + 1) << "a long read";
    }
    uint8_t sum[InputDigest::SIZE];
    digest.Sum(sum);
    EXPECT_EQ(test::DigestHex(sum), test::Sha1Hex(bytes));
    EXPECT_EQ(digest.RangesAhead(), 0u);
}

// The ranges of a reader's reads ahead: a box header, a read across two of
// the digest's blocks, a read as long as may go ahead, the last bytes.
struct ReadAheadCase {
    const char* name;
    uint64_t start;
    uint64_t end;
};

std::vector<ReadAheadCase> ReadsAhead(uint64_t size)
{
    const uint64_t block = ReadAhead::BLOCK_SIZE;
    return {
        {"a header at the start", 0, 8},
        {"across two blocks of the digest", block - 100, block + 100},
        {"as long as a read ahead may be", 2 * block + 5, 2 * block + 5 + InputDigest::AHEAD_READ_MOST},
        {"the last box's header", size - 16, size},
    };
}

// Bytes lent ahead, anywhere in the digest's range, are compared when the
// digest takes them; the same bytes leave the digest as it is, and nothing
// stays lent. In a range hashed beside the analysis, in one hashed at once,
// and in a range that begins inside its file (a package's member) alike.
TEST(InputDigest, BytesLentAheadAreComparedWhenTheDigestTakesThem)
{
    test::TempDir dir;
    struct Case {
        const char* name;
        uint64_t offset;
        uint64_t size;
    };
    const Case cases[] = {
        {"beside the analysis", 0, InputDigest::BESIDE_FROM + 3 * 1000 * 1000},
        {"at once", 0, 4 * ReadAhead::BLOCK_SIZE - 7},
        {"a range inside its file", 12345, InputDigest::BESIDE_FROM + 3 * 1000 * 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Pattern(size_t(c.offset + c.size));
        const std::string path = dir.Write("input.uvu", bytes);
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data()) + c.offset;
        const int file = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(file, 0);
        InputDigest digest(file, c.offset, c.size, path, false);
        ::close(file);
        for (const ReadAheadCase& read : ReadsAhead(c.size)) {
            SCOPED_TRACE(read.name);
            uint64_t lentStart = 0;
            uint64_t lentEnd = 0;
            ASSERT_TRUE(digest.LendAhead(data, read.start, read.end, lentStart, lentEnd));
            EXPECT_LE(lentStart, read.start);
            EXPECT_GE(lentEnd, std::min(c.size, read.start + InputDigest::AHEAD_LEAST));
            EXPECT_LE(lentEnd, c.size);
        }
        // Within what was lent: nothing more is.
        uint64_t lentStart = 0;
        uint64_t lentEnd = 0;
        ASSERT_TRUE(digest.LendAhead(data, 4, 12, lentStart, lentEnd));
        EXPECT_EQ(digest.RangesLent(), 4u);
        EXPECT_EQ(digest.RangesAhead(), 4u);
        EXPECT_EQ(digest.Taken(), 0u);
        digest.Begin();
        uint8_t sum[InputDigest::SIZE];
        digest.Sum(sum);
        EXPECT_EQ(test::DigestHex(sum), test::Sha1Hex(bytes.substr(size_t(c.offset))));
        EXPECT_EQ(digest.RangesAhead(), 0u);
    }
}

// Lends the bytes [start, end) of `bytes` with the one at `changed` other
// than the file's, as a reader would have seen them before the file was
// written over, to a digest of the file at `path`, and takes the digest:
// the exit status of the run.
int LendOtherBytesAndSum(const std::string& path, std::string bytes, uint64_t start, uint64_t end, uint64_t changed)
{
    bytes[size_t(changed)] = char(bytes[size_t(changed)] ^ 0x5A);
    const int file = ::open(path.c_str(), O_RDONLY);
    InputDigest digest(file, 0, bytes.size(), path, false);
    ::close(file);
    uint64_t lentStart = 0;
    uint64_t lentEnd = 0;
    if (!digest.LendAhead(reinterpret_cast<const uint8_t*>(bytes.data()), start, end, lentStart, lentEnd))
        return 3;
    digest.Begin();
    return StatusOfRun([&] {
               uint8_t sum[InputDigest::SIZE];
               digest.Sum(sum);
               return 4;
           }) &
           0xFF;
}

// Bytes lent ahead that the file no longer holds when the digest reads
// them end the run as an input changed during the analysis: wherever the
// byte lies in what was lent, the bytes lent past the read included.
TEST(InputDigestDeathTest, BytesLentThatTheDigestReadsOtherwiseEndTheRun)
{
    test::TempDir dir;
    const uint64_t size = InputDigest::BESIDE_FROM + 3 * 1000 * 1000;
    const std::string bytes = Pattern(size_t(size));
    const std::string path = dir.Write("input.uvu", bytes);
    for (const ReadAheadCase& read : ReadsAhead(size)) {
        for (const uint64_t changed : {read.start, read.end - 1, std::min(size, read.start + InputDigest::AHEAD_LEAST) - 1}) {
            EXPECT_EXIT(std::_Exit(LendOtherBytesAndSum(path, bytes, read.start, read.end, changed)),
                        testing::ExitedWithCode(255), "^Input file changed during the analysis: " + path + "\n$")
                << read.name << ", byte " << changed;
        }
    }
}

// Lends the bytes of the file at `path` (which holds `bytes`) that a read
// of [start, start + 8) borrows, then writes over them as a writer would who
// aims at a checksum without a key: the byte at `changed` changed, the word
// at `solved` solved so that the lent range's checksum stays what it was,
// the modification time put back. Takes the digest and its end check: the
// exit status of the run.
int LendThenAimAtTheChecksum(const std::string& path, const std::string& bytes, uint64_t start, uint64_t changed,
                             uint64_t solved)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const int file = ::open(path.c_str(), O_RDONLY);
    InputDigest digest(file, 0, bytes.size(), path, false);
    ::close(file);
    uint64_t lentStart = 0;
    uint64_t lentEnd = 0;
    if (!digest.LendAhead(data, start, start + 8, lentStart, lentEnd) || lentStart != start ||
        lentEnd != std::min<uint64_t>(bytes.size(), start + InputDigest::AHEAD_LEAST))
        return 3;
    const uint64_t length = lentEnd - lentStart;
    std::vector<uint8_t> aimed(data + lentStart, data + lentEnd);
    aimed[changed - lentStart] ^= 0x5A;
    const uint64_t checksum = test::AimedChecksum::Of(data + lentStart, length);
    test::AimedChecksum::SolveWord(aimed.data(), length, solved - lentStart, checksum);
    if (test::AimedChecksum::Of(aimed.data(), length) != checksum || !test::Overwrite(path, lentStart, aimed, true))
        return 4;
    // A range hashed at once is compared in Begin already.
    return StatusOfRun([&] {
               digest.Begin();
               digest.CheckUnchanged();
               return 0;
           }) &
           0xFF;
}

// Bytes lent ahead and written over so that a checksum a writer can aim at
// keeps its value: a byte changed and one word of the same range solved.
// The digest takes the changed bytes and its end check finds them again, so
// only the comparison of what was lent can tell; it does, and the run ends
// as an input changed during the analysis. In a range hashed beside the
// analysis and in one hashed at once, the word solved after the byte or
// before it, the byte in a last word not yet whole.
TEST(InputDigestDeathTest, BytesLentAndChangedToKeepAnUnkeyedChecksumEndTheRun)
{
    test::TempDir dir;
    struct Case {
        const char* name;
        uint64_t size;
        uint64_t start;
        uint64_t changed;  // from the start of the read
        uint64_t solved;   // from the start of the read, a multiple of 8
    };
    const uint64_t block = ReadAhead::BLOCK_SIZE;
    const uint64_t beside = InputDigest::BESIDE_FROM + 3 * 1000 * 1000;
    const Case cases[] = {
        {"beside the analysis, the word after the byte", beside, 2 * block + 5, 20, 4096},
        {"at once, across two blocks, the word before the byte", 4 * block - 7, block - 100, 9000, 8},
        {"the last bytes, the byte in a last word not yet whole", beside, beside - 20, 19, 0},
    };
    for (const Case& c : cases) {
        const std::string bytes = Pattern(size_t(c.size));
        const std::string path = dir.Write("input.uvu", bytes);
        EXPECT_EXIT(std::_Exit(LendThenAimAtTheChecksum(path, bytes, c.start, c.start + c.changed, c.start + c.solved)),
                    testing::ExitedWithCode(255), "^Input file changed during the analysis: " + path + "\n$")
            << c.name;
    }
}

// A read of no bytes lends none: at the end of the data, where the digest
// would never take the bytes of a range lent for it, or anywhere ahead of
// the digest. Nothing stays lent once the digest is whole.
TEST(InputDigest, AReadOfNoBytesLendsNothing)
{
    test::TempDir dir;
    const uint64_t size = 4 * ReadAhead::BLOCK_SIZE - 7;
    const std::string bytes = Pattern(size_t(size));
    const std::string path = dir.Write("input.uvu", bytes);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const int file = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    InputDigest digest(file, 0, size, path, false);
    ::close(file);
    for (const uint64_t at : {size, size / 2}) {
        uint64_t lentStart = 1;
        uint64_t lentEnd = 1;
        ASSERT_TRUE(digest.LendAhead(data, at, at, lentStart, lentEnd)) << at;
        EXPECT_EQ(lentStart, at);
        EXPECT_EQ(lentEnd, at);
    }
    EXPECT_EQ(digest.RangesLent(), 0u);
    EXPECT_EQ(digest.RangesAhead(), 0u);
    digest.Begin();
    uint8_t sum[InputDigest::SIZE];
    digest.Sum(sum);
    EXPECT_EQ(test::DigestHex(sum), test::Sha1Hex(bytes));
    EXPECT_EQ(digest.RangesAhead(), 0u);

    // Nor does a reader's read of no bytes ahead of its digest wait for it.
    BitReader reader(path.c_str());
    ASSERT_TRUE(reader.IsOpen());
    reader.AttachDigest(false);
    const BitReader::AheadOfDigest ahead;
    EXPECT_NE(reader.GetBuffer(size, 0), nullptr);
    EXPECT_NE(reader.GetBuffer(size / 2, 0), nullptr);
    EXPECT_EQ(reader.Digest()->RangesLent(), 0u);
    EXPECT_EQ(reader.Digest()->Taken(), 0u);
}

// What is lent and not yet compared is bounded, in ranges (its memory) and
// in bytes (the work of checking them): past either bound, and for a read
// too long, the reader is told to wait for the digest instead.
TEST(InputDigest, WhatIsLentAheadIsBounded)
{
    test::TempDir dir;
    const uint64_t most = InputDigest::AHEAD_READ_MOST;
    const uint64_t size = InputDigest::AHEAD_BYTES_MOST + 2 * most;
    // A hole of the file system: its reading costs nothing.
    const std::string path = dir.Write("input.uvu", "");
    ASSERT_EQ(::truncate(path.c_str(), off_t(size)), 0);
    BitReader mapped(path.c_str());
    const uint8_t* data = mapped.GetBuffer(0, size);
    ASSERT_NE(data, nullptr);
    const int file = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    uint64_t lentStart = 0;
    uint64_t lentEnd = 0;
    {
        SCOPED_TRACE("ranges");
        InputDigest digest(file, 0, size, path, false);
        for (uint64_t i = 0; i < InputDigest::AHEAD_RANGES_MOST; ++i)
            ASSERT_TRUE(digest.LendAhead(data, i * 2 * InputDigest::AHEAD_LEAST, i * 2 * InputDigest::AHEAD_LEAST + 8,
                                         lentStart, lentEnd))
                << i;
        EXPECT_FALSE(digest.LendAhead(data, size - 8, size, lentStart, lentEnd));
        // What was lent may be read again.
        EXPECT_TRUE(digest.LendAhead(data, 2 * InputDigest::AHEAD_LEAST + 4, 2 * InputDigest::AHEAD_LEAST + 12,
                                     lentStart, lentEnd));
        EXPECT_EQ(digest.RangesAhead(), InputDigest::AHEAD_RANGES_MOST);
        EXPECT_EQ(digest.RangesLent(), InputDigest::AHEAD_RANGES_MOST);
        // Once the digest has compared them, all may be read.
        digest.Begin();
        uint8_t sum[InputDigest::SIZE];
        digest.Sum(sum);
        EXPECT_EQ(digest.RangesAhead(), 0u);
        EXPECT_TRUE(digest.LendAhead(data, size - 8, size, lentStart, lentEnd));
    }
    {
        SCOPED_TRACE("bytes");
        InputDigest digest(file, 0, size, path, false);
        EXPECT_FALSE(digest.LendAhead(data, 0, most + 1, lentStart, lentEnd)) << "a read too long";
        for (uint64_t i = 0; i < InputDigest::AHEAD_BYTES_MOST / most; ++i)
            ASSERT_TRUE(digest.LendAhead(data, i * most, (i + 1) * most, lentStart, lentEnd)) << i;
        EXPECT_FALSE(digest.LendAhead(data, size - 8, size, lentStart, lentEnd));
        EXPECT_EQ(digest.RangesAhead(), size_t(InputDigest::AHEAD_BYTES_MOST / most));
    }
    ::close(file);
}

// What a file's state says of its bytes: nothing once the file or its
// times moved, and nothing for a file changed so shortly before its reading
// began that a later change might have left its times where they were.
TEST(InputDigest, StateVouchesOnlyForAFileLeftAloneSinceLongBeforeItWasRead)
{
    InputDigest::FileState start;
    start.m_Device = 8;
    start.m_Inode = 12;
    start.m_Size = 5000;
    start.m_TakenAt = {1700000100, 500000000};
    start.m_Modified = {1700000000, 0};
    start.m_Changed = {1700000000, 0};
    struct Case {
        const char* name;
        void (*startChange)(InputDigest::FileState&);
        void (*nowChange)(InputDigest::FileState&);
        bool vouches;
    };
    const Case cases[] = {
        {"left alone", [](InputDigest::FileState&) {}, [](InputDigest::FileState&) {}, true},
        {"grown", [](InputDigest::FileState&) {}, [](InputDigest::FileState& s) { s.m_Size += 1; }, false},
        {"cut", [](InputDigest::FileState&) {}, [](InputDigest::FileState& s) { s.m_Size -= 1; }, false},
        {"modification time moved", [](InputDigest::FileState&) {},
         [](InputDigest::FileState& s) { s.m_Modified.tv_nsec += 1; }, false},
        {"change time moved (the modification time put back)", [](InputDigest::FileState&) {},
         [](InputDigest::FileState& s) { s.m_Changed.tv_sec += 40; }, false},
        {"another file in its place", [](InputDigest::FileState&) {},
         [](InputDigest::FileState& s) { s.m_Inode += 1; }, false},
        {"changed a second before its reading began",
         [](InputDigest::FileState& s) { s.m_Changed = {1700000099, 500000000}; }, [](InputDigest::FileState&) {},
         false},
        {"written a second before its reading began",
         [](InputDigest::FileState& s) { s.m_Modified = s.m_Changed = {1700000099, 500000000}; },
         [](InputDigest::FileState&) {}, false},
        {"changed after its state was taken, by another machine's clock",
         [](InputDigest::FileState& s) { s.m_Changed = {1700000200, 0}; }, [](InputDigest::FileState&) {}, false},
        {"changed three seconds before its reading began",
         [](InputDigest::FileState& s) { s.m_Modified = s.m_Changed = {1700000097, 500000000}; },
         [](InputDigest::FileState&) {}, true},
        {"written half a second before its reading began, on a file system of fine times",
         [](InputDigest::FileState& s) {
             s.m_Modified = s.m_Changed = {1700000100, 0};
             s.m_RacyWindowNs = 32000000;
         },
         [](InputDigest::FileState&) {}, true},
        {"written within its file system's racy window before its reading began",
         [](InputDigest::FileState& s) {
             s.m_Modified = s.m_Changed = {1700000100, 470000000};
             s.m_RacyWindowNs = 32000000;
         },
         [](InputDigest::FileState&) {}, false},
        {"written half a second before, its change time put back on a file system of fine times",
         [](InputDigest::FileState& s) {
             s.m_Modified = s.m_Changed = {1700000100, 0};
             s.m_RacyWindowNs = 32000000;
         },
         [](InputDigest::FileState& s) { s.m_Changed.tv_nsec += 4000000; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputDigest::FileState before = start;
        c.startChange(before);
        InputDigest::FileState now = before;
        now.m_TakenAt = {1700000900, 0};
        c.nowChange(now);
        EXPECT_EQ(InputDigest::StateVouches(before, now), c.vouches);
    }
}

// The racy window: a few ticks of the kernel's coarse clock where the file
// system keeps its times to the nanosecond, and the two seconds of the
// coarsest where that cannot be known.
TEST(InputDigest, TheRacyWindowIsAFewTicksOnlyWhereTheFileSystemKeepsFineTimes)
{
    const int64_t coarsest = InputDigest::TIME_RESOLUTION_NS;
    const int64_t tick = 4000000;
    const timespec fine = {1700000000, 123456789};
    const timespec whole = {1700000000, 0};
    struct Case {
        const char* name;
        uint32_t fileSystem;
        timespec modified;
        timespec changed;
        int64_t tickNs;
        int64_t window;
    };
    const Case cases[] = {
        {"ext4", 0xEF53, fine, fine, tick, InputDigest::RACY_TICKS * tick},
        {"ext4, its modification time set to a whole second", 0xEF53, whole, fine, tick,
         InputDigest::RACY_TICKS * tick},
        {"ext4 of small inodes: whole seconds", 0xEF53, whole, whole, tick, coarsest},
        {"XFS", 0x58465342, fine, fine, tick, InputDigest::RACY_TICKS * tick},
        {"Btrfs", 0x9123683E, fine, fine, tick, InputDigest::RACY_TICKS * tick},
        {"F2FS", 0xF2F52010, fine, fine, tick, InputDigest::RACY_TICKS * tick},
        {"tmpfs", 0x01021994, fine, fine, tick, InputDigest::RACY_TICKS * tick},
        {"tmpfs, a clock of a hundred ticks a second", 0x01021994, fine, fine, 10000000,
         InputDigest::RACY_TICKS * 10000000},
        {"NFS: a server's clock", 0x6969, fine, fine, tick, coarsest},
        {"SMB: a server's clock", 0xFE534D42, fine, fine, tick, coarsest},
        {"a FUSE file system", 0x65735546, fine, fine, tick, coarsest},
        {"FAT", 0x4D44, whole, whole, tick, coarsest},
        {"ext4, the clock's tick unknown", 0xEF53, fine, fine, 0, coarsest},
        {"ext4, a tick too long to gain anything", 0xEF53, fine, fine, coarsest, coarsest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InputDigest::RacyWindow(c.fileSystem, c.modified, c.changed, c.tickNs), c.window);
    }
}

// The type of the file system of the directory `path`, 0 when it cannot be
// had.
uint32_t FileSystemType(const std::string& path)
{
    struct statfs info;
    return ::statfs(path.c_str(), &info) == 0 ? uint32_t(info.f_type) : 0;
}

// A file written half a second before its reading began, on a file system
// of fine times that pipelines write their files to, is read once: a later
// change would have moved its times, so the end check need not read it
// again. Skipped where no writable directory is of that file system.
void ExpectReadOnceHalfASecondAfterItsWrite(const char* name, uint32_t fileSystem)
{
    const std::string candidates[] = {std::filesystem::temp_directory_path().string(), "/dev/shm", "/var/tmp",
                                      std::filesystem::current_path().string()};
    std::string parent;
    for (const std::string& candidate : candidates) {
        if (parent.empty() && FileSystemType(candidate) == fileSystem && ::access(candidate.c_str(), W_OK) == 0)
            parent = candidate;
    }
    if (parent.empty())
        GTEST_SKIP() << "no writable directory of " << name << " here";
    test::TempDir dir(parent);
    const std::string bytes = Pattern(70000);
    const std::string path = dir.Write("written.uvu", bytes);
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    if (info.st_mtim.tv_nsec == 0 && info.st_ctim.tv_nsec == 0)
        GTEST_SKIP() << "the " << name << " of " << parent << " keeps whole seconds (small inodes)";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int file = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    InputDigest digest(file, 0, bytes.size(), path);
    ::close(file);
    digest.CheckUnchanged();
    EXPECT_FALSE(digest.ReadAgain()) << path;
    EXPECT_EQ(digest.BytesRead(), bytes.size()) << path;
}

TEST(InputDigest, AFileWrittenHalfASecondBeforeItsReadingIsReadOnceOnExt4)
{
    ExpectReadOnceHalfASecondAfterItsWrite("ext4", 0xEF53);
}

TEST(InputDigest, AFileWrittenHalfASecondBeforeItsReadingIsReadOnceOnTmpfs)
{
    ExpectReadOnceHalfASecondAfterItsWrite("tmpfs", 0x01021994);
}

// The end check reads a file again only where its state cannot vouch for
// it, and then tells whether its bytes are still those of the digest.
TEST(InputDigest, EndCheckReadsAgainOnlyWhatTheStateCannotVouchFor)
{
    test::TempDir dir;
    // Its modification time ahead of the clock, as a file server's clock
    // may put it: its times are too recent to vouch for it.
    const std::string bytes = Pattern(70000);
    const std::string fresh = dir.Write("fresh.uvu", bytes);
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const timespec ahead[2] = {now, {now.tv_sec + 60, now.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, fresh.c_str(), ahead, 0), 0);
    {
        const int file = ::open(fresh.c_str(), O_RDONLY);
        InputDigest digest(file, 0, bytes.size(), fresh);
        ::close(file);
        digest.CheckUnchanged();
        EXPECT_TRUE(digest.ReadAgain());
        EXPECT_EQ(digest.BytesRead(), 2 * bytes.size());
    }
    // A file of the source tree, checked out long before the suite runs.
    const std::string old = std::string(NIVORA_SOURCE_DIR) + "/CMakeLists.txt";
    const int file = ::open(old.c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    const uint64_t size = uint64_t(::lseek(file, 0, SEEK_END));
    InputDigest digest(file, 0, size, old);
    ::close(file);
    digest.CheckUnchanged();
    EXPECT_FALSE(digest.ReadAgain()) << "the file was changed less than a few seconds ago";
    EXPECT_EQ(digest.BytesRead(), size);
}

// Writes over a byte of the file at `path` after a digest of it took its
// bytes, its modification time put back or not, and runs the end check:
// the exit status of the run.
int WriteOverAfterTheDigestAndCheck(const std::string& path, uint64_t size, bool keepTime)
{
    const int file = ::open(path.c_str(), O_RDWR);
    InputDigest digest(file, 0, size, path);
    digest.WaitFor(size);
    struct stat before;
    if (::fstat(file, &before) != 0 || ::pwrite(file, "!", 1, 777) != 1)
        return 3;
    if (keepTime) {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ::futimens(file, times);
    }
    ::close(file);
    return StatusOfRun([&] {
               digest.CheckUnchanged();
               return 4;
           }) &
           0xFF;
}

// A byte written over after the digest took it ends the run, whatever the
// file's times say. A file written just before is read again for being
// too recent; one left alone since long before is caught by its change
// time, which a modification time put back moves.
TEST(InputDigestDeathTest, BytesWrittenOverAfterTheDigestTookThemEndTheRun)
{
    test::TempDir dir;
    struct Case {
        const char* name;
        bool leftAlone;
        bool keepTime;
    };
    const Case cases[] = {
        {"written just before, its time moved", false, false},
        {"written just before, its time put back", false, true},
        {"left alone since long before, its time moved", true, false},
        {"left alone since long before, its time put back", true, true},
    };
    for (const Case& c : cases) {
        const std::string path = dir.Write("input.uvu", Pattern(InputDigest::BESIDE_FROM + 5));
        if (c.leftAlone)
            ASSERT_TRUE(test::LeaveAlone(path)) << c.name;
        EXPECT_EXIT(std::_Exit(WriteOverAfterTheDigestAndCheck(path, InputDigest::BESIDE_FROM + 5, c.keepTime)),
                    testing::ExitedWithCode(255), "^Input file changed during the analysis: " + path + "\n$")
            << c.name;
    }
}

}  // namespace
