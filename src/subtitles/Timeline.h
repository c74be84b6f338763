#pragma once

#include <cstdint>
#include <set>

#include "subtitles/Interval.h"
#include "subtitles/SubTime.h"

// The ordered time points of one document; consecutive points cut the
// document into the intervals that the render model checks one by one.
// Two points with the same frame count are one point: the first one stays.
class Timeline {
    struct ByFrames {
        bool operator()(const SubTime& a, const SubTime& b) const { return a.m_Frames < b.m_Frames; }
    };

public:
    using Points = std::set<SubTime, ByFrames>;

    // Walks the intervals between consecutive points, in ascending order.
    class const_iterator {
    public:
        const_iterator(Points::const_iterator current, const SubTime& previous);
        Interval operator*() const;
        // The only increment: returns the iterator as it was, then moves on.
        const_iterator operator++(int);
        bool operator!=(const const_iterator& other) const { return m_Current != other.m_Current; }

        Points::const_iterator m_Current;
        SubTime m_Previous;
    };

    Timeline();

    // Points without a valid time are not taken: they have no place in the
    // order.
    void AddPoint(const SubTime& point);
    void AddInterval(const Interval& interval);
    // From the first point to the last; needs at least one point.
    Interval GetTotalInterval() const;
    // The number of intervals: points less one, 0 for an empty timeline.
    uint32_t Size() const;

    const_iterator begin() const;
    const_iterator end() const;

    Points m_Points;
    SubTime m_First;
    SubTime m_Last;
};
