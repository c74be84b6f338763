#include "core/FindingSpool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/Utilities.h"
#include "support/TempDir.h"

namespace {

std::vector<Error> Findings(uint64_t first, size_t count)
{
    std::vector<Error> findings;
    for (size_t i = 0; i < count; ++i)
        findings.push_back(Error(fourCC('F', 'I', 'L', 'E'), 3, SEVERITY_WARNING, first + i, "entry %zu", i));
    return findings;
}

std::vector<uint64_t> Offsets(FindingSpool& spool, const FindingSpool::Range& range)
{
    std::vector<uint64_t> offsets;
    spool.Visit(range, [&](const Error& e) { offsets.push_back(e.FileOffset()); });
    return offsets;
}

}  // namespace

// Findings put together read back as they were put, whatever was put after
// them, a run longer than what is written as one record included.
TEST(FindingSpool, GivesBackEachRangeInOrder)
{
    test::TempDir dir;
    FindingSpool spool(dir.Path());
    const std::vector<Error> many = Findings(0, 2500);
    const FindingSpool::Range first = spool.Put(many);
    const FindingSpool::Range second = spool.Put(Findings(10000, 3));
    std::vector<uint64_t> expected;
    for (const Error& e : many)
        expected.push_back(e.FileOffset());
    EXPECT_EQ(Offsets(spool, first), expected);
    EXPECT_EQ(Offsets(spool, second), (std::vector<uint64_t>{10000, 10001, 10002}));
    std::vector<std::string> details;
    spool.Visit(second, [&](const Error& e) { details.push_back(e.AdditionalInfo()); });
    EXPECT_EQ(details, (std::vector<std::string>{"entry 0", "entry 1", "entry 2"}));
}

// Once the findings held reach their bound, each finding an item receives
// is put on its own, and read back with its tree a moment later: those
// ranges come from the records kept in memory, with no flush and read of
// the file each. A range put before the last RECENT_BYTES of records is
// read from the file, and both give back what was put.
TEST(FindingSpool, GivesBackWhatWasJustPutWithoutReadingTheFile)
{
    test::TempDir dir;
    FindingSpool spool(dir.Path());
    const FindingSpool::Range early = spool.Put(Findings(7, 2));
    std::vector<FindingSpool::Range> ranges;
    for (uint64_t i = 0; i < 1000; ++i)
        ranges.push_back(spool.Put(Findings(100 + i, 1)));
    for (uint64_t i = 0; i < 1000; ++i)
        ASSERT_EQ(Offsets(spool, ranges[i]), std::vector<uint64_t>{100 + i});
    // Ranges that follow one another read as one, as an item's do.
    EXPECT_EQ(Offsets(spool, {ranges[10].m_Begin, ranges[12].m_End}), (std::vector<uint64_t>{110, 111, 112}));
    EXPECT_EQ(spool.ReadsFromFile(), 0u);

    // Findings past what is kept: the earliest are in the file only.
    std::vector<Error> many;
    for (size_t i = 0; i * 16 < FindingSpool::RECENT_BYTES; ++i)
        many.push_back(Error(fourCC('F', 'I', 'L', 'E'), 3, SEVERITY_WARNING, i, "a detail of some sixty bytes, %llu",
                             static_cast<unsigned long long>(i * 1000000007ull)));
    spool.Put(many);
    EXPECT_EQ(Offsets(spool, early), (std::vector<uint64_t>{7, 8}));
    EXPECT_EQ(Offsets(spool, ranges[999]), std::vector<uint64_t>{1099});
    EXPECT_EQ(spool.ReadsFromFile(), 2u);
}

// A spool is the current one while its Use lives, and the one before it
// comes back after.
TEST(FindingSpool, IsCurrentWhileInUse)
{
    test::TempDir dir;
    EXPECT_EQ(FindingSpool::Current(), nullptr);
    const auto outer = std::make_shared<FindingSpool>(dir.Path());
    {
        const FindingSpool::Use useOuter(outer);
        EXPECT_EQ(FindingSpool::Current(), outer);
        {
            const FindingSpool::Use useInner(std::make_shared<FindingSpool>(dir.Path()));
            EXPECT_NE(FindingSpool::Current(), outer);
        }
        EXPECT_EQ(FindingSpool::Current(), outer);
    }
    EXPECT_EQ(FindingSpool::Current(), nullptr);
}
