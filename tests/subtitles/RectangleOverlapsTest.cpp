/*
 * Checks that RectangleOverlaps returns, for each query, the summed weights of the added
 * rectangles that share an inner point with it. One test places single rectangles around a fixed
 * square, in both roles. The other builds random sets and holds their sums against Compared, a
 * plain loop over every rectangle that serves as the reference.
 */
#include "subtitles/RectangleOverlaps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <random>
#include <vector>

namespace {

using Rectangle = RectangleOverlaps::Rectangle;

// Rectangle stores edges, not sizes: At(100, 100, 50, 20) is {100, 100, 150, 120}.
Rectangle At(int64_t x, int64_t y, int64_t width, int64_t height)
{
    return {x, y, x + width, y + height};
}

// One by one, as the pairwise checks compare two regions.
uint64_t Compared(const std::vector<Rectangle>& set, const std::vector<uint64_t>& weights, const Rectangle& query)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < set.size(); ++i) {
        const Rectangle& r = set[i];
        // The strict comparison excludes shared edges and empty rectangles. With no width at 150,
        // the larger left and the smaller right are both 150, so nothing is added.
        if (std::max(r.m_Left, query.m_Left) < std::min(r.m_Right, query.m_Right) &&
            std::max(r.m_Top, query.m_Top) < std::min(r.m_Bottom, query.m_Bottom))
            sum += weights[i];
    }
    return sum;
}

TEST(RectangleOverlapsTest, SharesAnInnerPointOrNot)
{
    // Covers 100 to 200 in both directions. A row from 199 to 200 still overlaps it; one starting
    // at 200 only touches.
    const Rectangle square = At(100, 100, 100, 100);
    const struct {
        const char* name;
        Rectangle other;
        bool overlaps;
    } cases[] = {
        {"the same", At(100, 100, 100, 100), true},
        {"inside", At(120, 120, 10, 10), true},
        {"around", At(0, 0, 1000, 1000), true},
        {"one corner", At(190, 190, 100, 100), true},
        {"touching on the right", At(200, 100, 50, 100), false},
        {"touching below", At(100, 200, 100, 50), false},
        {"touching at a corner", At(0, 0, 100, 100), false},
        {"left", At(0, 120, 50, 10), false},
        {"above", At(120, 0, 10, 50), false},
        {"across, one pixel into it", At(0, 199, 1000, 1), true},
        {"no width", At(150, 150, 0, 10), false},
        {"no height", At(150, 150, 10, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RectangleOverlaps set;
        set.Add(square, 3);
        EXPECT_EQ(set.Weights({c.other})[0], c.overlaps ? 3u : 0u);
        // The roles are swapped with another weight, since overlap must not depend on which
        // rectangle was added and which is asked about.
        RectangleOverlaps other;
        other.Add(c.other, 5);
        EXPECT_EQ(other.Weights({square})[0], c.overlaps ? 5u : 0u);
    }
}

// Sets far past those compared one by one, with edges from a few values so
// that rectangles coincide, touch and nest, give the sums of comparing
// every rectangle with every query.
TEST(RectangleOverlapsTest, SumsAreThoseOfComparingEveryPair)
{
    // 100 is listed twice to be drawn more often, which makes more edges coincide. The zero among
    // the extents yields empty rectangles, which must add nothing.
    const int64_t edges[] = {0, 1, 8, 100, 100, 400, 1000, 1919};
    const int64_t extents[] = {0, 1, 8, 100, 300, 1920};
    const struct {
        unsigned seed;
        size_t rectangles;
        size_t queries;
    } cases[] = {{1, 1, 1}, {2, 7, 9}, {3, 40, 40}, {4, 300, 50}, {5, 20, 400}, {6, 500, 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        std::mt19937 random(c.seed);
        const auto pick = [&random](const auto& values) {
            // The values arrive by reference and stay arrays, so sizeof gives the element count; a
            // pointer would not.
            return values[random() % (sizeof values / sizeof values[0])];
        };
        std::vector<Rectangle> rectangles;
        std::vector<uint64_t> weights;
        RectangleOverlaps set;
        for (size_t i = 0; i < c.rectangles; ++i) {
            rectangles.push_back(At(pick(edges), pick(edges), pick(extents), pick(extents)));
            // Weights run from 1 to 4 and are never zero, so dropping a single overlap changes the
            // sum.
            weights.push_back(1 + random() % 4);
            set.Add(rectangles.back(), weights.back());
        }
        // The first queries repeat added rectangles, to test exact coincidence; random ones fill
        // the rest. With 20 rectangles and 400 queries, 380 are random.
        std::vector<Rectangle> queries(rectangles.begin(), rectangles.begin() + std::min(c.queries, rectangles.size()));
        while (queries.size() < c.queries)
            queries.push_back(At(pick(edges), pick(edges), pick(extents), pick(extents)));
        const std::vector<uint64_t> sums = set.Weights(queries);
        ASSERT_EQ(sums.size(), queries.size());
        for (size_t i = 0; i < queries.size(); ++i)
            EXPECT_EQ(sums[i], Compared(rectangles, weights, queries[i])) << i;
    }
}

}  // namespace
