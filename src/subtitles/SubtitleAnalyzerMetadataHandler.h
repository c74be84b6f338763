#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/SubtitleAnalyzerTrackMetadata.h"
#include "xml/ElementTextHandler.h"

// The content handler of the two documents that describe subtitle documents
// from outside a container (root MetadataSubtitleAnalyzer): the description
// of the standalone mode (-w) and the video details of a subtitle track file
// (-f). Every Track element becomes a record appended to
// FileProperties::m_SubtitleTrackDescriptions; MediaProfile sets the file's
// media profile; an image track lists the numbered PNG files found on disk.
// Findings go to the XML analyzer's list.
class SubtitleAnalyzerMetadataHandler : public ElementTextHandler {
public:
    explicit SubtitleAnalyzerMetadataHandler(std::vector<Error>& errors);

    // After the parse: the root element must be MetadataSubtitleAnalyzer.
    void Validate();

    // The text as an unsigned number ("%u"); 0 and 'XML ' 5 when it is none.
    uint32_t TranslateToInteger(const std::string& text);
    // The numbered image files of the current record that exist, from its
    // start index up to the first one missing.
    void BuildImageList();

    // Image numbers are padded to at most this many digits; a file name of
    // more could not exist on any file system, and the padding must not be
    // sized by a number from the document.
    static constexpr uint32_t MAX_NUM_DIGITS = 64;

    bool m_InTrack = false;
    bool m_InImage = false;
    SubtitleAnalyzerTrackMetadata* m_CurrentTrack = nullptr;
    std::vector<Error>* m_Errors;

protected:
    void StartElement(const std::string& name, const xercesc::Attributes& attributes) override;
    void ElementText(const std::string& text) override;
    void EndElement(const std::string& name) override;
    // File names are looked up as written: a tab in a name is no blank.
    bool KeepsInnerWhiteSpace(const std::string& name) const override;

private:
    void Raise(unsigned id, Severity severity, const char* format, const std::string& a, const std::string& b);
    // A file name of the description stays inside the description's
    // directory: no absolute path, no ".." step.
    bool IsInsideDirectory(const std::string& name) const;

    bool m_HasRootName = false;
    // The FileName element under way had text, accepted or refused.
    bool m_HasFileNameText = false;
};
