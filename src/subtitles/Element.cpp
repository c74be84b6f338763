/*
 * Takes an element's position from the parser's locator in one constructor, to which the other
 * delegates before looking up the id.
 */
#include "subtitles/Element.h"

#include "subtitles/TimedTextXml.h"
#include "subtitles/URI.h"

Element::Element(const xercesc::Locator* locator, const xercesc::Attributes& attributes) : Element(locator)
{
    TimedTextXml::Find(attributes, URI::XML(), "id", m_Id);
}

Element::Element(const xercesc::Locator* locator)
    : m_Line(TimedTextXml::Line(locator)),
      m_Column(TimedTextXml::Column(locator)),
      m_SystemId(TimedTextXml::SystemId(locator))
{
}

Element::~Element() = default;
