#include "subtitles/RectangleOverlaps.h"

#include <algorithm>
#include <numeric>

namespace {

// Rectangles times queries up to which they are compared one by one.
const size_t DIRECT_COMPARISONS = 64;

struct Point {
    int64_t m_X;
    int64_t m_Y;
    uint64_t m_Weight;
};

struct Corner {
    int64_t m_X;
    int64_t m_Y;
};

// For each corner, the weights of the points neither right of it nor below
// it (x and y at most the corner's) added up: a sweep along x that adds the
// points to a Fenwick tree over their y values.
std::vector<uint64_t> WeightsAtOrBelowLeft(std::vector<Point> points, const std::vector<Corner>& corners)
{
    std::vector<int64_t> ys;
    ys.reserve(points.size());
    for (const Point& point : points)
        ys.push_back(point.m_Y);
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.m_X < b.m_X; });
    std::vector<size_t> order(corners.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&corners](size_t a, size_t b) { return corners[a].m_X < corners[b].m_X; });

    std::vector<uint64_t> tree(ys.size() + 1, 0);
    std::vector<uint64_t> sums(corners.size(), 0);
    size_t next = 0;
    for (size_t index : order) {
        const Corner& corner = corners[index];
        for (; next < points.size() && points[next].m_X <= corner.m_X; ++next) {
            size_t position = size_t(std::lower_bound(ys.begin(), ys.end(), points[next].m_Y) - ys.begin()) + 1;
            for (; position < tree.size(); position += position & (~position + 1))
                tree[position] += points[next].m_Weight;
        }
        uint64_t sum = 0;
        for (size_t position = size_t(std::upper_bound(ys.begin(), ys.end(), corner.m_Y) - ys.begin()); position > 0;
             position -= position & (~position + 1))
            sum += tree[position];
        sums[index] = sum;
    }
    return sums;
}

}  // namespace

void RectangleOverlaps::Add(const Rectangle& rectangle, uint64_t weight)
{
    // A rectangle without area shares an inner point with none.
    if (!rectangle.HasArea() || weight == 0)
        return;
    m_Rectangles.push_back(rectangle);
    m_Weights.push_back(weight);
}

std::vector<uint64_t> RectangleOverlaps::Weights(const std::vector<Rectangle>& queries) const
{
    // A few rectangles are compared with each query directly: what the
    // sweeps would sort and allocate costs more.
    if (m_Rectangles.size() * queries.size() <= DIRECT_COMPARISONS) {
        std::vector<uint64_t> sums(queries.size(), 0);
        for (size_t q = 0; q < queries.size(); ++q) {
            const Rectangle& query = queries[q];
            if (!query.HasArea())
                continue;
            for (size_t i = 0; i < m_Rectangles.size(); ++i) {
                const Rectangle& r = m_Rectangles[i];
                if (r.m_Left < query.m_Right && query.m_Left < r.m_Right && r.m_Top < query.m_Bottom &&
                    query.m_Top < r.m_Bottom)
                    sums[q] += m_Weights[i];
            }
        }
        return sums;
    }

    uint64_t all = 0;
    for (uint64_t weight : m_Weights)
        all += weight;

    // The sides, each as a corner sweep: x of the set's rectangles against
    // the query's (negated where "at least" reads "at most"), and y alike,
    // or a y that every point and corner share where a side needs none.
    using Side = int64_t (*)(const Rectangle&);
    struct Term {
        Side m_SetX, m_QueryX, m_SetY, m_QueryY;
        bool m_Added;  // a corner term, added back; a side term is taken away
    };
    const Side none = [](const Rectangle&) { return int64_t(0); };
    const Side right = [](const Rectangle& r) { return r.m_Right; };
    const Side left = [](const Rectangle& r) { return r.m_Left; };
    const Side negatedLeft = [](const Rectangle& r) { return -r.m_Left; };
    const Side negatedRight = [](const Rectangle& r) { return -r.m_Right; };
    const Side bottom = [](const Rectangle& r) { return r.m_Bottom; };
    const Side top = [](const Rectangle& r) { return r.m_Top; };
    const Side negatedTop = [](const Rectangle& r) { return -r.m_Top; };
    const Side negatedBottom = [](const Rectangle& r) { return -r.m_Bottom; };
    // Wholly left: right <= query's left; wholly right: left >= query's
    // right; wholly above: bottom <= query's top; wholly below: top >=
    // query's bottom.
    const Term terms[] = {
        {right, left, none, none, false},
        {negatedLeft, negatedRight, none, none, false},
        {bottom, top, none, none, false},
        {negatedTop, negatedBottom, none, none, false},
        {right, left, bottom, top, true},
        {right, left, negatedTop, negatedBottom, true},
        {negatedLeft, negatedRight, bottom, top, true},
        {negatedLeft, negatedRight, negatedTop, negatedBottom, true},
    };

    // The sums wrap modulo 2^64 on the way; the result, at most `all`, is exact.
    std::vector<uint64_t> sums(queries.size(), all);
    std::vector<Point> points(m_Rectangles.size());
    std::vector<Corner> corners(queries.size());
    for (const Term& term : terms) {
        for (size_t i = 0; i < m_Rectangles.size(); ++i)
            points[i] = {term.m_SetX(m_Rectangles[i]), term.m_SetY(m_Rectangles[i]), m_Weights[i]};
        for (size_t i = 0; i < queries.size(); ++i)
            corners[i] = {term.m_QueryX(queries[i]), term.m_QueryY(queries[i])};
        const std::vector<uint64_t> counted = WeightsAtOrBelowLeft(points, corners);
        for (size_t i = 0; i < queries.size(); ++i)
            sums[i] = term.m_Added ? sums[i] + counted[i] : sums[i] - counted[i];
    }
    for (size_t i = 0; i < queries.size(); ++i) {
        if (!queries[i].HasArea())
            sums[i] = 0;
    }
    return sums;
}
