#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/Error.h"

// What a required metadata document gives the file it describes, read once:
// the findings of the document itself (its schema diagnostics and every rule
// that needs nothing but the document), what it says of each track it names
// and of its images, and the texts that the checks against the file compare
// (the codecs and the MPEG profile and level against the file's video, the
// chapter images against its picture, the media profile against its own).
//
// A package presentation's movie metadata is the required metadata of each
// of its media files. Parsing and validating it again for each file cost the
// square of the files and listed the same findings in each file's report:
// it is read once into a record, which every file then takes in turn.
//
//   RequiredMetadataRecord record(true);
//   if (!record.IsRead()) xml.ReadRequiredMetadataFile(path, md, mddece, record);
//   for (const Error& e : record.ApplyToFile()) analyzer.AddError(e);
class RequiredMetadataRecord {
public:
    // `presentation`: the document describes every media file of a package
    // presentation. Each file then takes the entries of its own tracks only,
    // the ones its checks look up, and no image reference (the images are
    // the package's, not the file's).
    explicit RequiredMetadataRecord(bool presentation = false) : m_Presentation(presentation) {}

    bool IsRead() const { return m_Read; }

    // The reading of the document ends: the record takes its own findings,
    // which `findings` held in the order they were raised, and the digests
    // of the null-ended `schemas` it was validated against, which every
    // file's report lists.
    void FinishReading(std::vector<Error>& findings, const char* const* schemas);

    // The file under analysis takes what the document says into the
    // registry and gets its findings: those of the checks against it, each
    // time, and the document's own, the first time only, in the order in
    // which a parse of the document for this file would have raised them all.
    std::vector<Error> ApplyToFile();

    // What the Tracks say of the track a TrackReference names, the last one
    // where several name it (whose subtitle types add up).
    struct Track {
        std::string m_Kind;  // "Video", "Audio", "Subtitle" or empty
        std::string m_Language;
        std::string m_SubtitleFormat;
        std::vector<std::string> m_SubtitleTypes;
        float m_AudioChannels = 0;
    };

    // A check of the document against the file it describes, made for each
    // file where the document's own findings stand before it.
    struct FileCheck {
        enum Kind {
            // m_Text of m_Element in an Encoding of m_Holder, against the
            // video sample entry.
            CODEC,
            // m_Text of MPEGProfile or MPEGLevel (m_Element), against the
            // first sequence parameter set.
            MPEG_PROFILE,
            // A chapter image of m_Width by m_Height, against the video picture.
            CHAPTER_PICTURE,
            // The document's media profile, against the file's.
            MEDIA_PROFILE,
        };
        Kind m_Kind;
        // The document's own findings raised before it.
        size_t m_Position;
        std::string m_Element;
        std::string m_Holder;
        std::string m_Text;
        uint32_t m_Width = 0;
        uint32_t m_Height = 0;
    };

    // The codec rules of an Encoding's CodecType or Codec text under Video
    // or Audio: those of any file (`sampleEntry` 0) or those of a video
    // sample entry. Findings go to `findings`.
    static void CheckCodec(const std::string& element, const std::string& holder, const std::string& text,
                           uint32_t sampleEntry, std::vector<Error>& findings);
    // Whether the codec of that element depends on the file's sample entry.
    static bool CodecDependsOnFile(const std::string& element, const std::string& holder);

private:
    friend class RequiredMetadataHandler;

    // The registry takes the entry of track `trackId`, where the document
    // has one.
    void ApplyTrack(uint32_t trackId) const;
    void RunCheck(const FileCheck& check, std::vector<Error>& findings) const;
    void CheckMpegProfile(const FileCheck& check, std::vector<Error>& findings) const;
    void CheckChapterPicture(const FileCheck& check, std::vector<Error>& findings) const;
    void CheckMediaProfile(std::vector<Error>& findings) const;

    bool m_Presentation;
    bool m_Read = false;
    // Validate ran: the document was parsed to its end.
    bool m_Validated = false;
    bool m_OwnFindingsListed = false;
    std::vector<Error> m_Findings;
    std::vector<std::pair<std::string, std::string>> m_SchemaDigests;
    std::vector<FileCheck> m_Checks;

    std::map<uint32_t, Track> m_Tracks;
    // Every TrackReference of a Track, in document order.
    std::vector<uint32_t> m_TrackIds;
    uint32_t m_VideoTracks = 0;
    uint32_t m_AudioTracks = 0;
    uint32_t m_SubtitleTracks = 0;
    bool m_HasContentId = false;
    std::string m_ContentId;
    std::string m_DECEMediaProfile;
    std::string m_ProfileLevelIDC;
    std::map<std::string, std::vector<std::string>> m_ImageReferences;
    std::vector<std::pair<int32_t, int32_t>> m_RequiredImageSizes;
    std::vector<std::pair<int32_t, int32_t>> m_OptionalImageSizes;
};
