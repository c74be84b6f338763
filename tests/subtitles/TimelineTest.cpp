/*
 * Feeds hand-built times into a timeline and checks the ordered points it keeps, the intervals
 * walked between neighbouring points, and the total span. Intervals and single points go into the
 * same ordered set of points, so an added interval may come back split by the bounds of others.
 * The overlap rule for intervals and the independence rule for events are checked here too,
 * without parsing a document. Bounds are mostly compared by frame count, which is also what
 * decides whether two points are the same.
 */
#include "subtitles/Timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "subtitles/Event.h"
#include "subtitles/Interval.h"
#include "subtitles/TimedElement.h"
#include "support/TimedTextValues.h"

namespace {

using test::Frames;

Interval Span(uint64_t lower, uint64_t upper)
{
    return Interval(Frames(lower), Frames(upper));
}

// Flattens the timeline into pairs of frame counts, so that a whole walk can be compared with a
// literal list. Tick values are dropped on the way.
std::vector<std::pair<uint64_t, uint64_t>> Walk(const Timeline& timeline)
{
    std::vector<std::pair<uint64_t, uint64_t>> intervals;
    for (Timeline::const_iterator it = timeline.begin(); it != timeline.end(); it++) {
        const Interval interval = *it;
        intervals.emplace_back(interval.m_Lower.m_Frames, interval.m_Upper.m_Frames);
    }
    return intervals;
}

TEST(TimelineTest, IntervalsOverlapWhenTheyShareMoreThanAPoint)
{
    struct Case {
        Interval a;
        Interval b;
        bool overlap;
    };
    // Touching at frame 10 is not an overlap, while [0,10] and [9,20] share the stretch from 9 to
    // 10. An interval of no length overlaps nothing, not even itself or one that surrounds it.
    const Case cases[] = {
        {Span(0, 10), Span(10, 20), false},
        {Span(0, 10), Span(5, 5), false},
        {Span(0, 10), Span(9, 20), true},
        {Span(0, 10), Span(2, 3), true},
        {Span(0, 10), Span(0, 10), true},
        {Span(5, 5), Span(5, 5), false},
        {Span(0, 10), Span(11, 20), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.Overlaps(c.b), c.overlap)
            << "[" << c.a.m_Lower.m_Frames << "," << c.a.m_Upper.m_Frames << "] and [" << c.b.m_Lower.m_Frames
            << "," << c.b.m_Upper.m_Frames << "]";
        // The relation has to be symmetric, so each pair stands in the table once and is tried
        // both ways.
        EXPECT_EQ(c.b.Overlaps(c.a), c.overlap);
    }
    // An interval with an invalid bound overlaps nothing.
    Interval invalid = Span(0, 10);
    // The frame counts stay 0 and 10, so only the validity flag can turn this otherwise full
    // overlap into none.
    invalid.m_Upper.m_Valid = false;
    EXPECT_FALSE(invalid.Overlaps(Span(0, 10)));
    EXPECT_FALSE(Span(0, 10).Overlaps(invalid));
}

TEST(TimelineTest, ConsecutivePointsMakeTheIntervals)
{
    struct Case {
        const char* name;
        std::vector<Interval> intervals;
        std::vector<std::pair<uint64_t, uint64_t>> walk;
        uint32_t size;
    };
    // The number of intervals is one less than the number of distinct points: [0,30] and [10,20]
    // give points 0, 10, 20 and 30, hence three intervals. A lone point gives none.
    const Case cases[] = {
        {"empty", {}, {}, 0},
        {"one point", {Span(7, 7)}, {}, 0},
        {"0, 10, 20", {Span(10, 20), Span(0, 10)}, {{0, 10}, {10, 20}}, 2},
        {"overlapping events", {Span(0, 30), Span(10, 20)}, {{0, 10}, {10, 20}, {20, 30}}, 3},
        {"shared bounds are one point", {Span(0, 10), Span(0, 10), Span(10, 10)}, {{0, 10}}, 1},
    };
    for (const Case& c : cases) {
        Timeline timeline;
        for (const Interval& interval : c.intervals)
            timeline.AddInterval(interval);
        EXPECT_EQ(Walk(timeline), c.walk) << c.name;
        EXPECT_EQ(timeline.Size(), c.size) << c.name;
    }
}

TEST(TimelineTest, PointsOfOneFrameCountAreOnePointAndTheFirstStays)
{
    Timeline timeline;
    timeline.AddPoint(Frames(10, 400));
    timeline.AddPoint(Frames(10, 401));
    // Added last but ordered first, which leaves the point at frame 10 as the last one, still with
    // the 400 ticks it was first added with.
    timeline.AddPoint(Frames(0, 0));
    ASSERT_EQ(timeline.m_Points.size(), 2u);
    EXPECT_EQ(timeline.m_Points.rbegin()->m_Ticks, 400u);
    const Interval total = timeline.GetTotalInterval();
    EXPECT_EQ(total.m_Lower.m_Frames, 0u);
    EXPECT_EQ(total.m_Upper.m_Frames, 10u);
    EXPECT_EQ(total.m_Upper.m_Ticks, 400u);

    // A point without a valid time has no place in the order.
    SubTime invalid;
    timeline.AddPoint(invalid);
    EXPECT_EQ(timeline.m_Points.size(), 2u);
}

TEST(TimelineTest, TheTotalIntervalSpansTheFirstAndLastPoint)
{
    struct Case {
        const char* name;
        std::vector<Interval> intervals;
        std::vector<uint64_t> points;
        uint64_t first;
        uint64_t last;
    };
    const uint64_t indefinite = SubTime::INDEFINITE_COUNT;
    const Case cases[] = {
        {"intervals", {Span(5, 9), Span(2, 4)}, {}, 2, 9},
        {"points", {}, {8, 3, 12}, 3, 12},
        {"a point at zero", {}, {0}, 0, 0},
        // Past Indefinite, which the starting ends could not hold.
        {"late", {Span(indefinite + 10, indefinite + 20)}, {}, indefinite + 10, indefinite + 20},
    };
    for (const Case& c : cases) {
        Timeline timeline;
        for (const Interval& interval : c.intervals)
            timeline.AddInterval(interval);
        for (uint64_t point : c.points)
            timeline.AddPoint(Frames(point));
        const Interval total = timeline.GetTotalInterval();
        EXPECT_EQ(total.m_Lower.m_Frames, c.first) << c.name;
        EXPECT_EQ(total.m_Upper.m_Frames, c.last) << c.name;
    }
    // With no points the first end lies above the last one, so these two values do not form a
    // usable interval.
    Timeline empty;
    EXPECT_EQ(empty.m_First.m_Frames, indefinite);
    EXPECT_EQ(empty.m_Last.m_Frames, 0u);
}

TEST(TimelineTest, TheIncrementReturnsTheIteratorAsItWas)
{
    Timeline timeline;
    timeline.AddInterval(Span(0, 10));
    timeline.AddPoint(Frames(20));
    Timeline::const_iterator it = timeline.begin();
    // The copy must keep its own position: it still yields [0,10] after the original has moved on
    // to [10,20].
    const Timeline::const_iterator before = it++;
    EXPECT_EQ((*before).m_Upper.m_Frames, 10u);
    EXPECT_EQ((*it).m_Lower.m_Frames, 10u);
    EXPECT_EQ((*it).m_Upper.m_Frames, 20u);
    // Frame 20 is the last point and begins no interval, so this second step arrives at the end.
    it++;
    EXPECT_FALSE(it != timeline.end());
    EXPECT_FALSE(timeline.end().m_Previous.m_Valid);
}

TEST(TimelineTest, EventsOfOneParagraphAreNotIndependent)
{
    TimedElement first("p", nullptr);
    TimedElement second("p", nullptr);
    TimedElement span("span", nullptr);
    TimedElement spanOfFirst("span", nullptr);
    TimedElement outside("div", nullptr);
    // The paragraph links are set by hand; a paragraph points to itself, and the div is given
    // none.
    first.m_Paragraph = &first;
    second.m_Paragraph = &second;
    span.m_Paragraph = &first;
    spanOfFirst.m_Paragraph = &first;
    // The events share the interval and the other arguments and differ only in their element, so
    // the element alone decides each result.
    const Interval interval = Span(0, 10);
    const Event inFirst(interval, nullptr, 0, &span);
    const Event alsoInFirst(interval, nullptr, 0, &spanOfFirst);
    const Event theFirst(interval, nullptr, 0, &first);
    const Event inSecond(interval, nullptr, 0, &second);
    const Event inNone(interval, nullptr, 0, &outside);
    struct Case {
        const char* name;
        const Event& a;
        const Event& b;
        bool independent;
    };
    // Having no paragraph does not count as having the same one: an event outside any paragraph is
    // independent even when compared with itself.
    const Case cases[] = {
        {"two spans of one p", inFirst, alsoInFirst, false},
        {"a p and its span", theFirst, inFirst, false},
        {"different paragraphs", inFirst, inSecond, true},
        {"outside any p", inNone, inFirst, true},
        {"into no p", inFirst, inNone, true},
        {"both outside", inNone, inNone, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a.IsIndependentOf(&c.b), c.independent) << c.name;
}

}  // namespace
