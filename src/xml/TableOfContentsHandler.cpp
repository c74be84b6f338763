/*
 * Collects the presentations of a table of contents during the parse and judges them in two
 * stages. Start tags create a reference from its attributes, element text fills in the rest, and
 * end tags check paths and identifiers, clearing m_Valid on a failure. Validate then looks for the
 * documents of the valid references in the output directory and, if everything held, hands the
 * list to the caller. The end-tag checks rely on the text having been delivered before the end
 * tag.
 */
#include "xml/TableOfContentsHandler.h"

#include <fcntl.h>
#include <xercesc/sax2/Attributes.hpp>

#include "core/ConfigOptions.h"
#include "core/OutputDirectory.h"
#include "core/RegularFile.h"
#include "core/URIString.h"
#include "core/Utilities.h"
#include "package/PackagePath.h"
#include "xml/AttributeText.h"

namespace {

const uint32_t CMPF_SOURCE = fourCC('C', 'M', 'P', 'F');

}  // namespace

TableOfContentsInfo::~TableOfContentsInfo()
{
    for (PresentationReference* reference : m_PresentationReferences)
        delete reference;
}

TableOfContentsHandler::TableOfContentsHandler(std::vector<Error>& errors)
    : m_TableOfContentsInfo(new TableOfContentsInfo), m_Errors(errors)
{
}

TableOfContentsHandler::~TableOfContentsHandler()
{
    // What Validate did not hand over goes with the handler.
    delete m_TableOfContentsInfo;
}

void TableOfContentsHandler::StartElement(const std::string& name, const xercesc::Attributes& attributes)
{
    if (name == "TableOfContents") {
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
            if (AttributeLocalName(attributes, i) == "Source") {
                m_TableOfContentsInfo->m_Source = CollapsedAttributeValue(attributes, i);
                m_TableOfContentsInfo->m_Line = CurrentLine();
                break;
            }
        }
    } else if (name == "PresentationRef") {
        m_InPresentationRef = true;
        // Cleared first, so that an element refused below leaves null behind and its text and end
        // tag are passed over.
        m_Reference = nullptr;
        if (attributes.getLength() < 3) {
            m_Errors.push_back(Error(CMPF_SOURCE, 12, SEVERITY_ERROR, 0,
                                     "'PresentationRef' attributes missing; expected at least 3 but only found %d",
                                     int(attributes.getLength())));
            return;
        }
        m_Reference = new PresentationReference;
        // The record owns the reference from here on; m_Reference only points at it while the
        // element is open.
        m_TableOfContentsInfo->m_PresentationReferences.push_back(m_Reference);
        m_Reference->m_Line = CurrentLine();
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
            const std::string attribute = AttributeLocalName(attributes, i);
            if (attribute == "VersionRequired")
                m_Reference->m_VersionRequired = CollapsedAttributeValue(attributes, i);
            else if (attribute == "ContentId")
                m_Reference->m_ContentId = CollapsedAttributeValue(attributes, i);
            else if (attribute == "LocalSource")
                m_Reference->m_LocalSource = CollapsedAttributeValue(attributes, i);
        }
    }
}

void TableOfContentsHandler::ElementText(const std::string& text)
{
    // A Title or DescriptiveMetadata outside a PresentationRef, or within a refused one, has no
    // reference to go to.
    if (!m_InPresentationRef || !m_Reference)
        return;
    if (Innermost() == "Title")
        m_Reference->m_Title = text;
    else if (Innermost() == "DescriptiveMetadata")
        m_Reference->m_DescriptiveMetadata = text;
}

void TableOfContentsHandler::EndElement(const std::string& name)
{
    const URIString& uri = URIString::Instance();
    if (name == "TableOfContents") {
        uri.CheckStructure(m_TableOfContentsInfo->m_Source, "CMPID", m_TableOfContentsInfo->m_Line, m_Errors, false);
    } else if (name == "PresentationRef") {
        m_InPresentationRef = false;
        // The member is cleared before the checks, so no later element can write into a finished
        // reference.
        PresentationReference* reference = m_Reference;
        m_Reference = nullptr;
        if (!reference)
            return;
        // Findings about the attributes point to the start tag, where they stand, not to the end
        // tag being handled now.
        const uint64_t line = reference->m_Line;
        std::string& source = reference->m_LocalSource;
        if (!source.empty() && source[0] == '/') {
            // The structure is checked without the leading slash: "/abc" is tested as "abc".
            if (!uri.CheckStructure(source.substr(1), "PID", line, m_Errors, true))
                reference->m_Valid = false;
        } else {
            reference->m_Valid = false;
            m_Errors.push_back(Error(CMPF_SOURCE, 12, SEVERITY_ERROR, line,
                                     "'LocalSource' attribute of the 'PresentationRef' tag shall start with a '/'"));
        }
        if (!uri.CheckEncoding(source, line, m_Errors))
            reference->m_Valid = false;
        if (!uri.CheckStructure(reference->m_ContentId, "PID", line, m_Errors, false)) {
            reference->m_Valid = false;
        } else if (reference->m_Valid && !uri.CheckID(source, reference->m_ContentId)) {
            reference->m_Valid = false;
            m_Errors.push_back(
                Error(CMPF_SOURCE, 28, SEVERITY_ERROR, line, "'LocalSource' PID does not match 'ContentId' PID"));
        }
    } else if (name == "DescriptiveMetadata" && m_InPresentationRef && m_Reference) {
        const uint64_t line = CurrentLine();
        std::string& path = m_Reference->m_DescriptiveMetadata;
        if (!path.empty() && path[0] == '/') {
            if (!uri.CheckStructure(path.substr(1), "PID", line, m_Errors, true))
                m_Reference->m_Valid = false;
        } else {
            m_Reference->m_Valid = false;
            m_Errors.push_back(Error(CMPF_SOURCE, 12, SEVERITY_ERROR, line,
                                     "'DescriptiveMetadata' tag contents shall start with a '/'"));
        }
        if (!uri.CheckEncoding(path, line, m_Errors)) {
            m_Reference->m_Valid = false;
        } else if (m_Reference->m_Valid && !uri.CheckID(path, m_Reference->m_ContentId)) {
            m_Reference->m_Valid = false;
            m_Errors.push_back(
                Error(CMPF_SOURCE, 28, SEVERITY_ERROR, line, "'DescriptiveMetadata' PID does not match 'ContentId' PID"));
        }
    }
}

// Fills fullPath even when it returns false, because Validate quotes it in the finding for the
// missing part.
bool TableOfContentsHandler::PartExtracted(const std::string& packagePath, std::string& fullPath) const
{
    fullPath = ConfigOptions::GlobalConfigOptions().OutputDirectory() + packagePath;
    // The emptiness test must come first, as the next one reads the first character.
    if (packagePath.empty() || packagePath[0] != '/' || !IsSafePackagePath(packagePath.substr(1)))
        return false;
    // Looked for where the run wrote it, through the directories it holds:
    // its path may lead elsewhere by now.
    std::string reason;
    // Opening the file is the whole test; nothing is read from it.
    const ClosedFile extracted{OutputDirectory::OpenFile(fullPath, O_RDONLY, reason)};
    return extracted.m_File >= 0;
}

// A wrong root element does not end the check: the references collected are still examined, so one
// run reports as much as it can.
bool TableOfContentsHandler::Validate(TableOfContentsInfo* info)
{
    bool result = true;
    if (m_RootElement != "TableOfContents") {
        m_Errors.push_back(Error(CMPF_SOURCE, 13, SEVERITY_ERROR, 0, "Expected root element 'TableOfContents'; found: %s",
                                 m_RootElement.c_str()));
        result = false;
    }
    for (const PresentationReference* reference : m_TableOfContentsInfo->m_PresentationReferences) {
        // EndElement has already judged this reference, so its paths are not looked up, but it
        // still makes the result false.
        if (!reference->m_Valid) {
            result = false;
            continue;
        }
        std::string path;
        if (!PartExtracted(reference->m_LocalSource, path)) {
            m_Errors.push_back(Error(CMPF_SOURCE, 13, SEVERITY_ERROR, 0, "'LocalSource' part missing: %s", path.c_str()));
            result = false;
        }
        // Looked for even when the first part is missing, so both can be reported; path is
        // overwritten for the second message.
        if (!PartExtracted(reference->m_DescriptiveMetadata, path)) {
            m_Errors.push_back(
                Error(CMPF_SOURCE, 14, SEVERITY_ERROR, 0, "'DescriptiveMetadata' part missing: %s", path.c_str()));
            result = false;
        }
    }
    // A null info asks for the verdict alone.
    if (result && info) {
        info->m_Line = m_TableOfContentsInfo->m_Line;
        info->m_Source = m_TableOfContentsInfo->m_Source;
        // Swapping moves ownership without copying: the caller's record now deletes these
        // references, and whatever it held before is deleted with the handler. Afterwards the
        // handler no longer has the references it collected.
        info->m_PresentationReferences.swap(m_TableOfContentsInfo->m_PresentationReferences);
    }
    return result;
}
