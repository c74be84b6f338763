#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/Error.h"
#include "xml/ElementTextHandler.h"
#include "xml/MetadataTrack.h"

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

    // After the parse, complete or not: the root element and the element counts.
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
