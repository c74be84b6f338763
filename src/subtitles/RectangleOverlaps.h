#pragma once

#include <cstdint>
#include <vector>

// How many rectangles of a set share an inner point with each of some other
// rectangles, counted without comparing them two by two: a document's
// regions and the content shown in them are checked pair by pair for
// overlap, and N regions at one place make N(N-1)/2 pairs, so the pairs
// past those listed are counted from these sums instead.
//
// Two rectangles share an inner point unless one lies wholly to the left of,
// right of, above or below the other; a rectangle without area shares none.
// Of rectangles with area, one cannot lie both to the left and to the right
// of another, nor both above and below it, so the rectangles that share no
// inner point with a query are counted by inclusion and exclusion from
// those on each side and those on two sides at a corner, each a count of
// points below and left of a corner point: one sweep each.
//
//   RectangleOverlaps set;
//   set.Add({0, 0, 8, 8}, 1);
//   std::vector<uint64_t> sums = set.Weights(queries);
class RectangleOverlaps {
public:
    // Edges in pixels; right and bottom are the origin plus the extent.
    struct Rectangle {
        int64_t m_Left;
        int64_t m_Top;
        int64_t m_Right;
        int64_t m_Bottom;

        bool HasArea() const { return m_Left < m_Right && m_Top < m_Bottom; }
    };

    // Adds a rectangle of the set that counts `weight` times.
    void Add(const Rectangle& rectangle, uint64_t weight);

    // For each query, the weights of the set's rectangles that share an inner
    // point with it added up, itself included when it is one of them.
    std::vector<uint64_t> Weights(const std::vector<Rectangle>& queries) const;

private:
    std::vector<Rectangle> m_Rectangles;
    std::vector<uint64_t> m_Weights;
};
