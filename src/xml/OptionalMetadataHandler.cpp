/*
 * Gathers counts, flags and the last WorkType text while the elements of an optional metadata
 * document are reported, then turns them into findings. StartElement does the counting,
 * ElementText keeps texts, and EndElement closes a Parent. The order rule for DECE is judged
 * during the parse, because it depends on how many children came before; Validate handles the rest
 * and has to run afterwards, since an element is known to be missing only once reading has ended.
 */
#include "xml/OptionalMetadataHandler.h"

#include "core/FileProperties.h"
#include "core/Utilities.h"

namespace {

const uint32_t XMLO_SOURCE = fourCC('X', 'M', 'L', 'O');

constexpr const char* WORK_TYPES[] = {
    "Movie",      "Series",     "Season",   "Episode", "Non-episodic Show", "Promotion", "Ad",        "Excerpt",
    "Supplemental", "Collection", "Franchise", "Album", "Song",             "Music Video", "Ring Tone", "Other Music",
};

bool IsOneOf(const std::string& value, std::initializer_list<const char*> values)
{
    for (const char* candidate : values) {
        if (value == candidate)
            return true;
    }
    return false;
}

}  // namespace

OptionalMetadataHandler::OptionalMetadataHandler(std::vector<Error>& errors) : m_Errors(errors) {}

void OptionalMetadataHandler::StartElement(const std::string& name, const xercesc::Attributes&)
{
    // The element that is starting is not on the stack yet, so the innermost entry is its parent.
    const std::string& parent = Innermost();
    if (name == "MetadataTail" && !m_InParent) {
    } else if (name == "Parent") {
        m_ParentFound = true;
        m_InParent = true;
        ++m_ParentDepth;
    } else if (name == "TitleDisplayUnlimited" && parent == "LocalizedInfo") {
        ++m_TitleDisplayUnlimitedCount;
    } else if (name == "Summary4000" && parent == "LocalizedInfo") {
        ++m_Summary4000Count;
    } else if (name == "Genre" && parent == "LocalizedInfo") {
        ++m_GenreCount;
    } else if (name == "PictureColorType") {
        ++m_PictureColorTypeCount;
    } else if (name == "PictureFormat") {
        ++m_PictureFormatCount;
    } else if (name == "AltIdentifier") {
        ++m_AltIdentifierCount;
    } else if (!m_ElementStack.empty() && parent == "MetadataTail") {
        ++m_TailChildCount;
        // The count already includes this child: DECE as the first one sees 1 and passes, after
        // one counted sibling it sees 2 and is reported.
        if (name == "DECE" && m_TailChildCount >= 2)
            m_Errors.push_back(Error(XMLO_SOURCE, 7, SEVERITY_ERROR, 0, "DECE container not first in metadata."));
    } else if (!m_ElementStack.empty() && !m_InParent && parent == "SequenceInfo") {
        // A SequenceInfo counts only with a child element.
        m_SequenceInfoFound = true;
    }
}

void OptionalMetadataHandler::ElementText(const std::string& text)
{
    const std::string& element = Innermost();
    // A WorkType inside a Parent must not replace the document's own.
    if (element == "WorkType" && !m_InParent) {
        m_WorkTypeFound = true;
        m_WorkType = text;
    } else if (element == "ArtReference") {
        FileProperties::GlobalFileProperties().m_MetadataImageReferences["ArtReference"].push_back(text);
    }
}

void OptionalMetadataHandler::EndElement(const std::string& name)
{
    // The depth handles nested Parents: after two starts the first end leaves 1 and the flag stays
    // set, the second reaches 0 and clears it.
    if (name == "Parent" && --m_ParentDepth <= 0) {
        m_ParentDepth = 0;
        m_InParent = false;
    }
}

void OptionalMetadataHandler::Validate()
{
    if (m_RootElement != "MetadataTail")
        m_Errors.push_back(Error(XMLO_SOURCE, 1, SEVERITY_ERROR, 0, "Root element found: %s", m_RootElement.c_str()));

    const struct {
        int m_Count;
        const char* m_Detail;
    } recommended[] = {
        {m_TitleDisplayUnlimitedCount, "LocalizedInfo.TitleDisplayUnlimited not found"},
        {m_Summary4000Count, "LocalizedInfo.Summary4000 not found"},
        {m_GenreCount, "LocalizedInfo.Genre not found"},
        {m_PictureColorTypeCount, "PictureColorType not found"},
        {m_PictureFormatCount, "PictureFormat not found"},
        {m_AltIdentifierCount, "AltIdentifier not found"},
    };
    for (const auto& element : recommended) {
        if (element.m_Count == 0)
            m_Errors.push_back(Error(XMLO_SOURCE, 6, SEVERITY_WARNING, 0, "%s", element.m_Detail));
    }

    // A parse that stopped inside a Parent leaves m_InParent set, and the work type rules are then
    // skipped.
    if (m_WorkTypeFound && !m_InParent)
        ValidateWorkType();
}

void OptionalMetadataHandler::ValidateWorkType()
{
    bool known = false;
    for (const char* type : WORK_TYPES)
        known = known || m_WorkType == type;
    if (!known)
        m_Errors.push_back(Error(XMLO_SOURCE, 3, SEVERITY_ERROR, 0, "WorkType = '%s'", m_WorkType.c_str()));
    // This check and the next are independent: an Episode with neither a SequenceInfo nor a Parent
    // raises 4 and 5, while an unknown type raises 3 alone because it is in neither list.
    if (IsOneOf(m_WorkType, {"Season", "Episode"}) && !m_SequenceInfoFound)
        m_Errors.push_back(Error(XMLO_SOURCE, 4, SEVERITY_ERROR, 0, "WorkType = '%s'", m_WorkType.c_str()));
    if (IsOneOf(m_WorkType, {"Season", "Episode", "Promotion", "Excerpt", "Supplemental"}) && !m_ParentFound)
        m_Errors.push_back(
            Error(XMLO_SOURCE, 5, SEVERITY_ERROR, 0, "WorkType = '%s', but no Parent element", m_WorkType.c_str()));
}
