// The DASH profile rules of an MPD, the segment URL templates, the number of
// media segments of a Representation and the derivation of Period times.

#include "package/MediaPresentationDescHandler.h"

#include <algorithm>
#include <cmath>

#include "core/FileProperties.h"
#include "core/Utilities.h"

namespace {

const uint32_t STRE_SOURCE = fourCC('S', 'T', 'R', 'E');

// A function-local static reached by reference: ExpandTimeline adds one for each start it lists
// and TimelineSegmentsExpanded reads it. The count runs on across calls, so one expansion is
// measured as the difference between two readings.
uint64_t& SegmentsExpanded()
{
    static uint64_t segments = 0;
    return segments;
}

// Compares whole strings, so a declared profile that merely begins with the wanted one does not
// count.
bool Declares(const std::vector<std::string>& profiles, const char* profile)
{
    for (const std::string& declared : profiles) {
        if (declared == profile)
            return true;
    }
    return false;
}

// Tests a against the maximum less b before adding, since the sum itself would wrap. Counts and
// times near the top of the range stay there instead of turning into small numbers.
uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return a > ~uint64_t(0) - b ? ~uint64_t(0) : a + b;
}

// An identifier of a segment URL template. The name stops before its closing "$" because the
// character that follows decides the form: "$" ends a plain identifier, "%" begins a format tag.
struct TemplateIdentifier {
    const char* m_Name;
    bool m_FormatTagAllowed;
};

// In substitution order; the names carry no closing "$".
constexpr TemplateIdentifier TEMPLATE_IDENTIFIERS[] = {
    {"$RepresentationID", false},
    {"$Number", true},
    {"$Bandwidth", true},
    {"$Time", true},
};

}  // namespace

// Walks Periods, AdaptationSets and Representations and goes on after a finding, so one pass
// reports each broken rule. m_MPDRoot is dereferenced at once; ValidateProfileConstraints tests it
// before calling.
void MediaPresentationDescHandler::ValidateOnDemandProfileConstraints()
{
    FileProperties::GlobalFileProperties().m_IsOnDemandProfile = true;
    if (!Declares(m_MPDRoot->m_Profiles, CSF_VOD_PROFILE))
        Raise(Error(STRE_SOURCE, 19, SEVERITY_ERROR, 0, "expecting to find '%s'", CSF_VOD_PROFILE));
    for (const Period* period : m_MPDRoot->m_Periods) {
        const char* periodId = period->m_Id.c_str();
        for (const AdaptationSet* set : period->m_AdaptationSets) {
            if (!set->m_SubsegmentAlignment)
                Raise(Error(STRE_SOURCE, 16, SEVERITY_ERROR, 0,
                            "subsegmentAlignment='false' for AdaptationSet@id='%s'", set->m_Id.c_str()));
            // Becomes true once a Representation both starts with SAP type 1 and has no coding
            // dependency; one such Representation is enough for the set.
            bool switching = false;
            for (const Representation* representation : set->m_Representations) {
                if (representation->m_Cut)
                    continue;
                const CommonElemAndAttrs& common = representation->m_CommonAttributes;
                const char* id = representation->m_Id.c_str();
                if (common.m_StartWithSAP == 1 && !common.m_CodingDependency)
                    switching = true;
                if (representation->m_BaseURL.empty())
                    Raise(Error(STRE_SOURCE, 15, SEVERITY_ERROR, 0, "Representation@id='%s' in Period '%s'",
                                id, periodId));
                // Missing segment information and an empty index range are the same finding; the
                // pointer is tested first so that the range is not read through null.
                if (!representation->m_SegmentInformation || representation->m_SegmentInformation->m_IndexRange.empty())
                    Raise(Error(STRE_SOURCE, 18, SEVERITY_ERROR, 0, "Representation@id='%s' in Period '%s'",
                                id, periodId));
                if (common.m_StartWithSAP != 7 && common.m_StartWithSAP != 1 && common.m_StartWithSAP != 2)
                    Raise(Error(STRE_SOURCE, 17, SEVERITY_ERROR, 0, "found %d for Representation@id='%s'",
                                int(common.m_StartWithSAP), id));
                // The search finds "avc" anywhere in the codecs string, the comparison looks at
                // its first four characters only: "avc1.64001F" is reported, "avc3.64001F" passes.
                if (representation->m_TrackType == "Video" && common.m_Codecs.find("avc") != std::string::npos &&
                    common.m_Codecs.compare(0, 4, "avc3") != 0)
                    Raise(Error(STRE_SOURCE, 20, SEVERITY_ERROR, 0,
                                "Representation@id='%s', codecs=%s in Period '%s'", id,
                                common.m_Codecs.c_str(), periodId));
            }
            if (set->m_ContentType == "video" && !switching)
                Raise(Error(STRE_SOURCE, 14, SEVERITY_ERROR, 0, "Adaptation@id='%s' in Period '%s'",
                            set->m_Id.c_str(), periodId));
        }
    }
}

// Accepts either of the two live profiles, then checks where each AdaptationSet has its segment
// information: on the set itself or on its Representations. Needs m_MPDRoot, as the on-demand
// rules do.
void MediaPresentationDescHandler::ValidateLiveProfileConstraints()
{
    if (!Declares(m_MPDRoot->m_Profiles, CSF_TIME_PROFILE) && !Declares(m_MPDRoot->m_Profiles, CSF_SEQNO_PROFILE))
        Raise(Error(STRE_SOURCE, 44, SEVERITY_ERROR, 0, "expecting to find either '%s' or '%s'",
                    CSF_SEQNO_PROFILE, CSF_TIME_PROFILE));
    for (const Period* period : m_MPDRoot->m_Periods) {
        for (const AdaptationSet* set : period->m_AdaptationSets) {
            size_t own = 0;
            size_t whole = 0;
            for (const Representation* representation : set->m_Representations) {
                if (representation->m_Cut)
                    continue;
                ++whole;
                if (representation->m_HasIndexTemplate)
                    Raise(Error(STRE_SOURCE, 45, SEVERITY_ERROR, NO_OFFSET, nullptr));
                if (representation->m_HasOwnSegmentInformation)
                    ++own;
            }
            // Without information on the set, its Representations have to supply it without
            // exception: 2 of 3 is an error, 3 of 3 passes. The test for 0 adds the set with no
            // uncut Representation, where own < whole would compare 0 with 0.
            if (!set->m_HasOwnSegmentInformation && (own == 0 || own < whole))
                Raise(Error(STRE_SOURCE, 46, SEVERITY_ERROR, NO_OFFSET, nullptr));
        }
    }
}

// Compares only the beginning of the template with the one the profile requires. A mismatch raises
// 42 for the initialization template and 43 for a media template and gives false; a check value
// without a row gives false with no finding.
bool MediaPresentationDescHandler::ValidateTemplateBasedSegmentURL(const std::string& urlTemplate,
                                                                   CsfLiveProfileType check)
{
    struct TemplateCheck {
        CsfLiveProfileType m_Check;
        const char* m_Template;
        uint32_t m_Id;
        const char* m_Format;
    };
    static const TemplateCheck CHECKS[] = {
        {CSF_VOD, CSF_INIT_SEGMENT_URL_TEMPLATE, 42, "Required Initialization template: %s, found: %s"},
        {CSF_SEQNO, CSF_MEDIA_SEGMENT_SEQNO_URL_TEMPLATE, 43, "Required Sequence Number template: %s, found: %s"},
        {CSF_TIME, CSF_MEDIA_SEGMENT_TIME_URL_TEMPLATE, 43, "Required Time template: %s, found: %s"},
    };
    if (check == CSF_NO_PROFILE)
        return true;
    for (const TemplateCheck& row : CHECKS) {
        if (row.m_Check != check)
            continue;
        // What follows the template's fixed beginning (the extension) is free.
        if (urlTemplate.compare(0, std::string(row.m_Template).size(), row.m_Template) == 0)
            return true;
        Raise(Error(STRE_SOURCE, row.m_Id, SEVERITY_ERROR, 0, row.m_Format, row.m_Template,
                    urlTemplate.c_str()));
        return false;
    }
    return false;
}

// Replaces the first occurrence of each identifier with its value for the segment, counted from 1,
// then turns "$$" into "$". A malformed identifier raises error 38 and gives an empty string. For
// "$Time" on a timeline, ComputeNumberOfMediaSegmentsForRepresentation has to run first, as it
// fills m_SegmentTimes.
std::string MediaPresentationDescHandler::ConstructTemplateBasedSegmentURL(const std::string& urlTemplate,
                                                                           uint32_t segment, CsfLiveProfileType check)
{
    // The result is not used: a template outside the profile is reported and still expanded.
    ValidateTemplateBasedSegmentURL(urlTemplate, check);
    const Representation* representation = m_CurrentRepresentation;
    const SegmentInformation* information = representation ? representation->m_SegmentInformation : nullptr;
    std::string result = urlTemplate;
    for (const TemplateIdentifier& identifier : TEMPLATE_IDENTIFIERS) {
        const std::string name = identifier.m_Name;
        const std::string::size_type start = result.find(name);
        if (start == std::string::npos)
            continue;
        const std::string::size_type end = start + name.size();
        // With nothing after the name there is no character to tell the form by. The text is left
        // as it stands, and result[end] below stays in range.
        if (end >= result.size())
            continue;
        std::string value;
        if (name == "$RepresentationID") {
            value = representation ? representation->m_Id : std::string();
        } else if (name == "$Number") {
            // Numbering starts at 1 where the template gives no startNumber.
            const uint64_t first = information && information->m_StartNumber ? information->m_StartNumber : 1;
            // The start number belongs to segment 1, hence the -1: with a start number of 5,
            // segment 3 becomes 5 + 3 - 1 = 7.
            value = std::to_string(first + segment - 1);
        } else if (name == "$Bandwidth") {
            value = representation ? std::to_string(representation->m_Bandwidth) : std::string();
        } else if (segment >= 1 && segment <= m_SegmentTimes.size()) {
            value = std::to_string(m_SegmentTimes[segment - 1]);
        } else if (information && information->m_Duration > 0 && !information->m_SegmentTimeline) {
            // Equal durations need no list: with a duration of 4000, segment 3 starts at 8000.
            value = std::to_string(uint64_t(information->m_Duration) * (segment - 1));
        }
        if (result[end] == '$') {
            result.replace(start, end + 1 - start, value);
        } else if (result[end] == '%') {
            // A format tag: "%", a width, "d$".
            std::string::size_type i = end + 1;
            uint64_t width = 0;
            // The width test in the condition ends the scan once the bound is passed, so a long
            // run of digits cannot overflow width; the value is then too large and fails the test
            // below.
            while (i < result.size() && result[i] >= '0' && result[i] <= '9' && width <= MAX_FORMAT_WIDTH)
                width = width * 10 + uint64_t(result[i++] - '0');
            // At least one digit is needed, a width of 0 as in "%0d$" is refused, and the size is
            // tested before the two closing characters are read.
            const bool wellFormed = identifier.m_FormatTagAllowed && i > end + 1 && width > 0 &&
                                    width <= MAX_FORMAT_WIDTH && i + 1 < result.size() && result[i] == 'd' &&
                                    result[i + 1] == '$';
            if (!wellFormed) {
                Raise(Error(STRE_SOURCE, 38, SEVERITY_ERROR, 0,
                            "%s: expecting '06d$' to follow '%%' for attribute \"%s\"", urlTemplate.c_str(),
                            name.c_str()));
                return std::string();
            }
            // Zeros fill from the left: "$Number%06d$" with 7 gives 000007. A value longer than
            // the width is kept whole.
            if (value.size() < width)
                value.insert(0, width - value.size(), '0');
            result.replace(start, i + 2 - start, value);
        } else {
            Raise(Error(STRE_SOURCE, 38, SEVERITY_ERROR, 0, "%s: expecting '$' or '%%0' to follow %s, ",
                        urlTemplate.c_str(), name.c_str()));
            return std::string();
        }
    }
    std::string::size_type dollars = 0;
    // The index moves past each "$" written, so that it is not paired with the next one: "$$$$"
    // becomes "$$".
    while ((dollars = result.find("$$", dollars)) != std::string::npos)
        result.replace(dollars++, 2, "$");
    return result;
}

// Turns the timeline's entries into start times, appended to times up to limit. Sets capped when
// the limit leaves out segments within the Period, and adds to beyond those that start at
// periodEnd or later. Neither is reset here, so the caller initializes both; times must not be
// longer than limit on entry, or the room left would wrap.
void MediaPresentationDescHandler::ExpandTimeline(const SegmentTimeline& timeline, uint64_t periodEnd,
                                                  uint32_t limit, std::vector<uint64_t>& times, bool& capped,
                                                  uint64_t& beyond)
{
    using U128 = unsigned __int128;
    const bool bounded = periodEnd != UNBOUNDED_PERIOD;
    uint64_t next = 0;
    const size_t count = timeline.m_Elements.size();
    for (size_t index = 0; index < count; ++index) {
        const SegmentTimelineElement& element = timeline.m_Elements[index];
        // An entry without a time goes on where the one before it ended, or at 0 if it is the
        // first.
        if (element.m_HasTime)
            next = element.m_Time;
        const uint64_t duration = element.m_Duration;
        uint64_t repeats = element.m_RepeatCount;
        // An entry that repeats to the end runs up to the next entry's time, or else to the end of
        // the Period; with neither known it is a single segment.
        if (element.m_RepeatsToEnd) {
            const SegmentTimelineElement* following = index + 1 < count ? &timeline.m_Elements[index + 1] : nullptr;
            const uint64_t end = following && following->m_HasTime ? following->m_Time : bounded ? periodEnd : 0;
            // The -1 keeps out a segment that would start exactly at the end: from 0 with duration
            // 10, an end of 40 gives 39 / 10 = 3 repeats, so starts at 0, 10, 20 and 30. The tests
            // before it avoid a division by zero and a subtraction that wraps.
            repeats = duration && end > next ? (end - next - 1) / duration : 0;
        }
        const uint64_t segments = SaturatingAdd(repeats, 1);
        // A repeat count ends at the end of the Period, whatever it says:
        // segments that start there or later are not part of the Period.
        // They are counted, never walked: a count may be in the billions.
        uint64_t inside = segments;
        if (bounded && next >= periodEnd)
            inside = 0;
        else if (bounded && duration)
            inside = std::min(segments, (periodEnd - next - 1) / duration + 1);
        // Five segments of 10 from 0 in a Period that ends at 35 give (35 - 0 - 1) / 10 + 1 = 4
        // inside and 1 beyond.
        beyond = SaturatingAdd(beyond, segments - inside);
        const uint64_t room = uint64_t(limit) - times.size();
        uint64_t start = next;
        for (uint64_t k = 0; k < inside && k < room; ++k) {
            ++SegmentsExpanded();
            times.push_back(start);
            start += duration;
        }
        if (inside > room)
            capped = true;
        // 128 bits hold the product of two 64-bit numbers plus a third, so an overflow can be seen
        // and clamped. The full count is used, listed or not, because a following entry without a
        // time starts where all of these end.
        const U128 after = U128(next) + U128(segments) * duration;
        next = after > U128(~uint64_t(0)) ? ~uint64_t(0) : uint64_t(after);
    }
}

uint64_t MediaPresentationDescHandler::TimelineSegmentsExpanded()
{
    return SegmentsExpanded();
}

void MediaPresentationDescHandler::RaiseTimelinePastPeriod(uint64_t beyond, double periodSeconds)
{
    const char* id = m_CurrentRepresentation ? m_CurrentRepresentation->m_Id.c_str() : "";
    Raise(Error(STRE_SOURCE, 39, SEVERITY_ERROR, 0,
                "Representation@id='%s': the SegmentTimeline runs past the end of its Period at %g s; the "
                "%llu media segments that start there or later are not listed",
                id, periodSeconds, static_cast<unsigned long long>(beyond)));
}

// A described count of 0 stands for a number that is not known and selects the message without it.
void MediaPresentationDescHandler::RaiseSegmentCap(uint64_t described, uint32_t kept)
{
    const char* id = m_CurrentRepresentation ? m_CurrentRepresentation->m_Id.c_str() : "";
    if (described)
        Raise(Error(STRE_SOURCE, 39, SEVERITY_ERROR, 0,
                    "Representation@id='%s' describes %llu media segments; the first %u are verified", id,
                    static_cast<unsigned long long>(described), kept));
    else
        Raise(Error(STRE_SOURCE, 39, SEVERITY_ERROR, 0,
                    "Representation@id='%s' describes more media segments than can be listed; the first "
                    "%u are verified",
                    id, kept));
}

// Returns true when it raised a finding, and the caller then lists no segments. With a timeline
// its entries alone decide, and the first one of no duration is named, counted from 1; otherwise
// the template's duration is judged, unless none was given.
bool MediaPresentationDescHandler::RaiseZeroSegmentDuration(const SegmentInformation& information)
{
    std::string where;
    double duration = 0.0;
    if (information.m_SegmentTimeline) {
        const std::vector<SegmentTimelineElement>& elements = information.m_SegmentTimeline->m_Elements;
        for (size_t i = 0; i < elements.size() && where.empty(); ++i) {
            if (elements[i].m_Duration == 0)
                where = "S@d of SegmentTimeline entry " + std::to_string(i + 1);
        }
    } else if (information.m_Duration != INVALID_DURATION && !(information.m_Duration > 0)) {
        // A negative duration breaks the schema as well; it describes no segments either.
        where = "SegmentTemplate@duration";
        duration = information.m_Duration;
    }
    if (where.empty())
        return false;
    // Segments of no length all start at the same time and never reach the
    // end of the Period: the segment list cannot be built.
    const char* id = m_CurrentRepresentation ? m_CurrentRepresentation->m_Id.c_str() : "";
    Raise(Error(STRE_SOURCE, 39, SEVERITY_ERROR, 0,
                "Representation@id='%s': the segment duration is %g (%s); no media segments are listed",
                id, duration, where.c_str()));
    return true;
}

// Gives the number of segments to list for the current Representation and, for a timeline, leaves
// their starts in m_SegmentTimes for the URL and media time methods. The result is 1 where the
// segments cannot be told apart or counted, and 0 after a duration finding or when a timeline has
// no segment within the Period.
int32_t MediaPresentationDescHandler::ComputeNumberOfMediaSegmentsForRepresentation()
{
    // Cleared ahead of the early returns: the times of the Representation handled before would
    // otherwise pass for this one's.
    m_SegmentTimes.clear();
    const Representation* representation = m_CurrentRepresentation;
    if (!SegmentsTemplated())
        return 1;
    const SegmentInformation& information = *representation->m_SegmentInformation;
    // Has to precede the division by the duration further down.
    if (RaiseZeroSegmentDuration(information))
        return 0;
    const double period = m_CurrentPeriod ? m_CurrentPeriod->m_Duration : INVALID_DURATION;
    const double timescale = information.m_Timescale ? double(information.m_Timescale) : 1.0;

    if (information.m_SegmentTimeline) {
        // Only a template that tells the segments apart names more than one file.
        if (information.m_MediaTemplate.find("$Number") == std::string::npos &&
            information.m_MediaTemplate.find("$Time") == std::string::npos)
            return 1;
        // Where the Period ends on the media timeline, which starts it at the
        // presentation time offset; nothing bounds the timeline when the
        // Period's length is not known (not even from the presentation's).
        uint64_t periodEnd = UNBOUNDED_PERIOD;
        if (period > 0) {
            // Rounded because a product such as 0.29 * 100 comes out just below 29, and the
            // conversion to an integer would cut it to 28.
            const double ticks = std::round(period * timescale);
            // Converting a double beyond the 64-bit range is undefined, hence the bound of 1.8e19,
            // just under 2 to the 64th.
            periodEnd = SaturatingAdd(information.m_PresentationTimeOffset,
                                      ticks >= 1.8e19 ? ~uint64_t(0) : uint64_t(ticks));
        }
        bool capped = false;
        uint64_t beyond = 0;
        ExpandTimeline(*information.m_SegmentTimeline, periodEnd, MAX_SEGMENTS_PER_REPRESENTATION, m_SegmentTimes,
                       capped, beyond);
        if (beyond)
            RaiseTimelinePastPeriod(beyond, period);
        // The rest of the timeline is not expanded, so its length is not known either.
        if (capped)
            RaiseSegmentCap(0, MAX_SEGMENTS_PER_REPRESENTATION);
        return int32_t(m_SegmentTimes.size());
    }

    // A Period whose length is not known (not even from the presentation's)
    // lists its first segment.
    if (information.m_Duration == INVALID_DURATION || period <= 0)
        return 1;
    // The last segment of a Period may be shorter than the others; a hair's
    // breadth over a whole number is rounding, not one more segment.
    const double segments = std::ceil(period * timescale / information.m_Duration - 1e-9);
    // A Period of 10 s at timescale 1000 with a duration of 4000 gives 2.5, so 3 segments; 12 s
    // gives 3 and stays 3. The bound is tested on the double, before the conversion to int32_t
    // that a larger value would not fit.
    if (!std::isfinite(segments) || segments > double(MAX_SEGMENTS_PER_REPRESENTATION)) {
        RaiseSegmentCap(std::isfinite(segments) && segments < 1.8e19 ? uint64_t(segments) : 0,
                        MAX_SEGMENTS_PER_REPRESENTATION);
        return int32_t(MAX_SEGMENTS_PER_REPRESENTATION);
    }
    // The small amount taken off can bring a very short Period down to 0; it still gets one
    // segment.
    return segments < 1 ? 1 : int32_t(segments);
}

// Gives the start of a segment, counted from 1, on the media timeline. The listed times are those
// of the Representation last counted, so the count has to be made for the current one first.
// Without segment information the result is 0.
uint64_t MediaPresentationDescHandler::ComputeSegmentMediaTime(uint32_t segment) const
{
    const SegmentInformation* information = m_CurrentRepresentation ? m_CurrentRepresentation->m_SegmentInformation
                                                                    : nullptr;
    if (!information)
        return 0;
    // A timeline's times are on the media timeline already.
    if (segment >= 1 && segment <= m_SegmentTimes.size())
        return m_SegmentTimes[segment - 1];
    // Reached when the segment is not in the list, for one when the template names a single file
    // and no times were expanded. The first entry's time is used then, or 0 if it has none.
    if (information->m_SegmentTimeline) {
        const std::vector<SegmentTimelineElement>& elements = information->m_SegmentTimeline->m_Elements;
        return !elements.empty() && elements.front().m_HasTime ? elements.front().m_Time : 0;
    }
    // Segments of one duration follow each other from the offset on.
    const double before = information->m_Duration > 0 && segment > 1 ? information->m_Duration * (segment - 1) : 0.0;
    // With an offset of 500 and a duration of 4000, segment 3 starts at 500 + 8000 = 8500.
    return SaturatingAdd(information->m_PresentationTimeOffset, before < 1.8e19 ? uint64_t(before) : ~uint64_t(0));
}

// Fills in missing starts, then missing durations; the order matters because the second pass reads
// starts that the first one sets. Values that are already there are kept.
void MediaPresentationDescHandler::ComputePeriodTimes()
{
    if (!m_MPDRoot)
        return;
    std::vector<Period*>& periods = m_MPDRoot->m_Periods;
    // A first Period without a start starts the presentation.
    auto startOf = [](const Period* period) { return period->m_Start == INVALID_DURATION ? 0.0 : period->m_Start; };
    // Goes forward, since each derived start feeds the next: durations of 10, 20 and 5 with no
    // starts put the second Period at 10 and the third at 30. After a Period of unknown duration
    // the start stays unknown.
    for (size_t i = 1; i < periods.size(); ++i) {
        const Period* previous = periods[i - 1];
        if (periods[i]->m_Start == INVALID_DURATION && previous->m_Duration != INVALID_DURATION)
            periods[i]->m_Start = startOf(previous) + previous->m_Duration;
    }
    for (size_t i = periods.size(); i-- > 0;) {
        Period* period = periods[i];
        if (period->m_Duration != INVALID_DURATION)
            continue;
        // A Period with a successor ends where that one starts; if that start is unknown, the
        // duration stays unknown and no finding is raised.
        if (i + 1 < periods.size()) {
            if (periods[i + 1]->m_Start != INVALID_DURATION)
                period->m_Duration = periods[i + 1]->m_Start - startOf(period);
            continue;
        }
        // Only the last Period gets here, and it is reported even when the presentation's length
        // fills the gap: with 60 s in all and a start of 40, the duration becomes 20.
        Raise(Error(STRE_SOURCE, 12, SEVERITY_ERROR, 0, "Period@id=%s, ", period->m_Id.c_str()));
        // The presentation's length still tells where the last Period ends.
        if (m_MPDRoot->m_MediaPresentationDuration > startOf(period))
            period->m_Duration = m_MPDRoot->m_MediaPresentationDuration - startOf(period);
    }
}
