#include "xml/RequiredMetadataHandler.h"

#include <charconv>

#include "core/FileProperties.h"
#include "core/Utilities.h"

namespace {

const uint32_t XML_SOURCE = fourCC('X', 'M', 'L', ' ');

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

// The codec a track's Encoding must name for the file's video sample entry.
// A sample entry of 0 means any; a namespace row compares only the part of
// the text before its first ':'.
struct CodecRule {
    const char* m_Element;
    const char* m_Holder;  // the element that holds the Encoding
    uint32_t m_SampleEntry;
    const char* m_Required;
    bool m_NamespaceOnly;
    const char* m_Detail;
};

constexpr CodecRule CODEC_RULES[] = {
    {"CodecType", "Video", fourCC('a', 'v', 'c', '1'), "IANA:h264", false, "Video.Encoding.CodecType = '%s', expected 'IANA:h264'"},
    {"CodecType", "Video", fourCC('a', 'v', 'c', '3'), "mpeg4ra:avc3", false, "Video.Encoding.CodecType = '%s', expected 'mpeg4ra:avc3'"},
    {"CodecType", "Video", fourCC('h', 'e', 'v', '1'), "mpeg4ra:hev1", false, "Video.Encoding.CodecType = '%s', expected 'mpeg4ra:hev1'"},
    {"CodecType", "Audio", 0, "IANA", true, "Audio.Encoding.CodecType namespace = '%s', expected 'IANA'"},
    {"Codec", "Video", fourCC('a', 'v', 'c', '1'), "H.264, MPEG-4 Part 10", false, "Video.Encoding.Codec = '%s', expected 'H.264, MPEG-4 Part 10'"},
    {"Codec", "Video", fourCC('a', 'v', 'c', '3'), "H.264", false, "Video.Encoding.Codec = '%s', expected 'H.264'"},
    {"Codec", "Video", fourCC('h', 'e', 'v', '1'), "H.265", false, "Video.Encoding.Codec = '%s', expected 'H.265'"},
};

const char* const SUBTITLE_FORMAT_TYPE = "SMPTE 2052-1 Timed Text";

// A whole text of decimal digits that fits the type; nothing else reads.
template <class Integer>
bool ReadDecimal(const std::string& text, Integer& value)
{
    const char* end = text.data() + text.size();
    Integer parsed = 0;
    const std::from_chars_result result = std::from_chars(text.data(), end, parsed);
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return false;
    value = parsed;
    return true;
}

// A floating-point number at the start of the text, as a C reader would
// take it, whatever the process locale.
bool ReadFloat(const std::string& text, float& value)
{
    float parsed = 0;
    const char* begin = text.data();
    if (!text.empty() && *begin == '+')
        ++begin;
    const std::from_chars_result result = std::from_chars(begin, text.data() + text.size(), parsed);
    if (result.ec != std::errc() || result.ptr == begin)
        return false;
    value = parsed;
    return true;
}

bool IsImageList(const std::string& element)
{
    return element == "RequiredImages" || element == "OptionalImages";
}

bool EqualsIgnoringCase(const std::string& a, const char* b)
{
    return ToLowerAscii(a) == ToLowerAscii(std::string(b));
}

}  // namespace

RequiredMetadataHandler::RequiredMetadataHandler(BitReader* reader, std::vector<Error>& errors)
    : m_BitReader(reader), m_Errors(errors)
{
}

void RequiredMetadataHandler::StartElement(const std::string& name, const xercesc::Attributes&)
{
    if (name == "MetadataMovie")
        ++m_MetadataMovieCount;
    else if (name == "RequiredImages")
        ++m_RequiredImagesCount;
    else if (name == "TrackMetadata")
        ++m_TrackMetadataCount;
    else if (name == "Rating")
        m_InRating = true;
    else if (name == "Ratings")
        ++m_RatingsCount;

    // The first row that matches decides, also where it has nothing to do
    // here: the children of chapters are the chapter rules' business.
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const std::string& parent = Innermost();
    if (name == "Chapters") {
        ++m_ChaptersCount;
    } else if (parent == "Chapters" || parent == "Chapter") {
    } else if (name == "TrackGroup") {
    } else if (name == "TrackSelections") {
        ++m_TrackSelectionsCount;
    } else if (name == "InteractiveCapabilityLevel") {
        ++m_InteractiveCapabilityLevelCount;
    } else if (name == "Track") {
        m_InTrack = true;
    } else if (m_InTrack && (name == "Video" || name == "Audio" || name == "Subtitle")) {
        m_TrackKind = name;
        uint32_t& count = name == "Video"   ? registry.m_MetadataVideoTrackCount
                          : name == "Audio" ? registry.m_MetadataAudioTrackCount
                                            : registry.m_MetadataSubtitleTrackCount;
        ++count;
    }
}

void RequiredMetadataHandler::ElementText(const std::string& text)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const std::string& element = Innermost();
    const std::string& parent = ParentElement();

    if (element == "DECEMediaProfile") {
        m_DECEMediaProfile = text;
    } else if (element == "ContentID") {
        registry.m_ContentId = text;
    } else if (element == "ProfileLevelIDC") {
        m_ProfileLevelIDC = text;
    } else if (element == "Language") {
        if (m_InTrack)
            m_TrackLanguage = text;
    } else if (element == "TrackReference") {
        if (m_InTrack)
            RecordTrack(text);
        else if (IsImageList(parent))
            registry.m_MetadataImageReferences[parent].push_back(text);
    } else if (element == "Channels") {
        if (m_InTrack && parent == "Audio" && !ReadFloat(text, m_AudioChannels))
            m_Errors.push_back(Error(XML_SOURCE, 5, SEVERITY_ERROR, TextLine(),
                                     "line: %llu\n  failure parsing value of element 'Channels': '%s'",
                                     static_cast<unsigned long long>(TextLine()), text.c_str()));
    } else if (element == "SystemLanguage") {
        m_TrackLanguage = text;
    } else if (element == "Type") {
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
            int32_t& pending = element == "Width" ? m_PendingImageWidth : m_PendingImageHeight;
            ReadDecimal(text, pending);
            RecordImageSize(parent);
        }
    } else if (element == "Encoding") {
        if ((parent == "ImageDescription" || IsImageList(parent)) && !EqualsIgnoringCase(text, "image/png") &&
            !EqualsIgnoringCase(text, "image/jpeg"))
            m_Errors.push_back(Error(XML_SOURCE, 34, SEVERITY_ERROR, 0, "In %s, Image Encoding (%s) unrecognized.",
                                     parent.c_str(), text.c_str()));
    } else if (element == "CodecType" || element == "Codec") {
        if (m_InTrack && parent == "Encoding")
            CheckCodec(element, text);
    } else {
        CheckLength(element, text);
    }
}

void RequiredMetadataHandler::CheckLength(const std::string& element, const std::string& text)
{
    for (const LengthLimit& limit : LENGTH_LIMITS) {
        if (element == limit.m_Element && text.size() > limit.m_Limit)
            m_Errors.push_back(Error(XML_SOURCE, 31, SEVERITY_ERROR, 0, limit.m_Detail, int(text.size())));
    }
}

void RequiredMetadataHandler::CheckCodec(const std::string& element, const std::string& text)
{
    const uint32_t sampleEntry = FileProperties::GlobalFileProperties().m_VideoSampleEntryType;
    const std::string& holder = GrandparentElement();
    for (const CodecRule& rule : CODEC_RULES) {
        if (element != rule.m_Element || holder != rule.m_Holder ||
            (rule.m_SampleEntry != 0 && rule.m_SampleEntry != sampleEntry))
            continue;
        const std::string compared = rule.m_NamespaceOnly ? text.substr(0, text.find(':')) : text;
        if (compared != rule.m_Required)
            m_Errors.push_back(Error(XML_SOURCE, 6, SEVERITY_ERROR, 0, rule.m_Detail, compared.c_str()));
    }
}

void RequiredMetadataHandler::RecordTrack(const std::string& text)
{
    uint32_t trackId = 0;
    if (!ReadDecimal(text, trackId)) {
        m_Errors.push_back(Error(XML_SOURCE, 5, SEVERITY_ERROR, TextLine(),
                                 "line: %llu\n  failure parsing value of element 'TrackReference': '%s'",
                                 static_cast<unsigned long long>(TextLine()), text.c_str()));
        return;
    }
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.m_MetadataTrackLanguages[trackId] = m_TrackLanguage;
    registry.m_MetadataSubtitleFormats[trackId] = m_SubtitleFormat;
    std::vector<std::string>& types = registry.m_MetadataSubtitleTypes[trackId];
    types.insert(types.end(), m_SubtitleTypes.begin(), m_SubtitleTypes.end());
    registry.m_MetadataAudioChannels[trackId] = m_AudioChannels;
    registry.m_MetadataTrackIds.push_back(trackId);
    registry.m_MetadataTrackTypes[trackId] = m_TrackKind;
    m_MetadataTracks[trackId] = MetadataTrack{m_TrackKind, m_TrackType, m_TrackLanguage};
}

void RequiredMetadataHandler::RecordImageSize(const std::string& kind)
{
    if (m_PendingImageWidth == 0 || m_PendingImageHeight == 0)
        return;
    FileProperties& registry = FileProperties::GlobalFileProperties();
    std::vector<std::pair<int32_t, int32_t>>& sizes =
        kind == "RequiredImages" ? registry.m_RequiredImageSizes : registry.m_OptionalImageSizes;
    sizes.emplace_back(m_PendingImageWidth, m_PendingImageHeight);
    m_PendingImageWidth = 0;
    m_PendingImageHeight = 0;
}

void RequiredMetadataHandler::EndElement(const std::string& name)
{
    if (name == "Track") {
        m_InTrack = false;
        m_TrackLanguage.clear();
        m_TrackKind.clear();
        m_TrackType.clear();
        m_AudioChannels = 0;
        m_SubtitleTypes.clear();
    } else if (name == "Rating") {
        m_InRating = false;
    }
}

void RequiredMetadataHandler::Validate()
{
    if (m_RootElement != "MetadataMovie")
        m_Errors.push_back(Error(XML_SOURCE, 3, SEVERITY_ERROR, 0, "Root element found: %s", m_RootElement.c_str()));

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

    FileProperties& registry = FileProperties::GlobalFileProperties();
    if (registry.m_IsPackageMediaFile) {
        registry.m_MetadataTrackIds.clear();
        registry.m_MetadataTrackIds.push_back(registry.m_MaxTrackId);
    }
    m_MetadataTracks.clear();
}
