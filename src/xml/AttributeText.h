#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class Attributes;
XERCES_CPP_NAMESPACE_END

// The local name of attribute `index`, as UTF-8.
std::string AttributeLocalName(const xercesc::Attributes& attributes, XMLSize_t index);
// The value of attribute `index` with its white space collapsed (runs become
// one blank, none at either end), as UTF-8.
std::string CollapsedAttributeValue(const xercesc::Attributes& attributes, XMLSize_t index);
