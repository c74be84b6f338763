/*
 * Turns the element starts, texts and ends of a required metadata document into a
 * RequiredMetadataRecord and a list of findings. StartElement opens state such as the current
 * track, rating or track group, ElementText routes a text by its element and parent, and
 * EndElement judges the finished rating, language pair or group and drops it. Rules that need a
 * media file are queued through AddFileCheck instead of being decided here. Validate comes after
 * the parse, for the element counts and the rules on whole lists, and marks the record as
 * validated.
 */
#include "xml/RequiredMetadataHandler.h"

#include <charconv>

#include <xercesc/sax2/Attributes.hpp>

#include "core/Utilities.h"
#include "xml/MetadataText.h"
#include "xml/Utf8Text.h"

using metadata_text::EqualsIgnoringCase;
using metadata_text::ReadDecimal;
using metadata_text::XML_SOURCE;

namespace {

// Texts whose length in UTF-8 bytes is limited.
struct LengthLimit {
    const char* m_Element;
    size_t m_Limit;
    const char* m_Detail;
};

constexpr LengthLimit LENGTH_LIMITS[] = {
    {"TitleDisplay19", 19, "Length of TitleDisplay19 = %d"},
    {"TitleDisplay60", 60, "Length of TitleDisplay60 = %d"},
    {"Summary190", 190, "Length of Summary190 = %d"},
    {"Summary400", 400, "Length of Summary400 = %d"},
    {"Summary4000", 4000, "Length of Summary4000 = %d"},
};

const char* const SUBTITLE_FORMAT_TYPE = "SMPTE 2052-1 Timed Text";

// A floating-point number at the start of the text, as a C reader would
// take it, whatever the process locale.
bool ReadFloat(const std::string& text, float& value)
{
    float parsed = 0;
    const char* begin = text.data();
    // std::from_chars does not accept a leading plus sign, which a C reader would, so it is
    // stepped over first.
    if (!text.empty() && *begin == '+')
        ++begin;
    const std::from_chars_result result = std::from_chars(begin, text.data() + text.size(), parsed);
    // Text after the number is ignored: '5.1 ch' gives 5.1. Without a number, or with one out of
    // range, the caller's value stays untouched.
    if (result.ec != std::errc() || result.ptr == begin)
        return false;
    value = parsed;
    return true;
}

bool IsImageList(const std::string& element)
{
    return element == "RequiredImages" || element == "OptionalImages";
}

}  // namespace

RequiredMetadataHandler::RequiredMetadataHandler(BitReader* reader, std::vector<Error>& errors,
                                                 RequiredMetadataRecord& record)
    : m_BitReader(reader), m_Errors(errors), m_Record(record)
{
}

// Queues a rule together with all it needs to be run later. The stored size of m_Errors tells how
// many findings came before it, so the moment of the call matters: moving a call changes the place
// the check holds among the findings.
void RequiredMetadataHandler::AddFileCheck(RequiredMetadataRecord::FileCheck::Kind kind, const std::string& element,
                                           const std::string& holder, const std::string& text, uint32_t width,
                                           uint32_t height)
{
    m_Record.m_Checks.push_back({kind, m_Errors.size(), element, holder, text, width, height});
}

void RequiredMetadataHandler::StartElement(const std::string& name, const xercesc::Attributes& attributes)
{
    // This chain looks at the name alone and is separate from the one below, so these elements are
    // counted wherever they stand, even under a chapter.
    if (name == "MetadataMovie") {
        ++m_MetadataMovieCount;
    } else if (name == "RequiredImages") {
        ++m_RequiredImagesCount;
    } else if (name == "TrackMetadata") {
        ++m_TrackMetadataCount;
    } else if (name == "Rating") {
        // A Rating inside an open one replaces it unchecked.
        m_InRating = true;
        m_CurrentRating.reset(new Rating());
    } else if (name == "Ratings") {
        ++m_RatingsCount;
    }

    // The first row that matches decides, also where it has nothing to do:
    // below a chapter only the chapter rules look at elements.
    const std::string& parent = Innermost();
    if (name == "Chapters") {
        ++m_ChaptersCount;
    } else if (parent == "Chapters") {
        if (name == "Chapter")
            StartChapter(attributes);
    } else if (parent == "Chapter") {
        StartChapterChild(name, attributes);
    } else if (name == "TrackGroup") {
        // A group inside an open one replaces it unchecked.
        m_CurrentTrackGroup.reset(new TrackGroup());
    } else if (name == "TrackSelections") {
        ++m_TrackSelectionsCount;
    } else if (name == "InteractiveCapabilityLevel") {
        ++m_InteractiveCapabilityLevelCount;
    } else if (name == "Track") {
        m_InTrack = true;
    } else if (m_InTrack && (name == "Video" || name == "Audio" || name == "Subtitle")) {
        // The kind is kept until the Track closes, because RecordTrack needs it when the text of
        // TrackReference arrives. Outside a Track these names are not counted.
        m_TrackKind = name;
        uint32_t& count = name == "Video"   ? m_Record.m_VideoTracks
                          : name == "Audio" ? m_Record.m_AudioTracks
                                            : m_Record.m_SubtitleTracks;
        ++count;
    } else if (name == "VideoTrackReference" || name == "AudioTrackReference" || name == "SubtitleTrackReference") {
        SetPriority(attributes);
    } else if (name == "LanguagePair" && m_CurrentTrackGroup) {
        m_CurrentTrackGroup->m_LanguagePair.reset(new TrackGroupLanguagePair());
    }
}

void RequiredMetadataHandler::ElementText(const std::string& text)
{
    // While a text is delivered its own element is on the stack, so Innermost gives the element
    // here, whereas in StartElement it gives the parent.
    const std::string& element = Innermost();
    const std::string& parent = ParentElement();

    if (element == "DECEMediaProfile") {
        m_Record.m_DECEMediaProfile = text;
    } else if (element == "ContentID") {
        m_Record.m_HasContentId = true;
        m_Record.m_ContentId = text;
    } else if (element == "ProfileLevelIDC") {
        m_Record.m_ProfileLevelIDC = text;
    } else if (element == "Language") {
        if (m_InTrack)
            m_TrackLanguage = text;
    } else if (element == "TrackReference") {
        // The same element name has two uses: inside a Track it holds a numeric track id, directly
        // below an image list it holds an image reference, filed under the name of that list.
        if (m_InTrack)
            RecordTrack(text);
        else if (IsImageList(parent))
            m_Record.m_ImageReferences[parent].push_back(text);
    } else if (element == "Channels") {
        // Channels is read as a floating-point number, so a text such as '5.1' keeps its fraction.
        if (m_InTrack && parent == "Audio" && !ReadFloat(text, m_AudioChannels))
            RaiseNotANumber(TextLine(), "element", "Channels", text);
    } else if (element == "TrackSelectionNumber") {
        if (parent == "TrackGroup")
            ReadTrackSelectionNumber(text);
    } else if (element == "MPEGProfile" || element == "MPEGLevel") {
        // The text is queued unparsed, and the element name goes along so that the later check can
        // tell profile from level.
        AddFileCheck(RequiredMetadataRecord::FileCheck::MPEG_PROFILE, element, std::string(), text);
    } else if (element == "VideoTrackReference" || element == "AudioTrackReference" ||
               element == "SubtitleTrackReference") {
        // Cutting the 14 letters of 'TrackReference' from the end leaves the kind:
        // 'AudioTrackReference' gives 'Audio'.
        if (!m_InTrack && m_CurrentTrackGroup)
            ReadTrackGroupReference(element.substr(0, element.size() - std::string("TrackReference").size()), element,
                                    text);
    } else if (element == "SystemLanguage") {
        m_TrackLanguage = text;
        ReadGroupLanguage(element, text);
    } else if (element == "AudioLanguage" || element == "SubtitleLanguage") {
        ReadGroupLanguage(element, text);
    } else if (element == "Type") {
        // m_TrackType holds the latest Type, while the types of a Subtitle are collected, since
        // there can be several.
        m_TrackType = text;
        if (parent == "Subtitle")
            m_SubtitleTypes.push_back(text);
    } else if (element == "Format") {
        if (parent == "Subtitle")
            m_SubtitleFormat = text;
    } else if (element == "FormatType") {
        if (m_InTrack && parent == "Subtitle" && text != SUBTITLE_FORMAT_TYPE)
            m_Errors.push_back(Error(XML_SOURCE, 6, SEVERITY_ERROR, 0,
                                     "Subtitle.FormatType = '%s', expected 'SMPTE 2052-1 Timed Text'", text.c_str()));
    } else if (element == "Width" || element == "Height") {
        if (IsImageList(parent)) {
            // Width and Height arrive as two separate texts, in either order. Each goes to its own
            // pending field, and RecordImageSize stores the pair once both are there.
            int32_t& pending = element == "Width" ? m_PendingImageWidth : m_PendingImageHeight;
            ReadDecimal(text, pending);
            RecordImageSize(parent);
        } else if (parent == "ImageDescription" && GrandparentElement() == "Chapter") {
            ReadChapterText(element, text);
        }
    } else if (element == "ImageReference") {
        if (parent == "Chapter")
            ReadChapterText(element, text);
    } else if (element == "Encoding") {
        if (parent == "ImageDescription" && GrandparentElement() == "Chapter")
            ReadChapterText(element, text);
        // This test also covers the chapter case above: a chapter's encoding is stored for the
        // comparison with the file extension and checked here as well.
        if ((parent == "ImageDescription" || IsImageList(parent)) && !EqualsIgnoringCase(text, "image/png") &&
            !EqualsIgnoringCase(text, "image/jpeg"))
            m_Errors.push_back(Error(XML_SOURCE, 34, SEVERITY_ERROR, 0, "In %s, Image Encoding (%s) unrecognized.",
                                     parent.c_str(), text.c_str()));
    } else if (element == "CodecType" || element == "Codec") {
        if (m_InTrack && parent == "Encoding")
            CheckCodec(element, text);
    } else if (m_InRating && (element == "country" || element == "countryRegion" || element == "System" ||
                              element == "Value" || element == "Reason")) {
        // Outside a Rating these names fall through to CheckLength, which has no limit for them
        // and does nothing.
        ReadRatingText(element, text);
    } else {
        CheckLength(element, text);
    }
}

void RequiredMetadataHandler::CheckLength(const std::string& element, const std::string& text)
{
    for (const LengthLimit& limit : LENGTH_LIMITS) {
        // The limit itself is allowed: 190 bytes of Summary190 pass, 191 are reported. The size is
        // cast because the formats take an int.
        if (element == limit.m_Element && text.size() > limit.m_Limit)
            m_Errors.push_back(Error(XML_SOURCE, 31, SEVERITY_ERROR, 0, limit.m_Detail, int(text.size())));
    }
}

// ElementText calls this for texts directly below an Encoding inside a Track, so the grandparent
// is the element that holds the Encoding.
void RequiredMetadataHandler::CheckCodec(const std::string& element, const std::string& text)
{
    // The rules of any file are the document's own; those of a sample entry
    // are made against each file the document describes.
    const std::string& holder = GrandparentElement();
    RequiredMetadataRecord::CheckCodec(element, holder, text, 0, m_Errors);
    if (RequiredMetadataRecord::CodecDependsOnFile(element, holder))
        AddFileCheck(RequiredMetadataRecord::FileCheck::CODEC, element, holder, text);
}

void RequiredMetadataHandler::RaiseNotANumber(uint64_t line, const char* what, const std::string& name,
                                              const std::string& text)
{
    // The line goes into the offset field and into the message; the cast makes the argument match
    // %llu whatever type uint64_t is.
    m_Errors.push_back(Error(XML_SOURCE, 5, SEVERITY_ERROR, line, "line: %llu\n  failure parsing value of %s '%s': '%s'",
                             static_cast<unsigned long long>(line), what, name.c_str(), text.c_str()));
}

// A failure is already reported when this returns false, so a caller has nothing to add and just
// skips the value.
bool RequiredMetadataHandler::ReadNumber(const std::string& element, const std::string& text, int32_t& value)
{
    if (ReadDecimal(text, value))
        return true;
    RaiseNotANumber(TextLine(), "element", element, text);
    return false;
}

// Files a track under its id with the details gathered since its Track opened. It runs as soon as
// the TrackReference text arrives, so what is stored is what was read before that point.
void RequiredMetadataHandler::RecordTrack(const std::string& text)
{
    uint32_t trackId = 0;
    // Without a number there is no key to file the track under, so nothing is recorded beyond the
    // finding.
    if (!ReadDecimal(text, trackId)) {
        RaiseNotANumber(TextLine(), "element", "TrackReference", text);
        return;
    }
    // An id that comes again updates the same entry: its kind, language, format and channels are
    // replaced, while the subtitle types add up.
    RequiredMetadataRecord::Track& track = m_Record.m_Tracks[trackId];
    track.m_Kind = m_TrackKind;
    track.m_Language = m_TrackLanguage;
    track.m_SubtitleFormat = m_SubtitleFormat;
    track.m_SubtitleTypes.insert(track.m_SubtitleTypes.end(), m_SubtitleTypes.begin(), m_SubtitleTypes.end());
    track.m_AudioChannels = m_AudioChannels;
    m_Record.m_TrackIds.push_back(trackId);
    // m_TrackLanguages counts tracks per kind and language, and a repeated id must count once, so
    // its earlier entry is withdrawn first. If id 3 is Audio 'en' and later Audio 'fr', the count
    // for 'en' drops from 1 to 0 and is erased, and 'fr' then gets 1. Erasing at zero means that a
    // pair found in the map has at least one track.
    const auto earlier = m_MetadataTracks.find(trackId);
    if (earlier != m_MetadataTracks.end()) {
        const auto counted = m_TrackLanguages.find({earlier->second.m_Kind, earlier->second.m_Language});
        if (counted != m_TrackLanguages.end() && --counted->second == 0)
            m_TrackLanguages.erase(counted);
    }
    m_MetadataTracks[trackId] = MetadataTrack{m_TrackKind, m_TrackType, m_TrackLanguage};
    ++m_TrackLanguages[{m_TrackKind, m_TrackLanguage}];
}

void RequiredMetadataHandler::RecordImageSize(const std::string& kind)
{
    // Zero stands for not read yet. With Width 320 and then Height 240, the first call returns
    // here and the second stores (320, 240); a size with a zero in it is not recorded.
    if (m_PendingImageWidth == 0 || m_PendingImageHeight == 0)
        return;
    std::vector<std::pair<int32_t, int32_t>>& sizes =
        kind == "RequiredImages" ? m_Record.m_RequiredImageSizes : m_Record.m_OptionalImageSizes;
    sizes.emplace_back(m_PendingImageWidth, m_PendingImageHeight);
    // Without this reset the Width of the next image would be paired at once with the Height of
    // this one.
    m_PendingImageWidth = 0;
    m_PendingImageHeight = 0;
}

void RequiredMetadataHandler::EndElement(const std::string& name)
{
    if (name == "Track") {
        // These values are gathered per track and would otherwise carry over into the next Track.
        m_InTrack = false;
        m_TrackLanguage.clear();
        m_TrackKind.clear();
        m_TrackType.clear();
        m_AudioChannels = 0;
        m_SubtitleTypes.clear();
    } else if (name == "Rating") {
        m_InRating = false;
        // A rating is judged at its end, when all its texts are in. The pointer can be empty: the
        // end of a nested Rating has already judged and dropped the record, so the outer end finds
        // none. The same holds for TrackGroup below.
        if (m_CurrentRating) {
            ValidateRating();
            m_CurrentRating.reset();
        }
    } else if (name == "TrackGroup") {
        if (m_CurrentTrackGroup) {
            ValidateTrackGroup();
            m_CurrentTrackGroup.reset();
        }
    } else if (name == "LanguagePair") {
        // The pair is owned by its group, so it is judged and dropped here while the group remains
        // open for further texts.
        if (m_CurrentTrackGroup && m_CurrentTrackGroup->m_LanguagePair) {
            ValidateLanguagePair();
            m_CurrentTrackGroup->m_LanguagePair.reset();
        }
    }
}

// Expects the parse to be over, as the counts and lists are final only then. The order of the
// steps sets the order of the findings.
void RequiredMetadataHandler::Validate()
{
    if (m_RootElement != "MetadataMovie")
        m_Errors.push_back(Error(XML_SOURCE, 3, SEVERITY_ERROR, 0, "Root element found: %s", m_RootElement.c_str()));

    // Each row carries its own test because the bounds differ: exactly one, at least one, or at
    // most one. Two Ratings elements give 'Found 2 Ratings elements (expected 0..1)', while none
    // at all passes.
    const struct {
        bool m_Broken;
        const char* m_Detail;
        int32_t m_Count;
    } counts[] = {
        {m_MetadataMovieCount != 1, "Found %d MetadataMovie elements (expected 1)", m_MetadataMovieCount},
        {m_TrackMetadataCount != 1, "Found %d TrackMetadata elements (expected 1)", m_TrackMetadataCount},
        {m_RequiredImagesCount < 1, "Found %d RequiredImages elements (expected 1 or more)", m_RequiredImagesCount},
        {m_RatingsCount > 1, "Found %d Ratings elements (expected 0..1)", m_RatingsCount},
        {m_ChaptersCount > 1, "Found %d Chapters elements (expected 0..1)", m_ChaptersCount},
        {m_TrackSelectionsCount > 1, "Found %d TrackSelections elements (expected 0..1)", m_TrackSelectionsCount},
        {m_InteractiveCapabilityLevelCount > 1, "Found %d InteractiveCapabilityLevel elements (expected 0..1)",
         m_InteractiveCapabilityLevelCount},
    };
    for (const auto& count : counts) {
        if (count.m_Broken)
            m_Errors.push_back(Error(XML_SOURCE, 4, SEVERITY_ERROR, 0, count.m_Detail, count.m_Count));
    }

    // Queued at this point, the check takes its place after the count findings and ahead of those
    // on chapters.
    AddFileCheck(RequiredMetadataRecord::FileCheck::MEDIA_PROFILE);
    ValidateChapterList();
    ValidateTrackSelectionList();

    m_Record.m_Validated = true;
    // These lookup tables are emptied once the list checks have run; the tracks themselves remain
    // in m_Record.
    m_MetadataTracks.clear();
    m_TrackLanguages.clear();
}
