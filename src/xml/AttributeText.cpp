/*
 * Reads one attribute of a SAX2 element as UTF-8, either its local name or its value with the
 * white space collapsed.
 */
#include "xml/AttributeText.h"

#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/util/XMLString.hpp>

#include "xml/Utf8Text.h"

std::string AttributeLocalName(const xercesc::Attributes& attributes, XMLSize_t index)
{
    return Utf8(attributes.getLocalName(index));
}

std::string CollapsedAttributeValue(const xercesc::Attributes& attributes, XMLSize_t index)
{
    const XMLCh* value = attributes.getValue(index);
    if (!value)
        return std::string();
    // collapseWS works in place; the parser's own text stays as it is.
    std::u16string copy(value, value + xercesc::XMLString::stringLen(value));
    // The range copied leaves out the terminator that collapseWS looks for; adding it also gives
    // an empty value one writable character.
    copy.push_back(0);
    xercesc::XMLString::collapseWS(&copy[0]);
    // Collapsing leaves the string's length as it was, so the text is taken only up to its first
    // null.
    return Utf8(copy.c_str());
}
