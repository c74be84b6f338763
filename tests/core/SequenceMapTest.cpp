#include "core/SequenceMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Sets the keys in order with values that tell the writes apart, into both
// maps, and holds them to each other.
void ExpectLikeAMap(const std::vector<uint32_t>& keys)
{
    SequenceMap<uint64_t> numbers;
    std::map<uint32_t, uint64_t> expected;
    for (size_t i = 0; i < keys.size(); ++i) {
        numbers.Set(keys[i], i);
        expected[keys[i]] = i;
    }
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(numbers.size(), expected.size());
    for (const auto& [key, value] : expected) {
        const auto found = numbers.find(key);
        ASSERT_NE(found, numbers.end());
        EXPECT_EQ(found->second, value);
    }
    EXPECT_EQ(numbers.find(~uint32_t(0) - 7), numbers.end());
}

TEST(SequenceMap, KeepsTheLastValueOfEachNumberInOrderOfTheNumbers)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> keys;
    } const cases[] = {
        {"empty", {}},
        {"upwards", {1, 2, 3, 4}},
        {"downwards", {4, 3, 2, 1}},
        {"repeated", {1, 2, 1, 2, 1}},
        {"all ones", {0xFFFFFFFFu, 0, 0xFFFFFFFFu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectLikeAMap(c.keys);
    }
    // Long enough to be put in order while it is written: a file written
    // six times over, and numbers at random.
    std::vector<uint32_t> sixTimes;
    for (int copy = 0; copy < 6; ++copy) {
        for (uint32_t k = 1; k <= 5000; ++k)
            sixTimes.push_back(k);
    }
    ExpectLikeAMap(sixTimes);
    std::mt19937 random(36);
    std::vector<uint32_t> scattered(30000);
    for (uint32_t& k : scattered)
        k = random() % 9000;
    ExpectLikeAMap(scattered);
}

TEST(SequenceMap, AValueChangedInPlaceStaysAndANewWriteIsPutInOrder)
{
    SequenceMap<uint64_t> numbers;
    numbers.Set(5, 50);
    numbers.Set(3, 30);
    numbers.find(5)->second = 55;
    numbers.Set(4, 40);
    numbers.Set(3, 33);
    EXPECT_EQ(numbers, (std::map<uint32_t, uint64_t>{{3, 33}, {4, 40}, {5, 55}}));
    std::vector<uint32_t> downwards;
    for (auto at = numbers.rbegin(); at != numbers.rend(); ++at)
        downwards.push_back(at->first);
    EXPECT_EQ(downwards, (std::vector<uint32_t>{5, 4, 3}));
    numbers.clear();
    EXPECT_TRUE(numbers.empty());
    EXPECT_EQ(numbers.begin(), numbers.end());
}

TEST(SequenceMap, NumbersThatGoDownCostNoMoreThanASort)
{
    // Written the other way round, a million numbers are put in order by a
    // few merges, not by moving every entry at every write.
    SequenceMap<uint64_t> numbers;
    const uint32_t n = 1000000;
    for (uint32_t k = n; k > 0; --k)
        numbers.Set(k, k);
    EXPECT_EQ(numbers.size(), n);
    EXPECT_EQ(numbers.begin()->first, 1u);
    EXPECT_EQ(numbers.rbegin()->first, n);
}

}  // namespace
