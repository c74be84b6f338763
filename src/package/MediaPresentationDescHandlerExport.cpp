// The export of an MPD's Periods, AdaptationSets and media files into
// FileProperties for the MPD analyzer, at the end of the MPD element.
//
// The media files keep the names the MPD gives them: the user's presentation
// is never changed. The extension by which the container analysis classifies
// a file goes into its record instead (MPDTrackMetadata::m_TrackFileExtension).

#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "package/MPDMetadata.h"
#include "package/MediaPresentationDescHandler.h"

namespace {

const uint32_t XML_SOURCE = fourCC('X', 'M', 'L', ' ');
const uint32_t STRE_SOURCE = fourCC('S', 'T', 'R', 'E');

// A reference that does not depend on its base: one from a root ("/x",
// "//host/x") or with a scheme or drive before its first "/" ("http:",
// "c:"). The MPD analyzer reports such names as leading outside the MPD's
// directory.
bool IsAbsoluteReference(const std::string& reference)
{
    if (!reference.empty() && (reference[0] == '/' || reference[0] == '\\'))
        return true;
    const size_t colon = reference.find(':');
    return colon != std::string::npos && colon < reference.find('/');
}

// A relative path with its "." steps dropped and each ".." taking away the
// step before it; a ".." with nothing before it to take away is kept, so a
// name that climbs out of the MPD's directory still says so.
std::string RemoveDotSegments(const std::string& path)
{
    // A path of no such step, as every name of a template below the MPD
    // is, stays as it is.
    if (!HasPathName(path, ".") && !HasPathName(path, ".."))
        return path;
    std::vector<std::string> pieces;
    split(path, '/', pieces);
    std::vector<std::string> steps;
    for (const std::string& step : pieces) {
        if (step == "..") {
            if (!steps.empty() && steps.back() != "..")
                steps.pop_back();
            else
                steps.push_back(step);
        } else if (step != ".") {
            steps.push_back(step);
        }
    }
    // A path that ends in "/", "." or ".." names a directory.
    const bool directory = (!path.empty() && path.back() == '/') ||
                           (!pieces.empty() && (pieces.back() == "." || pieces.back() == ".."));
    std::string resolved;
    for (size_t i = 0; i < steps.size(); ++i)
        resolved += (i == 0 ? "" : "/") + steps[i];
    if (directory && !resolved.empty())
        resolved += "/";
    return resolved;
}

// `reference` resolved against `base` as a relative URL is against the URL
// of its document: the base up to its last "/" followed by the reference.
// An absolute reference stands alone; an empty one is the base itself.
std::string ResolveReference(const std::string& base, const std::string& reference)
{
    if (reference.empty())
        return base;
    if (IsAbsoluteReference(reference))
        return reference;
    const std::string merged = base.substr(0, base.rfind('/') + 1) + reference;
    return IsAbsoluteReference(base) ? merged : RemoveDotSegments(merged);
}

}  // namespace

void MediaPresentationDescHandler::AddMetadataInfo()
{
    if (!m_MPDRoot)
        return;
    // Once its records are made, an element is read no more: each is given
    // up then, so that the model and the records of a document of many
    // Representations are not held together.
    for (Period*& period : m_MPDRoot->m_Periods) {
        m_CurrentPeriod = period;
        AddPeriodInfo();
        for (AdaptationSet*& set : period->m_AdaptationSets) {
            m_CurrentAdaptationSet = set;
            AddAdaptationSetInfo();
            for (Representation*& representation : set->m_Representations) {
                m_CurrentRepresentation = representation;
                if (!representation->m_Cut)
                    AddRepresentationInfo();
                if (!m_KeepModel) {
                    delete representation;
                    representation = nullptr;
                }
            }
            if (!m_KeepModel) {
                delete set;
                set = nullptr;
            }
        }
        if (!m_KeepModel) {
            delete period;
            period = nullptr;
        }
    }
    m_CurrentPeriod = nullptr;
    m_CurrentAdaptationSet = nullptr;
    m_CurrentRepresentation = nullptr;
    if (!m_KeepModel) {
        m_MPDRoot->m_Periods.clear();
        m_ModelBytes = 0;
        // The BaseURLs read were those of the elements given up.
        m_BaseURLsRead.clear();
    }
}

void MediaPresentationDescHandler::AddPeriodInfo()
{
    MPDPeriodMetadata* record = new MPDPeriodMetadata;
    record->m_Id = m_CurrentPeriod->m_Id;
    record->m_Duration = m_CurrentPeriod->m_Duration;
    m_CurrentPeriodMetadata = record;
    FileProperties::GlobalFileProperties().m_MPDPeriods.push_back(record);
}

void MediaPresentationDescHandler::AddAdaptationSetInfo()
{
    MPDAdaptationSetMetadata* record = new MPDAdaptationSetMetadata;
    record->m_Id = m_CurrentAdaptationSet->m_Id;
    record->m_PeriodId = m_CurrentPeriodMetadata->m_Id;
    m_CurrentAdaptationSetMetadata = record;
    m_CurrentPeriodMetadata->m_AdaptationSets.push_back(record);
    if (m_CurrentAdaptationSet->m_GroupSet)
        FileProperties::GlobalFileProperties().m_AdaptationSetGroups[m_CurrentAdaptationSet->m_Id] =
            m_CurrentAdaptationSet->m_Group;
}

bool MediaPresentationDescHandler::SegmentsListed() const
{
    // Only the Period's segment information is always its own: the
    // AdaptationSet's and the Representation's may be taken from above.
    const struct {
        const BaseElement* m_Element;
        bool m_OwnInformation;
    } levels[] = {
        {m_CurrentRepresentation, m_CurrentRepresentation && m_CurrentRepresentation->m_HasOwnSegmentInformation},
        {m_CurrentAdaptationSet, m_CurrentAdaptationSet && m_CurrentAdaptationSet->m_HasOwnSegmentInformation},
        {m_CurrentPeriod, m_CurrentPeriod && m_CurrentPeriod->m_SegmentInformation},
    };
    for (const auto& level : levels) {
        if (!level.m_Element || level.m_OwnInformation)
            return false;
        if (level.m_Element->m_HasSegmentList)
            return true;
    }
    return false;
}

bool MediaPresentationDescHandler::SegmentsTemplated() const
{
    // A template taken from above does not name the segments that a list
    // below it gives: the lowest level that gives segment information holds.
    const Representation* representation = m_CurrentRepresentation;
    return representation && representation->m_IsSegmentTemplate && representation->m_SegmentInformation &&
           !SegmentsListed();
}

std::string MediaPresentationDescHandler::RepresentationBaseURL() const
{
    // A level that is not modelled (an element out of its place) adds nothing.
    std::string base;
    const std::string* const levels[] = {
        m_MPDRoot ? &m_MPDRoot->m_BaseURL : nullptr,
        m_CurrentPeriod ? &m_CurrentPeriod->m_BaseURL : nullptr,
        m_CurrentAdaptationSet ? &m_CurrentAdaptationSet->m_BaseURL : nullptr,
        m_CurrentRepresentation ? &m_CurrentRepresentation->m_BaseURL : nullptr,
    };
    for (const std::string* level : levels) {
        if (level)
            base = ResolveReference(base, *level);
    }
    return base;
}

const char* MediaPresentationDescHandler::UnnamedSegmentsReason() const
{
    const Representation& representation = *m_CurrentRepresentation;
    const SegmentInformation* information = representation.m_SegmentInformation;
    if (SegmentsTemplated())
        return nullptr;
    // A Representation that a BaseURL gives a file is that one file.
    const std::string base = RepresentationBaseURL();
    if (!base.empty() && base.back() != '/')
        return nullptr;
    // Segments that a list names, or that nothing names, are not followed,
    // nor a SegmentBase file that no BaseURL names: no file is looked for
    // under a name the MPD does not give.
    if (SegmentsListed())
        return "a SegmentList gives them, which is not followed";
    if (!information)
        return "no SegmentBase, SegmentTemplate or SegmentList gives them, nor a BaseURL that names a file";
    if (representation.m_Id.empty())
        return nullptr;
    return "a SegmentBase gives them, and no BaseURL names their file";
}

void MediaPresentationDescHandler::AddRepresentationInfo()
{
    const Representation& representation = *m_CurrentRepresentation;
    const std::string ext = TrackTypeExtension(representation.m_TrackType);
    int32_t count = ComputeNumberOfMediaSegmentsForRepresentation();
    if (count < 1)
        return;
    if (m_ExportedFiles + uint64_t(count) > MAX_MEDIA_FILES) {
        if (!m_ExportCapReported)
            Raise(Error(STRE_SOURCE, 39, SEVERITY_ERROR, 0,
                        "the MPD describes more than %u media files; Representation@id='%s' and the "
                        "Representations after it are verified in part or not at all",
                        MAX_MEDIA_FILES, representation.m_Id.c_str()));
        m_ExportCapReported = true;
        count = int32_t(MAX_MEDIA_FILES - m_ExportedFiles);
        if (count < 1)
            return;
    }

    if (const char* reason = UnnamedSegmentsReason()) {
        Raise(Error(STRE_SOURCE, 39, SEVERITY_WARNING, 0,
                    "Representation@id='%s': its segments are not verified: %s",
                    representation.m_Id.c_str(), reason));
        return;
    }

    const SegmentInformation* information = representation.m_SegmentInformation;
    const bool isTemplate = SegmentsTemplated();
    // The CSF templates are checked when the MPD declares a CSF profile; a
    // template that fails its check is reported, and its files are still
    // found: a media segment is never verified without the initialization
    // segment the MPD names for it.
    const bool checked = m_LiveProfileDeclared && m_CsfProfileType != CSF_NO_PROFILE;
    const CsfLiveProfileType mediaCheck = checked ? m_CsfProfileType : CSF_NO_PROFILE;
    const CsfLiveProfileType initCheck = checked ? CSF_VOD : CSF_NO_PROFILE;
    // Segment URLs are resolved against the Representation's BaseURL.
    const std::string base = RepresentationBaseURL();

    for (int32_t i = 1; i <= count; ++i) {
        std::string media;
        std::string init;
        if (isTemplate) {
            media = ConstructTemplateBasedSegmentURL(information->m_MediaTemplate, uint32_t(i), mediaCheck);
            if (media.empty())
                return;  // the template is malformed for every segment alike
            media = ResolveReference(base, media);
            if (!information->m_InitializationTemplate.empty()) {
                init = ConstructTemplateBasedSegmentURL(information->m_InitializationTemplate, uint32_t(i), initCheck);
                if (init.empty())
                    return;
                init = ResolveReference(base, init);
            }
        } else if (!base.empty() && base.back() != '/') {
            // A SegmentBase Representation is one file, the one its BaseURL names.
            media = base;
        }
        if (media.empty()) {
            const unsigned long long line = Line();
            Raise(Error(XML_SOURCE, 36, SEVERITY_ERROR, line, "no ID attribute found line: %llu", line));
            return;
        }
        MPDTrackMetadata* record = new MPDTrackMetadata;
        record->m_FileName = media;
        record->m_InitSegmentName = init;
        record->m_SampleEntryType = representation.m_SampleEntryType;
        record->m_TrackType = representation.m_TrackType;
        record->m_Width = representation.m_CommonAttributes.m_Width;
        record->m_Height = representation.m_CommonAttributes.m_Height;
        record->m_KID = representation.m_DefaultKID;
        record->m_StartWithSAP = representation.m_CommonAttributes.m_StartWithSAP;
        record->m_AdaptationSetId = m_CurrentAdaptationSet->m_Id;
        record->m_PeriodId = m_CurrentPeriod->m_Id;
        record->m_PeriodPosition = m_CurrentPeriod->m_Position;
        record->m_PeriodIdGiven = m_CurrentPeriod->m_IdGiven;
        record->m_TrackFileExtension = ext;
        record->m_RepresentationId = representation.m_Id;
        record->m_SegmentIndex = uint32_t(i);
        record->m_MPDStartTime = ComputeSegmentMediaTime(uint32_t(i));
        if (information && information->m_Timescale)
            record->m_MPDTimescale = information->m_Timescale;
        m_CurrentAdaptationSetMetadata->m_Tracks.push_back(record);
        ++m_ExportedFiles;
    }
}
