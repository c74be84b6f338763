// The chapters of the required metadata: each Chapter's labels, image
// description and image reference collected while the document is read,
// then checked as a list against each other and the video picture.

#include <xercesc/sax2/Attributes.hpp>

#include <string>

#include "core/Languages.h"
#include "xml/MetadataText.h"
#include "xml/RequiredMetadataHandler.h"
#include "xml/Utf8Text.h"

using metadata_text::EqualsIgnoringCase;
using metadata_text::ReadDecimal;
using metadata_text::XML_SOURCE;

// Opens the record that StartChapterChild and ReadChapterText then fill through m_Chapters.back().
// Exactly one record is added per call, so a record's position equals the chapter's place in the
// document, which the index rule of ValidateChapterList depends on.
void RequiredMetadataHandler::StartChapter(const xercesc::Attributes& attributes)
{
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
        if (Utf8(attributes.getLocalName(i)) != "index")
            continue;
        const std::string value = CollapsedUtf8(attributes.getValue(i));
        int32_t index = 0;
        if (ReadDecimal(value, index)) {
            m_Chapters.emplace_back(index);
            // Leaving here keeps the fallback at the end from adding a second record for the same
            // chapter.
            return;
        }
        RaiseNotANumber(CurrentLine(), "attribute", "index", value);
        break;
    }
    // Without a usable index the chapter still has a record of its own.
    m_Chapters.emplace_back(0, false);
}

// Counts the direct children of a Chapter and checks their language attributes. StartElement calls
// it with Chapter as the parent, so deeper elements such as Width do not arrive here.
void RequiredMetadataHandler::StartChapterChild(const std::string& name, const xercesc::Attributes& attributes)
{
    // Every Chapter start makes a record, so a child always has one.
    if (m_Chapters.empty())
        return;
    ChapterEntry& chapter = m_Chapters.back();
    const bool label = name == "DisplayLabel";
    if (name == "ImageDescription") {
        ++chapter.m_ImageDescriptionCount;
    } else if (name == "ExternalImageURL") {
        ++chapter.m_ExternalImageURLCount;
    } else if (label) {
        ++chapter.m_DisplayLabelCount;
    } else if (name == "ImageReference") {
        ++chapter.m_ImageReferenceCount;
    } else {
        return;
    }
    // Of the counted children, DisplayLabel and ImageReference are the two whose language
    // attribute is examined.
    if (!label && name != "ImageReference")
        return;
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
        if (Utf8(attributes.getLocalName(i)) != "language")
            continue;
        const std::string language = CollapsedUtf8(attributes.getValue(i));
        // An illegal code is reported here but still counts as a language attribute below, so the
        // label is not reported a second time as having none.
        if (!IsValidISO639_1_Language_Priority_List(language.c_str()))
            m_Errors.push_back(Error(XML_SOURCE, 23, SEVERITY_ERROR, 0, "Illegal language code found in %s: %s",
                                     name.c_str(), language.c_str()));
        if (label)
            ++chapter.m_DisplayLabelLanguageCount;
    }
}

// Stores a text in the chapter opened last. ElementText has already checked the parents, so a
// Width, Height or Encoding that arrives here belongs to the ImageDescription of a Chapter.
void RequiredMetadataHandler::ReadChapterText(const std::string& element, const std::string& text)
{
    if (m_Chapters.empty())
        return;
    ChapterEntry& chapter = m_Chapters.back();
    if (element == "Width") {
        ReadDecimal(text, chapter.m_ImageWidth);
    } else if (element == "Height") {
        ReadDecimal(text, chapter.m_ImageHeight);
    } else if (element == "Encoding") {
        chapter.m_ImageEncoding = text;
    } else if (element == "ImageReference") {
        chapter.m_ImageReference = text;
        // The extension runs from the last dot and includes it: 'cover.v2.PNG' gives '.PNG', which
        // the comparison without case accepts as '.png'.
        const size_t dot = text.rfind('.');
        if (dot != std::string::npos)
            chapter.m_ImageExtension = text.substr(dot);
        if (!EqualsIgnoringCase(chapter.m_ImageExtension, ".png") && !EqualsIgnoringCase(chapter.m_ImageExtension, ".jpg") &&
            !EqualsIgnoringCase(chapter.m_ImageExtension, ".jpeg"))
            m_Errors.push_back(Error(XML_SOURCE, 26, SEVERITY_ERROR, 0, "Image extension (%s) unrecognized.",
                                     chapter.m_ImageExtension.c_str()));
        // The reference is listed even if its extension was just reported.
        m_Record.m_ImageReferences["Chapter"].push_back(text);
    }
}

// Judges the chapters in document order once all of them are read, since some rules compare a
// chapter with its neighbour or with its position in the list.
void RequiredMetadataHandler::ValidateChapterList()
{
    bool indicesReported = false;

    for (size_t p = 0; p < m_Chapters.size(); ++p) {
        const ChapterEntry& chapter = m_Chapters[p];
        // This check stands back when an ExternalImageURL exists, so a chapter with both kinds of
        // reference and no ImageDescription gets a single finding, from the check that follows.
        if (chapter.m_ExternalImageURLCount == 0 && chapter.m_ImageReferenceCount > 0 && chapter.m_ImageDescriptionCount == 0)
            m_Errors.push_back(Error(XML_SOURCE, 22, SEVERITY_ERROR, 0,
                                     "%d ImageReference elements found with without ImageDescription elements",
                                     chapter.m_ImageReferenceCount));
        if (chapter.m_ExternalImageURLCount > 0 && chapter.m_ImageDescriptionCount == 0)
            m_Errors.push_back(Error(XML_SOURCE, 22, SEVERITY_ERROR, 0,
                                     "%d ExternalImageURL elements found with without ImageDescription elements",
                                     chapter.m_ExternalImageURLCount));

        const std::string& extension = chapter.m_ImageExtension;
        const bool png = EqualsIgnoringCase(chapter.m_ImageEncoding, "image/png");
        const bool jpeg = EqualsIgnoringCase(chapter.m_ImageEncoding, "image/jpeg");
        // An encoding other than these two is not compared here. 'image/jpeg' goes with '.jpg' or
        // '.jpeg', while 'image/png' with '.jpg' is reported.
        if ((png && !EqualsIgnoringCase(extension, ".png")) ||
            (jpeg && !EqualsIgnoringCase(extension, ".jpg") && !EqualsIgnoringCase(extension, ".jpeg")))
            m_Errors.push_back(Error(XML_SOURCE, 28, SEVERITY_ERROR, 0,
                                     "Image Encoding in ImageDescription (%s) does not match image reference extension (%s).",
                                     chapter.m_ImageEncoding.c_str(), extension.c_str()));

        // A single label may go without a language; from two on, the numbers have to agree. Three
        // labels with one language attribute give 3 - 1 = 2 in the message.
        if (chapter.m_DisplayLabelCount >= 2 && chapter.m_DisplayLabelCount != chapter.m_DisplayLabelLanguageCount)
            m_Errors.push_back(Error(XML_SOURCE, 21, SEVERITY_ERROR, 0, "%d DisplayLabel elements found without language attributes",
                                     chapter.m_DisplayLabelCount - chapter.m_DisplayLabelLanguageCount));

        const uint32_t width = chapter.m_ImageWidth;
        const uint32_t height = chapter.m_ImageHeight;
        // Comparing with the direct predecessor finds each change of size once: sizes A, B, B
        // raise one finding, at the second chapter.
        if (p > 0) {
            const ChapterEntry& previous = m_Chapters[p - 1];
            if (width != previous.m_ImageWidth || height != previous.m_ImageHeight)
                m_Errors.push_back(Error(XML_SOURCE, 24, SEVERITY_ERROR, 0,
                                         "Found mismatched image sizes in chapter container (%u, %u) != (%u, %u)",
                                         previous.m_ImageWidth, previous.m_ImageHeight, width, height));
        }

        // A height of 0 would make the division meaningless, so it counts as 1.0 and raises
        // nothing. An image of 480 by 640 gives 0.75 and is reported.
        const double aspect = height != 0 ? double(width) / height : 1.0;
        if (aspect < 1)
            m_Errors.push_back(Error(XML_SOURCE, 25, SEVERITY_ERROR, 0,
                                     "Found image in chapter container with an aspect ratio < 1:1 : (%u, %u)", width, height));
        // The size is queued for a later comparison, in sequence with this chapter's own findings.
        AddFileCheck(RequiredMetadataRecord::FileCheck::CHAPTER_PICTURE, std::string(), std::string(), std::string(),
                     width, height);

        // Indices have to run 0, 1, 2 and so on in document order. The first departure reports the
        // whole list, and the flag prevents repeats: chapters with 0, 2 and no index give one
        // finding, '0, 2, none', raised at position 1.
        if (!indicesReported && (!chapter.m_HasIndex || chapter.m_Index != int64_t(p))) {
            indicesReported = true;
            std::string indices;
            for (const ChapterEntry& c : m_Chapters) {
                if (!indices.empty())
                    indices += ", ";
                indices += c.m_HasIndex ? std::to_string(c.m_Index) : std::string("none");
            }
            m_Errors.push_back(Error(XML_SOURCE, 8, SEVERITY_ERROR, 0, "Chapter list indices: %s", indices.c_str()));
        }
    }
}
