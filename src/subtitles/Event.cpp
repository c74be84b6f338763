/*
 * Stores an event's parts as given and compares paragraphs by address.
 */
#include "subtitles/Event.h"

#include "subtitles/TimedElement.h"

Event::Event(const Interval& interval, RegionElement* region, uint32_t backgroundCount, TimedElement* element)
    : m_Interval(interval), m_Region(region), m_Element(element), m_BackgroundCount(backgroundCount)
{
}

bool Event::IsIndependentOf(const Event* other) const
{
    const TimedElement* paragraph = m_Element ? m_Element->m_Paragraph : nullptr;
    // A missing event, element or paragraph counts as independent, so nothing is dereferenced
    // through null.
    return paragraph == nullptr || other == nullptr || other->m_Element == nullptr ||
           other->m_Element->m_Paragraph != paragraph;
}
