/*
 * Keeps time points in a set ordered by frame count and hands them out as the intervals between
 * neighbours. Adding also maintains the first and last point, from which the total interval is
 * made without walking the set. The iterator holds a point and the one before it, so a walk starts
 * at the second point.
 */
#include "subtitles/Timeline.h"

#include <iterator>

Timeline::const_iterator::const_iterator(Points::const_iterator current, const SubTime& previous)
    : m_Current(current), m_Previous(previous)
{
}

Interval Timeline::const_iterator::operator*() const
{
    return Interval(m_Previous, *m_Current);
}

Timeline::const_iterator Timeline::const_iterator::operator++(int)
{
    const_iterator before = *this;
    // The point being left becomes the next lower bound: with points 0, 10 and 25, the step goes
    // from 0-10 to 10-25.
    m_Previous = *m_Current;
    ++m_Current;
    return before;
}

Timeline::Timeline()
{
    m_First.Indefinite();
    m_Last.Zero();
}

void Timeline::AddPoint(const SubTime& point)
{
    if (!point.m_Valid)
        return;
    const bool wasEmpty = m_Points.empty();
    m_Points.insert(point);
    // The first point sets both ends, also when it lies past Indefinite,
    // which the starting values could not hold.
    if (wasEmpty) {
        m_First = point;
        m_Last = point;
        return;
    }
    if (point > m_Last)
        m_Last = point;
    if (point < m_First)
        m_First = point;
}

void Timeline::AddInterval(const Interval& interval)
{
    if (!interval.m_Lower.m_Valid || !interval.m_Upper.m_Valid)
        return;
    const bool wasEmpty = m_Points.empty();
    // With equal frame counts the set keeps the upper bound, inserted first.
    m_Points.insert(interval.m_Upper);
    m_Points.insert(interval.m_Lower);
    if (wasEmpty) {
        m_First = interval.m_Lower;
        m_Last = interval.m_Upper;
        return;
    }
    if (interval.m_Upper > m_Last)
        m_Last = interval.m_Upper;
    if (interval.m_Lower < m_First)
        m_First = interval.m_Lower;
}

Interval Timeline::GetTotalInterval() const
{
    return Interval(m_First, m_Last);
}

uint32_t Timeline::Size() const
{
    // The empty case is separate because 0 - 1 would wrap.
    return m_Points.empty() ? 0 : uint32_t(m_Points.size() - 1);
}

Timeline::const_iterator Timeline::begin() const
{
    // An empty set has no second point to step to, and a single point bounds no interval.
    if (m_Points.size() < 2)
        return end();
    return const_iterator(std::next(m_Points.begin()), *m_Points.begin());
}

Timeline::const_iterator Timeline::end() const
{
    return const_iterator(m_Points.end(), SubTime());
}
