#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Error.h"
#include "xml/ElementTextHandler.h"

// One presentation of a media package as its table of contents names it.
struct PresentationReference {
    bool m_Valid = true;
    uint64_t m_Line = 0;
    std::string m_VersionRequired;
    std::string m_ContentId;
    // Package path of the presentation document, beginning with "/".
    std::string m_LocalSource;
    std::string m_Title;
    // Package path of the presentation's movie metadata, beginning with "/".
    std::string m_DescriptiveMetadata;
};

// A package's table of contents: its content identifier and its
// presentations, which the record owns.
struct TableOfContentsInfo {
    TableOfContentsInfo() = default;
    ~TableOfContentsInfo();
    TableOfContentsInfo(const TableOfContentsInfo&) = delete;
    TableOfContentsInfo& operator=(const TableOfContentsInfo&) = delete;

    uint64_t m_Line = 0;
    std::string m_Source;
    std::vector<PresentationReference*> m_PresentationReferences;
};

// The content rules of a media package's table of contents (root
// TableOfContents): the package and presentation identifiers, the package
// paths of every presentation's two documents and that those documents are
// among the extracted members. Findings are appended to the XML analyzer's
// list; line numbers stand in their offset field.
class TableOfContentsHandler : public ElementTextHandler {
public:
    explicit TableOfContentsHandler(std::vector<Error>& errors);
    ~TableOfContentsHandler() override;

    // After the parse, complete or not. On success the references move into
    // the caller's record; otherwise the record stays as it was.
    bool Validate(TableOfContentsInfo* info);

protected:
    void StartElement(const std::string& name, const xercesc::Attributes& attributes) override;
    void ElementText(const std::string& text) override;
    void EndElement(const std::string& name) override;

private:
    // Whether the document at a package path (beginning with "/") was
    // extracted into the output directory. A path that would lead out of
    // that directory is never looked at, and counts as missing.
    bool PartExtracted(const std::string& packagePath, std::string& fullPath) const;

    bool m_InPresentationRef = false;
    // The reference the enclosing PresentationRef created, or null.
    PresentationReference* m_Reference = nullptr;
    TableOfContentsInfo* m_TableOfContentsInfo;
    std::vector<Error>& m_Errors;
};
