#include "subtitles/Interval.h"

#include <cassert>

Interval::Interval(const SubTime& lower, const SubTime& upper) : m_Lower(lower), m_Upper(upper)
{
    assert(lower <= upper);
}

bool Interval::Overlaps(const Interval& other) const
{
    // Taking the other bound whenever a comparison fails would let an invalid
    // bound slip through in one direction.
    if (!m_Lower.m_Valid || !m_Upper.m_Valid || !other.m_Lower.m_Valid || !other.m_Upper.m_Valid)
        return false;
    const SubTime& earlierUpper = m_Upper > other.m_Upper ? other.m_Upper : m_Upper;
    const SubTime& laterLower = m_Lower > other.m_Lower ? m_Lower : other.m_Lower;
    return earlierUpper > laterLower;
}
