/*
 * Notes a Version attribute as Presentation elements open, reports its absence when one closes,
 * and leaves it to Validate to judge the root element and to return whether a Version was seen.
 */
#include "xml/PresentationHandler.h"

#include <xercesc/sax2/Attributes.hpp>

#include "core/Utilities.h"
#include "xml/AttributeText.h"

namespace {

const uint32_t CMPF_SOURCE = fourCC('C', 'M', 'P', 'F');

}  // namespace

PresentationHandler::PresentationHandler(std::vector<Error>& errors) : m_Errors(errors) {}

void PresentationHandler::StartElement(const std::string& name, const xercesc::Attributes& attributes)
{
    if (name != "Presentation")
        return;
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
        if (AttributeLocalName(attributes, i) == "Version") {
            // The flag is kept apart from the text, so a Version that is present but empty still
            // counts as found.
            m_HasVersion = true;
            m_Version = CollapsedAttributeValue(attributes, i);
            break;
        }
    }
}

void PresentationHandler::EndElement(const std::string& name)
{
    if (name == "Presentation" && !m_HasVersion)
        m_Errors.push_back(Error(CMPF_SOURCE, 17, SEVERITY_ERROR, 0, "'Version' attribute not found"));
}

bool PresentationHandler::Validate()
{
    if (m_RootElement != "Presentation")
        m_Errors.push_back(Error(CMPF_SOURCE, 18, SEVERITY_ERROR, 0, "Root element found: %s", m_RootElement.c_str()));
    return m_HasVersion;
}
