#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/Error.h"
#include "xml/ElementTextHandler.h"

struct MPDPeriodMetadata;
struct MPDAdaptationSetMetadata;

// The media file extension of a track type ("Video" uvv, "Audio" uva,
// "Subtitle" uvt); empty for any other.
std::string TrackTypeExtension(const std::string& trackType);

// The content handler of a DASH media presentation description. During the
// schema-validated parse it builds the element model below (Periods,
// AdaptationSets, Representations and their segment information), passes
// inherited values down as elements end, applies the AdaptationSet and
// Representation rules, and at the end of the MPD element derives the Period
// times and files one record per media file in FileProperties for the MPD
// analyzer. Validate then applies the MPD-level and profile rules. Every
// finding goes to the XML analyzer's list given to the constructor.
class MediaPresentationDescHandler : public ElementTextHandler {
public:
    enum CsfLiveProfileType { CSF_NO_PROFILE = 0, CSF_VOD = 1, CSF_SEQNO = 2, CSF_TIME = 3 };
    enum DescriptorTypes { FRAME_PACKING = 0, CONTENT_PROTECTION = 1 };

    static const char* const DASH_ON_DEMAND_PROFILE;
    static const char* const DASH_LIVE_PROFILE;
    static const char* const CSF_VOD_PROFILE;
    static const char* const CSF_SEQNO_PROFILE;
    static const char* const CSF_TIME_PROFILE;
    static const char* const CSF_INIT_SEGMENT_URL_TEMPLATE;
    static const char* const CSF_MEDIA_SEGMENT_SEQNO_URL_TEMPLATE;
    static const char* const CSF_MEDIA_SEGMENT_TIME_URL_TEMPLATE;
    static const char* const AVC_FRAMEPACKING_DESCRIPTOR;
    static const char* const DEFAULT_KID_SCHEMA;
    static constexpr double INVALID_DURATION = -1.0;
    static constexpr double INVALID_MAXPLAYOUTRATE = 0.0;

    // Media files one Representation may name, and all Representations of
    // one MPD together: a template over a long Period with a tiny segment
    // duration (or a timeline with a huge repeat count) describes billions of
    // segments; past these bounds the rest are not listed, with a finding.
    static constexpr uint32_t MAX_SEGMENTS_PER_REPRESENTATION = 100000;
    static constexpr uint32_t MAX_MEDIA_FILES = 400000;
    // What the element model of one document may hold: its Periods,
    // AdaptationSets and Representations with their texts, their segment
    // information and timelines, and the descriptors of the open ones. A
    // description of some hundred thousand Representations keeps half of
    // it. Once it is reached, the model takes nothing more of the document,
    // with one finding; what it holds is exported.
    static constexpr uint64_t MAX_MODEL_BYTES = uint64_t(160) << 20;
    // The bound in force: MAX_MODEL_BYTES, lower in a test.
    static uint64_t& ModelBytesBound();
    // Widest zero padding a format tag may ask for.
    static constexpr uint32_t MAX_FORMAT_WIDTH = 32;

    class Descriptor {
    public:
        std::string m_Id;
        std::string m_SchemeIdUri;
        std::string m_Value;
        std::string m_DefaultKID;
    };

    class SegmentTimelineElement {
    public:
        uint64_t m_Time = 0;
        uint64_t m_Duration = 0;
        uint64_t m_RepeatCount = 0;
        // The element gave "t": a time of 0 is then a time, not an absence.
        bool m_HasTime = false;
        // A negative "r": the element repeats up to the next one or to the
        // end of the Period.
        bool m_RepeatsToEnd = false;
    };

    // A timeline is written once, while its S elements are read, and then
    // shared by every element that takes it from above: an AdaptationSet's
    // timeline of many entries serves all its Representations as one.
    class SegmentTimeline {
    public:
        std::vector<SegmentTimelineElement> m_Elements;
    };

    class SegmentInformation {
    public:
        SegmentInformation() = default;
        SegmentInformation(const SegmentInformation& other);
        SegmentInformation& operator=(const SegmentInformation&) = delete;
        ~SegmentInformation();
        // Members still not given take the parent's value.
        void SetUninitializeProperties(const SegmentInformation* parent);

        uint32_t m_Timescale = 0;
        std::string m_IndexRange;
        bool m_IndexRangeExact = false;
        std::string m_MediaTemplate;
        std::string m_InitializationTemplate;
        uint32_t m_StartNumber = 0;
        double m_Duration = INVALID_DURATION;
        // Attribute "presentationTimeOffset", in timescale units; 0 when not given.
        uint64_t m_PresentationTimeOffset = 0;
        std::string m_Index;
        std::shared_ptr<const SegmentTimeline> m_SegmentTimeline;
    };

    // The common attributes of an AdaptationSet or a Representation that
    // the rules after its end and the export read.
    class CommonElemAndAttrs {
    public:
        uint32_t m_Width = 0;
        uint32_t m_Height = 0;
        std::string m_Codecs;
        int32_t m_StartWithSAP = 7;
        bool m_CodingDependency = false;
        bool m_CodingDependencySet = false;
    };

    // What an AdaptationSet's or a Representation's element gives that only
    // the rules at its own end read, or its Representations take from an
    // AdaptationSet while it is open: held from its start tag to its end tag
    // and given up then, so that each of a document's many elements keeps
    // only what is read after it.
    class OpenElementDetails {
    public:
        OpenElementDetails() = default;
        ~OpenElementDetails();
        OpenElementDetails(const OpenElementDetails&) = delete;
        OpenElementDetails& operator=(const OpenElementDetails&) = delete;

        std::vector<std::string> m_StringList;
        std::string m_Sar;
        std::string m_FrameRate;
        std::string m_MimeType;
        double m_MaxPlayoutRate = INVALID_MAXPLAYOUTRATE;
        // What of the model's bytes they hold.
        uint64_t m_Bytes = 0;
        std::vector<Descriptor*> m_FramePackingDescriptors;
        std::vector<Descriptor*> m_ContentProtectionDescriptors;
        // An AdaptationSet's own.
        std::string m_Lang;
        std::string m_MaxFrameRate;
        std::string m_Par;
        std::vector<std::string> m_Roles;
        int32_t m_SubsegmentStartWithSAP = 0;
    };

    class BaseElement {
    public:
        BaseElement() = default;
        virtual ~BaseElement();
        BaseElement(const BaseElement&) = delete;
        BaseElement& operator=(const BaseElement&) = delete;

        CommonElemAndAttrs m_CommonAttributes;
        // Null once the element has ended, and for a Period.
        std::unique_ptr<OpenElementDetails> m_Details;
        SegmentInformation* m_SegmentInformation = nullptr;
        std::string m_DefaultKID;
        bool m_IsSegmentTemplate = false;
        // The first byte range given in the element's segment information, as
        // "element@attribute" ("SegmentBase@indexRange"); empty when none.
        // Ranges are not modelled: a Representation given one is told so.
        std::string m_ByteRange;
        // The element has a SegmentList of its own. Lists are not modelled:
        // a Representation whose segments only a list gives is told so.
        bool m_HasSegmentList = false;
    };

    class Representation : public BaseElement {
    public:
        std::string m_Id;
        uint32_t m_Bandwidth = 0;
        std::string m_BaseURL;
        std::string m_SampleEntryType;
        std::string m_TrackType;
        bool m_HasIndexTemplate = false;
        bool m_HasOwnSegmentInformation = false;
        // It was open when the model reached its bound, and lacks what
        // followed: neither exported nor held to the profile rules.
        bool m_Cut = false;
    };

    class AdaptationSet : public BaseElement {
    public:
        ~AdaptationSet() override;
        std::string m_Id;
        uint32_t m_Group = 0;
        std::string m_ContentType;
        std::string m_BaseURL;
        bool m_SegmentAlignment = false;
        bool m_SubsegmentAlignment = false;
        bool m_BitstreamSwitching = false;
        uint32_t m_MaxWidth = 0;
        uint32_t m_MaxHeight = 0;
        std::vector<Representation*> m_Representations;
        uint32_t m_LargestWidth = 0;
        uint32_t m_LargestHeight = 0;
        bool m_GroupSet = false;
        bool m_HasOwnSegmentInformation = false;
    };

    class Period : public BaseElement {
    public:
        ~Period() override;
        std::string m_Id;
        // Its place among the MPD's Periods, from 1, which names it where
        // the MPD gives it no id (m_Id is then one made for it).
        uint32_t m_Position = 0;
        bool m_IdGiven = false;
        bool m_BitstreamSwitching = false;
        double m_Start = INVALID_DURATION;
        double m_Duration = INVALID_DURATION;
        std::string m_BaseURL;
        std::vector<AdaptationSet*> m_AdaptationSets;
    };

    class MPDRoot {
    public:
        MPDRoot() = default;
        ~MPDRoot();
        MPDRoot(const MPDRoot&) = delete;
        MPDRoot& operator=(const MPDRoot&) = delete;

        std::string m_Id;
        std::vector<std::string> m_Profiles;
        std::string m_Type = "static";
        std::string m_BaseURL;
        std::vector<Period*> m_Periods;
        std::vector<std::string> m_MissingRequiredAttributes;
        std::vector<std::string> m_ProhibitedAttributes;
        // Seconds; the end of the last Period when that Period states no duration.
        double m_MediaPresentationDuration = INVALID_DURATION;
    };

    explicit MediaPresentationDescHandler(std::vector<Error>& errors);
    ~MediaPresentationDescHandler() override;
    MediaPresentationDescHandler(const MediaPresentationDescHandler&) = delete;
    MediaPresentationDescHandler& operator=(const MediaPresentationDescHandler&) = delete;

    // After a parse without a fatal error: the MPD-level and profile rules.
    void Validate();
    void ValidateProfileConstraints();

    // Reads one number of type T (uint64, uint32, double, int32) from the
    // start of the text, as a formatted stream extraction would; on failure
    // 'XML ' 5 and 0.
    template <class T>
    bool ParseAttribute(T* value, const std::string& name, const std::string& text);
    bool TranslateAttrToBoolean(const std::string& name, const std::string& text);
    double TranslateAttrToDurationInSecs(const std::string& name, const std::string& text);

    // The profile rules and the segment arithmetic.
    void ValidateOnDemandProfileConstraints();
    void ValidateLiveProfileConstraints();
    bool ValidateTemplateBasedSegmentURL(const std::string& urlTemplate, CsfLiveProfileType check);
    // The URL of segment i (from 1) of the current Representation; empty when
    // the template has a malformed identifier. A template that fails the
    // profile's check is reported and still built: the file it names is the
    // one the presentation plays.
    std::string ConstructTemplateBasedSegmentURL(const std::string& urlTemplate, uint32_t segment,
                                                 CsfLiveProfileType check);
    // Media segments of the current Representation in the current Period,
    // capped at MAX_SEGMENTS_PER_REPRESENTATION; those of a timeline that
    // start after the Period's end are not counted, with a finding.
    int32_t ComputeNumberOfMediaSegmentsForRepresentation();
    // Where segment i (from 1) of the current Representation starts on its
    // media timeline, in ticks of its timescale, after
    // ComputeNumberOfMediaSegmentsForRepresentation.
    uint64_t ComputeSegmentMediaTime(uint32_t segment) const;
    void ComputePeriodTimes();
    // Segments that the expansion of timelines has walked in this process:
    // a repeat count is walked only as far as its segments are listed, never
    // to the billions it may state.
    static uint64_t TimelineSegmentsExpanded();

    // The structure rules.
    void ValidateMPDRoot();
    void ValidateMPDId();
    void ValidateAdaptationSetConstraints();
    void ValidateRepresentationConstraints();

    // The export into FileProperties.
    void AddMetadataInfo();
    void AddPeriodInfo();
    void AddAdaptationSetInfo();
    void AddRepresentationInfo();
    // Whether the segments of the current Representation are given by a
    // SegmentList: the nearest of it, its AdaptationSet and its Period that
    // gives segment information of its own gives a list and nothing else.
    bool SegmentsListed() const;
    // Whether the segments of the current Representation are named by a
    // SegmentTemplate: one reached it, its own or from above, and no
    // SegmentList stands below that template.
    bool SegmentsTemplated() const;
    // Why no file of the current Representation is verified: its segments
    // are listed, or given by nothing, or it is a SegmentBase file that no
    // BaseURL names. Null when it names its files (a template, or a BaseURL
    // that names the one file), or when it has no id, which its own finding
    // says.
    const char* UnnamedSegmentsReason() const;
    // The current Representation's BaseURL, each level's resolved against
    // the one above it.
    std::string RepresentationBaseURL() const;

    const MPDRoot* Root() const { return m_MPDRoot; }
    // What the model holds, as counted against its bound: the sizes of its
    // objects and of the texts they keep outside themselves. The MPD
    // mode's export gives it all up.
    uint64_t ModelBytes() const { return m_ModelBytes; }
    // The most it held at once.
    uint64_t ModelBytesPeak() const { return m_ModelBytesPeak; }
    // Keeps the Periods, AdaptationSets and Representations of the model
    // after their records are made, for a look at the model after the
    // parse; the MPD mode has them given up then.
    void KeepElementModel() { m_KeepModel = true; }

protected:
    void StartElement(const std::string& name, const xercesc::Attributes& attributes) override;
    void ElementText(const std::string& text) override;
    void EndElement(const std::string& name) override;

private:
    using AttributeList = std::vector<std::pair<std::string, std::string>>;

    void ExtractMPDAttributes(const AttributeList& attributes);
    void ExtractPeriodAttributes(const AttributeList& attributes);
    void ExtractAdaptationSetAttributes(const AttributeList& attributes);
    void ExtractRepresentationAttributes(const AttributeList& attributes);
    void ExtractSegmentBaseAttributes(const AttributeList& attributes);
    void ExtractMultipleSegmentBaseAttributes(const AttributeList& attributes);
    void ExtractSegmentTemplateAttributes(const AttributeList& attributes);
    void ExtractSegmentTimelineElementAttributes(const AttributeList& attributes);
    void ExtractRoleAttributes(const AttributeList& attributes);
    void ExtractDescriptorAttributes(const AttributeList& attributes, DescriptorTypes type);

    void SaveSegmentInfo(SegmentInformation* information, bool isTemplate);
    // Notes on the innermost open element the first byte range an element's
    // attributes give.
    void NoteByteRange(const std::string& name, const AttributeList& attributes);
    // The open Representation, else the open AdaptationSet, else the open
    // Period: where segment information read now belongs.
    BaseElement* InnermostOpenElement() const;
    // The BaseURL member of the element that the open BaseURL element
    // belongs to; null where that element is not modelled.
    std::string* OpenBaseURLOwner() const;
    void ComputeSegmentInfo(BaseElement* child, const BaseElement* parent);
    void ComputeCommonPeriodASAttributesAndElements();
    void ComputeCommonASRepAttributesAndElements();
    void ComputeRepresentationTrackType();
    void ComputeDefaultKID(BaseElement* element, const Descriptor* descriptor);
    // The start time of each media segment of a timeline, expanded by the
    // repeat counts, at most `limit` (`capped` set when there are more);
    // `periodEnd`, where the Period ends on the media timeline, bounds an S
    // element that repeats to the Period's end, and every other one too:
    // `beyond` counts the segments described that start at or after it.
    // UNBOUNDED_PERIOD when the Period's end is not known.
    static void ExpandTimeline(const SegmentTimeline& timeline, uint64_t periodEnd, uint32_t limit,
                               std::vector<uint64_t>& times, bool& capped, uint64_t& beyond);
    static constexpr uint64_t UNBOUNDED_PERIOD = ~uint64_t(0);
    void RaiseSegmentCap(uint64_t described, uint32_t kept);
    // The current Representation's timeline describes `beyond` segments past
    // the end of its Period of `periodSeconds`.
    void RaiseTimelinePastPeriod(uint64_t beyond, double periodSeconds);
    // A segment duration of 0 (SegmentTemplate@duration, or S@d of a
    // timeline) describes no segments: reported, true.
    bool RaiseZeroSegmentDuration(const SegmentInformation& information);

    // The bytes a text keeps outside its string.
    static uint64_t TextBytes(const std::string& text);
    // The bytes of segment information outside the element that holds it.
    static uint64_t InformationBytes(const SegmentInformation& information);
    // The texts an element keeps outside itself, once it has ended.
    static uint64_t ElementTextBytes(const BaseElement& element, std::initializer_list<const std::string*> own);
    // Counts `bytes` more held by the model, and by `details` where given.
    void Hold(uint64_t bytes, OpenElementDetails* details = nullptr);
    // Appends `item` to `list`, counting what the list grows by.
    template <class T>
    void Append(std::vector<T>& list, T item, OpenElementDetails* details = nullptr);
    // Gives up the details of an element that has ended.
    void ReleaseDetails(BaseElement* element);
    // True once the model holds what it may: the first time, with the
    // finding that says from where on (`element`) nothing more is taken,
    // and the Representation open then is cut.
    bool ModelFull(const std::string& element);

    // Adds a finding to the document's list. A document of many elements
    // raises a finding or more for each: once as many are kept as the run
    // lists of those it holds in memory (ListedFindings::InMemory), one of a
    // kind already kept is counted where the run counts its findings, as
    // not listed, and not kept, as the analysis that lists them would do.
    void Raise(const Error& error);

    uint64_t Line() const { return CurrentLine(); }
    void AttributeFailure(const std::string& name, const std::string& text);

    bool m_InPeriod = false;
    bool m_InAdaptationSet = false;
    bool m_InSegmentTimeline = false;
    bool m_InRepresentation = false;
    uint32_t m_AdaptationSetCount = 0;
    MPDRoot* m_MPDRoot = nullptr;
    Period* m_CurrentPeriod = nullptr;
    AdaptationSet* m_CurrentAdaptationSet = nullptr;
    Representation* m_CurrentRepresentation = nullptr;
    SegmentInformation* m_CurrentSegmentInformation = nullptr;
    // The timeline being read, which the current segment information shares.
    // Held here as well as by the element it stands in: an element that
    // takes another's place inside the timeline (a SegmentTemplate, which the
    // schema does not allow there) lets go of the one being read, whose S
    // elements after it are then written into it and let go at its end.
    std::shared_ptr<SegmentTimeline> m_CurrentSegmentTimeline;
    bool m_OnDemandProfileDeclared = false;
    bool m_LiveProfileDeclared = false;
    CsfLiveProfileType m_CsfProfileType = CSF_NO_PROFILE;
    MPDPeriodMetadata* m_CurrentPeriodMetadata = nullptr;
    MPDAdaptationSetMetadata* m_CurrentAdaptationSetMetadata = nullptr;
    std::vector<Error>& m_Errors;
    // Start times of the current Representation's segments, for "$Time".
    std::vector<uint64_t> m_SegmentTimes;
    // The BaseURL members whose element's first BaseURL has ended: the
    // BaseURLs after it in the same element are alternatives to it.
    std::set<const std::string*> m_BaseURLsRead;
    // The findings of the profile rules, applied at the end of the MPD
    // element before the export gives up the elements they read, until
    // Validate adds them.
    std::vector<Error> m_ProfileFindings;
    bool m_KeepModel = false;
    // The findings kept, and their kinds (source, id and severity).
    uint64_t m_FindingsKept = 0;
    std::set<std::tuple<uint32_t, uint32_t, int>> m_KindsKept;
    uint64_t m_ModelBytes = 0;
    uint64_t m_ModelBytesPeak = 0;
    bool m_ModelFull = false;
    // Media files exported so far, against MAX_MEDIA_FILES.
    uint64_t m_ExportedFiles = 0;
    bool m_ExportCapReported = false;

    static const std::vector<std::string> s_RequiredMPDAttributes;
    static const std::vector<std::string> s_ProhibitedMPDAttributes;
};
