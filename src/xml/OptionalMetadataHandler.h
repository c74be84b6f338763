#pragma once

#include <string>
#include <vector>

#include "core/Error.h"
#include "xml/ElementTextHandler.h"

// The content rules of a container's optional metadata document (root
// MetadataTail) that its schemas cannot express: the recommended elements,
// the WorkType enumeration and the elements some work types need, and the
// DECE container first among the children of MetadataTail. The texts of
// ArtReference elements go to FileProperties for the image checks. Findings
// are appended to the XML analyzer's list.
class OptionalMetadataHandler : public ElementTextHandler {
public:
    explicit OptionalMetadataHandler(std::vector<Error>& errors);

    // After the parse, complete or not.
    void Validate();

protected:
    void StartElement(const std::string& name, const xercesc::Attributes& attributes) override;
    void ElementText(const std::string& text) override;
    void EndElement(const std::string& name) override;

private:
    void ValidateWorkType();

    std::string m_WorkType;
    bool m_WorkTypeFound = false;
    bool m_ParentFound = false;
    bool m_SequenceInfoFound = false;
    bool m_InParent = false;
    int m_ParentDepth = 0;
    int m_TailChildCount = 0;
    int m_TitleDisplayUnlimitedCount = 0;
    int m_Summary4000Count = 0;
    int m_GenreCount = 0;
    int m_PictureColorTypeCount = 0;
    int m_PictureFormatCount = 0;
    int m_AltIdentifierCount = 0;
    std::vector<Error>& m_Errors;
};
