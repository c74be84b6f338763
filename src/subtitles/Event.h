#pragma once

#include <cstdint>

#include "subtitles/Interval.h"

class RegionElement;
class TimedElement;

// One timed element shown in one region over one interval: the unit of
// content that the render and timing model checks.
class Event {
public:
    Event(const Interval& interval, RegionElement* region, uint32_t backgroundCount, TimedElement* element);

    // False only when both elements lie inside the same paragraph; content
    // of one paragraph is laid out together.
    bool IsIndependentOf(const Event* other) const;

    Interval m_Interval;
    RegionElement* m_Region;  // null when no region applies; not owned
    TimedElement* m_Element;  // not owned
    // Background fills of the region's area painted with this event: the
    // element's own backgroundColor and that of each ancestor with one whose
    // fill produced no event of its own.
    uint32_t m_BackgroundCount;
};
