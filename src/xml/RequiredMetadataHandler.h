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
#include "xml/TrackGroup.h"

class BitReader;

// The content rules of a container's required metadata document (root
// MetadataMovie) that its schemas cannot express: the number of the fixed
// top-level elements, text lengths, codec names against the video sample
// entry, image MIME types and the subtitle format type. For every Track it
// records in FileProperties what the later container checks compare with the
// file's tracks: kind, language, subtitle format and types, audio channels;
// and the image references and sizes. Every finding is an 'XML ' error
// appended to the XML analyzer's list.
class RequiredMetadataHandler : public ElementTextHandler {
public:
    RequiredMetadataHandler(BitReader* reader, std::vector<Error>& errors);

    // After the parse, complete or not: the root element and the element
    // counts, the media profile, the chapters and the selection numbers.
    void Validate();

    // Profile codes of the media profile comparison: 0 PD, 1 SD, 2 HD, 3 XHD,
    // 4 UHD, 5 anything else.
    enum ProfileCode : int { PROFILE_PD, PROFILE_SD, PROFILE_HD, PROFILE_XHD, PROFILE_UHD, PROFILE_OTHER };
    // The code the metadata names: from ProfileLevelIDC (the entry of this
    // file's position in its presentation) when there is one, else from
    // DECEMediaProfile. `named` receives the text the code came from.
    ProfileCode ExtractProfileFromMetaData(std::string& named) const;
    static ProfileCode ExtractProfileFromMediaFile();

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
    // MPEGProfile or MPEGLevel against the first sequence parameter set of
    // the file's AVC configuration.
    void CheckMpegProfileLevel(const std::string& element, const std::string& text);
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
    void ValidateMediaProfile();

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
    std::string m_DECEMediaProfile;
    std::string m_ProfileLevelIDC;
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
};
