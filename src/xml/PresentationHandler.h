#pragma once

#include <string>
#include <vector>

#include "core/Error.h"
#include "xml/ElementTextHandler.h"

// The content rules of a package presentation document beyond its schema:
// the root is Presentation, and a Presentation element carries a Version.
// Findings are appended to the XML analyzer's list.
class PresentationHandler : public ElementTextHandler {
public:
    explicit PresentationHandler(std::vector<Error>& errors);

    // After the parse: whether a Presentation with a Version was seen (a
    // wrong root adds its finding but does not change the result).
    bool Validate();

    const std::string& Version() const { return m_Version; }

protected:
    void StartElement(const std::string& name, const xercesc::Attributes& attributes) override;
    void EndElement(const std::string& name) override;

private:
    bool m_HasVersion = false;
    std::string m_Version;
    std::vector<Error>& m_Errors;
};
