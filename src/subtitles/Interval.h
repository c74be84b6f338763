#pragma once

#include "subtitles/SubTime.h"

// A closed span of two times, lower not after upper. Callers check the order
// of bounds that come from a document before they build one: a reversed pair
// here is a fault of the caller, never of the input.
class Interval {
public:
    Interval(const SubTime& lower, const SubTime& upper);

    // True when the spans share more than a point: the earlier upper bound
    // lies strictly after the later lower bound (frames). Spans that only
    // touch, and spans of length zero, overlap nothing.
    bool Overlaps(const Interval& other) const;

    SubTime m_Lower;
    SubTime m_Upper;
};
