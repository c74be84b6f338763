#include "core/ReadAhead.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "support/TempDir.h"
#include "support/Threads.h"

namespace {

class ReadAheadTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_Content.resize(10000);
        for (size_t i = 0; i < m_Content.size(); ++i)
            m_Content[i] = char(i * 31 + (i >> 8));
        m_File = ::open(m_Dir.Write("file", m_Content).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(m_File, 0);
    }
    void TearDown() override { ::close(m_File); }

    test::TempDir m_Dir;
    std::string m_Content;
    int m_File = -1;
};

// Ranges that start inside the file (as a reader of one member of a package
// does), with blocks that divide them or not, fewer blocks than buffers and
// more: the blocks put together are the range, each one whole.
TEST_F(ReadAheadTest, BlocksPutTogetherAreTheRange)
{
    const struct {
        uint64_t offset;
        uint64_t size;
        size_t blockSize;
        unsigned blockCount;
    } cases[] = {
        {0, 10000, 1000, 3}, {0, 10000, 4096, 2}, {123, 9000, 1000, 3}, {9999, 1, 4096, 3},
        {5, 4096, 4096, 3},  {5, 4097, 4096, 3},  {5, 4095, 4096, 3},   {17, 9983, 7, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + ", size " + std::to_string(c.size) + ", blocks of " +
                     std::to_string(c.blockSize));
        ReadAhead ahead(m_File, c.offset, c.size, c.blockSize, c.blockCount);
        std::string read;
        ReadAhead::Block block;
        size_t blocks = 0;
        while (ahead.Next(block)) {
            EXPECT_TRUE(block.whole);
            EXPECT_EQ(block.length, std::min<uint64_t>(c.blockSize, c.size - read.size()));
            read.append(reinterpret_cast<const char*>(block.data), block.length);
            ++blocks;
        }
        EXPECT_EQ(blocks, (c.size + c.blockSize - 1) / c.blockSize);
        EXPECT_TRUE(read == m_Content.substr(size_t(c.offset), size_t(c.size)));
        EXPECT_FALSE(ahead.Next(block));
    }
}

// A range that runs past the end of the file (the file was cut after its
// size was taken): the blocks the file does not fill are not whole, and
// what was read of them is there.
TEST_F(ReadAheadTest, BlocksTheFileDoesNotFillAreNotWhole)
{
    ReadAhead ahead(m_File, 8000, 5000, 1000);
    ReadAhead::Block block;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(ahead.Next(block));
        EXPECT_EQ(block.length, 1000u);
        EXPECT_EQ(block.whole, i < 2);
        if (i < 2)
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data), 1000), m_Content.substr(8000 + 1000 * i, 1000));
    }
    EXPECT_FALSE(ahead.Next(block));
}

TEST_F(ReadAheadTest, EmptyRangeHasNoBlock)
{
    ReadAhead ahead(m_File, 100, 0);
    ReadAhead::Block block;
    EXPECT_FALSE(ahead.Next(block));
}

// A user that stops early (or never starts) leaves the reading thread waiting
// for a buffer; the end of the object stops and joins it.
TEST_F(ReadAheadTest, StoppingEarlyEndsTheReading)
{
    for (int taken : {0, 1, 2, 5}) {
        SCOPED_TRACE(taken);
        ReadAhead ahead(m_File, 0, m_Content.size(), 100, 2);
        ReadAhead::Block block;
        for (int i = 0; i < taken; ++i)
            ASSERT_TRUE(ahead.Next(block));
    }
}

// A range of a few blocks is read as its blocks are asked for: reading
// ahead of so little saves less than a thread costs, most of all on a busy
// machine, where every hand-over between the two waits for a core. A longer
// range has a thread that reads ahead (and here waits, both its buffers full).
TEST_F(ReadAheadTest, OnlyALongerRangeHasAThreadOfItsOwn)
{
    const size_t before = test::ThreadCount();
    ASSERT_GT(before, 0u);
    {
        ReadAhead few(m_File, 100, 3000, 1000, 2);
        EXPECT_EQ(test::ThreadCount(), before);
        std::string read;
        ReadAhead::Block block;
        while (few.Next(block)) {
            EXPECT_TRUE(block.whole);
            read.append(reinterpret_cast<const char*>(block.data), block.length);
        }
        EXPECT_EQ(read, m_Content.substr(100, 3000));
    }
    {
        ReadAhead many(m_File, 0, 10000, 1000, 2);
        EXPECT_EQ(test::ThreadCount(), before + 1);
    }
    EXPECT_EQ(test::ThreadCount(), before);
}

// The time of a test's own clock, for a user each of whose blocks takes the
// time the test says.
uint64_t g_TestNow = 0;

uint64_t TestClock()
{
    return g_TestNow;
}

// Read CHEAPER, a long range is read both ways on its first blocks and the
// rest the way that took its user less time a block: by a thread ahead
// where being handed a block takes the user less time than reading it
// (cores that share their cache, a free core), otherwise by the user's own
// thread, which then works on each block in its own core's cache, with no
// thread left. The hand-over must take less by more than a little.
TEST_F(ReadAheadTest, ReadCheaperKeepsTheWayThatCostTheUserLess)
{
    const size_t blockSize = 10;
    const uint64_t blocks = m_Content.size() / blockSize;
    const uint64_t trial = ReadAhead::TRIAL_BLOCKS;
    ASSERT_GE(blocks, ReadAhead::TRIAL_FROM_BLOCKS);
    const struct {
        const char* name;
        uint64_t hereNs;
        uint64_t handedNs;
        uint64_t handedBlocks;
    } cases[] = {
        {"handed over, a block takes longer", 100, 130, trial},
        {"handed over, a block takes as long", 100, 100, trial},
        {"handed over, a block takes a little less", 100, 96, trial},
        {"handed over, a block takes less", 130, 100, blocks - trial},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = test::ThreadCount();
        ASSERT_GT(before, 0u);
        uint64_t readBefore = 0;
        const bool counted = test::BytesReadByThisThread(readBefore);
        ReadAhead ahead(m_File, 0, m_Content.size(), blockSize, ReadAhead::BLOCK_COUNT, ReadAhead::Reading::CHEAPER,
                        TestClock);
        EXPECT_EQ(test::ThreadCount(), before);
        std::string read;
        ReadAhead::Block block;
        uint64_t handed = 0;
        while (ahead.Next(block)) {
            EXPECT_TRUE(block.whole);
            read.append(reinterpret_cast<const char*>(block.data), block.length);
            handed += block.handed;
            g_TestNow += block.handed ? c.handedNs : c.hereNs;
        }
        EXPECT_TRUE(read == m_Content);
        EXPECT_EQ(handed, c.handedBlocks);
        if (c.handedBlocks == trial)
            EXPECT_EQ(test::ThreadCount(), before) << "a thread left once every block is read here";
        uint64_t readAfter = 0;
        if (counted && test::BytesReadByThisThread(readAfter))
            EXPECT_GE(readAfter - readBefore, (blocks - c.handedBlocks) * blockSize);
    }
}

// Read CHEAPER, a range too short to weigh the two ways is read on the
// thread that asks for its blocks: no thread reads ahead of it, and every
// byte is read by the thread that works on it.
TEST_F(ReadAheadTest, ReadCheaperAShortRangeIsReadOnTheThreadThatAsksForIt)
{
    const size_t before = test::ThreadCount();
    ASSERT_GT(before, 0u);
    uint64_t readBefore = 0;
    const bool counted = test::BytesReadByThisThread(readBefore);
    {
        ReadAhead ahead(m_File, 0, m_Content.size(), 1000, ReadAhead::BLOCK_COUNT, ReadAhead::Reading::CHEAPER);
        EXPECT_EQ(test::ThreadCount(), before);
        std::string read;
        ReadAhead::Block block;
        while (ahead.Next(block)) {
            EXPECT_TRUE(block.whole);
            EXPECT_FALSE(block.handed);
            read.append(reinterpret_cast<const char*>(block.data), block.length);
        }
        EXPECT_EQ(read, m_Content);
    }
    uint64_t readAfter = 0;
    if (!counted || !test::BytesReadByThisThread(readAfter))
        GTEST_SKIP() << "the system keeps no count of the bytes a thread reads";
    EXPECT_GE(readAfter - readBefore, m_Content.size());
}

}  // namespace
