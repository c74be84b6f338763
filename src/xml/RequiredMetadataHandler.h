#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/Error.h"
#include "xml/ChapterEntry.h"
#include "xml/ElementTextHandler.h"
#include "xml/MetadataTrack.h"
#include "xml/Rating.h"
#include "xml/RequiredMetadataRecord.h"
#include "xml/TrackGroup.h"

class BitReader;

// The content rules of a container's required metadata document (root
// MetadataMovie) that its schemas cannot express: the number of the fixed
// top-level elements, text lengths, codec names, image MIME types and the
// subtitle format type. Every finding is an 'XML ' error appended to the XML
// analyzer's list.
//
// The handler reads the document alone: into `record` go what each Track
// says of its track (kind, language, subtitle format and types, audio
// channels), the image references and sizes, and the checks against the
// file the document describes (codecs against its video sample entry, the
// MPEG profile and level, the chapter images against its picture, the media
// profile), which the record makes for each file it is applied to.
class RequiredMetadataHandler : public ElementTextHandler {
public:
    RequiredMetadataHandler(BitReader* reader, std::vector<Error>& errors, RequiredMetadataRecord& record);

    // After the parse, complete or not: the root element and the element
    // counts, the media profile, the chapters and the selection numbers.
    void Validate();

protected:
    // The reader of the container whose metadata this is; none of these rules
    // reads from it.
    BitReader* m_BitReader;


    void StartElement(const std::string& name, const xercesc::Attributes& attributes) override;
    void ElementText(const std::string& text) override;
    void EndElement(const std::string& name) override;

private:
    // The text of a TrackReference inside a Track: the track's record.
    void RecordTrack(const std::string& text);
    // Width or Height of a RequiredImages or OptionalImages entry read: a
    // complete pair is recorded.
    void RecordImageSize(const std::string& kind);
    void CheckCodec(const std::string& element, const std::string& text);
    void CheckLength(const std::string& element, const std::string& text);
    // A check against the file, made where the findings raised so far stand.
    void AddFileCheck(RequiredMetadataRecord::FileCheck::Kind kind, const std::string& element = std::string(),
                      const std::string& holder = std::string(), const std::string& text = std::string(),
                      uint32_t width = 0, uint32_t height = 0);
    // 'XML ' 5 for an element text or attribute value that is no number.
    void RaiseNotANumber(uint64_t line, const char* what, const std::string& name, const std::string& text);
    // A decimal text, or 'XML ' 5 at the text's line and false.
    bool ReadNumber(const std::string& element, const std::string& text, int32_t& value);

    // Track selections.
    void SetPriority(const xercesc::Attributes& attributes);
    void ReadTrackSelectionNumber(const std::string& text);
    void ReadTrackGroupReference(const std::string& kind, const std::string& element, const std::string& text);
    void AddTrackGroupReference(int32_t trackId, const std::string& kind);
    void ReadGroupLanguage(const std::string& element, const std::string& text);
    void ValidateTrackGroup();
    void ValidateLanguagePair();
    void ValidateTrackSelectionList();

    // Content ratings.
    void ReadRatingText(const std::string& element, const std::string& text);
    void ValidateRating();

    // Chapters.
    void StartChapter(const xercesc::Attributes& attributes);
    void StartChapterChild(const std::string& name, const xercesc::Attributes& attributes);
    // Text of an element below a Chapter (the chapter's ImageReference, or
    // Width, Height and Encoding of its ImageDescription).
    void ReadChapterText(const std::string& element, const std::string& text);
    void ValidateChapterList();

    std::string m_SubtitleFormat;
    std::vector<std::string> m_SubtitleTypes;
    std::string m_TrackKind;
    std::string m_TrackType;
    std::string m_TrackLanguage;
    float m_AudioChannels = 0;
    bool m_InTrack = false;
    bool m_InRating = false;
    std::map<uint32_t, MetadataTrack> m_MetadataTracks;
    // How many of the records above have each (kind, language), so that a
    // language pair finds its tracks without a walk over all of them.
    std::map<std::pair<std::string, std::string>, uint32_t> m_TrackLanguages;
    std::vector<ChapterEntry> m_Chapters;
    std::unique_ptr<TrackGroup> m_CurrentTrackGroup;
    int32_t m_CurrentPriority = 0;
    // The TrackSelectionNumber values of the whole document.
    std::set<int32_t> m_TrackSelectionNumbers;
    std::unique_ptr<Rating> m_CurrentRating;
    int32_t m_MetadataMovieCount = 0;
    int32_t m_RequiredImagesCount = 0;
    int32_t m_TrackMetadataCount = 0;
    int32_t m_RatingsCount = 0;
    int32_t m_ChaptersCount = 0;
    int32_t m_TrackSelectionsCount = 0;
    int32_t m_InteractiveCapabilityLevelCount = 0;
    int32_t m_PendingImageWidth = 0;
    int32_t m_PendingImageHeight = 0;
    std::vector<Error>& m_Errors;
    RequiredMetadataRecord& m_Record;
};
