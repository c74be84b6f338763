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
