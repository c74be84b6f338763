#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <cstdint>
#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class Attributes;
class Locator;
XERCES_CPP_NAMESPACE_END

// Every node of the timed-text model remembers where it was written, so that
// each finding about it names its document and line.
class Element {
public:
    // Position from the locator at the start tag; m_Id from xml:id.
    Element(const xercesc::Locator* locator, const xercesc::Attributes& attributes);
    // The same without attributes: no id.
    explicit Element(const xercesc::Locator* locator);
    virtual ~Element();

    uint32_t m_Line;
    uint32_t m_Column;
    std::string m_SystemId;
    std::string m_Id;
};
