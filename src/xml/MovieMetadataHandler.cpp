/*
 * Collects what a package's movie metadata says of its tracks while the XML is parsed, then checks
 * it once the document has been read. Start and end tags set and clear flags for the elements that
 * are open, and each element's text is stored by those flags in the newest identifier or track
 * record. Identifiers of video and subtitle tracks are paired with their records as they close.
 * Validation must come after parsing: it works on the collected lists, adds to the shared error
 * list, derives the frame rate and description files for subtitles, and may hand the identifiers
 * to the caller.
 */
#include "xml/MovieMetadataHandler.h"

#include <xercesc/sax2/Attributes.hpp>

#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/OutputDirectory.h"
#include "core/SubtitleAnalyzerTrackMetadata.h"
#include "core/URIString.h"
#include "core/Utilities.h"
#include "package/PackagePath.h"
#include "xml/AttributeText.h"

namespace {

const uint32_t CMPF_SOURCE = fourCC('C', 'M', 'P', 'F');

// An identifier inside a track but outside any media element gets 0 instead of one of these, and
// Validate then leaves it unchecked.
constexpr uint32_t KIND_VIDEO = 1;
constexpr uint32_t KIND_AUDIO = 2;
constexpr uint32_t KIND_SUBTITLE = 3;

// Holds larger values at the 32-bit maximum instead of wrapping them: "4294967296" gives
// 4294967295, not 0.
uint32_t Number32(const std::string& text)
{
    const uint64_t value = MovieMetadataHandler::DecimalNumber(text);
    return value > UINT32_MAX ? UINT32_MAX : uint32_t(value);
}

}  // namespace

MovieMetadataHandler::MovieMetadataHandler(std::vector<Error>& errors)
    : m_ValidProfiles({"cfad", "cfhd", "cfsd", "cfxd", "scqd"}), m_Errors(errors)
{
}

MovieMetadataHandler::~MovieMetadataHandler()
{
    // After a successful Validate with a list to fill, the caller owns the identifiers, and
    // deleting them here would free them twice. The track records are never handed out, so they
    // are always deleted here. m_TrackMap only borrows pointers from both lists.
    if (!m_IdentifiersHandedOver) {
        for (TrackIdentifier* identifier : m_TrackIdentifiers)
            delete identifier;
    }
    for (TrackMetadata* track : m_TrackMetadata)
        delete track;
}

// Reads the leading digits and stops at the first other character, so "24 fps" gives 24, while an
// empty text or "-5" gives 0. It reports no error, so a caller cannot tell a written 0 from a text
// without digits.
uint64_t MovieMetadataHandler::DecimalNumber(const std::string& text)
{
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        const uint64_t digit = uint64_t(c - '0');
        // Tests before multiplying, since the product itself could wrap. With 1844674407370955161
        // read so far, a next digit of 5 just reaches the 64-bit maximum and is taken, while a 6
        // returns the maximum at once.
        if (value > (UINT64_MAX - digit) / 10)
            return UINT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

void MovieMetadataHandler::StartElement(const std::string& name, const xercesc::Attributes& attributes)
{
    // The new element is not yet the innermost one here, so this is the element that holds it; in
    // ElementText the same call gives the element whose text it is.
    const std::string& parent = Innermost();
    if (name == "MetadataMovie") {
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
            if (AttributeLocalName(attributes, i) == "PresentationID")
                m_PresentationID = CollapsedAttributeValue(attributes, i);
        }
    } else if (name == "ContentMetadata") {
        m_InContentMetadata = true;
    } else if (name == "TrackMetadata") {
        m_InTrackMetadata = true;
    } else if (name == "Track") {
        // Only a track in its proper place is counted and opens m_InTrack. A misplaced one is
        // reported, and identifiers in it are neither counted nor paired.
        if (m_InTrackMetadata) {
            ++m_TrackCount;
            m_InTrack = true;
        } else {
            m_Errors.push_back(Error(CMPF_SOURCE, 21, SEVERITY_ERROR, CurrentLine(),
                                     "'Track' tag not within 'TrackMetadata' tag"));
        }
    } else if (name == "TrackIdentifier") {
        TrackIdentifier* identifier = new TrackIdentifier;
        m_TrackIdentifiers.push_back(identifier);
        // The kind is fixed when the identifier opens, from the media element around it at that
        // moment. Should several flags be set, audio goes before subtitle and subtitle before
        // video.
        if (m_InTrack)
            identifier->m_TrackKind = m_InAudio ? KIND_AUDIO : m_InSubtitle ? KIND_SUBTITLE : m_InVideo ? KIND_VIDEO : 0;
        m_InTrackIdentifier = true;
    } else if (name == "Format") {
    } else if (parent == "Track") {
        if (name == "Audio" || name == "Subtitle" || name == "Video") {
            // Each media element directly in a track starts its own record, and later texts go to
            // the last record of the list. The record must therefore exist before any child of the
            // media element is read.
            m_TrackMetadata.push_back(new TrackMetadata);
            m_InAudio = m_InAudio || name == "Audio";
            m_InSubtitle = m_InSubtitle || name == "Subtitle";
            m_InVideo = m_InVideo || name == "Video";
        }
    } else if (parent == "Audio" || parent == "Subtitle" || parent == "Video") {
        // These flags send child texts to the right fields in TrackMetadataText. An Encoding
        // inside a Subtitle sets none, so its children are read as plain track texts.
        if (name == "Encoding" && (m_InAudio || m_InVideo))
            m_InEncoding = true;
        else if (name == "Picture" && m_InVideo)
            m_InPicture = true;
    } else if (parent == "Picture" && m_InPicture && name == "FrameRate" && !m_TrackMetadata.empty()) {
        // The multiplier is an attribute, so it can only be taken at the start tag. It is kept as
        // text, such as "1000/1001", and is split when the subtitle records are made.
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
            if (AttributeLocalName(attributes, i) == "multiplier")
                m_TrackMetadata.back()->m_FrameRateMultiplier = CollapsedAttributeValue(attributes, i);
        }
    }
}

void MovieMetadataHandler::EndElement(const std::string& name)
{
    if (name == "ContentMetadata") {
        m_InContentMetadata = false;
        // One of the two is enough. The error is recorded, but Validate's result does not depend
        // on it.
        if (m_ProfileLevelIDCs.empty() && m_DECEMediaProfile.empty())
            m_Errors.push_back(Error(CMPF_SOURCE, 22, SEVERITY_ERROR, CurrentLine(), nullptr));
    } else if (name == "TrackMetadata") {
        m_InTrackMetadata = false;
    } else if (name == "Track") {
        m_InTrack = false;
        // Both counts run over the whole document, not per track. If the first track has no
        // identifier, its end compares 1 with 0, and a second track with one identifier still
        // compares 2 with 1 and reports again.
        if (m_TrackCount != m_TrackIdentifierCount)
            m_Errors.push_back(Error(CMPF_SOURCE, 23, SEVERITY_ERROR, CurrentLine(), nullptr));
    } else if (name == "Audio") {
        m_InAudio = false;
    } else if (name == "Subtitle") {
        m_InSubtitle = false;
    } else if (name == "Video") {
        m_InVideo = false;
    } else if (name == "Encoding") {
        m_InEncoding = false;
    } else if (name == "Picture") {
        m_InPicture = false;
    } else if (name == "TrackIdentifier") {
        m_InTrackIdentifier = false;
        if (m_InTrack) {
            ++m_TrackIdentifierCount;
            TrackIdentifier* identifier = m_TrackIdentifiers.back();
            // Audio identifiers are counted but not paired, and CreateVideoDetailsRecords relies
            // on that: it takes every pair that is not video for a subtitle.
            if ((identifier->m_TrackKind == KIND_VIDEO || identifier->m_TrackKind == KIND_SUBTITLE) &&
                !m_TrackMetadata.empty())
                m_TrackMap.emplace_back(identifier, m_TrackMetadata.back());
        }
    }
}

void MovieMetadataHandler::TrackMetadataText(TrackMetadata& track, const std::string& element, const std::string& text)
{
    // The innermost context decides first and nothing falls through: a "Type" inside Encoding is
    // ignored, not stored as the track's type.
    if (m_InEncoding) {
        if (element == "Codec")
            track.m_Codec = text;
        else if (element == "CodecType")
            track.m_CodecType = text;
        else if (element == "BitrateMax")
            track.m_BitrateMax = DecimalNumber(text);
        else if (element == "SampleRate")
            track.m_SampleRate = Number32(text);
        else if (element == "SampleBitDepth")
            track.m_SampleBitDepth = Number32(text);
        else if (element == "MPEGProfile")
            track.m_MPEGProfile = Number32(text);
        else if (element == "MPEGLevel")
            track.m_MPEGLevel = Number32(text);
    } else if (m_InPicture) {
        if (element == "AspectRatio")
            track.m_AspectRatio = text;
        else if (element == "WidthPixels")
            track.m_WidthPixels = Number32(text);
        else if (element == "HeightPixels")
            track.m_HeightPixels = Number32(text);
        else if (element == "FrameRate")
            track.m_FrameRate = Number32(text);
        else if (element == "Progressive")
            track.m_Progressive = text == "true";
    } else if (element == "Description") {
        track.m_Description = text;
    } else if (element == "Type") {
        track.m_Type = text;
    } else if (element == "ColorType") {
        track.m_ColorType = text;
    } else if (element == "TrackReference") {
        track.m_TrackReference = Number32(text);
    } else if (element == "Language") {
        track.m_Language = text;
    } else if (element == "Channels") {
        track.m_Channels = Number32(text);
    } else if (element == "Format") {
        track.m_Format = text;
    }
}

void MovieMetadataHandler::ElementText(const std::string& text)
{
    const std::string& element = Innermost();
    // The order of these tests matters. An identifier usually sits inside a media element, so its
    // texts must be claimed before the track branch sees them.
    if (m_InContentMetadata) {
        if (element == "ProfileLevelIDC")
            split(text, ',', m_ProfileLevelIDCs);
        else if (element == "DECEMediaProfile")
            m_DECEMediaProfile = text;
        else if (element == "ContentID")
            m_ContentID = text;
    } else if (m_InTrackIdentifier) {
        if (m_TrackIdentifiers.empty())
            return;
        TrackIdentifier& identifier = *m_TrackIdentifiers.back();
        if (element == "Namespace") {
            identifier.m_Namespace = text;
            // The line is kept with the text because the checks run after parsing, when the
            // parser's position no longer points at the element.
            identifier.m_NamespaceLine = TextLine();
        } else if (element == "Identifier") {
            identifier.m_Identifier = text;
            identifier.m_IdentifierLine = TextLine();
        } else if (element == "Location") {
            identifier.m_Location = text;
            identifier.m_LocationLine = TextLine();
        }
    } else if (m_InTrackMetadata && m_InTrack && (m_InAudio || m_InSubtitle || m_InVideo)) {
        if (!m_TrackMetadata.empty())
            TrackMetadataText(*m_TrackMetadata.back(), element, text);
    } else if (element == "TrackReference") {
        // A reference inside a track before any media element has no record to go to.
        if (!m_InTrack)
            m_TrackReferences.push_back(text);
        else if (!m_TrackMetadata.empty())
            m_TrackMetadata.back()->m_TrackReference = Number32(text);
    }
}

// Compares the namespace exactly and independently of the rest, so one identifier can give two
// errors. Of the location and identifier checks only the first that fails is reported.
bool MovieMetadataHandler::CheckTrackIdentifier(TrackIdentifier& identifier)
{
    bool result = true;
    const std::string& prefix = ConfigOptions::GlobalConfigOptions().m_UriPrefix;
    if (identifier.m_Namespace != prefix) {
        m_Errors.push_back(Error(CMPF_SOURCE, 24, SEVERITY_ERROR, identifier.m_NamespaceLine,
                                 "Expected 'NameSpace' of '%s', found: '%s'", prefix.c_str(),
                                 identifier.m_Namespace.c_str()));
        result = false;
    }
    if (identifier.m_Location.empty()) {
        m_Errors.push_back(Error(CMPF_SOURCE, 24, SEVERITY_ERROR, identifier.m_LocationLine,
                                 "'TrackIdentifier' 'Location' tag is not specified"));
        result = false;
    } else if (identifier.m_Identifier.empty()) {
        m_Errors.push_back(Error(CMPF_SOURCE, 24, SEVERITY_ERROR, identifier.m_IdentifierLine,
                                 "'TrackIdentifier' 'Identifier' tag is not specified"));
        // The location is searched as it was written while the identifier is percent-encoded
        // first, so the location must hold the encoded form somewhere in it.
        result = false;
    } else if (identifier.m_Location.find(URIString::PercentEncode(identifier.m_Identifier)) == std::string::npos) {
        m_Errors.push_back(Error(CMPF_SOURCE, 25, SEVERITY_ERROR, identifier.m_IdentifierLine, nullptr));
        result = false;
    }
    return result;
}

// Only a wrong root element or a failed identifier check makes the result false. The mismatches of
// IDs, profiles and counts are added to the error list and leave it true, so a caller that needs
// those must look at the list.
bool MovieMetadataHandler::Validate(std::vector<TrackIdentifier*>* identifiers, const std::string& contentId,
                                    const std::string& sourceCmpid)
{
    bool result = true;
    if (m_RootElement != "MetadataMovie") {
        m_Errors.push_back(Error(CMPF_SOURCE, 19, SEVERITY_ERROR, 0, "Root element found: %s", m_RootElement.c_str()));
        result = false;
    }
    if (contentId != m_PresentationID)
        m_Errors.push_back(Error(CMPF_SOURCE, 28, SEVERITY_ERROR, 0,
                                 "'PresentationID' does not match TOC PresentationRef 'ContentID'"));
    for (const std::string& reference : m_TrackReferences) {
        if (reference != sourceCmpid)
            m_Errors.push_back(Error(CMPF_SOURCE, 28, SEVERITY_ERROR, 0,
                                     "'TrackReference' CMPID does not match TOC 'Source' CMPID"));
    }
    for (TrackIdentifier* identifier : m_TrackIdentifiers) {
        if (identifier->m_TrackKind != 0 && !CheckTrackIdentifier(*identifier))
            result = false;
    }
    for (const std::string& profile : m_ProfileLevelIDCs) {
        bool valid = false;
        // The comparison is exact, case included, so "CFHD" is reported although "cfhd" is listed.
        for (const std::string& candidate : m_ValidProfiles)
            valid = valid || profile == candidate;
        if (!valid)
            m_Errors.push_back(Error(CMPF_SOURCE, 29, SEVERITY_ERROR, 0, "invalid 4CC is: '%s'", profile.c_str()));
    }
    // Checked only when profiles are given. The records counted are those of all media elements,
    // audio and subtitle as well as video.
    if (!m_ProfileLevelIDCs.empty() && m_ProfileLevelIDCs.size() != m_TrackMetadata.size())
        m_Errors.push_back(Error(CMPF_SOURCE, 30, SEVERITY_ERROR, 0, "# profiles = %u, # tracks = %u",
                                 unsigned(m_ProfileLevelIDCs.size()), unsigned(m_TrackMetadata.size())));
    // Runs whatever the result so far, and before the handover, so the identifiers reach the
    // caller with their description file names set.
    CreateVideoDetailsRecords();
    if (result && identifiers) {
        *identifiers = m_TrackIdentifiers;
        // Set only when the list was really handed over. On failure, or with a null `identifiers`,
        // the destructor still deletes them.
        m_IdentifiersHandedOver = true;
    }
    return result;
}

// Works in two passes over the pairs: the first settles the rate and the file names, the second
// makes the records. A subtitle track that comes before the video track thus still gets the
// video's rate.
void MovieMetadataHandler::CreateVideoDetailsRecords()
{
    // The description file goes beside the extracted subtitle file, whose
    // package path the location is (the same name the file is looked up
    // and extracted by). Only a location that stays inside the data
    // directory, in a folder that was extracted, gets one: the container
    // analysis that writes it cannot do without the folder.
    const std::string outputDirectory = ConfigOptions::GlobalConfigOptions().OutputDirectory();
    // These values stand when no video track gives a multiplier.
    uint64_t numerator = 12000;
    uint64_t unitsPerTick = 1000;
    // Document order: the last video track with a multiplier sets the rate.
    for (const auto& [identifier, track] : m_TrackMap) {
        if (identifier->m_TrackKind == KIND_VIDEO) {
            std::vector<std::string> pieces;
            split(track->m_FrameRateMultiplier, '/', pieces);
            if (!pieces.empty()) {
                const uint64_t multiplier = DecimalNumber(pieces[0]);
                const uint64_t rate = track->m_FrameRate;
                // With "1000/1001" and a frame rate of 24, the numerator becomes 24000 over 1001
                // units, about 23.976 frames a second. The rate is tested for 0 before it divides,
                // and a product too large for 64 bits is held at the maximum.
                numerator = rate != 0 && multiplier > UINT64_MAX / rate ? UINT64_MAX : multiplier * rate;
                // A multiplier without a divisor divides by one.
                unitsPerTick = pieces.size() > 1 ? DecimalNumber(pieces[1]) : 1;
            }
            continue;
        }
        // Drops the first character, so "/subs/en.mp4" becomes "subs/en.mp4". The empty case is
        // handled apart because substr(1) throws on an empty string.
        const std::string location = identifier->m_Location.empty() ? std::string() : identifier->m_Location.substr(1);
        if (!IsSafePackagePath(location)) {
            if (!location.empty())
                m_Errors.push_back(Error(CMPF_SOURCE, 24, SEVERITY_ERROR, identifier->m_LocationLine,
                                         "'TrackIdentifier' 'Location' is not a path inside the package: %s",
                                         identifier->m_Location.c_str()));
            continue;
        }
        const size_t slash = location.rfind('/');
        // For "subs/en.mp4" this is the "subs" folder in the output directory; without a slash it
        // is the output directory itself.
        const std::string folder = outputDirectory + (slash == std::string::npos ? "" : "/" + location.substr(0, slash));
        // The folder the run made, wherever its path leads by now.
        if (!OutputDirectory::Find(folder))
            continue;
        const size_t dot = location.rfind('.');
        // A dot counts as the start of an extension only after the last slash. "subs/en.mp4" gives
        // "subs/en-stmd.xml", while "v1.0/en" keeps its whole path and gives "v1.0/en-stmd.xml".
        const bool dotInName = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        identifier->m_VideoDetailsFile = outputDirectory + "/" + (dotInName ? location.substr(0, dot) : location) + "-stmd.xml";
    }
    const auto clamp = [](uint64_t value) { return value > UINT32_MAX ? UINT32_MAX : uint32_t(value); };
    FileProperties& registry = FileProperties::GlobalFileProperties();
    for (const auto& [identifier, track] : m_TrackMap) {
        // An empty file name marks a subtitle that the first pass skipped, for its location or for
        // its folder.
        if (identifier->m_TrackKind != KIND_SUBTITLE || identifier->m_VideoDetailsFile.empty())
            continue;
        SubtitleAnalyzerTrackMetadata* record = new SubtitleAnalyzerTrackMetadata;
        // The record goes to the global registry; this handler keeps no pointer to it and does not
        // delete it. Each call of Validate adds records anew.
        registry.m_PackageSubtitleDescriptions.push_back(record);
        record->m_FileName = identifier->m_VideoDetailsFile;
        record->m_IsText = track->m_Format == "Text";
        record->m_TrackReference = track->m_TrackReference;
        record->m_TickRate = clamp(numerator);
        // The frame rate as the subtitle checks read it, numerator over
        // denominator; the video track's analysis puts the stream's own in
        // its place when the stream gives one.
        record->m_VideoTimescale = clamp(numerator);
        record->m_VideoNumUnitsInTick = clamp(unitsPerTick);
        record->m_DocumentDuration = 2147483647;
    }
}
