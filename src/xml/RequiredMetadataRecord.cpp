#include "xml/RequiredMetadataRecord.h"

#include <iterator>
#include <limits>
#include <set>

#include "boxes/TrackBox.h"
#include "boxes/TrackHeaderBox.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "video/AVCDecoderConfigurationRecord.h"
#include "video/AVCParameterSets.h"
#include "xml/MetadataText.h"

using metadata_text::ReadDecimal;
using metadata_text::XML_SOURCE;

namespace {

const uint32_t TKHD = fourCC('t', 'k', 'h', 'd');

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

// The kinds of input whose media profile is compared: uvu, uva, uvt and uvv.
constexpr uint32_t CONTAINER_FILE_KINDS = FILE_KIND_UVU | FILE_KIND_UVA | FILE_KIND_UVT | FILE_KIND_UVV;

// Profile codes of the media profile comparison.
enum ProfileCode : int { PROFILE_PD, PROFILE_SD, PROFILE_HD, PROFILE_XHD, PROFILE_UHD, PROFILE_OTHER };

struct ProfileName {
    const char* m_Name;
    ProfileCode m_Code;
};

// DECEMediaProfile texts; anything else is "other".
constexpr ProfileName DECE_MEDIA_PROFILES[] = {
    {"PD", PROFILE_PD},
    {"SD", PROFILE_SD},
    {"HD", PROFILE_HD},
};

// ProfileLevelIDC entries; anything else is "other".
constexpr ProfileName PROFILE_LEVEL_IDCS[] = {
    {"cfpd", PROFILE_PD}, {"cfsd", PROFILE_SD}, {"cfhd", PROFILE_HD}, {"cfxd", PROFILE_XHD}, {"cfud", PROFILE_UHD},
};

template <size_t N>
ProfileCode CodeOf(const ProfileName (&names)[N], const std::string& text)
{
    for (const ProfileName& name : names)
        if (text == name.m_Name)
            return name.m_Code;
    return PROFILE_OTHER;
}

ProfileCode FileProfileCode()
{
    const struct {
        MediaProfiles::MEDIA_PROFILE m_Profile;
        ProfileCode m_Code;
    } codes[] = {
        {MediaProfiles::PD_MEDIA_PROFILE, PROFILE_PD},   {MediaProfiles::SD_MEDIA_PROFILE, PROFILE_SD},
        {MediaProfiles::HD_MEDIA_PROFILE, PROFILE_HD},   {MediaProfiles::XHD_MEDIA_PROFILE, PROFILE_XHD},
        {MediaProfiles::UHD_MEDIA_PROFILE, PROFILE_UHD},
    };
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    for (const auto& code : codes)
        if (registry.isProfileType(code.m_Profile))
            return code.m_Code;
    return PROFILE_OTHER;
}

// The code the metadata names: from ProfileLevelIDC (the entry of this
// file's position in its presentation) when there is one, else from
// DECEMediaProfile. `named` receives the text the code came from.
ProfileCode MetadataProfileCode(const std::string& deceMediaProfile, const std::string& profileLevelIdc,
                                std::string& named)
{
    if (profileLevelIdc.empty()) {
        named = deceMediaProfile;
        return CodeOf(DECE_MEDIA_PROFILES, deceMediaProfile);
    }
    std::vector<std::string> entries;
    split(profileLevelIdc, ',', entries);
    const uint64_t position = FileProperties::GlobalFileProperties().m_PresentationMediaIndex;
    if (position >= entries.size()) {
        named = profileLevelIdc;
        return PROFILE_OTHER;
    }
    named = entries[position];
    return CodeOf(PROFILE_LEVEL_IDCS, entries[position]);
}

// The picture of the file's video track from its header, when there is one.
bool VideoPicture(double& width, double& height)
{
    const TrackBox* video = FileProperties::GlobalFileProperties().m_VideoTrackBox;
    const TrackHeaderBox* tkhd = video ? dynamic_cast<const TrackHeaderBox*>(video->FirstChildOfType(TKHD)) : nullptr;
    if (!tkhd)
        return false;
    width = tkhd->m_Width / 65536.0;
    height = tkhd->m_Height / 65536.0;
    return true;
}

}  // namespace

void RequiredMetadataRecord::CheckCodec(const std::string& element, const std::string& holder, const std::string& text,
                                        uint32_t sampleEntry, std::vector<Error>& findings)
{
    for (const CodecRule& rule : CODEC_RULES) {
        if (element != rule.m_Element || holder != rule.m_Holder || rule.m_SampleEntry != sampleEntry)
            continue;
        const std::string compared = rule.m_NamespaceOnly ? text.substr(0, text.find(':')) : text;
        if (compared != rule.m_Required)
            findings.push_back(Error(XML_SOURCE, 6, SEVERITY_ERROR, 0, rule.m_Detail, compared.c_str()));
    }
}

bool RequiredMetadataRecord::CodecDependsOnFile(const std::string& element, const std::string& holder)
{
    for (const CodecRule& rule : CODEC_RULES)
        if (element == rule.m_Element && holder == rule.m_Holder && rule.m_SampleEntry != 0)
            return true;
    return false;
}

void RequiredMetadataRecord::FinishReading(std::vector<Error>& findings, const char* const* schemas)
{
    m_Read = true;
    m_Findings = std::move(findings);
    findings.clear();
    const std::map<std::string, std::string>& digests = FileProperties::GlobalFileProperties().m_SchemaSHA1s;
    for (const char* const* name = schemas; name && *name; ++name) {
        const auto digest = digests.find(*name);
        if (digest != digests.end())
            m_SchemaDigests.emplace_back(*name, digest->second);
    }
}

void RequiredMetadataRecord::ApplyTrack(uint32_t trackId) const
{
    const auto found = m_Tracks.find(trackId);
    if (found == m_Tracks.end())
        return;
    const Track& track = found->second;
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.m_MetadataTrackLanguages[trackId] = track.m_Language;
    registry.m_MetadataSubtitleFormats[trackId] = track.m_SubtitleFormat;
    std::vector<std::string>& types = registry.m_MetadataSubtitleTypes[trackId];
    types.insert(types.end(), track.m_SubtitleTypes.begin(), track.m_SubtitleTypes.end());
    registry.m_MetadataAudioChannels[trackId] = track.m_AudioChannels;
    registry.m_MetadataTrackTypes[trackId] = track.m_Kind;
}

std::vector<Error> RequiredMetadataRecord::ApplyToFile()
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    for (const auto& [name, digest] : m_SchemaDigests)
        registry.m_SchemaSHA1s.emplace(name, digest);
    if (m_HasContentId)
        registry.m_ContentId = m_ContentId;
    registry.m_MetadataVideoTrackCount += m_VideoTracks;
    registry.m_MetadataAudioTrackCount += m_AudioTracks;
    registry.m_MetadataSubtitleTrackCount += m_SubtitleTracks;
    if (m_Presentation) {
        // The checks of a file look up the entries of its own tracks: those
        // its track boxes name, and the highest track ID, which stands for
        // the file's track below.
        std::set<uint32_t> own = {registry.m_MaxTrackId};
        for (const Box* box : registry.m_TrackBoxes) {
            const Box* tkhd = box ? box->FirstChildOfType(TKHD) : nullptr;
            if (const TrackHeaderBox* header = dynamic_cast<const TrackHeaderBox*>(tkhd))
                own.insert(header->m_TrackId);
        }
        for (const uint32_t trackId : own)
            ApplyTrack(trackId);
    } else {
        for (const auto& track : m_Tracks)
            ApplyTrack(track.first);
        for (const auto& [kind, references] : m_ImageReferences) {
            std::vector<std::string>& list = registry.m_MetadataImageReferences[kind];
            list.insert(list.end(), references.begin(), references.end());
        }
        registry.m_RequiredImageSizes.insert(registry.m_RequiredImageSizes.end(), m_RequiredImageSizes.begin(),
                                             m_RequiredImageSizes.end());
        registry.m_OptionalImageSizes.insert(registry.m_OptionalImageSizes.end(), m_OptionalImageSizes.begin(),
                                             m_OptionalImageSizes.end());
    }
    // A media file of a package has one track: the metadata refers to it by
    // the highest track ID, whatever the document lists.
    if (m_Validated && registry.m_IsPackageMediaFile) {
        registry.m_MetadataTrackIds.clear();
        registry.m_MetadataTrackIds.push_back(registry.m_MaxTrackId);
    } else {
        registry.m_MetadataTrackIds.insert(registry.m_MetadataTrackIds.end(), m_TrackIds.begin(), m_TrackIds.end());
    }

    // The document's own findings are listed once, with the first file; the
    // checks against each file stand among them where the parse met them.
    const bool listOwn = !m_OwnFindingsListed;
    std::vector<Error> findings;
    size_t next = 0;
    for (const FileCheck& check : m_Checks) {
        for (; listOwn && next < check.m_Position && next < m_Findings.size(); ++next)
            findings.push_back(std::move(m_Findings[next]));
        RunCheck(check, findings);
    }
    if (listOwn) {
        findings.insert(findings.end(), std::make_move_iterator(m_Findings.begin() + ptrdiff_t(next)),
                        std::make_move_iterator(m_Findings.end()));
        m_Findings = std::vector<Error>();
        m_OwnFindingsListed = true;
    }
    return findings;
}

void RequiredMetadataRecord::RunCheck(const FileCheck& check, std::vector<Error>& findings) const
{
    switch (check.m_Kind) {
    case FileCheck::CODEC: {
        // A file without video names no sample entry: no rule of one applies.
        const uint32_t sampleEntry = FileProperties::GlobalFileProperties().m_VideoSampleEntryType;
        if (sampleEntry != 0)
            CheckCodec(check.m_Element, check.m_Holder, check.m_Text, sampleEntry, findings);
        break;
    }
    case FileCheck::MPEG_PROFILE:
        CheckMpegProfile(check, findings);
        break;
    case FileCheck::CHAPTER_PICTURE:
        CheckChapterPicture(check, findings);
        break;
    case FileCheck::MEDIA_PROFILE:
        CheckMediaProfile(findings);
        break;
    }
}

void RequiredMetadataRecord::CheckMpegProfile(const FileCheck& check, std::vector<Error>& findings) const
{
    const AVCDecoderConfigurationRecord* record = FileProperties::GlobalFileProperties().m_AvcConfigRecord;
    const avc_seq_parameter_set_data* sps = record ? record->FindSeqParamSet(-1) : nullptr;
    if (!sps)
        return;
    const bool profile = check.m_Element == "MPEGProfile";
    const int expected = profile ? sps->profile_idc : sps->level_idc;
    // A text that is no number names no profile or level, so it cannot be the
    // one the stream has.
    int32_t value = 0;
    if (ReadDecimal(check.m_Text, value) && value == expected)
        return;
    if (profile)
        findings.push_back(Error(XML_SOURCE, 32, SEVERITY_ERROR, 0, "MPEGProfile set to:'%s', profile_idc=%d",
                                 check.m_Text.c_str(), expected));
    else
        findings.push_back(Error(XML_SOURCE, 33, SEVERITY_ERROR, 0, "MPEGLevel set to:'%s', level_idc=%d",
                                 check.m_Text.c_str(), expected));
}

void RequiredMetadataRecord::CheckChapterPicture(const FileCheck& check, std::vector<Error>& findings) const
{
    double pictureWidth = 0;
    double pictureHeight = 0;
    if (!VideoPicture(pictureWidth, pictureHeight))
        return;
    // A picture without height bounds no aspect ratio.
    const double pictureAspect =
        pictureHeight != 0 ? pictureWidth / pictureHeight : std::numeric_limits<double>::infinity();
    const uint32_t width = check.m_Width;
    const uint32_t height = check.m_Height;
    const double aspect = height != 0 ? double(width) / height : 1.0;
    if (aspect > pictureAspect)
        findings.push_back(Error(XML_SOURCE, 25, SEVERITY_ERROR, 0,
                                 "Found image in chapter container with an aspect ratio greater than the active "
                                 "picture aspect ratio: (%u, %u)",
                                 width, height));
    if (width != 0 && width > pictureWidth)
        findings.push_back(Error(XML_SOURCE, 27, SEVERITY_ERROR, 0,
                                 "Found image width in chapter container greater than the video picture size %u > %u",
                                 width, uint32_t(pictureWidth)));
    if (width != 0 && width < pictureWidth / 8)
        findings.push_back(Error(XML_SOURCE, 27, SEVERITY_ERROR, 0,
                                 "Found image width in chapter container smaller than 1/8 video picture size %u < %u",
                                 width, uint32_t(pictureWidth / 8)));
}

void RequiredMetadataRecord::CheckMediaProfile(std::vector<Error>& findings) const
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    if (!(registry.m_FileKind & CONTAINER_FILE_KINDS))
        return;
    // The detail names the text the metadata's code came from: the
    // ProfileLevelIDC entry where there is one, which a DECEMediaProfile
    // left empty would not show.
    std::string named;
    if (MetadataProfileCode(m_DECEMediaProfile, m_ProfileLevelIDC, named) != FileProfileCode())
        findings.push_back(Error(XML_SOURCE, 7, SEVERITY_ERROR, 0,
                                 "Required metadata profile='%s', container profile='%s'", named.c_str(),
                                 registry.ProfileToString().c_str()));
}
