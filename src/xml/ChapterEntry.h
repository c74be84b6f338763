#pragma once

#include <cstdint>
#include <string>

// One Chapter of the required metadata: its index, how many labels and
// images of each kind it had, and its image's description and reference.
struct ChapterEntry {
    explicit ChapterEntry(int32_t index, bool hasIndex = true) : m_Index(index), m_HasIndex(hasIndex) {}

    int32_t m_Index;
    // False for a Chapter whose index attribute is missing or no number: it
    // still gets its own record, so that its children never land in another
    // chapter's, and it can match no position.
    bool m_HasIndex;
    int32_t m_ImageDescriptionCount = 0;
    int32_t m_DisplayLabelCount = 0;
    int32_t m_DisplayLabelLanguageCount = 0;
    int32_t m_ImageReferenceCount = 0;
    int32_t m_ExternalImageURLCount = 0;
    uint32_t m_ImageWidth = 0;
    uint32_t m_ImageHeight = 0;
    std::string m_ImageEncoding;
    std::string m_ImageExtension;  // from the reference's last '.' on, dot included
    std::string m_ImageReference;
};
