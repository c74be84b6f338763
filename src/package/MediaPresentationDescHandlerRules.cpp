// The structure rules of an MPD: the MPD element after the parse (and its id
// as its start tag is read), each AdaptationSet and each Representation as it
// ends.

#include "package/MediaPresentationDescHandler.h"

#include <algorithm>
#include <iterator>

#include "core/URIString.h"
#include "core/Utilities.h"

namespace {

// Marks the finding on the root element's name; the other findings raised in this file carry
// STRE_SOURCE.
const uint32_t XML_SOURCE = fourCC('X', 'M', 'L', ' ');
const uint32_t STRE_SOURCE = fourCC('S', 'T', 'R', 'E');

// A row of a lookup table, matched on the exact track type, case included. The role check accepts
// a match in any row of a type, so a type may be given further roles by adding rows.
struct TrackTypeText {
    const char* m_TrackType;
    const char* m_Text;
};

// The file extension of each track type.
constexpr TrackTypeText TRACK_TYPE_EXTENSIONS[] = {
    {"Video", "uvv"},
    {"Audio", "uva"},
    {"Subtitle", "uvt"},
};

// The Role values each track type allows.
constexpr TrackTypeText TRACK_TYPE_ROLES[] = {
    {"Audio", "main"},
    {"Video", "main"},
    {"Subtitle", "subtitle"},
};

}  // namespace

// A type without a row gives an empty string, which ValidateRepresentationConstraints takes as no
// extension to look for.
std::string TrackTypeExtension(const std::string& trackType)
{
    for (const TrackTypeText& row : TRACK_TYPE_EXTENSIONS) {
        if (trackType == row.m_TrackType)
            return row.m_Text;
    }
    return std::string();
}

// Checks the MPD element first, then moves the profile findings to the end of m_Errors.
void MediaPresentationDescHandler::Validate()
{
    ValidateMPDRoot();
    // The profile rules were applied at the end of the MPD element.
    m_Errors.insert(m_Errors.end(), std::make_move_iterator(m_ProfileFindings.begin()),
                    std::make_move_iterator(m_ProfileFindings.end()));
    // Moving leaves the entries in the list with unspecified contents; clearing it keeps a second
    // call from appending them.
    m_ProfileFindings.clear();
}

// Applies one set of rules at most: where both profiles are declared, the on-demand rules win and
// the live ones are not run. The null test here is what lets both methods dereference m_MPDRoot at
// once.
void MediaPresentationDescHandler::ValidateProfileConstraints()
{
    if (!m_MPDRoot)
        return;
    if (m_OnDemandProfileDeclared)
        ValidateOnDemandProfileConstraints();
    else if (m_LiveProfileDeclared)
        ValidateLiveProfileConstraints();
}

// The name of the root element is checked even when there is no MPD object; the remaining checks
// read that object and are skipped without it.
void MediaPresentationDescHandler::ValidateMPDRoot()
{
    if (m_RootElement != "MPD")
        Raise(Error(XML_SOURCE, 2, SEVERITY_WARNING, 0, "expecting 'MPD' Root element, found: %s",
                    m_RootElement.c_str()));
    if (!m_MPDRoot)
        return;
    if (m_MPDRoot->m_Type != "static")
        Raise(Error(STRE_SOURCE, 8, SEVERITY_ERROR, 0, "found \"%s\"", m_MPDRoot->m_Type.c_str()));
    // Each name collected gets a finding of its own, so two missing attributes give two.
    for (const std::string& name : m_MPDRoot->m_MissingRequiredAttributes)
        Raise(Error(STRE_SOURCE, 9, SEVERITY_ERROR, 0, "MPD@%s not found", name.c_str()));
    for (const std::string& name : m_MPDRoot->m_ProhibitedAttributes)
        Raise(Error(STRE_SOURCE, 10, SEVERITY_ERROR, 0, "found MPD@%s", name.c_str()));
}

// Line() is taken while the start tag is being read, so that the finding points at it. An empty id
// ends the check, as it has no structure to examine. m_MPDRoot is not tested and has to exist.
void MediaPresentationDescHandler::ValidateMPDId()
{
    if (m_MPDRoot->m_Id.empty()) {
        Raise(Error(STRE_SOURCE, 31, SEVERITY_ERROR, Line(), "no MPD@id attribute found"));
        return;
    }
    URIString::Instance().CheckStructure(m_MPDRoot->m_Id, "PRESENTATIONID", Line(), m_Errors, false);
}

// Runs when the set ends, since the number of its Representations and the largest width and height
// among them are needed. Without a current set or Period it does nothing.
void MediaPresentationDescHandler::ValidateAdaptationSetConstraints()
{
    if (!m_CurrentAdaptationSet || !m_CurrentPeriod)
        return;
    const AdaptationSet& set = *m_CurrentAdaptationSet;
    const char* id = set.m_Id.c_str();
    const char* period = m_CurrentPeriod->m_Id.c_str();
    // The Representations taken: not one cut at the bound of the model.
    const int count = int(std::count_if(set.m_Representations.begin(), set.m_Representations.end(),
                                        [](const Representation* representation) { return !representation->m_Cut; }));
    const int32_t sap = set.m_CommonAttributes.m_StartWithSAP;
    // The declared maximum has to equal the largest value found, not just cover it: 1920 declared
    // with 1280 found is reported as well.
    if (set.m_LargestWidth != set.m_MaxWidth)
        Raise(Error(STRE_SOURCE, 7, SEVERITY_ERROR, 0,
                    "m_MaxWidth=%u, max found in representations=%u for AdaptationSet@id='%s', Period@id='%s'",
                    set.m_MaxWidth, set.m_LargestWidth, id, period));
    if (set.m_LargestHeight != set.m_MaxHeight)
        Raise(
            Error(STRE_SOURCE, 7, SEVERITY_ERROR, 0,
                  "m_MaxHeight=%u, max found in representations=%u for AdaptationSet@id='%s' in Period@id='%s'",
                  set.m_MaxHeight, set.m_LargestHeight, id, period));
    // This rule and the alignment and SAP rules below concern a choice between Representations, so
    // they apply from two on.
    if (count >= 2 && !set.m_BitstreamSwitching)
        Raise(Error(STRE_SOURCE, 11, SEVERITY_ERROR, 0,
                    "bitstreamSwitching attribute expected to be true for AS %s but set to false; number of "
                    "representations=%d (more than 1); Period@id='%s'",
                    id, count, period));
    if (sap != 7 && sap != 1 && sap != 2)
        Raise(Error(STRE_SOURCE, 17, SEVERITY_ERROR, 0, "found %d for AdaptationSet@id='%s' in Period '%s'",
                    int(sap), id, period));
    if (count >= 2 && !set.m_SegmentAlignment)
        Raise(Error(STRE_SOURCE, 11, SEVERITY_ERROR, 0,
                    "m_SegmentAlignment attribute expected to be set to true for AS %s but set to false; "
                    "number of representations=%d (more than 1); Period@id='%s'",
                    id, count, period));
    // The value 7 passes the general test above and is refused only here: a set with one
    // Representation may have it, a set with two gets this finding.
    if (count >= 2 && sap == 7)
        Raise(Error(STRE_SOURCE, 11, SEVERITY_ERROR, 0,
                    "startWithSAP attribute expected to be 1 or 2 for AS %s but is %d; number of "
                    "representations=%d (more than 1); Period@id='%s'",
                    id, 7, count, period));
}

// Checks the current Representation by its own attributes and, where a set is current, against the
// one before it and the set's frame packing and roles. Each part goes on after a finding, so one
// Representation may get several.
void MediaPresentationDescHandler::ValidateRepresentationConstraints()
{
    if (!m_CurrentRepresentation)
        return;
    const Representation& representation = *m_CurrentRepresentation;
    const CommonElemAndAttrs& common = representation.m_CommonAttributes;
    const char* id = representation.m_Id.c_str();

    // Bandwidths fall within one AdaptationSet: the next set (audio after
    // video, or the first set of the next Period) starts an order of its own.
    if (m_CurrentAdaptationSet) {
        const std::vector<Representation*>& siblings = m_CurrentAdaptationSet->m_Representations;
        // Only when the current Representation is the last in the list is the entry before it its
        // predecessor. Equal bandwidths pass; 800000 after 500000 gives the warning.
        if (siblings.size() >= 2 && siblings.back() == m_CurrentRepresentation) {
            const uint32_t previous = siblings[siblings.size() - 2]->m_Bandwidth;
            if (representation.m_Bandwidth > previous)
                Raise(Error(STRE_SOURCE, 13, SEVERITY_WARNING, 0,
                            "Representation %s bandwidth=%u, previously found bandwidth=%u", id,
                            representation.m_Bandwidth, previous));
        }
    }

    if (representation.m_SampleEntryType.find("avc") != std::string::npos) {
        // A Representation without FramePacking descriptors of its own has
        // those of its AdaptationSet.
        static const std::vector<Descriptor*> none;
        // The references bind to lists that exist already, with the static empty one where there
        // are no details, so nothing is copied.
        const std::vector<Descriptor*>& own =
            representation.m_Details ? representation.m_Details->m_FramePackingDescriptors : none;
        // Descriptors of its own replace those of the set entirely: if they lack the wanted
        // scheme, the set's are not looked at.
        const std::vector<Descriptor*>& packing =
            own.empty() && m_CurrentAdaptationSet && m_CurrentAdaptationSet->m_Details
                ? m_CurrentAdaptationSet->m_Details->m_FramePackingDescriptors
                : own;
        bool found = false;
        std::string listing = "found schemas={";
        for (size_t i = 0; i < packing.size(); ++i) {
            const std::string& scheme = packing[i]->m_SchemeIdUri;
            // Once true, found stays true for the later descriptors. The listing gathers the
            // schemes for the message, as {a,b}, or {} where there are none.
            found = found || scheme == AVC_FRAMEPACKING_DESCRIPTOR;
            listing += (i ? "," : "") + scheme;
        }
        listing += "}";
        // An AVC Representation without any FramePacking descriptor is
        // reported too: the descriptor states the frame packing either way.
        if (!found)
            Raise(Error(STRE_SOURCE, 28, SEVERITY_ERROR, 0,
                        "found Representation@id='%s' with codec='%s', %s, expecting='%s'", id,
                        common.m_Codecs.c_str(), listing.c_str(), AVC_FRAMEPACKING_DESCRIPTOR));
    }

    const int32_t sap = common.m_StartWithSAP;
    // The same three values pass as for an AdaptationSet, but here 7 passes whatever the number of
    // siblings.
    if (sap != 7 && sap != 1 && sap != 2)
        Raise(Error(STRE_SOURCE, 17, SEVERITY_ERROR, 0, "found %d for Representation@id='%s'", int(sap), id));

    const std::string ext = TrackTypeExtension(representation.m_TrackType);
    const std::string& name = representation.m_Id;
    // The size is compared before the index is formed, which would wrap for a name no longer than
    // the extension. For "movie.uvv" the index is 9 - 3 - 1 = 5, the dot.
    if (!ext.empty() && name.find(ext) != std::string::npos && name.size() > ext.size() &&
        name[name.size() - ext.size() - 1] == '.')
        Raise(Error(STRE_SOURCE, 40, SEVERITY_ERROR, 0, "found '.%s' in '%s'", ext.c_str(), id));

    if (m_CurrentAdaptationSet) {
        bool known = false;
        for (const TrackTypeText& row : TRACK_TYPE_ROLES)
            known = known || representation.m_TrackType == row.m_TrackType;
        // A track type without a row in the table has no rule, so the roles are not judged for it.
        if (known) {
            static const std::vector<std::string> none;
            const OpenElementDetails* details = m_CurrentAdaptationSet->m_Details.get();
            // Each role is judged by itself: a Video Representation in a set with the roles main
            // and subtitle gets one finding, for subtitle. A set without roles gives none.
            for (const std::string& role : details ? details->m_Roles : none) {
                bool allowed = false;
                for (const TrackTypeText& row : TRACK_TYPE_ROLES)
                    allowed = allowed || (representation.m_TrackType == row.m_TrackType && role == row.m_Text);
                if (!allowed)
                    Raise(Error(STRE_SOURCE, 25, SEVERITY_ERROR, 0,
                                "found AdaptationSet@id='%s', AdaptationSet@role='%s', enclosed "
                                "Representation@id='%s' has track type = '%s'",
                                m_CurrentAdaptationSet->m_Id.c_str(), role.c_str(), id,
                                representation.m_TrackType.c_str()));
            }
        }
    }

    // A Representation that names no file to verify is told so once, at the
    // export; its ranges are of no file verified.
    if (!representation.m_ByteRange.empty() && !UnnamedSegmentsReason())
        Raise(Error(STRE_SOURCE, 39, SEVERITY_WARNING, 0,
                    "Representation@id='%s': byte ranges (%s) are not verified; the files it names are "
                    "verified whole",
                    id, representation.m_ByteRange.c_str()));
}
