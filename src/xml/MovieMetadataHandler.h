#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Error.h"
#include "xml/ElementTextHandler.h"

// One TrackIdentifier of a presentation's movie metadata: which media file
// of the package holds the track, and how to analyse it.
struct TrackIdentifier {
    // 1 video, 2 audio, 3 subtitle; 0 outside a track's media element.
    uint32_t m_TrackKind = 0;
    uint64_t m_NamespaceLine = 0;
    uint64_t m_IdentifierLine = 0;
    uint64_t m_LocationLine = 0;
    std::string m_Namespace;
    std::string m_Identifier;
    // The media file's package path, behind one leading character.
    std::string m_Location;
    // Subtitle tracks: the subtitle description file made for the track,
    // beside the extracted subtitle file.
    std::string m_VideoDetailsFile;
};

// One media element (Audio, Subtitle or Video) of a Track.
struct TrackMetadata {
    std::string m_Description;
    std::string m_Type;
    std::string m_Codec;
    std::string m_CodecType;
    uint64_t m_BitrateMax = 0;
    uint32_t m_TrackReference = 0;
    uint32_t m_SampleRate = 0;
    uint32_t m_SampleBitDepth = 0;
    uint32_t m_Channels = 0;
    uint32_t m_MPEGProfile = 0;
    uint32_t m_MPEGLevel = 0;
    std::string m_Language;
    std::string m_Format;
    std::string m_AspectRatio;
    uint32_t m_WidthPixels = 0;
    uint32_t m_HeightPixels = 0;
    uint32_t m_FrameRate = 0;
    std::string m_FrameRateMultiplier;
    bool m_Progressive = false;
    std::string m_ColorType;
};

// The content rules of a package presentation's movie metadata (root
// MetadataMovie): its identifiers against the table of contents, the track
// identifiers and their locations, the profile list; it yields the track
// identifiers that decide which media files the package analyzer verifies,
// and one subtitle description record per subtitle track. Findings are
// appended to the XML analyzer's list; line numbers stand in their offset field.
class MovieMetadataHandler : public ElementTextHandler {
public:
    explicit MovieMetadataHandler(std::vector<Error>& errors);
    ~MovieMetadataHandler() override;

    // After the parse. True: the caller's list is replaced by the track
    // identifiers, which the caller then owns.
    bool Validate(std::vector<TrackIdentifier*>* identifiers, const std::string& contentId,
                  const std::string& sourceCmpid);
    bool CheckTrackIdentifier(TrackIdentifier& identifier);
    // One subtitle description record per subtitle track, with the video
    // frame rate the movie metadata gives.
    void CreateVideoDetailsRecords();

    // Numbers of the document are decimal: leading digits, 0 without any,
    // the largest value on overflow.
    static uint64_t DecimalNumber(const std::string& text);

protected:
    void StartElement(const std::string& name, const xercesc::Attributes& attributes) override;
    void ElementText(const std::string& text) override;
    void EndElement(const std::string& name) override;

private:
    void TrackMetadataText(TrackMetadata& track, const std::string& element, const std::string& text);

    bool m_InContentMetadata = false;
    bool m_InTrackMetadata = false;
    bool m_InTrack = false;
    bool m_InAudio = false;
    bool m_InSubtitle = false;
    bool m_InVideo = false;
    bool m_InEncoding = false;
    bool m_InPicture = false;
    bool m_InTrackIdentifier = false;
    int m_TrackCount = 0;
    int m_TrackIdentifierCount = 0;
    std::vector<std::string> m_ValidProfiles;
    std::vector<std::string> m_ProfileLevelIDCs;
    std::string m_DECEMediaProfile;
    std::string m_PresentationID;
    std::string m_ContentID;
    std::vector<std::string> m_TrackReferences;
    std::vector<TrackIdentifier*> m_TrackIdentifiers;
    bool m_IdentifiersHandedOver = false;
    std::vector<TrackMetadata*> m_TrackMetadata;
    // The video and subtitle tracks, in document order.
    std::vector<std::pair<TrackIdentifier*, TrackMetadata*>> m_TrackMap;
    std::vector<Error>& m_Errors;
};
