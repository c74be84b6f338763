#pragma once

#include <xercesc/sax2/DefaultHandler.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Error.h"
#include "subtitles/ElementMap.h"
#include "subtitles/RegionElement.h"
#include "subtitles/StyleElement.h"
#include "subtitles/TimedElement.h"

class Event;
class ImageInfo;
struct SampleFile;
class TimingModel;
class TrackBox;

// Checks one CFF timed-text document (a TTML document of the CFF text or
// image profile). The XML analyzer builds one per document for the document's
// second parse: the handler builds the document model during the parse (the
// tree of timed elements, styles, regions, the root region from the tt
// element), raises what a single start or end tag decides, applies the
// attribute rules to every start tag, and after the parse verifies the
// document as a whole and runs its events through the render and timing
// model. Findings go to the list given to the constructor.
class SubtitleHandler : public xercesc::DefaultHandler {
public:
    // The document's images are the files `imageFiles`, then the held
    // `heldImages` of a container's sample.
    SubtitleHandler(std::vector<Error>& errors, TrackBox* track, const std::vector<std::string>& imageFiles,
                    TimingModel& model, bool isText, const std::vector<SampleFile>& heldImages = {});
    ~SubtitleHandler() override;
    SubtitleHandler(const SubtitleHandler&) = delete;
    SubtitleHandler& operator=(const SubtitleHandler&) = delete;

    void characters(const XMLCh* const chars, const XMLSize_t length) override;
    void endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname) override;
    void setDocumentLocator(const xercesc::Locator* const locator) override;
    void startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
                      const xercesc::Attributes& attributes) override;
    void startPrefixMapping(const XMLCh* const prefix, const XMLCh* const uri) override;
    // Parser diagnostics go to the analyzer's own error handler.
    void fatalError(const xercesc::SAXParseException&) override {}

    // Once, after the second parse: the document as a whole.
    void Validate();
    // Events that the walks over documents' intervals have looked at in this
    // process to find the ones that overlap each interval: for content that
    // changes one paragraph after another, about one per interval, never
    // every event of the document for every interval.
    static uint64_t EventsLookedAt();
    // Pairs that the pairwise checks have compared in this process: two
    // regions that show always, two pieces of content shown at once, a piece
    // of content and a region that shows always. Pairs past the bounds on
    // the findings listed are counted without being compared, so that this
    // follows the content and the findings listed, not the number of pairs.
    static uint64_t PairsCompared();

    // A subtitle track file takes its timing (and its profile) from the
    // video details (-f); the MPD mode has put them in the registry already.
    // They are read once for the file, for the first document that gets a
    // handler: those after it find them read, whether they gave a track
    // description or not. Their findings go to `errors`. Nothing for any
    // other file.
    static void ReadTrackFileDetails(std::vector<Error>& errors);

    void CalculateVideoFrameRate();
    void ValidateSchemaLocation();
    void ValidateXmlnsAttribute();
    void ValidateUseProfile();
    void ValidateFontFamily(const Event* event);
    // Counts the element and its subtree, except elements already `counted`.
    void CountImageAndTextSubtitles(const TimedElement* element, std::unordered_set<const TimedElement*>& counted);

    // Attribute keys: namespace name, ':' and local name.
    class ProhibitedAttributes : public std::set<std::string> {
    public:
        ProhibitedAttributes();
    };
    class ProhibitedAttributesImage : public std::set<std::string> {
    public:
        ProhibitedAttributesImage();
    };
    // Element local name to the local names of its attributes that refer to
    // styles or regions by identifier.
    class ElementReferences : public std::map<std::string, std::set<std::string>> {
    public:
        ElementReferences();
    };

    // Built once for all the documents of the run, not for each: a track
    // of 450,000 documents spent some 4 CPU s building them again.
    template <class Table>
    static const Table& Once()
    {
        static const Table table;
        return table;
    }
    const ProhibitedAttributes& m_ProhibitedAttributes = Once<ProhibitedAttributes>();
    const ProhibitedAttributesImage& m_ProhibitedAttributesImage = Once<ProhibitedAttributesImage>();
    const ElementReferences& m_ElementReferences = Once<ElementReferences>();
    std::string m_ElementName;
    std::string m_SchemaLocation;
    bool m_HasSchemaLocation = false;
    double m_RootWidth = 0;
    double m_RootHeight = 0;
    bool m_HasRootExtent = false;
    bool m_HasTickRate = false;
    int m_ClockTimeCount = 0;
    int m_OffsetTimeCount = 0;
    uint32_t m_TrackId = 0;
    uint32_t m_TickRate = 0;
    uint32_t m_TrackWidth = 0;
    uint32_t m_TrackHeight = 0;
    uint32_t m_FrameRateNum = 0;
    uint32_t m_FrameRateDen = 0;
    bool m_FrameRateKnown = false;
    bool m_IsText = false;
    bool m_IsImage = false;
    bool m_HasForcedDisplayMode = false;
    bool m_HasProgressivelyDecodable = false;
    bool m_ProgressivelyDecodable = false;
    bool m_HasProfileUse = false;
    std::string m_ProfileUse;
    std::deque<TimedElement*> m_ElementStack;
    TimedElement* m_LastElement = nullptr;
    ElementMap<StyleElement> m_Styles;
    ElementMap<RegionElement> m_Regions;
    ElementContainer<StyleElement>* m_StyleContainer;
    RegionElement* m_RootRegion = nullptr;
    const xercesc::Locator* m_Locator = nullptr;
    std::vector<ImageInfo*> m_Images;
    std::set<std::string> m_Namespaces;
    TimingModel& m_TimingModel;
    std::string m_DocumentName;
    int m_DataCount = 0;
    bool m_InHead = false;
    bool m_InData = false;
    bool m_DataHasText = false;
    bool m_InImage = false;
    bool m_ImageHasText = false;
    int m_InformationCount = 0;
    bool m_InInformation = false;
    bool m_InformationHasText = false;
    bool m_UseVideoStream = true;
    int m_ImageSubtitleCount = 0;
    int m_TextSubtitleCount = 0;
    std::vector<Error>& m_Errors;

    // The consortium's profile URIs and schema version.
    static constexpr const char* PROFILE_TEXT_URI = "http://www.decellc.org/profile/cff-tt-text-1.0.7";
    static constexpr const char* PROFILE_IMAGE_URI = "http://www.decellc.org/profile/cff-tt-image-1.0.7";

private:
    // The root timed element (bottom of the stack), or null before the parse.
    TimedElement* Root() const;
    // Finding about the start or end tag being handled.
    void RaiseAtTag(unsigned id, Severity severity, const std::string& message);
    // The attribute rules for one start tag.
    void ApplyAttributeRules(const xercesc::Attributes& attributes, bool createdTimedElement);
    void ReadFromTrack(TrackBox* track);
    static void ReadVideoDetails(std::vector<Error>& errors);
    // Whole pixels of the root container.
    uint32_t RootWidthPx() const;
    uint32_t RootHeightPx() const;
    // Deletes the tree; the destructor's and a failed constructor's step.
    void Release();
};
