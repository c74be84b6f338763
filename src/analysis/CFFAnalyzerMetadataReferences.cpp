// What the required metadata says about the tracks, compared with the
// container's tracks: references to tracks that exist, their media types,
// the expectations of a presentation description, the track counts, and the
// English text and forced subtitle rules.

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/CFFAnalyzer.h"
#include "boxes/HandlerReferenceBox.h"
#include "boxes/TrackBox.h"
#include "boxes/TrackHeaderBox.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"

namespace {

// A finding is named by its source and its number together, as the report's summaries print them.
// A number can therefore appear under two sources: 36 with FILE is a reference to a missing track,
// and 36 with STRE is a key that differs within an adaptation set.
const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');
const uint32_t STRE_SOURCE = fourCC('S', 'T', 'R', 'E');
const uint32_t SUBT_SOURCE = fourCC('S', 'U', 'B', 'T');

// Handler types are lower case and finding sources upper case, so SUBT and SUBT_SOURCE are
// different values and cannot stand in for each other.
const uint32_t VIDE = fourCC('v', 'i', 'd', 'e');
const uint32_t SOUN = fourCC('s', 'o', 'u', 'n');
const uint32_t SUBT = fourCC('s', 'u', 'b', 't');

// The media type the metadata must give a track of each handler type.
struct MediaType {
    uint32_t m_HandlerType;
    const char* m_HandlerText;
    const char* m_MediaType;
};

// A track whose handler type has no row here gets no media type check.
constexpr MediaType MEDIA_TYPES[] = {
    {SOUN, "soun", "Audio"},
    {VIDE, "vide", "Video"},
    {SUBT, "subt", "Subtitle"},
};

// The Content Protection Descriptor an encrypted track's presentation
// description must hold.
const char* const CONTENT_PROTECTION_FORM =
    "<ContentProtection schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\" value=\"cenc\" "
    "cenc:default_KID=\"<KID>\"/>";

// Gives null when the track has no 'tkhd' child or the box is of another class, so callers test
// the result before reading a track ID or size from it.
const TrackHeaderBox* TrackHeaderOf(const Box* track)
{
    return dynamic_cast<const TrackHeaderBox*>(track->FirstChildOfType(fourCC('t', 'k', 'h', 'd')));
}

// Looks a key up without inserting it, as operator[] would. Null means no entry, which callers can
// tell apart from a stored false or empty value. The pointer leads into the map and holds only
// while the entry stays there.
template <class Value>
const Value* FindIn(const std::map<uint32_t, Value>& map, uint32_t key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// Takes the null that FindIn gives for a track without an entry: such a track has no types. The
// match is exact, case included.
bool HasType(const std::vector<std::string>* types, const char* type)
{
    return types && std::find(types->begin(), types->end(), type) != types->end();
}

// Works on its own copy, so the caller's text keeps its blanks. Only the space character goes: "ab
// cd 01" becomes "abcd01", while a tab would stay.
std::string WithoutBlanks(std::string text)
{
    // std::remove moves the kept characters forward and returns their new end; erase then cuts off
    // the leftover tail.
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

}  // namespace

void CFFAnalyzer::ValidateHdlrNameForSubtitles()
{
    std::vector<Box*> tracks;
    FileProperties::GlobalFileProperties().GetTracksByType(SUBT, tracks);
    for (Box* track : tracks)
        if (HandlerReferenceBox* hdlr = dynamic_cast<HandlerReferenceBox*>(track->FirstBoxInPath("mdia.hdlr")))
            hdlr->ValidateSubtitleName();
}

void CFFAnalyzer::ValidateMetadataTrackReferences()
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const bool streaming = registry.HasCompatibleBrand(FileProperties::STREAMING_BRAND);
    for (const uint32_t trackId : registry.m_MetadataTrackIds) {
        // An ID with no track box ends the checks for that reference, since those below read the
        // track itself.
        const TrackBox* track = dynamic_cast<const TrackBox*>(registry.TrackBoxById(trackId));
        if (!track) {
            AddError(Error(FILE_SOURCE, 36, SEVERITY_ERROR, 0, "TrackReference in metadata: %u", trackId));
            continue;
        }
        if (const std::string* declared = FindIn(registry.m_MetadataTrackTypes, trackId)) {
            // At most one row matches the handler type. A "soun" track declared "Video" meets the
            // first row, differs from "Audio" and gives finding 50; a track with no declared type
            // is not reported.
            for (const MediaType& type : MEDIA_TYPES)
                if (track->m_HandlerType == type.m_HandlerType && *declared != type.m_MediaType)
                    AddError(Error(FILE_SOURCE, 50, SEVERITY_ERROR, 0,
                                   "Track %u has handler_type= \"%s\", found media_type = \"%s\" in metadata", trackId,
                                   type.m_HandlerText, declared->c_str()));
        }
        if (streaming)
            ValidateStreamingTrack(trackId, *track);
    }

    // The kind is a set of bits, so the counts are compared whenever this bit is set, whatever
    // others are.
    if (!(registry.m_FileKind & FILE_KIND_UVU))
        return;
    // Each m_Detail is used as a format string and must hold exactly two %u: the declared count,
    // then the number of tracks found.
    const struct {
        uint32_t m_HandlerType;
        uint32_t m_Declared;
        const char* m_Detail;
    } counts[] = {
        {VIDE, registry.m_MetadataVideoTrackCount,
         "<TrackMetadata><Track><Video> references in metadata=%u, number of container videotracks = %u"},
        {SOUN, registry.m_MetadataAudioTrackCount,
         "<TrackMetadata><Track><Audio> references in metadata=%u, number of container audio tracks = %u"},
        {SUBT, registry.m_MetadataSubtitleTrackCount,
         "<TrackMetadata><Track><Subtitle> references in metadata=%u, number of container subtitle tracks = %u"},
    };
    for (const auto& count : counts) {
        std::vector<Box*> tracks;
        registry.GetTracksByType(count.m_HandlerType, tracks);
        // A difference either way is reported; none declared and none found agree.
        if (tracks.size() != count.m_Declared)
            AddError(Error(FILE_SOURCE, 42, SEVERITY_ERROR, 0, count.m_Detail, count.m_Declared, unsigned(tracks.size())));
    }
}

void CFFAnalyzer::ValidateStreamingTrack(uint32_t trackId, const TrackBox& track)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    if (const TrackHeaderBox* tkhd = TrackHeaderOf(&track)) {
        // The header holds sizes as 16.16 fixed point: 83886080 / 65536.0 gives 1280. The fraction
        // is kept, so 1280.5 does not match an expected 1280.
        const float width = float(tkhd->m_Width / 65536.0);
        const float height = float(tkhd->m_Height / 65536.0);
        const uint32_t* expectedWidth = FindIn(registry.m_ExpectedTrackWidths, trackId);
        const uint32_t* expectedHeight = FindIn(registry.m_ExpectedTrackHeights, trackId);
        if (expectedWidth && width != float(*expectedWidth))
            AddError(Error(STRE_SOURCE, 23, SEVERITY_ERROR, 0, "Track %u has width=%f, found width=%u in metadata", trackId,
                           double(width), *expectedWidth));
        if (expectedHeight && height != float(*expectedHeight))
            AddError(Error(STRE_SOURCE, 23, SEVERITY_ERROR, 0, "Track %u has height= %f, found height = %u in metadata",
                           trackId, double(height), *expectedHeight));
    }

    // Stays null for an unencrypted track and for types other than audio and video, and the key
    // checks below are then skipped. The key is the one the registry holds for the media type, not
    // one looked up by track ID.
    const std::string* keyId = nullptr;
    if (track.m_HandlerType == SOUN && registry.m_AudioTrackEncrypted)
        keyId = &registry.m_AudioKID;
    else if (track.m_HandlerType == VIDE && registry.m_VideoTrackEncrypted)
        keyId = &registry.m_VideoKID;
    if (!keyId)
        return;

    // A missing entry and an empty one are treated alike: there is no key to compare, so only the
    // missing descriptor is reported.
    const auto expected = registry.m_ExpectedTrackKIDs.find(trackId);
    if (expected == registry.m_ExpectedTrackKIDs.end() || expected->second.empty()) {
        AddError(Error(STRE_SOURCE, 32, SEVERITY_ERROR, 0,
                       "track=%u: expecting MPD to contain Content Protection Descriptor with form '%s'", trackId,
                       CONTENT_PROTECTION_FORM));
    } else {
        // The track's key ID is compared without its blanks on a copy: the
        // adaptation set's is compared with it as stored below.
        const std::string compared = ToLowerAscii(WithoutBlanks(*keyId));
        // Lower-cased in place, so the registry keeps the changed text. With the track's blanks
        // removed and its case lowered, "AB CD" matches "abcd".
        expected->second = ToLowerAscii(expected->second);
        if (compared != expected->second)
            AddError(Error(STRE_SOURCE, 33, SEVERITY_ERROR, 0, "track=%u KID='%s', MPD KID='%s'", trackId, compared.c_str(),
                           expected->second.c_str()));
    }
    // A later segment of the presentation that names this file is held to
    // the key the AdaptationSet has where it stands.
    registry.m_KIDHeldToAdaptationSet = *keyId;
    // Both keys are compared as stored, case and blanks included. An empty adaptation set key
    // means there is nothing to hold this track to.
    if (!registry.m_AdaptationSetKID.empty() && registry.m_AdaptationSetKID != *keyId)
        AddError(AdaptationSetKeyFinding(std::string(), trackId, *keyId, registry.m_AdaptationSetKID));
}

// The place is put directly before "track=", so a caller with none passes an empty string and one
// with a place must include its own separator.
Error CFFAnalyzer::AdaptationSetKeyFinding(const std::string& place, uint32_t trackId, const std::string& key,
                                           const std::string& last)
{
    return Error(STRE_SOURCE, 36, SEVERITY_ERROR, 0,
                 "%strack=%u [tenc].default_KID='%s', last found [tenc].default_KID in same Adaptation Set='%s'",
                 place.c_str(), trackId, key.c_str(), last.c_str());
}

void CFFAnalyzer::ValidateMetadataSubtitleReferences()
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    std::vector<Box*> tracks;
    registry.GetTracksByType(SUBT, tracks);

    // One English text track is enough; without one, every English image
    // track of a main kind is reported.
    std::vector<uint32_t> englishImageTracks;
    bool englishText = false;
    for (const Box* track : tracks) {
        const TrackHeaderBox* tkhd = TrackHeaderOf(track);
        if (!tkhd)
            continue;
        const std::string* language = FindIn(registry.m_MetadataTrackLanguages, tkhd->m_TrackId);
        if (!language)
            continue;
        // Reduces a tag to its two-letter language: "en-US" has '-' at index 2 and gives "en".
        // "eng" is kept whole and so does not count as English.
        const std::string primary = language->size() > 2 && (*language)[2] == '-' ? language->substr(0, 2) : *language;
        if (primary != "en")
            continue;
        const std::string* format = FindIn(registry.m_MetadataSubtitleFormats, tkhd->m_TrackId);
        if (format && *format == "Text") {
            englishText = true;
            // Stopping early loses nothing, because the tracks collected so far are reported only
            // when no English text was found.
            break;
        }
        const std::vector<std::string>* types = FindIn(registry.m_MetadataSubtitleTypes, tkhd->m_TrackId);
        // An English track whose types are none of these three, such as one that is only "forced",
        // is not collected.
        if (HasType(types, "normal") || HasType(types, "SDH") || HasType(types, "large"))
            englishImageTracks.push_back(tkhd->m_TrackId);
    }
    if (!englishText) {
        for (const uint32_t trackId : englishImageTracks) {
            // A track without a stored format can also have been collected, so the lookup may give
            // null and the message then shows an empty format.
            const std::string* format = FindIn(registry.m_MetadataSubtitleFormats, trackId);
            AddError(Error(FILE_SOURCE, 41, SEVERITY_ERROR, 0, "track %u is an \"English\" language subtitle track Format=\"%s\"",
                           trackId, format ? format->c_str() : ""));
        }
    }

    if (!m_Options->m_AnalyzeSubtitles)
        return;
    // Unlike the check above, this one covers subtitle tracks of every language.
    for (const Box* track : tracks) {
        const TrackHeaderBox* tkhd = TrackHeaderOf(track);
        if (!tkhd)
            continue;
        // A missing flag counts as no forced elements, just as missing types count as not
        // "forced". Either side alone gives finding 96: a document with forced elements whose
        // metadata lists only "normal" is reported, and so is the reverse.
        const bool* documentFlag = FindIn(registry.m_SubtitleForcedFlags, tkhd->m_TrackId);
        const bool documentsForced = documentFlag && *documentFlag;
        const bool metadataForced = HasType(FindIn(registry.m_MetadataSubtitleTypes, tkhd->m_TrackId), "forced");
        if (documentsForced != metadataForced)
            AddError(Error(SUBT_SOURCE, 96, SEVERITY_ERROR, 0,
                           "track %u metadata 'forced' type %s found, subtitle doc %s forced element(s)", tkhd->m_TrackId,
                           metadataForced ? "" : "not", documentsForced ? "has" : "does not have"));
    }
}
